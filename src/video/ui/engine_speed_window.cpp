// The engine-speed estimator's cylinders row and window.
#include "video/ui/engine_speed_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/repaint.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/plot_fields.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

using platform::Align;
using platform::Align2;
using platform::Color32;
using platform::Rect;

// Looked up at each call, so the colours follow the palette currently in force.
Color32 pal(std::size_t i) { return current_palette()[i]; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }

// A drag field over a copy of `value` while it is dragged or typed; `value` takes the copy when
// the edit ends. True in that frame.
bool committed_drag(SoundWindowState& st, const char* id, double& value,
                    const DragOptions& options, float width = 80.0f) {
    // One draft in the state serves all the fields, because ImGui has a single active item at a
    // time; draft_id tells which field owns it.
    const ImGuiID gid = ImGui::GetID(id);
    double shown = st.draft_id == gid ? st.draft : value;
    drag_field(id, shown, options, width);
    // The IsItem queries refer to the last submitted item, so they must directly follow the field.
    // In the frame the edit ends, draft_id still matches above, so shown holds the final draft and
    // can be committed.
    const bool done = ImGui::IsItemDeactivatedAfterEdit();
    if (ImGui::IsItemActive()) {
        st.draft_id = gid;
        st.draft = shown;
    } else if (st.draft_id == gid) {
        st.draft_id = 0;
    }
    // Holding the value back until now keeps each intermediate keystroke or drag step from
    // triggering a new spectrum or rainfall.
    if (done) value = shown;
    return done;
}

// A label standing alone in the middle of what is left of the window.
void centred_label(std::string_view text) {
    // The offsets are floored at 0, so text larger than the room left starts at the cursor instead
    // of being pushed out to the left or above it.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos({at.x + std::max((avail.x - size.x) * 0.5f, 0.0f),
                         at.y + std::max((avail.y - size.y) * 0.5f, 0.0f)});
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// The progress bar spanning the width left, at its vertical middle.
void centred_progress(float fraction, std::string_view text) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float h = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos({at.x, at.y + std::max((avail.y - h) * 0.5f, 0.0f)});
    // ProgressBar expects a terminated string, which a string_view does not promise, hence the
    // copy.
    const std::string label(text);
    // A height of 0 makes ImGui use its default frame height, the same h the vertical centring was
    // worked out with.
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), {avail.x, 0.0f}, label.c_str());
}

ImFont* mono(float size) {
    // Falls back to the current font when no monospace one is available at this size, so the
    // result can be used directly.
    if (ImFont* f = platform::font({size, platform::FontFamily::monospace()})) return f;
    return ImGui::GetFont();
}

// Paints `text` (already through plot_text) anchored at `pos` at font size 10.
void paint_label(ImDrawList* dl, ImVec2 pos, Align2 anchor, std::string_view text) {
    if (text.empty()) return;
    constexpr float size = 10.0f;
    // Measured with the same font and size as the drawing below, or the anchoring would drift.
    const ImVec2 s =
        mono(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Shift of the text's start relative to the anchor: for a text 30 pixels wide, 0 for Min, −15
    // for Center and −30 for Max.
    auto off = [](Align a, float e) {
        return a == Align::Min ? 0.0f : a == Align::Center ? -e * 0.5f : -e;
    };
    dl->AddText(mono(size), size, {pos.x + off(anchor.x, s.x), pos.y + off(anchor.y, s.y)},
                u32(pal(19)), text.data(), text.data() + text.size());
}

// Each size must be a power of two, or no spectrum is taken. The largest has 4096 bins, within the
// kRainfallMaxBins that the rainfall accepts.
constexpr std::array<std::uint64_t, 4> kFftSizes{1024, 2048, 4096, 8192};
// Each depth is split over the 160 columns, so 5 s gives columns of about 31 ms and 60 s gives
// columns of 375 ms.
constexpr std::array<double, 5> kDepths{5.0, 10.0, 20.0, 30.0, 60.0};

void settings_rows(AnalyseurConfig& a, SoundWindowState& st) {
    // First row: the view, the FFT size, the range of levels and, for the rainfall, its depth.
    ImGui::AlignTextToFramePadding();
    const std::string_view spectrum = tr("Spectre", "Spectrum");
    char spectrum_label[48];
    // The view carries a length and no promised terminator, hence the %.*s. ImGui hides what
    // follows ## but counts it in the item's identity.
    std::snprintf(spectrum_label, sizeof spectrum_label, "%.*s##mode_spectre",
                  static_cast<int>(spectrum.size()), spectrum.data());
    // The explicit size keeps the Selectable as wide as its text; by default it would fill the row
    // and leave no room for what follows on the same line.
    if (ImGui::Selectable(spectrum_label, a.mode == AnalyseurMode::Instantane, 0,
                          ImGui::CalcTextSize(spectrum.data(), spectrum.data() + spectrum.size())))
        a.mode = AnalyseurMode::Instantane;
    ImGui::SameLine();
    if (ImGui::Selectable("Rainfall##mode_rainfall", a.mode == AnalyseurMode::Rainfall, 0,
                          ImGui::CalcTextSize("Rainfall")))
        a.mode = AnalyseurMode::Rainfall;
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    char preview[32];
    // The preview shows the length in use, so a stored one that is not in the list still appears,
    // with no entry marked as selected.
    std::snprintf(preview, sizeof preview, "FFT %llu", static_cast<unsigned long long>(a.nfft));
    ImGui::SetNextItemWidth(100.0f);
    if (ImGui::BeginCombo("##analyseur_nfft", preview)) {
        for (std::uint64_t n : kFftSizes) {
            char item[32];
            std::snprintf(item, sizeof item, "FFT %llu", static_cast<unsigned long long>(n));
            if (ImGui::Selectable(item, a.nfft == n)) a.nfft = n;
        }
        ImGui::EndCombo();
    }
    hover_tooltip(tr("Taille de la FFT : plus grande, elle sépare mieux les fréquences mais moyenne sur "
             "plus de temps (2048 ≈ 93 ms, 11 Hz).",
             "FFT size: larger separates frequencies better but averages over more time "
             "(2048 ≈ 93 ms, 11 Hz)."));
    ImGui::SameLine();
    // The field edits a double while the setting is a float, so a local copy is edited and written
    // back only on commit.
    double db = a.plage_db;
    if (committed_drag(st, "plage_db", db, {" dB", 1.0f, 30.0, 120.0}))
        a.plage_db = static_cast<float>(db);
    hover_tooltip(tr("Dynamique affichée", "Displayed dynamic range"));
    // Tested after the two view buttons, so a switch to the rainfall shows the depth choice in the
    // same frame.
    if (a.mode == AnalyseurMode::Rainfall) {
        ImGui::SameLine();
        const std::string& depth =
            st.texts.depth.get(a.duree_s, [&] { return rfmt("{:.0} s", a.duree_s); });
        ImGui::SetNextItemWidth(70.0f);
        if (ImGui::BeginCombo("##analyseur_duree", depth.c_str())) {
            for (double d : kDepths) {
                const std::string item = rfmt("{:.0} s", d);
                // The exact comparison works because choosing an entry stores that very constant.
                // A new depth changes the column duration, which makes update_rainfall discard its
                // columns and compute them again.
                if (ImGui::Selectable(item.c_str(), a.duree_s == d)) a.duree_s = d;
            }
            ImGui::EndCombo();
        }
        hover_tooltip(tr("Profondeur du rainfall", "Rainfall depth"));
    }
    // Second row: the studied range and the largest jump.
    ImGui::AlignTextToFramePadding();
    const std::string_view range = tr("Plage étudiée", "Studied range");
    ImGui::TextUnformatted(range.data(), range.data() + range.size());
    ImGui::SameLine();
    // The results of both fields are kept in variables instead of being joined with || directly,
    // which would skip drawing the second field in the frame where the first one commits.
    const bool low = committed_drag(st, "pics_min", a.pics_min, {" Hz", 1.0f, 5.0, 5000.0});
    hover_tooltip(tr("Bas de la bande de recherche des pics : au-dessus du grondement du vent et de la "
             "caisse.",
             "Low end of the peak search band: above the rumble of wind and body."));
    ImGui::SameLine();
    const bool high = committed_drag(st, "pics_max", a.pics_max, {" Hz", 1.0f, 10.0, 11000.0});
    hover_tooltip(tr("Haut de la bande de recherche des pics : là où s'arrête le son du moteur.",
             "High end of the peak search band: where the engine sound ends."));
    // Runs only once an edit has ended, on both limits together, so a half-typed limit does not
    // disturb the other one.
    if (low || high) keep_studied_range(a.pics_min, a.pics_max);
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    const std::string_view jump = tr("Saut max.", "Max. jump");
    ImGui::TextUnformatted(jump.data(), jump.data() + jump.size());
    ImGui::SameLine();
    // The returned flag is not needed: the jump is part of the rainfall's path key, so the next
    // update sees the change. The value is in percent, and 8 becomes 0.08 when the path is
    // searched.
    committed_drag(st, "saut_max_pct", a.saut_max_pct, {" %", 0.5f, 1.0, 50.0});
    hover_tooltip(tr("Écart maximal de la fréquence suivie d'un pas de 50 ms au suivant. Au-delà, c'est "
             "une autre harmonique : le suivi ne peut pas y sauter.",
             "Largest change of the tracked frequency from one 50 ms step to the next. Beyond "
             "it, it is another harmonic: tracking cannot jump to it."));
}

void spectrum_mode(const AudioPcm& pcm, const AnalyseurConfig& a, SoundWindowState& st,
                   double t) {
    // Taken again only when the instant, the sound or a setting it reads changed.
    const bool same = st.spectrum_pcm == &pcm && st.spectrum_t == t &&
                      st.spectrum_settings.nfft == a.nfft &&
                      st.spectrum_settings.pics_min == a.pics_min &&
                      st.spectrum_settings.pics_max == a.pics_max;
    // A missing spectrum is remembered like a found one, so a cursor resting outside the sound
    // does not repeat the attempt every frame.
    if (!same) {
        st.spectrum = spectrum_view(pcm, a, t);
        // The sound is recognised by its address, not by comparing samples.
        st.spectrum_pcm = &pcm;
        st.spectrum_t = t;
        // The whole settings are stored, but only the FFT length and the studied range are
        // compared, as a change of displayed levels needs no new spectrum.
        st.spectrum_settings = a;
        // Cleared before the test, so the curve of an earlier instant does not survive when there
        // is no spectrum.
        st.line.clear();
        if (st.spectrum)
            for (std::size_t i = 0; i < st.spectrum->hz.size(); ++i)
                st.line.push_back({st.spectrum->hz[i], st.spectrum->db[i]});
    }
    if (!st.spectrum) {
        centred_label(tr("Hors de la piste son.", "Outside the sound track."));
        return;
    }
    const SpectrumView& v = *st.spectrum;
    SoundWindowState::Texts& tx = st.texts;
    // The label is cached on everything its text depends on, including the language, so it is
    // formatted again only when one of them changes.
    const std::string& comb = tx.comb.get({v.fundamental, v.bin_width, a.cylindres, LANG.load()},
                                          [&] { return comb_label(v, a.cylindres); });
    ImGui::TextUnformatted(comb.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The plot keeps a height of at least 40 pixels even when the window leaves less.
    const Rect rect = Rect::from_min_size(at, {avail.x, std::max(avail.y, 40.0f)});
    platform::PlotSetup setup;
    setup.pan_x = false;
    platform::begin_plot("analyseur_spectre", rect, setup);
    platform::setup_x_axis("Hz");
    platform::setup_y_axis(nullptr, "dB");
    // The upper bound lies at least 1 Hz above the lower one, so a single plotted bin still gives
    // an axis with some width.
    if (!v.hz.empty())
        platform::set_x_bounds(v.hz.front(), std::max(v.hz.back(), v.hz.front() + 1.0));
    // Starting 1 dB above the floor keeps the axis from collapsing when no level exceeds it. With
    // a range of 60 dB the axis then runs from −60 to −56; with a loudest bin at −12 dB it ends at
    // −9.
    double top = -static_cast<double>(a.plage_db) + 1.0;
    for (double d : v.db) top = std::max(top, d);
    platform::set_y_bounds(-static_cast<double>(a.plage_db), top + 3.0);
    platform::setup_finish();
    const Color32 colour = pal(42);
    platform::plot_line(st.line, {u32(colour), 1.5f, 0.0f});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Rect area = platform::plot_data_area();
    // The fundamental or a harmonic can lie below the displayed levels, and without clipping its
    // marker would be painted over the axes. The pop below must pair with this push.
    dl->PushClipRect(area.min, area.max, true);
    dl->AddCircleFilled({platform::x_to_screen(v.fundamental), platform::y_to_screen(v.fundamental_db)},
                        5.0f, u32(colour), 16);
    // Harmonics use the curve's colour at 60 % brightness with the same opacity, so a channel of
    // 200 becomes 120, which sets them apart from the fundamental.
    const Color32 dark{static_cast<std::uint8_t>(colour.r * 0.6f),
                       static_cast<std::uint8_t>(colour.g * 0.6f),
                       static_cast<std::uint8_t>(colour.b * 0.6f), colour.a};
    for (std::size_t i = 0; i < v.harmonic_hz.size(); ++i)
        dl->AddCircleFilled({platform::x_to_screen(v.harmonic_hz[i]),
                             platform::y_to_screen(v.harmonic_db[i])},
                            3.0f, u32(dark), 12);
    dl->PopClipRect();
    platform::end_plot();
}

void rainfall_mode(SoundAnalysis& analysis, const AudioPcm& pcm, SoundWindowState& st,
                   double t) {
    const AnalyseurConfig& a = analysis.settings;
    RainfallCache& cache = analysis.rainfall;
    // The cache must be brought up to date first: the picture and the dots below both read it for
    // the current cursor.
    const std::size_t computed = update_rainfall(cache, st.track, pcm, a, t);
    // Column duration and newest column are derived with the same functions and inputs as inside
    // update_rainfall, so picture rows and cached columns agree.
    const double h = rainfall_column_s(a.duree_s);
    const std::optional<std::int64_t> newest = newest_column(t, h);
    // An FFT length of 0 gives no usable width here, but rainfall_bins answers it with a zero
    // count and the function returns before drawing.
    const double df = static_cast<double>(pcm.rate) / static_cast<double>(a.nfft);
    const RainfallBins bins = rainfall_bins(a.nfft, a.pics_min, a.pics_max, df);
    if (!newest || bins.count == 0 || bins.count > kRainfallMaxBins) return;
    st.picture_columns += computed;
    // The texture is rebuilt only when a column came in, the newest column moved, or the bins or
    // level range changed. The path is not in this list because it is drawn as dots over the
    // texture, so a new jump limit needs no upload.
    if (st.texture == 0 || st.picture_columns > 0 || st.picture_newest != newest ||
        st.picture_bins != bins || st.picture_db != a.plage_db) {
        rainfall_picture(cache, *newest, bins, a.plage_db, st.picture);
        st.upload.width = st.picture.width;
        st.upload.height = st.picture.height;
        // Copied with assign, so both pixel buffers can keep their storage from one picture to the
        // next.
        st.upload.rgba.assign(st.picture.rgba.begin(), st.picture.rgba.end());
        platform::TextureBackend& textures = platform::texture_backend();
        // The old texture is released before its handle is overwritten; otherwise each rebuild
        // would leave one behind.
        if (st.texture != 0) textures.destroy(st.texture);
        st.texture = textures.create(st.upload);
        // Reset only once the new texture holds those columns.
        st.picture_columns = 0;
        st.picture_newest = newest;
        st.picture_bins = bins;
        st.picture_db = a.plage_db;
    }
    // The picture over the area left, with room for the time labels left and the frequency
    // labels below.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The maxima below keep the picture at least 2 pixels wide and high in a tiny window, so the
    // row height stays positive.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    constexpr float left = 44.0f, below = 14.0f;
    const Rect img{{at.x + left, at.y},
                   {at.x + std::max(avail.x, left + 2.0f), at.y + std::max(avail.y - below, 2.0f)}};
    // Drawing through the draw list does not advance the layout, so the Dummy claims the area the
    // picture and labels occupy.
    ImGui::Dummy(avail);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The same colour as the empty pixels of rainfall_picture, so the area looks like a rainfall
    // without data if there is no texture.
    dl->AddRectFilled(img.min, img.max, IM_COL32(16, 19, 25, 255));
    if (st.texture != 0) dl->AddImage(st.texture, img.min, img.max);
    // The path: one dot per column with a finite frequency inside the picture.
    const double f_left = df * (static_cast<double>(bins.lo) + 0.5);
    // Pixel x shows the bin at (lo + x + 1) · Δf in its middle, so the edges lie half a bin
    // outside the first and last bins. With Δf = 10 Hz, lo = 4 and count = 17, the picture spans
    // 45 to 215 Hz and its first pixel is centred on 50 Hz.
    const double f_right = df * (static_cast<double>(bins.lo + bins.count) + 0.5);
    const float row_h = img.height() / static_cast<float>(kRainfallColumns);
    // In a picture 320 pixels high each row is 2 pixels, whose half would give a dot of radius 1;
    // the lower limit raises it to 1.5 so that the path stays visible.
    const float radius = std::clamp(row_h * 0.5f, 1.5f, 3.0f);
    const ImU32 dot = u32(pal(44));
    // tracked is newest first like the picture's rows, so index y is also the row number.
    for (std::size_t y = 0; y < cache.tracked.size(); ++y) {
        const double f = cache.tracked[y];
        // Columns without a finite frequency leave a gap in the path, and the limits keep dots
        // from being painted over the labels.
        if (!std::isfinite(f) || f < f_left || f > f_right) continue;
        const float x = img.left() + static_cast<float>((f - f_left) / (f_right - f_left)) *
                                         img.width();
        // The half row added puts the dot at the middle of its column's stripe.
        dl->AddCircleFilled({x, img.top() + (static_cast<float>(y) + 0.5f) * row_h}, radius, dot, 8);
    }
    // Frequency labels under the picture, time labels left of it.
    static constexpr std::array<float, 5> kAt{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    SoundWindowState::Texts& tx = st.texts;
    // The label texts depend only on the two edge frequencies, the depth and the language, so they
    // are formatted again only when one of these changes, not on every frame.
    if (tx.labels_f0 != f_left || tx.labels_f1 != f_right || tx.labels_s != a.duree_s ||
        tx.labels_lang != LANG.load()) {
        for (std::size_t i = 0; i < kAt.size(); ++i)
            tx.frequencies[i] =
                plot_text(rainfall_frequency_label(f_left + (f_right - f_left) * kAt[i]));
        tx.now = tr("maint.", "now");
        // The picture's middle is half the depth in the past and its bottom the full depth: for 20
        // s the labels read −10 s and −20 s.
        tx.half = plot_text(rfmt("\u2212{:.0} s", a.duree_s / 2.0));
        tx.full = plot_text(rfmt("\u2212{:.0} s", a.duree_s));
        tx.labels_f0 = f_left;
        tx.labels_f1 = f_right;
        tx.labels_s = a.duree_s;
        tx.labels_lang = LANG.load();
    }
    for (std::size_t i = 0; i < kAt.size(); ++i) {
        // The first and last labels are aligned inwards so that they do not stick out past the
        // picture; those between are centred on their position.
        const Align ax = i == 0 ? Align::Min : i == kAt.size() - 1 ? Align::Max : Align::Center;
        paint_label(dl, {img.left() + img.width() * kAt[i], img.bottom() + 1.0f},
                    {ax, Align::Min}, tx.frequencies[i]);
    }
    // The time labels end 3 pixels left of the picture, and each is aligned to the top, middle or
    // bottom so that it stays within the picture's height.
    paint_label(dl, {img.left() - 3.0f, img.top()}, {Align::Max, Align::Min}, tx.now);
    paint_label(dl, {img.left() - 3.0f, img.center().y}, {Align::Max, Align::Center}, tx.half);
    paint_label(dl, {img.left() - 3.0f, img.bottom()}, {Align::Max, Align::Max}, tx.full);
}

}  // namespace

void cylinders_setting(std::uint32_t& cylindres, SoundWindowState& state) {
    ImGui::AlignTextToFramePadding();
    const std::string_view label = tr("Cylindres", "Cylinders");
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    // The clamp only affects what is shown: a stored count outside 1 to 16 is left as it is until
    // an edit commits.
    double c = std::clamp<double>(cylindres, 1.0, 16.0);
    // The field moves in fractions because it works on a double; on commit the value is rounded,
    // so 3.6 becomes 4 cylinders.
    if (committed_drag(state, "cylindres", c, {"", 0.1f, 1.0, 16.0}, 60.0f))
        cylindres = static_cast<std::uint32_t>(std::clamp(std::round(c), 1.0, 16.0));
    hover_tooltip(tr("Moteur 4 temps : régime = fréquence × 120 / cylindres (× 30 pour un 4 cylindres).",
             "Four-stroke engine: speed = frequency × 120 / cylinders (× 30 for four "
             "cylinders)."));
}

void spectre_son_window(SoundAnalysis& analysis, SoundWindowState& state,
                        std::optional<double> cursor_video_time) {
    // Drawn before the state is looked at, so the settings can be edited without a video or while
    // the sound is still decoding, and a change already applies to this frame's plot.
    settings_rows(analysis.settings, state);
    ImGui::Separator();
    if (!cursor_video_time) {
        centred_label(tr("Pas de vidéo dans cette séance.", "No video in this session."));
        return;
    }
    // Each state of the sound has its own content. The final branch is the one holding decoded
    // samples, and it alone dereferences s.pcm.
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, PcmState::None>) {
                centred_label("");
            } else if constexpr (std::is_same_v<S, PcmState::Extracting>) {
                centred_progress(s.progress, sound_decoding_text(s.progress));
                // Progress advances without any input event, so a repaint is asked for every 0.1
                // s; otherwise the bar could stand still until the user moves the mouse.
                platform::request_repaint_after(0.1);
            } else if constexpr (std::is_same_v<S, PcmState::Failed>) {
                // Made again only when the reason or the language changes.
                thread_local std::string reason, shown;
                // Starts empty and so differs from either language, which makes the first pass
                // build the message even when the reason is an empty text.
                thread_local std::optional<bool> english;
                if (reason != s.text || english != ::english()) {
                    reason = s.text;
                    english = ::english();
                    shown = trf("Son indisponible : {}", "Sound unavailable: {}", s.text);
                }
                centred_label(shown);
            } else {
                if (analysis.settings.mode == AnalyseurMode::Instantane)
                    spectrum_mode(*s.pcm, analysis.settings, state, *cursor_video_time);
                else
                    rainfall_mode(analysis, *s.pcm, state, *cursor_video_time);
            }
        },
        analysis.pcm.value);
}

void engine_speed_window(SoundAnalysis& analysis, SoundWindowState& state,
                         const std::optional<std::filesystem::path>& video_path,
                         std::optional<double> cursor_video_time,
                         const regime_son_detail::Starters& start) {
    // Nothing happens while the window is closed, so the sound is not requested until the user
    // opens it.
    if (!analysis.settings.open) return;
    // Called on every frame the window is open, and before drawing, so the content below reflects
    // the state this call leaves.
    regime_son_detail::request_pcm(analysis, video_path, start);
    ImGui::SetNextWindowSize({520.0f, 320.0f}, ImGuiCond_FirstUseEver);
    char title[96];
    const std::string_view name = tr("Estimateur de régime", "Engine speed estimator");
    // With ###, ImGui takes the window's identity only from what follows, so its position and size
    // survive a change of language in the visible title.
    std::snprintf(title, sizeof title, "%.*s###analyseur_spectre_son",
                  static_cast<int>(name.size()), name.data());
    bool open = true;
    // Begin returns false when the content need not be drawn, but End must be called either way.
    // Without a video path the cursor time is withheld, which leads to the message that there is
    // no video.
    if (ImGui::Begin(title, &open, ImGuiWindowFlags_NoCollapse))
        spectre_son_window(analysis, state, video_path ? cursor_video_time : std::nullopt);
    ImGui::End();
    // The close button only clears the local flag; copying it to the settings makes the next frame
    // return at the top.
    if (!open) analysis.settings.open = false;
}

void engine_speed_window(SoundAnalysis& analysis, SoundWindowState& state,
                         const std::optional<std::filesystem::path>& video_path,
                         std::optional<double> cursor_video_time) {
    // Built on the first call and reused on every later frame.
    static const regime_son_detail::Starters start = regime_son_detail::default_starters();
    engine_speed_window(analysis, state, video_path, cursor_video_time, start);
}
