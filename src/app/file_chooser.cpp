/*
 * Starts system dialogs and delivers their answers to callbacks. choose_path polls a new dialog
 * once and either settles it on the spot or parks it in app.file_choosers.open; poll_file_choosers
 * then goes through that list on later calls. Both routes finish in handle_end, so an answer is
 * treated the same however late it comes.
 */
#include "app/file_chooser.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/gui/repaint.hpp"

namespace {

// How often an open dialog is looked at while nothing else asks for a frame.
constexpr double kPollInterval_s = 0.1;

void handle_end(App& app, const dialogs::DialogEnd& end, const PathChosen& then) {
    using Kind = dialogs::DialogEnd::Kind;
    switch (end.kind) {
        case Kind::Chosen:
            if (then) then(app, end.path);
            break;
        case Kind::Failed:
            app.append_status_message(file_chooser_error(end.error), true);
            break;
        case Kind::Cancelled:
            break;
    }
}

}  // namespace

std::string file_chooser_error(std::string_view system_text) {
    return trf("Sélecteur de fichiers indisponible : {} (installez zenity).",
               "File chooser unavailable: {} (install zenity).", system_text);
}

void choose_path(App& app, const dialogs::OpenRequest& request, PathChosen then) {
    std::unique_ptr<dialogs::RunningDialog> dialog = app_dialogs(app).show(request);
    if (auto end = dialog->poll()) {
        handle_end(app, *end, then);
        return;
    }
    app.file_choosers.open.push_back({std::move(dialog), std::move(then)});
    platform::request_repaint_after(kPollInterval_s);
}

void poll_file_choosers(App& app) {
    std::vector<OpenChooser>& open = app.file_choosers.open;
    for (std::size_t i = 0; i < open.size();) {
        std::optional<dialogs::DialogEnd> end = open[i].dialog->poll();
        if (!end) {
            ++i;
            continue;
        }
        // The callback is moved out and the entry erased before handle_end runs: the callback may
        // push onto this same vector and reallocate it, which would leave a reference into it
        // dangling. i stays put, since the erase has moved the next dialog into this slot.
        PathChosen then = std::move(open[i].then);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        // What the answer runs may ask for another dialog, which joins the end of the list.
        handle_end(app, *end, then);
    }
    if (!open.empty()) platform::request_repaint_after(kPollInterval_s);
}
