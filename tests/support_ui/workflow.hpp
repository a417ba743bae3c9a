// The whole program driven as a person drives it, for the workflow tests: the program built here
// runs on a private Xvfb display with a private profile folder; a hand (XTest) moves the pointer,
// clicks and types at a person's pace; what the program drew is read back from the file its
// probe writes (platform/gui/probe.hpp: the texts of the frame and where they are, the windows,
// a few named widgets and values); the zenity file dialogs it opens are answered by typing into
// them. Every wait is on a condition with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support_ui/child_process.hpp"
#include "tests/support_ui/test_display.hpp"
#include "tests/support_ui/x_input.hpp"

namespace workflow {

namespace fs = std::filesystem;

// A rectangle in the program's points, [x0, x1) × [y0, y1).
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
    // Whether `inner` lies inside this box, up to half a point.
    bool holds(const Box& inner) const {
        return inner.x0 >= x0 - 0.5f && inner.x1 <= x1 + 0.5f && inner.y0 >= y0 - 0.5f &&
               inner.y1 <= y1 + 0.5f;
    }
};

// A run of text the frame drew on one line, in the window named `owner` (the toolkit's window
// name: "##MainMenuBar", "##Menu_00", "Laps (découpe)###laps_window", "a/b" for a child).
struct DrawnRun {
    std::string owner, text;
    Box box;
    std::vector<float> starts;  // where each character of `text` starts
    // The box of the bytes [at, at + length) of `text` (on character boundaries).
    Box part(std::size_t at, std::size_t length) const;
};

// One frame as the program's probe wrote it.
struct Frame {
    struct Item {
        std::string id;
        int index = -1;
        Box box;
        bool active = false;
    };
    float scale = 1.0f;  // pixels per point
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::pair<std::string, Box>> windows;
    std::vector<Item> items;
    std::vector<DrawnRun> texts;

    // Reads the probe file; none while it does not exist yet.
    static std::optional<Frame> read(const fs::path& file);

    // The value named `id`; none when the frame wrote no such value.
    std::optional<std::string> value(std::string_view id) const;
    // The first window whose name contains `name`.
    const Box* window(std::string_view name) const;
    const Item* item(std::string_view id, int index = -1) const;
    // Where `text` is drawn, in a window whose name contains `owner`: a run that is exactly
    // `text`, else the part of a run that holds it between spaces or the run's ends.
    std::optional<Box> find(std::string_view text, std::string_view owner = {}) const;
    bool shows(std::string_view text, std::string_view owner = {}) const {
        return find(text, owner).has_value();
    }
    // The first run that starts with `prefix`, in a window whose name contains `owner`.
    const DrawnRun* starting(std::string_view prefix, std::string_view owner = {}) const;
    // The runs drawn in windows whose name contains `owner`, top to bottom, then left to right.
    std::vector<const DrawnRun*> runs(std::string_view owner) const;
    // The runs of `owner` whose box meets `box`, joined with " | ": what a field shows.
    std::string text_in(const Box& box, std::string_view owner = {}) const;
    // The texts of windows whose name contains `owner`, one run a line, for a failure message.
    std::string dump(std::string_view owner = {}) const;
    // The values that are not empty, one a line.
    std::string dump_values() const;
};

// A file dialog that chooses a file to read, or names one to write.
enum class DialogKind { Open, Save };

// The private world of one test: its display, its hand, its folder and profile, and the program
// run in it (once, or again after it quit).
class Desk {
  public:
    // A deadline for what answers at once (a menu opening, a text changing).
    static constexpr double kWait = 20.0;
    // A deadline for a file dialog to come up (zenity starts GTK, slow on a loaded machine).
    static constexpr double kDialogWait = 45.0;

    // A private display of 1600×1000 with XTest, a folder of its own under the test's home, and
    // the program `exe`. Null with the reason when the display or XTest are missing.
    static std::unique_ptr<Desk> open(const fs::path& exe, std::string* why);
    // Ends the program if it still runs; when the test failed, keeps the folder and a picture
    // of the screen there and says where.
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    test_ui::XInput& hand() { return *hand_; }
    // The test's folder: files it writes and reads, outside the program's profile.
    const fs::path& folder() const { return folder_; }
    // The program's profile: its home (preferences and layout files), data, settings and cache.
    fs::path home() const { return folder_ / "profile" / "home"; }
    fs::path prefs_file() const { return home() / ".pelmar_viewer_prefs.json"; }
    fs::path layout_file() const { return home() / ".pelmar_viewer_layout.json"; }

    // Starts the program with `args` and waits for its window and its first frame.
    testing::AssertionResult start(const std::vector<std::string>& args = {});
    bool running() { return program_.running(); }
    // Waits for the program to end by itself (Quit); its exit code must be 0.
    testing::AssertionResult wait_ended(double seconds = kWait);
    // The standard output and error of the last run.
    std::string log() const;

    // The last frame the program wrote (empty before the first).
    Frame frame() const;
    // The frame the last wait that succeeded saw.
    const Frame& matched() const { return matched_; }
    // Waits until `done` holds for a frame (then kept as matched()); the failure names `what` and
    // shows the last frame's texts of `owner`.
    testing::AssertionResult wait_for(std::string_view what,
                                      const std::function<bool(const Frame&)>& done,
                                      double seconds = kWait, std::string_view owner = {});
    // Waits until `text` is drawn in a window whose name contains `owner`.
    testing::AssertionResult wait_text(std::string_view text, std::string_view owner = {},
                                       double seconds = kWait);
    // Waits until the value `id` satisfies `ok`.
    testing::AssertionResult wait_value(std::string_view id,
                                        const std::function<bool(const std::string&)>& ok,
                                        double seconds = kWait);

    // The screen pixel of a point of the program's.
    std::pair<int, int> on_screen(float x, float y) const;
    // Moves to, clicks or double-clicks a point of the program's, its window given the keyboard
    // first.
    enum class Gesture { Move, Click, DoubleClick };
    void point(float x, float y, Gesture gesture);
    // Waits for `text` in `owner`, then clicks (or double-clicks) its middle.
    testing::AssertionResult click_text(std::string_view text, std::string_view owner = {});
    testing::AssertionResult double_click_text(std::string_view text, std::string_view owner = {});
    // Waits for the named widget, then clicks (or double-clicks) its middle.
    testing::AssertionResult click_item(std::string_view id, int index = -1);
    testing::AssertionResult double_click_item(std::string_view id, int index = -1);
    // Clicks the named text field and waits until it takes the keys.
    testing::AssertionResult click_field(std::string_view id);
    // Waits until a text field of the program takes the keys.
    testing::AssertionResult wait_typing();
    // Follows a path through the menus: the menu bar's entry, then each entry of the menu that
    // opened ({"Fichier", "Ouvrir fichier…"}, {"Affichage", "Langue", "English"}).
    testing::AssertionResult menu(std::initializer_list<std::string_view> path);
    // Clicks the close button at the right end of the title bar of the window whose name
    // contains `name`, and waits for the window to go.
    testing::AssertionResult close_window(std::string_view name);

    // Keys to the program: its window gets the keyboard first when something else has it (as a
    // window manager gives it back when a dialog closes).
    bool key(std::string_view combo);
    bool type(std::string_view text, int ms_per_key = 0);

    // Answers the file dialog the program opened: waits for the zenity window and for it to
    // paint, gives it the keyboard, types `path` as a person would (into the location field of
    // an open dialog, over the proposed name of a save dialog), presses Enter and waits for the
    // dialog to close. `title` is the dialog's title, checked when not empty; `seconds` bounds
    // the wait for the dialog to come up.
    testing::AssertionResult answer_file_dialog(DialogKind kind, const fs::path& path,
                                                std::string_view title = {},
                                                double seconds = kDialogWait);
    // The file dialog on screen now, if any.
    std::optional<test_ui::TopWindow> file_dialog();

  private:
    Desk() = default;
    // Writes a line to actions.log in the folder: what the hand did and waited for, and when.
    void note(const std::string& what);
    std::optional<test_ui::TopWindow> program_window();
    void give_keyboard_to_program();

    fs::path exe_;
    fs::path folder_;
    fs::path probe_file_;
    fs::path log_file_;
    std::unique_ptr<test_ui::TestDisplay> display_;
    std::unique_ptr<test_ui::XInput> hand_;
    test_ui::ChildProcess program_;
    std::pair<int, int> origin_{0, 0};
    Frame matched_;
    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, CloseFile> journal_;
    std::chrono::steady_clock::time_point opened_;
    int runs_ = 0;
};

// What ffprobe reads of a media file: its duration and, per stream, its kind, tag and frame
// count (counted by decoding for video, as listed for the others).
struct MediaStream {
    std::string codec_type, codec_tag;
    int width = 0, height = 0;
    long frames = -1;
};
struct MediaInfo {
    double duration_s = 0;
    std::vector<MediaStream> streams;
    const MediaStream* first(std::string_view codec_type) const;
};
// Null with ffprobe's words in `why` when it cannot read the file.
std::optional<MediaInfo> ffprobe(const fs::path& file, std::string* why);

}  // namespace workflow
