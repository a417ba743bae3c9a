/*
 * Turns the messages of a running folder analysis into state, and draws that state as a window
 * with a table of recordings and videos. Polling fills the counters, message and result and raises
 * a revision number; drawing compares that number to decide when the table rows must be rebuilt.
 * Clicks are only gathered and returned, so no file is renamed and no analysis started while the
 * table is being drawn. Rows and rename requests refer to files by their index in the current
 * result, so they have meaning only together with it.
 */
#include "stockage/ui/folder_analysis_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "widgets/buttons.hpp"
#include "widgets/common.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/images.hpp"
#include "stockage/time_labels.hpp"
#include "theme.hpp"

namespace {

constexpr std::size_t kWeak = 21;
constexpr std::size_t kStrong = 23;
constexpr std::size_t kError = 29;
constexpr float kMinColumn = 60.0f;

void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

void text_in(std::size_t palette_index, std::string_view t) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(current_palette()[palette_index]));
    text(t);
    ImGui::PopStyleColor();
}

// The start of a row: the recording's when it has one, else the video's.
std::optional<double> row_start(const Correspondances& c, const AnalysisRow& row) {
    // A recording without a start time falls through to its video, so a pair shows a time as soon
    // as either file has one.
    if (row.recording_index && c.qxr[*row.recording_index].debut_utc)
        return c.qxr[*row.recording_index].debut_utc;
    if (row.video_index && c.videos[*row.video_index].debut_utc)
        return c.videos[*row.video_index].debut_utc;
    return std::nullopt;
}

// The name on one line (cut with an ellipsis when the column is narrower, whole on hover), then
// the error or the time source in small text; a weak dash for no file.
void file_cell(const ElementDossier* e, float small_scale) {
    if (!e) {
        text_in(kWeak, "\xE2\x80\x94");
        return;
    }
    // The group makes the two lines of the cell a single item for the layout.
    ImGui::BeginGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string& name = e->fichier;
    const float full = ImGui::CalcTextSize(name.data(), name.data() + name.size()).x;
    if (full <= width) {
        text(name);
    } else {
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetTextLineHeight();
        // Drawing straight into the draw list moves no cursor and creates no item; the dummy
        // reserves the line and gives the tooltip something to be hovered.
        ImGui::Dummy({width, h});
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), min, {min.x + width, min.y + h},
                                  min.x + width, min.x + width, name.data(),
                                  name.data() + name.size(), nullptr);
        hover_tooltip(name);
    }
    // The scale belongs to the window, not to the text, so it must be set back to 1 before the
    // next cell or everything after it would stay small.
    ImGui::SetWindowFontScale(small_scale);
    if (e->erreur)
        text_in(kError, *e->erreur);
    else
        text_in(kWeak, time_source_label(*e));
    ImGui::SetWindowFontScale(1.0f);
    ImGui::EndGroup();
}

// The rename buttons of a row.
void rename_cell(const Correspondances& c, const AnalysisRow& row,
                 std::optional<RenameAction>& out) {
    if (row.recording_index && row.video_index) {
        const std::string stem = file_stem_text(c.qxr[*row.recording_index].fichier);
        // Only the stems are compared: "a.qxr" beside "a.mp4" already match and get no button.
        if (stem != file_stem_text(c.videos[*row.video_index].fichier)) {
            // The part after "###" alone makes the ID, so the button keeps its identity when the
            // language changes.
            if (ImGui::Button(std::string(tr("Même nom", "Same name")).append("###same").c_str()))
                out = RenameAction{row.recording_index, row.video_index, RenameMode::SameName};
            hover_tooltip(trf("La vidéo prend le nom de l'enregistrement : « {} »",
                        "The video takes the recording's name: \xE2\x80\x9C{}\xE2\x80\x9D", stem));
            ImGui::SameLine();
        }
    }
    // The same start as in the first column, so the dated name agrees with the time shown. Without
    // a start, or without a name for it, the row has no such button.
    const std::optional<double> start = row_start(c, row);
    if (!start) return;
    const std::optional<std::string> dated = dated_file_name(*start);
    if (!dated) return;
    if (ImGui::Button(std::string(tr("Nom daté", "Dated name")).append("###dated").c_str()))
        out = RenameAction{row.recording_index, row.video_index, RenameMode::DatedName};
    hover_tooltip(trf("Renomme en « {} » (date et heure UTC de début), extension gardée",
                "Renames to \xE2\x80\x9C{}\xE2\x80\x9D (UTC start date and time), extension kept",
                *dated));
}

// The table of pairs and lone files; gives its column widths after the body.
std::array<float, 4> folder_analysis_table(const FolderAnalysisState& st,
                                           const std::vector<AnalysisRow>& rows,
                                           std::optional<RenameAction>& rename) {
    const Correspondances& c = *st.result;
    constexpr float kSmall = 0.85f;
    // One full line, one small line and 8 points of padding: with a 16-point line, 16 × 1.85 + 8 =
    // 37.6. The clipper relies on every row having this height.
    const float row_h = ImGui::GetTextLineHeight() * (1.0f + kSmall) + 8.0f;
    std::array<float, 4> widths = st.column_widths;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                  ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit |
                                  ImGuiTableFlags_NoHostExtendX;
    const float header_h = 24.0f;
    const float need = header_h + row_h * static_cast<float>(rows.size());
    const float avail = ImGui::GetContentRegionAvail().y;
    // Ten rows of 37.6 under the header need 400 points; with 300 available the table takes 300
    // and scrolls its rows. With only 120 available it takes 200, and the surrounding child
    // scrolls.
    const float height = need > avail ? std::max(200.0f, avail) : 0.0f;
    // A table that is not drawn gives back the stored widths, so it reports no change. EndTable
    // must not be called in that case.
    if (!ImGui::BeginTable("analyse_dossier_table", 4, flags, {0.0f, height})) return widths;
    // These are starting widths: once the table exists, ImGui keeps the widths the user drags. The
    // columns have no label because the headings are written by hand below.
    for (int i = 0; i < 4; ++i)
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, st.column_widths[i]);
    // Keeps the heading row in view while the rows scroll; ImGui wants this before the first row
    // is begun.
    ImGui::TableSetupScrollFreeze(0, 1);
    const std::array<std::string_view, 4> heads{tr("Début (UTC)", "Start (UTC)"),
                                                tr("Enregistrement (QXR)", "Recording (QXR)"),
                                                tr("Vidéo", "Video"), tr("Renommer", "Rename")};
    // Written as an ordinary row flagged as header, so that the headings can take their own
    // palette colour.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, header_h);
    for (int i = 0; i < 4; ++i) {
        ImGui::TableSetColumnIndex(i);
        text_in(kStrong, heads[i]);
    }
    // Only the rows in view are submitted. The height is given, so the clipper need not measure a
    // first row.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), row_h);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const AnalysisRow& row = rows[static_cast<std::size_t>(r)];
            ImGui::TableNextRow(0, row_h);
            // The rename buttons have the same IDs in every row; the row number tells them apart.
            ImGui::PushID(r);
            constexpr float pad = 4.0f;
            ImGui::TableSetColumnIndex(0);
            // Half of the 8 points of padding goes above the text, and the row's minimum height
            // leaves the rest below.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            if (const auto start = row_start(c, row))
                text(utc_datetime_label(*start));
            else
                text("\xE2\x80\x94");
            ImGui::TableSetColumnIndex(1);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            file_cell(row.recording_index ? &c.qxr[*row.recording_index] : nullptr, kSmall);
            ImGui::TableSetColumnIndex(2);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            file_cell(row.video_index ? &c.videos[*row.video_index] : nullptr, kSmall);
            ImGui::TableSetColumnIndex(3);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            rename_cell(c, row, rename);
            ImGui::PopID();
        }
    }
    // The widths live in ImGui's internal table, which is current only until EndTable, so they are
    // read before it.
    ImGuiTable* table = ImGui::GetCurrentTable();
    for (int i = 0; i < 4; ++i) {
        widths[i] = table->Columns[i].WidthRequest;
        if (widths[i] < kMinColumn) ImGui::TableSetColumnWidth(i, kMinColumn);
    }
    ImGui::EndTable();
    return widths;
}

}  // namespace

bool poll_folder_analysis(FolderAnalysisState& st) {
    // Takes everything waiting in one call, so progress does not lag a message per frame. The loop
    // ends when nothing waits or the result has arrived.
    while (st.receiver) {
        std::optional<AnalysisMessage> m = st.receiver->try_recv();
        if (!m) break;
        if (const auto* p = std::get_if<AnalysisProgress>(&*m)) {
            st.done_count = p->done;
            st.total_count = p->total;
            continue;
        }
        AnalysisDone done = std::get<AnalysisDone>(std::move(*m));
        // Dropping the receiver marks the job as ended: the window shows "Run again" instead of
        // the progress, and this function returns false.
        st.receiver.reset();
        if (done.error) {
            st.message = std::move(*done.error);
            st.message_is_error = true;
            st.result.reset();
            // Raised even though the result is gone, so rows kept from the earlier one can't be
            // taken for current.
            ++st.result_revision;
            break;
        }
        // An empty folder is not an error; it gets a plain message and no links file.
        if (done.result.qxr.empty() && done.result.videos.empty()) {
            st.message = std::string(tr("Aucun fichier QXR ni vidéo dans ce dossier.",
                                        "No QXR file or video in this folder."));
            st.message_is_error = false;
        } else if (st.folder) {
            // Must come before the result is moved into the state below, since both the file and
            // the link count in the message are taken from it.
            const auto written = write_correspondances(done.result, *st.folder);
            if (written) {
                st.message = trf(
                    "{} lien(s) enregistré(s) dans {} : à l'ouverture d'un de ces QXR, ses vidéos "
                    "seront proposées.",
                    "{} link(s) saved in {}: opening one of these QXR files will offer its videos.",
                    done.result.liens.size(), kCorrespondancesFile);
                st.message_is_error = false;
            } else {
                // A links file that can't be written costs only the message: the result is still
                // kept and the table shown.
                st.message = written.error();
                st.message_is_error = true;
            }
        }
        st.result = std::move(done.result);
        ++st.result_revision;
        break;
    }
    return st.receiver.has_value();
}

FolderAnalysisClicks folder_analysis_window(FolderAnalysisState& st) {
    FolderAnalysisClicks clicks;
    ImGui::SetNextWindowSize({1260, 480}, ImGuiCond_FirstUseEver);
    // The fixed ID after "###" keeps the window's place and size when its title changes with the
    // language.
    const std::string title =
        std::string(tr("Analyse répertoire", "Folder analysis")) + "###analyse_dossier";
    bool open = true;
    if (ImGui::Begin(title.c_str(), &open)) {
        clicks.choose_folder = icon_text_button(
            "folder-open", tr("Choisir un dossier…", "Choose a folder…"), "###choose_folder");
        // Hidden while a job runs, so this button can't ask for a second run over the first.
        if (st.folder && !st.receiver) {
            ImGui::SameLine();
            clicks.run_again =
                icon_text_button("rotate-cw", tr("Relancer", "Run again"), "###run_again");
        }
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text_in(kWeak, st.folder ? st.folder->string() : std::string());
        if (st.receiver) {
            job_spinner();
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            text(trf("Analyse : {} / {} fichiers", "Analysing: {} / {} files", st.done_count,
                     st.total_count));
        }
        if (st.message) {
            ImGui::PushTextWrapPos(0.0f);
            if (st.message_is_error)
                text_in(kError, *st.message);
            else
                text(*st.message);
            ImGui::PopTextWrapPos();
        }
        if (st.result) {
            ImGui::Separator();
            // ImGui is laying the window out unseen to measure it. A blank as wide as the four
            // columns and three gaps stands in for the table, and no column widths are reported
            // for this frame.
            if (ImGui::GetCurrentWindowRead()->HiddenFramesCannotSkipItems > 0) {
                float w = 3.0f * ImGui::GetStyle().ItemSpacing.x;
                for (const float c : st.column_widths) w += c;
                ImGui::Dummy({w, 200.0f});
            } else {
                // Building the rows of a large folder takes most of a frame: they are kept
                // until the result changes.
                if (st.rows_revision != st.result_revision) {
                    st.rows = analysis_rows(*st.result);
                    st.rows_revision = st.result_revision;
                }
                ImGui::BeginChild("analyse_dossier_scroll", {0, 0}, false,
                                  ImGuiWindowFlags_HorizontalScrollbar);
                // The rows are passed apart from the state, and the clicked rename comes back
                // through the last argument.
                clicks.column_widths = folder_analysis_table(st, st.rows, clicks.rename);
                ImGui::EndChild();
            }
        }
    }
    // Due even when Begin returned false for a collapsed window.
    ImGui::End();
    // Closing can only clear the flag; a window already marked closed is not reopened here.
    st.window_open = open && st.window_open;
    // Read on every call, even with no table drawn, so that widths still being dragged can be told
    // from settled ones.
    clicks.pointer_held = ImGui::IsAnyMouseDown();
    return clicks;
}
