#include "tests/support_ui/workflow_steps.hpp"

#include <cmath>
#include <cstdio>

namespace workflow {

namespace {

constexpr std::string_view kLapWindow = "###laps_window";
// How many double-clicks the hand tries before it reports that nothing opened.
constexpr int kDoubleClickTries = 4;

bool is_lap_time(std::string_view t) {
    // m:ss,fff (the minutes may have more digits)
    const auto colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || t.size() != colon + 7) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == colon || i == colon + 3) continue;
        if (t[i] < '0' || t[i] > '9') return false;
    }
    return t[colon + 3] == ',';
}

}  // namespace

testing::AssertionResult dismiss_about(Desk& desk) { return desk.close_window("###xelo_about"); }

testing::AssertionResult open_file(Desk& desk, const fs::path& file) {
    if (auto r = desk.menu({"Fichier", "Ouvrir fichier…"}); !r) return r;
    if (auto r = desk.answer_file_dialog(DialogKind::Open, file); !r) return r;
    return desk.wait_value("session", [&](const std::string& v) { return v == file.string(); });
}

testing::AssertionResult import_video(Desk& desk, const fs::path& file) {
    if (auto r = desk.menu({"Fichier", "Importer vidéo (GoPro / VBOX)…"}); !r) return r;
    return desk.answer_file_dialog(DialogKind::Open, file, "Importer vidéo (GoPro / VBOX)…");
}

testing::AssertionResult quit(Desk& desk) {
    if (auto r = desk.menu({"Fichier", "Quitter"}); !r) return r;
    return desk.wait_ended();
}

testing::AssertionResult open_time_graph(Desk& desk, std::string_view channel) {
    const std::size_t panes = [&] {
        std::size_t n = 0;
        for (const auto& [name, box] : desk.frame().windows) n += name.find("/pane_") != name.npos;
        return n;
    }();
    const auto opened = [&](const Frame& f) {
        std::size_t n = 0;
        for (const auto& [name, box] : f.windows) n += name.find("/pane_") != name.npos;
        return n > panes && f.value("time_window").value_or("") != "";
    };
    // A double-click the program saw as two clicks (its frames late on a loaded machine) opens
    // nothing: as a person would, the hand double-clicks once more.
    for (int attempt = 0; attempt < kDoubleClickTries; ++attempt) {
        if (auto r = desk.double_click_text(channel, "##channel_rows"); !r) return r;
        if (desk.wait_for("a time graph", opened, 5.0)) return testing::AssertionSuccess();
    }
    return desk.wait_for("a time graph of " + std::string(channel), opened);
}

testing::AssertionResult set_up_trigger(Desk& desk, std::string_view search,
                                        std::string_view channel) {
    if (auto r = desk.menu({"Séance", "Laps (découpe)…"}); !r) return r;
    if (auto r = desk.click_text("Trigger : couper au franchissement d'un seuil", kLapWindow); !r)
        return r;
    // The channel button shows the channel the trigger reads, the first one at first.
    if (auto r = desk.wait_for("the trigger's channel button",
                               [](const Frame& f) { return f.starting("canal : ", kLapWindow); });
        !r) {
        return r;
    }
    const Box button = desk.matched().starting("canal : ", kLapWindow)->box;
    desk.point(button.cx(), button.cy(), Desk::Gesture::Click);
    // The picker's search field takes the keyboard as it opens; when it has not, a click into it
    // gives it, as a user does who sees no caret there.
    if (auto r = desk.wait_text("Rechercher…", "##Popup_"); !r) return r;
    const auto typing = [](const Frame& f) { return f.value("typing") == "1"; };
    if (!desk.wait_for("the picker's search field taking the keys", typing, 2.0)) {
        if (auto r = desk.click_text("Rechercher…", "##Popup_"); !r) return r;
        if (auto r = desk.wait_typing(); !r) return r;
    }
    desk.type(search);
    if (auto r = desk.click_text(channel, "chan_picker"); !r) return r;
    if (auto r = desk.wait_text("canal : " + std::string(channel), kLapWindow); !r) return r;
    return desk.click_text("Front descendant", kLapWindow);
}

testing::AssertionResult type_threshold(Desk& desk, std::string_view text, int ms_per_key,
                                        std::string& shown) {
    // Active and taking text: a drag field is active from a press, before the double-click opens
    // its typing box.
    const auto typing = [](const Frame& f) {
        const auto* i = f.item("trigger_threshold");
        return i && i->active && f.value("typing") == "1";
    };
    // A double-click the program saw as two clicks (its frames late on a loaded machine, the
    // toolkit times a double-click between frames) opens no typing box: once more, then.
    bool open = false;
    for (int attempt = 0; attempt < kDoubleClickTries && !open; ++attempt) {
        if (auto r = desk.double_click_item("trigger_threshold"); !r) return r;
        open = desk.wait_for("the threshold's typing box", typing, 5.0);
    }
    if (!open) return desk.wait_for("the threshold's typing box", typing);
    desk.type(text, ms_per_key);
    desk.key("Return");
    // Closed, the field shows its value again as a drag field does ("30.000000"), from the frame
    // after the one where the box closed.
    const auto shows_value = [](const Frame& f) {
        const auto* i = f.item("trigger_threshold");
        if (i == nullptr || i->active) return false;
        const std::string t = f.text_in(i->box, kLapWindow);
        const auto dot = t.find('.');
        return dot != std::string::npos && t.size() == dot + 7 &&
               t.find_first_not_of("-0123456789.") == std::string::npos;
    };
    if (auto r = desk.wait_for("the threshold's typing box closed", shows_value); !r) return r;
    const Frame& f = desk.matched();
    shown = f.text_in(f.item("trigger_threshold")->box, kLapWindow);
    return testing::AssertionSuccess();
}

std::vector<std::string> lap_strip_times(const Frame& frame) {
    std::vector<std::string> out;
    std::vector<const DrawnRun*> runs = frame.runs("lap_bar/");
    std::stable_sort(runs.begin(), runs.end(),
                     [](const DrawnRun* a, const DrawnRun* b) { return a->box.x0 < b->box.x0; });
    for (const DrawnRun* r : runs) {
        if (is_lap_time(r->text)) out.push_back(r->text);
    }
    return out;
}

std::string french_lap_time(double seconds) {
    const long ms = std::lround(seconds * 1000.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld,%03ld", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return buf;
}

}  // namespace workflow
