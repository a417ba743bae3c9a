// The OpenF1 download window: a season, a Grand Prix, a session and the cars to download, the
// four background jobs behind those lists and the downloads, their polling every frame (window
// open or not) and what each result does: the first car becomes the session, later cars are
// compared files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "f1/f1.hpp"
#include "platform/gui/color.hpp"

// A list job's one message: its rows, or an error text.
template <class T>
using F1ListMessage = std::variant<std::vector<T>, std::string>;

// What the car thread sends: one car, one failing car's text, then the end.
struct F1CarLoaded {
    DownloadedCar car;
};
struct F1CarFailed {
    std::string text;  // "Voiture {} : {}" / "Car {}: {}"
};
struct F1CarDone {};
using F1CarMessage = std::variant<F1CarLoaded, F1CarFailed, F1CarDone>;

// Runs a job's body on a new thread; throws std::system_error when the system refuses one.
using F1ThreadStart = std::function<void(std::function<void()>)>;

// The window's state, kept for the whole run and never saved.
struct F1DialogState {
    bool dialog_open = false;
    std::int32_t season = 2024;
    std::vector<Meeting> meetings;  // sorted by date_start when received
    std::optional<std::size_t> gp_selection;
    std::vector<Session> sessions;
    std::optional<std::size_t> session_selection;
    std::vector<Driver> drivers;
    std::set<std::int64_t> ticked;  // driver numbers
    bool with_positions = true;
    bool with_laps = true;
    std::string status_line;
    std::size_t cars_received = 0;
    std::optional<Receiver<F1ListMessage<Meeting>>> meetings_job;
    std::optional<Receiver<F1ListMessage<Session>>> sessions_job;
    std::optional<Receiver<F1ListMessage<Driver>>> drivers_job;
    std::optional<Receiver<F1CarMessage>> cars_job;
    // Where the requests go (the public service, its cache in the profile folder) and how a job
    // thread starts (empty: a detached std::thread).
    F1Service service = default_f1_service();
    F1ThreadStart start_thread;
};

// The seasons offered: from 2023 to the later of 2026 and the current UTC year.
inline constexpr std::int32_t kF1FirstSeason = 2023;
std::int32_t f1_last_season();

// The team colour of a driver row: trimmed, leading "#" dropped, exactly six hexadecimal digits
// (either case) as RRGGBB, opaque; anything else the grey (160, 160, 160).
platform::Color32 parse_team_colour(std::string_view text);

// The check-box label of a driver: "{number}  {acronym} — {team}".
std::string f1_driver_label(const Driver& d);

// Empties the lists, the selections and the ticks, drops the sessions and drivers jobs and
// starts the Grands Prix job of `season` ("Chargement des Grands Prix…" / "Loading Grands
// Prix…").
void load_f1_meetings(F1DialogState& st);

// The menu's and palette's opening: shows the window and, when no Grand Prix is listed and none
// is loading, starts their job.
void open_f1_dialog(F1DialogState& st);

// What the window's controls hold after a frame.
struct F1DialogEdits {
    std::int32_t season = 2024;
    std::optional<std::size_t> gp_selection;
    std::optional<std::size_t> session_selection;
    std::set<std::int64_t> ticked;
    bool with_positions = true;
    bool with_laps = true;
    bool download = false;
};
// The edits of the window's current values, nothing changed.
F1DialogEdits f1_current_edits(const F1DialogState& st);

// Applies a frame's edits: a new season (then nothing else), else a new Grand Prix, then a new
// session, each starting the job of the list below it; then the download of the ticked cars, in
// list order, when asked with a session chosen.
void apply_f1_edits(F1DialogState& st, const F1DialogEdits& edits);

// Where the cars the download thread sends go, which only the caller can do (a car becomes the
// session when none is loaded, else a compared file; a failing car's text is told).
class F1CarSink {
public:
    virtual void car_loaded(DownloadedCar car) = 0;
    virtual void car_failed(std::string text) = 0;  // "Voiture {} : {}" / "Car {}: {}"

protected:
    ~F1CarSink() = default;
};

// Takes the jobs' messages without waiting (meetings, sessions, drivers, then every waiting car
// message) and applies them, the cars and their failures through `sink`. True while a job still
// runs.
bool poll_f1_jobs(F1DialogState& st, F1CarSink& sink);

// The per-frame part: the window when open, its edits, then the polling (a new frame within
// 150 ms while a job runs).
void f1_dialog_frame(F1DialogState& st, F1CarSink& sink);
