/*
 * Drives the real program on a private X display as a person would, and checks it through the
 * probe file that tells what its last frame drew. Frame parses that file; Desk starts the program,
 * polls frames in wait_for and turns the boxes it finds into pointer and key input through hand_.
 * A successful wait leaves its frame in matched_, from which the click methods take their
 * positions. Desk::open must come first, then start, since start also sets the origin that turns
 * frame positions into screen positions. ffprobe stands apart and reads back the streams of a
 * media file.
 */
#include "tests/support_ui/workflow.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace workflow {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartSeconds = 60.0;
// The pause between two looks in the wait loops; a start may thus take up to about 60 / 0.04 =
// 1500 looks.
constexpr int kPollMs = 40;

// A backslash takes the next character with it: t gives a tab, n a newline, and another character
// stands for itself, so a doubled backslash gives one. A lone backslash at the end is kept.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Cuts the line at its tabs first and unescapes each field afterwards, so an escaped tab stays
// inside its field. Even an empty line gives one (empty) field, so callers may read f[0] without a
// check.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // For the last field tab is npos and the difference is a huge count, which substr cuts
        // down to the rest of the line.
        fields.push_back(unescape(std::string_view(line).substr(start, tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

float number(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

// Reads four fields from `at` on without a check; the caller makes sure that f[at + 3] exists.
Box box_of(const std::vector<std::string>& f, std::size_t at) {
    return {number(f[at]), number(f[at + 1]), number(f[at + 2]), number(f[at + 3])};
}

bool contains(std::string_view hay, std::string_view needle) {
    // An empty needle matches everything, which is how an empty owner comes to mean "in whichever
    // window".
    return needle.empty() || hay.find(needle) != std::string_view::npos;
}

// Characters (UTF-8 sequences) in the first `bytes` bytes of `text`.
std::size_t characters(std::string_view text, std::size_t bytes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes of
        // "é" count as one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// A file that cannot be opened reads as an empty string, so a failure message can include the log
// even before there is one.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// `at` and `length` are bytes while `starts` goes by characters, hence the conversion. The right
// edge is the start of the character after the part: for bytes 4 and 5 of "Lap 12 s" that is
// starts[6]. In "Lap 12" there is no such entry, so the run's own right edge stays.
Box DrawnRun::part(std::size_t at, std::size_t length) const {
    const std::size_t first = characters(text, at);
    const std::size_t last = characters(text, at + length);
    Box b = box;
    if (first < starts.size()) b.x0 = starts[first];
    if (last < starts.size()) b.x1 = starts[last];
    return b;
}

// Reads one record a line, its kind in the first field. Unknown kinds and lines with too few
// fields are skipped. A file that cannot be opened gives nothing, while an empty one gives an
// empty frame.
std::optional<Frame> Frame::read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Frame frame;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = split_tabs(line);
        if (f[0] == "scale" && f.size() >= 2) {
            frame.scale = number(f[1]);
        } else if (f[0] == "value" && f.size() >= 3) {
            frame.values.emplace_back(f[1], f[2]);
        } else if (f[0] == "window" && f.size() >= 6) {
            frame.windows.emplace_back(f[1], box_of(f, 2));
        } else if (f[0] == "item" && f.size() >= 8) {
            frame.items.push_back({f[1], static_cast<int>(std::strtol(f[2].c_str(), nullptr, 10)),
                                   box_of(f, 3), f[7] == "1"});
        } else if (f[0] == "text" && f.size() >= 8) {
            DrawnRun run{f[1], f[6], box_of(f, 2), {}};
            std::istringstream xs(f[7]);
            // Takes numbers separated by spaces and stops at the first thing that is not one; an
            // empty field leaves `starts` empty, and part then gives the whole box.
            for (float x; xs >> x;) run.starts.push_back(x);
            frame.texts.push_back(std::move(run));
        }
    }
    return frame;
}

std::optional<std::string> Frame::value(std::string_view id) const {
    for (const auto& [k, v] : values) {
        if (k == id) return v;
    }
    return std::nullopt;
}

// Matches part of a name and returns the first hit, so "##Menu_" finds "##Menu_00". The pointer is
// into this frame and ends with it.
const Box* Frame::window(std::string_view name) const {
    for (const auto& [n, b] : windows) {
        if (contains(n, name)) return &b;
    }
    return nullptr;
}

// The id must match whole, unlike window names; the index tells widgets with the same id apart.
const Frame::Item* Frame::item(std::string_view id, int index) const {
    for (const Item& i : items) {
        if (i.id == id && i.index == index) return &i;
    }
    return nullptr;
}

// A run that is exactly the text wins over a longer run that contains it, wherever the two stand
// in the list. The second pass accepts whole words between spaces or run ends and returns the box
// of that part alone.
std::optional<Box> Frame::find(std::string_view text, std::string_view owner) const {
    for (const DrawnRun& r : texts) {
        if (r.text == text && contains(r.owner, owner)) return r.box;
    }
    for (const DrawnRun& r : texts) {
        if (!contains(r.owner, owner)) continue;
        // The search goes on one byte after a rejected hit: for "12" in "112 12" the hit at 1
        // follows a digit and is refused, and the one at 4 is taken.
        for (std::size_t at = r.text.find(text); at != std::string::npos;
             at = r.text.find(text, at + 1)) {
            const std::size_t end = at + text.size();
            const bool starts_word = at == 0 || r.text[at - 1] == ' ';
            const bool ends_word = end == r.text.size() || r.text[end] == ' ';
            if (starts_word && ends_word) return r.part(at, text.size());
        }
    }
    return std::nullopt;
}

const DrawnRun* Frame::starting(std::string_view prefix, std::string_view owner) const {
    for (const DrawnRun& r : texts) {
        if (r.text.starts_with(prefix) && contains(r.owner, owner)) return &r;
    }
    return nullptr;
}

// The pointers lead into `texts`, so they hold as long as this frame lives and its list is not
// changed; do not call this on a temporary and keep the result.
std::vector<const DrawnRun*> Frame::runs(std::string_view owner) const {
    std::vector<const DrawnRun*> out;
    for (const DrawnRun& r : texts) {
        if (contains(r.owner, owner)) out.push_back(&r);
    }
    std::stable_sort(out.begin(), out.end(), [](const DrawnRun* a, const DrawnRun* b) {
        if (std::fabs(a->box.y0 - b->box.y0) > 2.0f) return a->box.y0 < b->box.y0;
        return a->box.x0 < b->box.x0;
    });
    return out;
}

std::string Frame::text_in(const Box& box, std::string_view owner) const {
    std::string out;
    for (const DrawnRun* r : runs(owner)) {
        // Runs that merely touch the box are left out: for a box from x 100 to 200, a run that
        // ends at 100 is outside and one that ends at 101 is in, with its whole text.
        if (r->box.x1 <= box.x0 || r->box.x0 >= box.x1 || r->box.y1 <= box.y0 ||
            r->box.y0 >= box.y1) {
            continue;
        }
        if (!out.empty()) out += " | ";
        out += r->text;
    }
    return out;
}

std::string Frame::dump(std::string_view owner) const {
    std::string out;
    for (const DrawnRun* r : runs(owner)) {
        char place[64];
        std::snprintf(place, sizeof place, " @%.0f,%.0f-%.0f ", r->box.x0, r->box.y0, r->box.x1);
        out += "  [" + r->owner + "]" + place + r->text + "\n";
    }
    return out + dump_values();
}

std::string Frame::dump_values() const {
    std::string out;
    for (const auto& [k, v] : values) {
        // Empty values are left out to keep failure messages short, so an id missing here may
        // still exist in the frame.
        if (!v.empty()) out += "  value " + k + " = " + v + "\n";
    }
    return out;
}

// ---- the desk ----

void Desk::note(const std::string& what) {
    // The journal is optional: when its file could not be opened, notes are dropped and the test
    // goes on.
    if (!journal_) return;
    const double t = std::chrono::duration<double>(Clock::now() - opened_).count();
    std::fprintf(journal_.get(), "%8.3f %s\n", t, what.c_str());
    // Flushed at each note, so the file shows the last action even if the test process dies right
    // after it.
    std::fflush(journal_.get());
}

// Builds the desk step by step, and each failed step returns null. The half-built desk then goes
// through the destructor, which therefore has to cope with a missing display and an empty folder_.
std::unique_ptr<Desk> Desk::open(const fs::path& exe, std::string* why) {
    auto desk = std::unique_ptr<Desk>(new Desk);
    desk->exe_ = exe;
    desk->display_ = test_ui::TestDisplay::open_private(1600, 1000, why);
    if (!desk->display_) return nullptr;
    desk->hand_ = test_ui::XInput::connect(desk->display_->name(), why);
    if (!desk->hand_) return nullptr;
    // Under the test's own home (CTest's private folder, or the scratch one of test_main).
    const char* home = std::getenv("HOME");
    std::string templ =
        std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/workflow.XXXXXX";
    // mkdtemp replaces the six X in place, so `templ` holds the real folder name afterwards. Each
    // desk gets a folder of its own and desks do not share a profile.
    if (mkdtemp(templ.data()) == nullptr) {
        if (why) *why = "cannot make a folder in " + templ;
        return nullptr;
    }
    desk->folder_ = templ;
    for (const char* sub : {"home", "data", "settings", "cache"}) {
        std::error_code ec;
        fs::create_directories(desk->folder_ / "profile" / sub, ec);
        ::chmod((desk->folder_ / "profile" / sub).c_str(), 0700);
    }
    desk->probe_file_ = desk->folder_ / "probe.txt";
    desk->opened_ = Clock::now();
    desk->journal_.reset(std::fopen((desk->folder_ / "actions.log").c_str(), "w"));
    // Where to look while it runs (DISPLAY=… xwininfo -root -tree, the probe file).
    std::fprintf(stderr, "workflow: display %s, folder %s\n", desk->display_->name().c_str(),
                 desk->folder_.c_str());
    return desk;
}

// On a failure the folder stays for a person to look at; otherwise it is deleted. The screenshot
// has to come before the program is ended, while its windows are still on the screen.
Desk::~Desk() {
    const bool failed = testing::Test::HasFailure();
    if (failed && display_) {
        const fs::path shot = folder_ / "screen.png";
        test_ui::run_process({"import", "-window", "root", shot.string()}, display_->env(), 30.0);
        std::fprintf(stderr, "workflow: the screen, the probe and the program's logs are in %s\n",
                     folder_.c_str());
    }
    // Ended before the folder goes, since the program's log and probe file are in it.
    program_.terminate();
    if (!failed && !folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

std::string Desk::log() const { return read_file(log_file_); }

// Starts the program and returns once it has a viewable window and has written a frame with its
// menu bar. It can be called again after the program has ended: each run has a log of its own
// (program-1.log, program-2.log), but the profile folders are shared, so what one run saves there
// the next one finds.
testing::AssertionResult Desk::start(const std::vector<std::string>& args) {
    if (running()) return testing::AssertionFailure() << "the program is already running";
    std::error_code ec;
    // A probe file left by an earlier run would otherwise pass for the first frame of this one.
    fs::remove(probe_file_, ec);
    ++runs_;
    log_file_ = folder_ / ("program-" + std::to_string(runs_) + ".log");
    const fs::path profile = folder_ / "profile";
    test_ui::EnvOverrides env = display_->env();
    env.insert(env.end(), {{"HOME", (profile / "home").string()},
                           {"XDG_DATA_HOME", (profile / "data").string()},
                           {"XDG_CONFIG_HOME", (profile / "settings").string()},
                           {"XDG_CACHE_HOME", (profile / "cache").string()},
                           {"OSTRALE_PROBE", probe_file_.string()},
                           // GTK's accessibility bridge would look for a session bus.
                           {"NO_AT_BRIDGE", "1"}});
    std::vector<std::string> argv{exe_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    note("start the program (run " + std::to_string(runs_) + ")");
    program_ = test_ui::ChildProcess::start(argv, env, log_file_.string());
    if (!program_.started()) return testing::AssertionFailure() << "cannot start " << exe_;
    const auto deadline = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < deadline) {
        // Looked at before the window, so that a crash at the start is reported at once with its
        // exit code and log, not as a timeout. The -2 stands for an exit code that is not known.
        if (!program_.running()) {
            return testing::AssertionFailure()
                   << "the program ended at its start (exit " << program_.exit_code().value_or(-2)
                   << "): " << log();
        }
        const auto window = program_window();
        const auto frame = Frame::read(probe_file_);
        if (window && frame && frame->window("##MainMenuBar")) {
            // Taken here and used for every later point, so the program's window has to stay where
            // it opened.
            origin_ = {window->rect.x0, window->rect.y0};
            return testing::AssertionSuccess();
        }
        pause_ms(kPollMs);
    }
    return testing::AssertionFailure() << "no window and first frame of the program within "
                                       << kStartSeconds << " s: " << log();
}

testing::AssertionResult Desk::wait_ended(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (!program_.running()) {
            // An end with another exit code fails at once instead of running into the timeout.
            if (program_.exit_code() == 0) return testing::AssertionSuccess();
            return testing::AssertionFailure()
                   << "the program ended with " << program_.exit_code().value_or(-2) << ": "
                   << log();
        }
        pause_ms(kPollMs);
    }
    return testing::AssertionFailure() << "the program still runs after " << seconds << " s";
}

// Gives an empty frame when the probe file cannot be read, so callers must be ready to find no
// window, item or text in it.
Frame Desk::frame() const { return Frame::read(probe_file_).value_or(Frame{}); }

// The loop under all the waits for a frame. It fails as soon as the program ends, and at the
// deadline it fails with a dump of the last frame, limited to `owner`. The condition is tried
// before the clock is looked at, so it gets at least one try even with `seconds` at 0.
testing::AssertionResult Desk::wait_for(std::string_view what,
                                        const std::function<bool(const Frame&)>& done,
                                        double seconds, std::string_view owner) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    note("wait for " + std::string(what));
    for (;;) {
        if (!program_.running()) {
            return testing::AssertionFailure()
                   << "the program ended (exit " << program_.exit_code().value_or(-2)
                   << ") while waiting for " << what << ": " << log();
        }
        Frame f = frame();
        if (done(f)) {
            // Kept so that a caller measures positions in the very frame that met the condition; a
            // frame read later may have changed already.
            matched_ = std::move(f);
            note("  seen");
            return testing::AssertionSuccess();
        }
        if (Clock::now() >= deadline) {
            note("  not seen");
            return testing::AssertionFailure()
                   << "not within " << seconds << " s: " << what << "; the last frame drew"
                   << (owner.empty() ? std::string() : " in " + std::string(owner)) << ":\n"
                   << f.dump(owner);
        }
        pause_ms(kPollMs);
    }
}

testing::AssertionResult Desk::wait_text(std::string_view text, std::string_view owner,
                                         double seconds) {
    return wait_for(
        "“" + std::string(text) + "” drawn" +
            (owner.empty() ? std::string() : " in " + std::string(owner)),
        [&](const Frame& f) { return f.shows(text, owner); }, seconds, owner);
}

testing::AssertionResult Desk::wait_value(std::string_view id,
                                          const std::function<bool(const std::string&)>& ok,
                                          double seconds) {
    return wait_for(
        "the value " + std::string(id),
        [&](const Frame& f) {
            // An id that is not in the frame yet counts as not ready, and `ok` is not called for
            // it.
            const auto v = f.value(id);
            return v && ok(*v);
        },
        seconds);
}

// The toolkit reads the pointer only while its window has the keyboard: a window manager gives
// it back when a dialog closes, and so does the hand before it points at the program.
void Desk::point(float x, float y, Gesture gesture) {
    // Comes before the position is worked out and the pointer moves, as each gesture relies on the
    // focus.
    give_keyboard_to_program();
    const auto [sx, sy] = on_screen(x, y);
    note((gesture == Gesture::Move    ? "move to "
          : gesture == Gesture::Click ? "click at "
                                      : "double-click at ") +
         std::to_string(sx) + "," + std::to_string(sy));
    switch (gesture) {
        case Gesture::Move:
            hand_->move_to(sx, sy);
            break;
        case Gesture::Click:
            hand_->click(sx, sy);
            break;
        case Gesture::DoubleClick:
            hand_->double_click(sx, sy);
            break;
    }
}

std::pair<int, int> Desk::on_screen(float x, float y) const {
    // Frame positions are multiplied by the newest frame's scale and added to the window's corner:
    // with scale 1.5 and origin 100,50 the point 200,30 becomes 400,95.
    const float scale = frame().scale;
    return {origin_.first + static_cast<int>(std::lround(x * scale)),
            origin_.second + static_cast<int>(std::lround(y * scale))};
}

testing::AssertionResult Desk::click_text(std::string_view text, std::string_view owner) {
    if (auto r = wait_text(text, owner); !r) return r;
    // Searches matched_ with the same arguments the wait used, so there is a result to
    // dereference; asking frame() again could come back empty.
    const Box b = *matched_.find(text, owner);
    point(b.cx(), b.cy(), Gesture::Click);
    return testing::AssertionSuccess();
}

testing::AssertionResult Desk::double_click_text(std::string_view text, std::string_view owner) {
    if (auto r = wait_text(text, owner); !r) return r;
    const Box b = *matched_.find(text, owner);
    point(b.cx(), b.cy(), Gesture::DoubleClick);
    return testing::AssertionSuccess();
}

testing::AssertionResult Desk::click_item(std::string_view id, int index) {
    if (auto r = wait_for("the widget " + std::string(id),
                          [&](const Frame& f) { return f.item(id, index) != nullptr; });
        !r) {
        return r;
    }
    // The pointer from item leads into matched_, which the next wait replaces, so the box is
    // copied out.
    const Box b = matched_.item(id, index)->box;
    point(b.cx(), b.cy(), Gesture::Click);
    return testing::AssertionSuccess();
}

// Clicks, then waits until this very field is active and the frame says that typing is on. Keys
// sent right after the click could come before the field takes them.
testing::AssertionResult Desk::click_field(std::string_view id) {
    if (auto r = click_item(id); !r) return r;
    return wait_for("the field " + std::string(id) + " taking the keys", [&](const Frame& f) {
        const Frame::Item* i = f.item(id);
        return i != nullptr && i->active && f.value("typing") == "1";
    });
}

// Does not look at which field has the keys, so it suits a field that took them without a click;
// click_field ties the check to one id.
testing::AssertionResult Desk::wait_typing() {
    return wait_value("typing", [](const std::string& v) { return v == "1"; });
}

testing::AssertionResult Desk::double_click_item(std::string_view id, int index) {
    if (auto r = wait_for("the widget " + std::string(id),
                          [&](const Frame& f) { return f.item(id, index) != nullptr; });
        !r) {
        return r;
    }
    const Box b = matched_.item(id, index)->box;
    point(b.cx(), b.cy(), Gesture::DoubleClick);
    return testing::AssertionSuccess();
}

// Walks the path one entry at a time, each found by its text: the first in the menu bar, the later
// ones in popup windows. Each entry is clicked, and a missing one ends the walk with its name in
// the message. An empty path succeeds without doing anything.
testing::AssertionResult Desk::menu(std::initializer_list<std::string_view> path) {
    std::size_t depth = 0;
    float row_y = 0.0f;
    for (std::string_view entry : path) {
        // Each menu is a popup of its own ("##Menu_00", then "##Menu_01" for a submenu).
        const std::string_view owner = depth == 0 ? "##MainMenuBar" : "##Menu_";
        if (auto r = wait_text(entry, owner); !r) return r << "(menu entry “" << entry << "”)";
        const Box b = *matched_.find(entry, owner);
        // Into a submenu as a person goes: across along the row that opened it, then down, so
        // that the pointer does not cross (and open) the rows below that one on the way.
        if (depth >= 2) point(b.cx(), row_y, Gesture::Move);
        point(b.cx(), b.cy(), Gesture::Click);
        // A menu of the bar that did not open (its click seen late on a loaded machine) is
        // clicked again, as a person clicks again.
        for (int again = 0; depth == 0 && again < 2; ++again) {
            // Each round gives the popup 3 seconds to appear, so a bar entry gets at most three
            // clicks. After the last one there is no check here; the wait for the next entry
            // notices a menu that stayed closed.
            if (wait_for(
                    "the menu open", [](const Frame& f) { return f.window("##Menu_"); }, 3.0))
                break;
            point(b.cx(), b.cy(), Gesture::Click);
        }
        // Remembered for the entry after this one, which may lie in a popup beside this row.
        row_y = b.cy();
        ++depth;
    }
    return testing::AssertionSuccess();
}

// Finds the close button by its place, as the frame gives no box for it here, and then waits for
// the window to be gone. `name` matches by part, so it must not fit a second window, or the last
// wait would go on seeing that one.
testing::AssertionResult Desk::close_window(std::string_view name) {
    if (auto r = wait_for("the window " + std::string(name),
                          [&](const Frame& f) { return f.window(name) != nullptr; });
        !r) {
        return r;
    }
    const Frame f = matched_;
    const Box w = *f.window(name);
    // The close button sits at the title bar's right end, as tall as the title's text, one
    // frame padding in.
    float title_h = 13.0f, title_y = w.y0 + 11.0f;
    // runs come from the top down, so the first one less than 20 below the window's top edge is
    // taken as the title. The values above serve a window without such a run.
    for (const DrawnRun* r : f.runs(name)) {
        if (r->box.y0 < w.y0 + 20.0f) {
            title_h = r->box.y1 - r->box.y0;
            title_y = r->box.cy();
            break;
        }
    }
    // With the right edge at 500 and a title 13 tall, the click goes to 500 - 8 - 6.5 = 485.5.
    point(w.x1 - 8.0f - title_h / 2.0f, title_y, Gesture::Click);
    return wait_for("the window " + std::string(name) + " closed",
                    [&](const Frame& g) { return g.window(name) == nullptr; });
}

// The windows are listed afresh at each call, so the result is right for this moment and should
// not be kept across a restart.
std::optional<test_ui::TopWindow> Desk::program_window() {
    for (const test_ui::TopWindow& w : hand_->windows()) {
        if (w.viewable && w.klass == "Ostrale") return w;
    }
    return std::nullopt;
}

void Desk::give_keyboard_to_program() {
    const auto w = program_window();
    // Does nothing when the program has no viewable window or already has the focus, so it costs
    // no extra focus change before each key.
    if (w && hand_->focused() != w->id) {
        note("the keyboard to the program");
        hand_->focus(w->id);
    }
}

bool Desk::key(std::string_view combo) {
    give_keyboard_to_program();
    note("key " + std::string(combo));
    return hand_->key(combo);
}

// The result is false when hand_ could not type the text; nothing is noted about that, so the
// caller has to check it.
bool Desk::type(std::string_view text, int ms_per_key) {
    give_keyboard_to_program();
    note("type “" + std::string(text) + "” at " + std::to_string(ms_per_key) + " ms a key");
    return hand_->type(text, ms_per_key);
}

std::optional<test_ui::TopWindow> Desk::file_dialog() {
    // zenity keeps small windows of its own (a leader, tooltips); the dialog is the large one.
    std::optional<test_ui::TopWindow> best;
    for (const test_ui::TopWindow& w : hand_->windows()) {
        // Both sides count: a window of 299 by 900 is passed over, and so is one that is not
        // viewable.
        if (!w.viewable || w.klass != "Zenity" || w.rect.width() < 300 || w.rect.height() < 200)
            continue;
        if (!best || w.rect.width() * w.rect.height() > best->rect.width() * best->rect.height())
            best = w;
    }
    return best;
}

// Waits for a painted dialog, checks its title, types the path and presses Enter until the dialog
// is gone. Each stage fails with its own message. `seconds` limits just the wait for the dialog;
// the Enter presses have their own limit of four rounds of up to 3 seconds.
testing::AssertionResult Desk::answer_file_dialog(DialogKind kind, const fs::path& path,
                                                  std::string_view title, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::optional<test_ui::TopWindow> dialog;
    for (;;) {
        dialog = file_dialog();
        if (dialog) {
            const test_ui::ScreenRect& r = dialog->rect;
            // Painted: the dialog's middle is no longer the black of an empty window.
            const test_ui::ScreenRect middle{r.cx() - 40, r.cy() - 40, r.cx() + 40, r.cy() + 40};
            if (hand_->painted(middle)) break;
        }
        // Checked in each round, because a program that has ended will open no dialog.
        if (!program_.running()) {
            return testing::AssertionFailure()
                   << "the program ended before its file dialog: " << log();
        }
        if (Clock::now() >= deadline) {
            return testing::AssertionFailure()
                   << "no file dialog within " << seconds << " s; the program's values:\n"
                   << frame().dump_values();
        }
        pause_ms(kPollMs);
    }
    // An empty title skips this check. Otherwise the whole title must match, which catches a
    // dialog opened for another purpose before a path is typed into it.
    if (!title.empty() && dialog->name != title) {
        return testing::AssertionFailure()
               << "the file dialog is titled “" << dialog->name << "”, not “" << title << "”";
    }
    note("the keyboard to the file dialog “" + dialog->name + "”, type " + path.string());
    // Needed before the keys below, as the program's window may still have the keyboard.
    hand_->focus(dialog->id);
    // A save dialog proposes a name in its name field: the typed path replaces it. An open
    // dialog opens its location field on Ctrl+L, at once (a leading "/" opens it too, but later
    // than the keys that follow it may come).
    hand_->key(kind == DialogKind::Save ? "ctrl+a" : "ctrl+l");
    if (!hand_->type(path.string())) {
        return testing::AssertionFailure() << "no key for a character of " << path;
    }
    // The location field shows its completions in a list of its own, which an Enter takes (the
    // typed path, whole, is the one completion); the next Enter opens or saves. A person presses
    // Enter again while the dialog stays.
    const auto completions_shown = [&] {
        for (const test_ui::TopWindow& w : hand_->windows()) {
            // Below the dialog's location field, as wide as it; zenity's hover texts are narrow.
            if (w.viewable && w.klass == "Zenity" && w.id != dialog->id && w.rect.width() >= 300)
                return true;
        }
        return false;
    };
    for (int enter = 0; enter < 4; ++enter) {
        // Noted before the Enter, because it decides what the key is expected to do: close the
        // list, or close the dialog.
        const bool list = completions_shown();
        note(list ? "key Return in the completions" : "key Return in the file dialog");
        hand_->key("Return");
        const auto by = Clock::now() + std::chrono::duration<double>(3.0);
        while (Clock::now() < by) {
            const auto now = file_dialog();
            // Another dialog with a new id counts as this one being closed, so a dialog that
            // follows has to be answered by a call of its own.
            if (!now || now->id != dialog->id) {
                // As a window manager does when a dialog closes: the program's window has the
                // keyboard again (and draws the frames that follow).
                give_keyboard_to_program();
                return testing::AssertionSuccess();
            }
            // The Enter was used up by the list, so the next round presses again at once. Without
            // a list, the full 3 seconds are given to the dialog before another Enter.
            if (list && !completions_shown()) break;
            pause_ms(kPollMs);
        }
    }
    return testing::AssertionFailure()
           << "the file dialog “" << dialog->name << "” is still open after " << path
           << " and Enter, four times";
}

// ---- ffprobe ----

const MediaStream* MediaInfo::first(std::string_view codec_type) const {
    // The first match in ffprobe's order wins; the pointer leads into `streams` and ends with this
    // object.
    for (const MediaStream& s : streams) {
        if (s.codec_type == codec_type) return &s;
    }
    return nullptr;
}

// Has ffprobe count the frames, which means reading the whole file, hence the limit of 120
// seconds. Its compact output has one line a section, split at "|": the section's name, then
// key=value fields. A failed run gives nothing, with ffprobe's own message in `why`.
std::optional<MediaInfo> ffprobe(const fs::path& file, std::string* why) {
    const test_ui::ProcessOutput r = test_ui::run_process(
        {"ffprobe", "-v", "error", "-count_frames", "-show_entries",
         "format=duration:stream=codec_type,codec_tag_string,width,height,nb_frames,"
         "nb_read_frames",
         "-of", "compact", file.string()},
        {}, 120.0);
    if (!r.started || r.timed_out || r.exit_code != 0) {
        if (why) *why = "ffprobe cannot read " + file.string() + ": " + r.err;
        return std::nullopt;
    }
    MediaInfo info;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, field;
        std::getline(fields, kind, '|');
        MediaStream s;
        // -1 means not given, so that a real count of 0 can be told apart from it.
        long read_frames = -1, listed_frames = -1;
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string k = field.substr(0, eq), v = field.substr(eq + 1);
            const long n = std::strtol(v.c_str(), nullptr, 10);
            // Taken from the format line alone, as a key of the same name in a stream line would
            // overwrite it.
            if (k == "duration" && kind == "format")
                info.duration_s = std::strtod(v.c_str(), nullptr);
            if (k == "codec_type") s.codec_type = v;
            if (k == "codec_tag_string") s.codec_tag = v;
            if (k == "width") s.width = static_cast<int>(n);
            if (k == "height") s.height = static_cast<int>(n);
            // strtol turns "N/A" into 0, which would look like an empty stream, so such a value is
            // left at -1.
            if (k == "nb_read_frames" && v != "N/A") read_frames = n;
            if (k == "nb_frames" && v != "N/A") listed_frames = n;
        }
        // The counted frames win over the number the file claims: nb_frames=N/A with
        // nb_read_frames=90 gives 90. With neither known, the result is -1.
        s.frames = read_frames >= 0 ? read_frames : listed_frames;
        // A stream record is filled for every line, the format line included, and kept just for
        // stream sections.
        if (kind == "stream") info.streams.push_back(std::move(s));
    }
    return info;
}

}  // namespace workflow
