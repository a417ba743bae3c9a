/*
 * Turns pointer, button and key requests into XTest events on one display connection, and reads
 * windows, focus and pixels back over that same connection. An object comes from connect, which
 * opens the display, checks for XTest and replaces Xlib's process-wide error handler before the
 * other methods can run. Gestures send events, wait for the server to take them and sleep on the
 * caller's thread, so a call returns once its gesture is over. Pointer gestures begin with
 * move_to, and keyboard ones go through press_key.
 */
#include "tests/support_ui/x_input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace test_ui {

namespace {

// A zero or negative wait returns at once, so a pace of 0 sends its events without sleeping.
void pause_ms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A window can go between the listing and the question about it: the server's error then says
// nothing worth ending the test for.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// How long a key stays down at most, a modifier key before its key, and how long the pointer
// rests after a move.
constexpr int kMaxKeyHoldMs = 150;
constexpr int kModifierMs = 40;
constexpr int kRestMs = 70;
// Six steps of 12 ms and the 70 ms rest make a move last at least 142 ms, whatever its length. A
// drag keeps the step time but counts its steps by distance.
constexpr int kGlideSteps = 6;
constexpr int kGlideStepMs = 12;

}  // namespace

// Owns the connection. When connect gives up for want of XTest, destroying this closes the
// display; the null check covers a display that never opened.
struct XInput::Impl {
    Display* display = nullptr;
    ~Impl() {
        if (display != nullptr) XCloseDisplay(display);
    }
    Window root() const { return DefaultRootWindow(display); }
    // XSync waits until the server has handled the requests, so the pause that follows starts
    // after the event was taken. False keeps the events already queued.
    void flush() const { XSync(display, False); }
};

XInput::XInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because deleting the unique_ptr needs the complete Impl, which the header only
// declares.
XInput::~XInput() = default;

std::unique_ptr<XInput> XInput::connect(const std::string& display, std::string* why) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(display.c_str());
    if (impl->display == nullptr) {
        if (why) *why = "cannot open the X display " + display;
        return nullptr;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(impl->display, &event, &error, &major, &minor)) {
        if (why) *why = "the X display " + display + " has no XTest extension";
        return nullptr;
    }
    // Xlib's default handler ends the process on an error. This one holds for every connection of
    // the process, not just this object's.
    XSetErrorHandler(ignore_x_errors);
    return std::unique_ptr<XInput>(new XInput(std::move(impl)));
}

void XInput::move_to(int x, int y) {
    Display* d = impl_->display;
    Window root_back, child;
    int from_x = x, from_y = y, wx = 0, wy = 0;
    unsigned mask = 0;
    // The glide starts from where the server has the pointer now, whoever moved it last.
    XQueryPointer(d, impl_->root(), &root_back, &child, &from_x, &from_y, &wx, &wy, &mask);
    for (int step = 1; step <= kGlideSteps; ++step) {
        // Multiplying before dividing keeps the integer steps even and makes the last one exact:
        // from 10 to 25 the steps are 12, 15, 17, 20, 22, 25.
        const int px = from_x + (x - from_x) * step / kGlideSteps;
        const int py = from_y + (y - from_y) * step / kGlideSteps;
        XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
        impl_->flush();
        pause_ms(kGlideStepMs);
    }
    pause_ms(kRestMs);
}

void XInput::click(int x, int y, int button) {
    move_to(x, y);
    XTestFakeButtonEvent(impl_->display, static_cast<unsigned>(button), True, CurrentTime);
    impl_->flush();
    pause_ms(pace.click_hold_ms);
    XTestFakeButtonEvent(impl_->display, static_cast<unsigned>(button), False, CurrentTime);
    impl_->flush();
    pause_ms(kRestMs);
}

void XInput::double_click(int x, int y) {
    move_to(x, y);
    // A quicker press than a single click's: the two fit in the double-click interval.
    const int hold = std::min(pace.click_hold_ms, pace.double_click_ms / 2);
    for (int n = 0; n < 2; ++n) {
        XTestFakeButtonEvent(impl_->display, 1, True, CurrentTime);
        impl_->flush();
        pause_ms(hold);
        XTestFakeButtonEvent(impl_->display, 1, False, CurrentTime);
        impl_->flush();
        // With the default pace hold is min(80, 55) = 55 ms, so the wait here is 110 - 55 = 55 ms
        // and the second press comes about 110 ms after the first.
        pause_ms(n == 0 ? pace.double_click_ms - hold : kRestMs);
    }
}

void XInput::drag(int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    Display* d = impl_->display;
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    impl_->flush();
    pause_ms(kRestMs);
    // One step per 8 pixels, at least 4: a drag by (300, 400) is 500 pixels long and takes 62
    // steps, one of 10 pixels takes 4.
    const int steps = std::max(4, static_cast<int>(std::hypot(x1 - x0, y1 - y0) / 8.0));
    for (int step = 1; step <= steps; ++step) {
        XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps,
                             CurrentTime);
        impl_->flush();
        pause_ms(kGlideStepMs);
    }
    pause_ms(kRestMs);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    impl_->flush();
    pause_ms(kRestMs);
}

void XInput::wheel(int x, int y, int notches) {
    move_to(x, y);
    // X reports wheel turns as presses of button 4 (up) and 5 (down). With 0 notches the pointer
    // still moves, but nothing turns.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int n = 0; n < std::abs(notches); ++n) {
        XTestFakeButtonEvent(impl_->display, button, True, CurrentTime);
        XTestFakeButtonEvent(impl_->display, button, False, CurrentTime);
        impl_->flush();
        pause_ms(kRestMs);
    }
}

// Half a key stroke: the caller must pair each press with a release, as the server holds the key
// down until then.
void XInput::press_key(unsigned keycode, bool down) {
    XTestFakeKeyEvent(impl_->display, keycode, down ? True : False, CurrentTime);
    impl_->flush();
}

bool XInput::key(std::string_view combo) {
    Display* d = impl_->display;
    std::vector<unsigned> held;
    std::string_view rest = combo;
    for (;;) {
        const auto plus = rest.find('+');
        // A '+' that ends the text is not a separator and stays in the key name. "ctrl+shift+Tab"
        // leaves two held modifiers and "Tab".
        if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
        const std::string_view mod = rest.substr(0, plus);
        const char* name = mod == "ctrl"    ? "Control_L"
                           : mod == "shift" ? "Shift_L"
                           : mod == "alt"   ? "Alt_L"
                                            : nullptr;
        if (name == nullptr) return false;
        held.push_back(XKeysymToKeycode(d, XStringToKeysym(name)));
        rest.remove_prefix(plus + 1);
    }
    const KeySym sym = XStringToKeysym(std::string(rest).c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    // Unknown modifiers and keys return before the first press, so a refused combo leaves no key
    // down.
    if (code == 0) return false;
    for (unsigned m : held) press_key(m, true);
    if (!held.empty()) pause_ms(kModifierMs);
    press_key(code, true);
    pause_ms(std::min(kMaxKeyHoldMs, pace.ms_per_key / 2));
    press_key(code, false);
    // Released in reverse order: for "ctrl+shift+Tab", Tab goes up first, then Shift, then
    // Control.
    for (auto m = held.rbegin(); m != held.rend(); ++m) press_key(*m, false);
    pause_ms(kRestMs);
    return true;
}

bool XInput::type(std::string_view text, int ms_per_key) {
    Display* d = impl_->display;
    const int gap = ms_per_key > 0 ? ms_per_key : pace.ms_per_key;
    // Hold and rest add up to the gap: 90 ms gives 45 down and 45 up, 400 ms gives 150 down and
    // 250 up.
    const int hold = std::min(kMaxKeyHoldMs, gap / 2);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The characters before a refused one have already been typed. The unsigned cast keeps
        // bytes above 0x7f from comparing as negative.
        if (u < 0x20 || u > 0x7e) return false;
        // Printable ASCII characters are their own keysyms.
        const KeySym sym = u;
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code == 0) return false;
        // Level 0 is the bare key, level 1 the key with Shift: for 'A' level 0 gives 'a' and level
        // 1 'A', so Shift is held.
        const bool shifted =
            XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
        if (shifted) press_key(shift, true);
        press_key(code, true);
        pause_ms(hold);
        press_key(code, false);
        if (shifted) press_key(shift, false);
        pause_ms(gap - hold);
    }
    return true;
}

std::vector<TopWindow> XInput::windows() {
    Display* d = impl_->display;
    std::vector<TopWindow> out;
    Window root_back, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, impl_->root(), &root_back, &parent, &children, &count)) return out;
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        // A window that has gone since the listing fails here and is skipped, the error handler
        // having swallowed the error.
        if (!XGetWindowAttributes(d, children[i], &a)) continue;
        TopWindow w;
        w.id = children[i];
        w.viewable = a.map_state == IsViewable;
        w.rect = {a.x, a.y, a.x + a.width, a.y + a.height};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 4096 bytes are read. A property of another type
        // leaves the name empty, and WM_NAME is tried next.
        if (XGetWindowProperty(d, w.id, net_name, 0, 1024, False, utf8, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            w.name.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data != nullptr) XFree(data);
        if (w.name.empty()) {
            char* name = nullptr;
            if (XFetchName(d, w.id, &name) && name != nullptr) w.name = name;
            if (name != nullptr) XFree(name);
        }
        XClassHint hint{nullptr, nullptr};
        // Xlib allocates both strings, so both are freed even though only the class is kept.
        if (XGetClassHint(d, w.id, &hint)) {
            if (hint.res_class != nullptr) w.klass = hint.res_class;
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
        }
        out.push_back(std::move(w));
    }
    if (children != nullptr) XFree(children);
    return out;
}

void XInput::focus(unsigned long window) {
    // The server refuses a window that is not viewable; that error is swallowed too, so focused()
    // is the way to learn whether the focus moved.
    XSetInputFocus(impl_->display, window, RevertToPointerRoot, CurrentTime);
    impl_->flush();
}

// May be None (0) or PointerRoot (1) instead of a window's id.
unsigned long XInput::focused() {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(impl_->display, &w, &revert);
    return w;
}

bool XInput::painted(const ScreenRect& r, std::uint32_t background) {
    if (r.width() <= 0 || r.height() <= 0) return false;
    // Reads the screen, so whatever covers the window counts too. A rectangle reaching off the
    // screen gives a null image, hence false.
    XImage* image =
        XGetImage(impl_->display, impl_->root(), r.x0, r.y0, static_cast<unsigned>(r.width()),
                  static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool found = false;
    // Looks at one pixel in 16, so a mark under 4 pixels wide or high can be missed; a 100 × 40
    // rectangle takes at most 250 reads.
    for (int y = 0; y < r.height() && !found; y += 4) {
        for (int x = 0; x < r.width() && !found; x += 4) {
            found = (XGetPixel(image, x, y) & 0xffffff) != background;
        }
    }
    XDestroyImage(image);
    return found;
}

}  // namespace test_ui
