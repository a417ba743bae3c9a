/*
 * Gathers further data files in app.dialogs.merge_sources, shifts their clocks and joins them with
 * the open session. A source is held as a fully imported session until merge_open_session hands it
 * to merge_sources, behind the open one. Import and merge errors go to app.status_warning, whereas
 * a clock shift reports through status_message. apply_merge_requests ties the steps together for
 * one frame.
 */
#include "app/fusion_fichiers.hpp"

#include <filesystem>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "importers.hpp"
#include "merge.hpp"

namespace fs = std::filesystem;

namespace {

// The prefix of a source from its path's stem; `fallback` when it has none.
std::string prefix_of(const fs::path& p, std::string_view fallback) {
    const std::string stem = p.stem().string();
    return source_name_from_path(stem.empty() ? fallback : std::string_view(stem));
}

}  // namespace

void shift_merge_source(App& app, std::size_t index, double hours) {
    if (index >= app.dialogs.merge_sources.size()) return;
    MergeSource& src = app.dialogs.merge_sources[index];
    // The epoch and the gps_unix values move by the same amount, so they stay in step: hours =
    // -1.5 takes 5400 s off both.
    const double secs = hours * 3600.0;
    if (src.session.epoch_utc) *src.session.epoch_utc += secs;
    for (Channel& c : src.session.channels) {
        if (c.name != "gps_unix") continue;
        for (double& v : c.values) v += secs;
        break;
    }
    if (eq_ignore_ascii_case(fs::path(src.file_name).extension().string(), ".vbo")) {
        app.data.vbo_utc_offset_h += hours;
        app.save_prefs();
    }
    app.status_message = trf("Horloge de « {} » décalée de {:+} h.",
                             "Clock of “{}” shifted by {:+} h.", src.prefix, hours);
    app.status_is_error = false;
}

void add_merge_source(App& app) {
    dialogs::OpenRequest request;
    request.title = std::string(tr("Fusionner des fichiers", "Merge files"));
    request.filters = {{std::string(tr("Données", "Data")),
                        {"csv", "txt", "pds", "mat", "zip", "ztx", "ld", "qxr"}}};
    auto path = app_dialogs(app).open_file(request);
    if (!path) return;
    auto session = import_by_extension(*path);
    if (!session) {
        app.status_warning = session.error();
        return;
    }
    MergeSource src;
    src.session = std::move(*session);
    src.prefix = prefix_of(*path, "source");
    const std::string name = path->filename().string();
    src.file_name = name.empty() || !is_valid_utf8(name) ? "source" : name;
    app.dialogs.merge_sources.push_back(std::move(src));
    app.status_warning.reset();
}

void merge_open_session(App& app) {
    // The exchange empties the list before anything can return, so the path without a session
    // leaves no sources behind either.
    std::vector<MergeSource> sources = std::exchange(app.dialogs.merge_sources, {});
    app.dialogs.merge_open = false;
    if (!app.data.session) return;
    SessionData main = std::move(*app.data.session);
    app.data.session.reset();
    std::vector<MergeInput> inputs;
    inputs.reserve(sources.size() + 1);
    const fs::path main_path(main.source);
    // main is passed without std::move, unlike the sources below, because it is put back into the
    // application whether the merge succeeds or fails.
    inputs.push_back({main, prefix_of(main_path, "base"), 0.0});
    for (MergeSource& s : sources)
        inputs.push_back({std::move(s.session), std::move(s.prefix), s.offset_s});
    auto merged = merge_sources(std::move(inputs));
    if (!merged) {
        app.data.session = std::move(main);
        app.status_warning = merged.error();
        return;
    }
    app.data.session = std::move(main);  // install_session replaces it and resets what depends
    app.install_session(std::move(merged->session), std::nullopt);
}

void apply_merge_requests(App& app, const MergeRequests& r, bool closed_by_title_bar) {
    auto& sources = app.dialogs.merge_sources;
    // The index is checked here because erasing at or past the end of a vector is undefined
    // behaviour.
    if (r.remove && *r.remove < sources.size())
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(*r.remove));
    if (r.shift) shift_merge_source(app, r.shift->first, r.shift->second);
    if (r.add) add_merge_source(app);
    if (r.merge) {
        merge_open_session(app);
        // merge_open_session has already closed the window, so the closing requests below have
        // nothing left to do.
        return;
    }
    if (r.close || closed_by_title_bar) app.dialogs.merge_open = false;
}
