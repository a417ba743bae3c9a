/*
 * Runs the OpenF1 download window: it draws the controls, fetches the lists and cars on background
 * threads and hands finished cars to a sink. In each frame the controls change only a copy of the
 * choices; that copy is then applied to the state, which may start jobs, and the jobs' channels
 * are polled. The threads work on captured copies and answer only through their channel, so the
 * state is touched by the polling side alone. Season, Grand Prix, session and drivers form a
 * chain: changing one clears what depends on it and drops the list jobs below it.
 */
#include "f1/ui/f1_dialogue.hpp"

#include <imgui.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "widgets/buttons.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "icons.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/repaint.hpp"
#include "theme.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

// Passing both ends means the view needs no terminating zero, and a "%" in the text is not read as
// a format.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

// Runs `body` on a new thread through the state's starter; the system's refusal as the window's
// error text.
std::optional<std::string> start(F1DialogState& st, std::function<void()> body) {
    // Without a starter in the state the thread is detached and nobody joins it, so the body must
    // own everything it uses.
    try {
        if (st.start_thread)
            st.start_thread(std::move(body));
        else
            std::thread(std::move(body)).detach();
        // No value means the thread was started.
        return std::nullopt;
    } catch (const std::system_error& e) {
        return trf("Tâche OpenF1 impossible : {}", "Cannot start the OpenF1 job: {}", e.what());
    } catch (const std::bad_alloc&) {
        return trf("Tâche OpenF1 impossible : {}", "Cannot start the OpenF1 job: {}",
                   tr("mémoire insuffisante", "out of memory"));
    }
}

// Starts the job that fetches one list; its receiver, or none (with the error in the status
// line) when no thread starts.
template <class T>
std::optional<Receiver<F1ListMessage<T>>> start_list_job(F1DialogState& st, std::string url) {
    auto [tx, rx] = make_channel<F1ListMessage<T>>();
    // Everything is captured by value, because the state may change while the request runs. The
    // lambda becomes a std::function, so each capture, the sender included, must be copyable.
    auto error = start(st, [tx = std::move(tx), service = st.service, url = std::move(url)] {
        // An exception leaving a std::thread's function would end the program, so it is turned
        // into a message.
        try {
            auto rows = f1_fetch_rows<T>(service, url);
            if (rows)
                (void)tx.send(F1ListMessage<T>(std::move(*rows)));
            else
                (void)tx.send(F1ListMessage<T>(rows.error()));
        } catch (...) {
            (void)tx.send(F1ListMessage<T>(
                std::string(tr("Liste OpenF1 interrompue.", "OpenF1 list stopped."))));
        }
    });
    if (error) {
        // Callers write their "Loading…" text before calling, so this error replaces it and not
        // the other way round.
        st.status_line = std::move(*error);
        return std::nullopt;
    }
    // rx is a structured binding, which return does not move on its own.
    return std::move(rx);
}

// The car thread: each car in order; a failure is told and the next car follows; a car that can
// no longer be delivered ends the thread without its end message.
void download_cars(const Sender<F1CarMessage>& tx, const F1Service& service, const Session& session,
                   const std::vector<Driver>& cars, bool with_positions, bool with_laps) {
    // If the second of three cars fails, the messages are loaded, failed, loaded, done. An
    // exception ends the loop, but the end message still follows.
    try {
        for (const Driver& d : cars) {
            auto car = download_f1_driver(service, session, d, with_positions, with_laps);
            if (!car) {
                (void)tx.send(
                    F1CarFailed{trf("Voiture {} : {}", "Car {}: {}", d.name_acronym, car.error())});
                continue;
            }
            // Nobody is left to take the cars, so downloading the rest would be wasted work.
            if (!tx.send(F1CarLoaded{std::move(*car)})) return;
        }
    } catch (...) {
        (void)tx.send(
            F1CarFailed{s(tr("Téléchargement OpenF1 interrompu.", "OpenF1 download stopped."))});
    }
    (void)tx.send(F1CarDone{});
}

// One list job's message, if any; true while it still runs.
template <class T, class Sort>
bool poll_list(F1DialogState& st, std::optional<Receiver<F1ListMessage<T>>>& job,
               std::vector<T>& list, Sort sort) {
    if (!job) return false;
    std::optional<F1ListMessage<T>> m = job->try_recv();
    if (!m) {
        if (!job->disconnected()) return true;
        job.reset();
        return false;
    }
    // On an error the list is left alone; the code that started the job had already cleared it.
    if (auto* rows = std::get_if<std::vector<T>>(&*m)) {
        list = std::move(*rows);
        // Sorting happens before the list is shown. Selections are indices into it, so reordering
        // it later would make them point at other rows.
        sort(list);
        st.status_line.clear();
    } else {
        st.status_line = std::get<std::string>(std::move(*m));
    }
    // A list job sends a single message, so its receiver is finished after the first one.
    job.reset();
    return false;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that hex_digit accepts; whatever is not a digit or a lower-case letter is
// treated as upper case. "f" gives 5 + 10 = 15.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

std::int32_t f1_last_season() {
    const std::time_t now = std::time(nullptr);
    const auto civil = civil_from_unix(static_cast<std::int64_t>(now));
    const std::int64_t year = civil ? civil->year : 2026;
    // A clock set before 2026, or a time that can't be converted, gives 2026. The upper bound
    // makes the value fit the narrower type.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(year, 2026, 9999));
}

// "#FF8000" loses its "#" and gives 255, 128, 0. An empty colour, which is how a null from the
// service is stored, a wrong length or a non-hex character gives grey.
platform::Color32 parse_team_colour(std::string_view t) {
    std::string_view v = trim(t);
    while (!v.empty() && v.front() == '#') v.remove_prefix(1);
    if (v.size() != 6 || !std::all_of(v.begin(), v.end(), hex_digit))
        return platform::Color32::rgb(160, 160, 160);
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(hex_value(v[i]) * 16 + hex_value(v[i + 1]));
    };
    return platform::Color32::rgb(byte(0), byte(2), byte(4));
}

std::string f1_driver_label(const Driver& d) {
    // The escaped bytes are an em dash in UTF-8, as in "7  ABC — Team".
    return std::to_string(d.driver_number) + "  " + d.name_acronym + " \xE2\x80\x94 " + d.team_name;
}

// The selections are indices into the lists being cleared, so they must go too. Dropping the
// receivers keeps a late answer for the old season out of the new lists. A car download already
// running is left to finish.
void load_f1_meetings(F1DialogState& st) {
    st.meetings.clear();
    st.sessions.clear();
    st.drivers.clear();
    st.gp_selection.reset();
    st.session_selection.reset();
    st.ticked.clear();
    st.sessions_job.reset();
    st.drivers_job.reset();
    st.status_line = s(tr("Chargement des Grands Prix…", "Loading Grands Prix…"));
    st.meetings_job.reset();
    st.meetings_job = start_list_job<Meeting>(st, f1_meetings_url(st.service.base_url, st.season));
}

void open_f1_dialog(F1DialogState& st) {
    st.dialog_open = true;
    // After a failed load the list is empty and no job remains, so opening the window again
    // retries.
    if (st.meetings.empty() && !st.meetings_job) load_f1_meetings(st);
}

F1DialogEdits f1_current_edits(const F1DialogState& st) {
    // The values follow the member order of F1DialogEdits. The final false is the download
    // request, which therefore lasts for one frame only.
    return {st.season, st.gp_selection,   st.session_selection,
            st.ticked, st.with_positions, st.with_laps,
            false};
}

void apply_f1_edits(F1DialogState& st, const F1DialogEdits& e) {
    // Copied before the selections are handled, because a new Grand Prix or session clears the
    // ticks; doing it afterwards would bring back those of the old drivers.
    st.ticked = e.ticked;
    st.with_positions = e.with_positions;
    st.with_laps = e.with_laps;
    const std::int32_t season = std::clamp(e.season, kF1FirstSeason, f1_last_season());
    // On a season change the selections in the edits are ignored, since they index the old
    // season's lists.
    if (season != st.season) {
        st.season = season;
        load_f1_meetings(st);
    } else {
        // The edits carry the current selection in every frame, so without the comparison each
        // frame would start a new request.
        if (e.gp_selection && e.gp_selection != st.gp_selection &&
            *e.gp_selection < st.meetings.size()) {
            st.gp_selection = e.gp_selection;
            st.sessions.clear();
            st.drivers.clear();
            st.session_selection.reset();
            st.ticked.clear();
            st.drivers_job.reset();
            st.status_line = s(tr("Chargement des sessions…", "Loading sessions…"));
            st.sessions_job.reset();
            st.sessions_job = start_list_job<Session>(
                st, f1_sessions_url(st.service.base_url, st.meetings[*e.gp_selection].meeting_key));
        }
        // After a new Grand Prix above, the session list is empty, so an old session index in the
        // same edits fails the bounds test and is ignored.
        if (e.session_selection && e.session_selection != st.session_selection &&
            *e.session_selection < st.sessions.size()) {
            st.session_selection = e.session_selection;
            st.drivers.clear();
            st.ticked.clear();
            st.status_line = s(tr("Chargement des pilotes…", "Loading drivers…"));
            st.drivers_job.reset();
            st.drivers_job = start_list_job<Driver>(
                st,
                f1_drivers_url(st.service.base_url, st.sessions[*e.session_selection].session_key));
        }
    }
    // This reads the state, not the edits: if the season or Grand Prix has just changed, no
    // session is selected any more and the download request has no effect.
    if (!e.download || !st.session_selection || *st.session_selection >= st.sessions.size()) return;
    // Cars go out in the order of the driver list, not of the ticks, and a ticked number without a
    // driver in the list is skipped.
    std::vector<Driver> cars;
    for (const Driver& d : st.drivers)
        if (st.ticked.contains(d.driver_number)) cars.push_back(d);
    if (cars.empty()) return;
    st.cars_received = 0;
    st.status_line = trf("Téléchargement de {} voiture(s)…", "Downloading {} car(s)…", cars.size());
    auto [tx, rx] = make_channel<F1CarMessage>();
    // The window disables its button while a download runs. A caller that gets here anyway
    // abandons the earlier one, whose thread stops at its next undeliverable car.
    st.cars_job.reset();
    // The cars are moved into the thread here, so the count for the status text had to be read
    // before.
    auto error = start(
        st, [tx = std::move(tx), service = st.service, session = st.sessions[*st.session_selection],
             cars = std::move(cars), pos = st.with_positions,
             laps = st.with_laps] { download_cars(tx, service, session, cars, pos, laps); });
    if (error)
        st.status_line = std::move(*error);
    else
        st.cars_job = std::move(rx);
}

// Called once per frame. Sink calls are made from here, on the caller's thread, not on the
// download thread.
bool poll_f1_jobs(F1DialogState& st, F1CarSink& sink) {
    bool running = poll_list(st, st.meetings_job, st.meetings, [](std::vector<Meeting>& m) {
        // The dates are compared as text, which is chronological for ISO 8601 dates. Meetings
        // without a date come first, and equal dates keep the service's order.
        std::stable_sort(m.begin(), m.end(), [](const Meeting& a, const Meeting& b) {
            return a.date_start < b.date_start;
        });
    });
    // With || instead of |=, a running meetings job would keep the later lists from being polled.
    running |= poll_list(st, st.sessions_job, st.sessions, [](std::vector<Session>&) {});
    running |= poll_list(st, st.drivers_job, st.drivers, [](std::vector<Driver>&) {});
    // Takes every message that is waiting, so several cars can arrive in one frame. The loop ends
    // when the channel is empty or the job is dropped.
    while (st.cars_job) {
        std::optional<F1CarMessage> m = st.cars_job->try_recv();
        if (!m) {
            if (st.cars_job->disconnected())
                st.cars_job.reset();
            else
                running = true;
            break;
        }
        if (auto* loaded = std::get_if<F1CarLoaded>(&*m)) {
            // Failed cars are not counted: three requested with one failure ends as "Done: 2
            // car(s)."
            ++st.cars_received;
            sink.car_loaded(std::move(loaded->car));
        } else if (auto* failed = std::get_if<F1CarFailed>(&*m)) {
            sink.car_failed(std::move(failed->text));
        } else {
            st.status_line = trf("Terminé : {} voiture(s).", "Done: {} car(s).", st.cars_received);
            st.cars_job.reset();
        }
    }
    return running;
}

namespace {

// The combo of one list: the chosen row's name, else "—".
template <class T, class Name>
void list_combo(const char* id, const std::vector<T>& rows, std::optional<std::size_t>& chosen,
                Name name) {
    // The index is checked against the list, since the list may have been emptied; a dash is shown
    // then.
    const std::string shown =
        chosen && *chosen < rows.size() ? name(rows[*chosen]) : std::string("\xE2\x80\x94");
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo(id, shown.c_str())) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows with the same name would otherwise share one ImGui identifier.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(name(rows[i]).c_str(), chosen == i)) chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// The window's controls on a copy of the state; gives the edits.
F1DialogEdits f1_dialog_content(const F1DialogState& st) {
    // Starts from the current choices, so a frame without input gives edits that change nothing.
    F1DialogEdits e = f1_current_edits(st);
    if (ImGui::BeginTable("f1_grid", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        text(tr("Année", "Year"));
        ImGui::TableSetColumnIndex(1);
        int year = e.season;
        ImGui::SetNextItemWidth(-1.0f);
        // The clamp flag also applies to a year typed in by keyboard, which a plain drag range
        // would let through.
        ImGui::DragInt("##f1_year", &year, 0.1f, kF1FirstSeason, f1_last_season(), "%d",
                       ImGuiSliderFlags_AlwaysClamp);
        e.season = year;
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        text("Grand Prix");
        ImGui::TableSetColumnIndex(1);
        list_combo("##f1_gp", st.meetings, e.gp_selection,
                   [](const Meeting& m) { return m.meeting_name; });
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        text("Session");
        ImGui::TableSetColumnIndex(1);
        list_combo("##f1_session", st.sessions, e.session_selection,
                   [](const Session& x) { return x.session_name; });
        ImGui::EndTable();
    }
    ImGui::Separator();
    text(tr("Voitures (pilotes)", "Cars (drivers)"));
    // The list grows with its rows up to 220 pixels and then scrolls: with rows of 23 pixels, 5
    // drivers take 5 * 23 + 4 = 119, while 10 would need 234 and get 220.
    const float list_h = st.drivers.empty()
                             ? ImGui::GetFrameHeightWithSpacing()
                             : std::min(220.0f, ImGui::GetFrameHeightWithSpacing() *
                                                        static_cast<float>(st.drivers.size()) +
                                                    4.0f);
    ImGui::BeginChild("f1_cars", {0.0f, list_h});
    if (st.drivers.empty()) {
        ImGui::TextDisabled(
            "%s",
            s(tr("(choisir Grand Prix et session)", "(choose Grand Prix and session)")).c_str());
    }
    for (std::size_t i = 0; i < st.drivers.size(); ++i) {
        const Driver& d = st.drivers[i];
        ImGui::PushID(static_cast<int>(i));
        // The position is read before the Dummy moves the cursor. Drawing through the draw list
        // takes no room in the layout, so the Dummy reserves the space of the colour square.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float mid = p.y + ImGui::GetFrameHeight() / 2;
        ImGui::GetWindowDrawList()->AddRectFilled(
            {p.x, mid - 5.0f}, {p.x + 10.0f, mid + 5.0f},
            platform::to_imgui(parse_team_colour(d.team_colour)), 2.0f);
        ImGui::Dummy({10.0f, ImGui::GetFrameHeight()});
        ImGui::SameLine();
        // Ticks are kept by driver number, not by row, so they do not depend on the list's order.
        bool on = e.ticked.contains(d.driver_number);
        if (ImGui::Checkbox(f1_driver_label(d).c_str(), &on)) {
            if (on)
                e.ticked.insert(d.driver_number);
            else
                e.ticked.erase(d.driver_number);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::Checkbox("Position (x/y/z)", &e.with_positions);
    ImGui::SameLine();
    // The part after "###" alone forms the identifier, so it stays the same when the language
    // changes.
    ImGui::Checkbox(s(tr("Tours", "Laps")).append("###f1_laps").c_str(), &e.with_laps);
    const bool can = !e.ticked.empty() && !st.cars_job;
    ImGui::BeginDisabled(!can);
    const std::string_view label = tr("Télécharger", "Download");
    const ImGuiStyle& style = ImGui::GetStyle();
    constexpr float kIcon = 14.0f;
    const ImVec2 ts = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    // The button has no visible label to measure, so its size is worked out from the icon, the gap
    // and the text painted over it.
    const ImVec2 size{kIcon + style.ItemInnerSpacing.x + ts.x + 2 * style.FramePadding.x,
                      std::max(kIcon, ts.y) + 2 * style.FramePadding.y};
    if (ImGui::Button("###f1_download", size) && can) e.download = true;
    // This refers to the last item submitted, so it must come right after the button.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 icon_min{min.x + style.FramePadding.x, min.y + size.y / 2 - kIcon / 2};
    paint_icon(ImGui::GetWindowDrawList(), icon_min, {icon_min.x + kIcon, icon_min.y + kIcon},
               "download", current_palette()[20]);
    ImGui::GetWindowDrawList()->AddText(
        {icon_min.x + kIcon + style.ItemInnerSpacing.x, min.y + size.y / 2 - ts.y / 2},
        ImGui::GetColorU32(ImGuiCol_Text), label.data(), label.data() + label.size());
    ImGui::EndDisabled();
    if (st.meetings_job || st.sessions_job || st.drivers_job || st.cars_job) {
        ImGui::SameLine();
        job_spinner();
    }
    if (!st.status_line.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        text(st.status_line);
        ImGui::PopTextWrapPos();
    }
    return e;
}

}  // namespace

void f1_dialog_frame(F1DialogState& st, F1CarSink& sink) {
    if (st.dialog_open) {
        bool open = true;
        ImGui::SetNextWindowSize({460.0f, 440.0f}, ImGuiCond_FirstUseEver);
        const std::string title =
            s(tr("Télécharger des données F1 (OpenF1)", "Download F1 data (OpenF1)")) +
            "###f1_dialogue";
        // Begin returns false when the window is collapsed; the edits then stay equal to the state
        // and applying them does nothing. End must be called in either case.
        F1DialogEdits edits = f1_current_edits(st);
        if (ImGui::Begin(title.c_str(), &open)) edits = f1_dialog_content(st);
        ImGui::End();
        st.dialog_open = open;
        apply_f1_edits(st, edits);
    }
    // Polling goes on with the window closed, so a running download still reaches the sink. The
    // timed repaint brings the next poll even when the user does nothing.
    if (poll_f1_jobs(st, sink)) platform::request_repaint_after(0.15);
}
