// The open-file front door.
#include "formats/open_file.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "base/paths.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "formats/file_formats.hpp"
#include "formats/importers.hpp"
#include "formats/qxr_records.hpp"
#include "session/session.hpp"
#include "session/status.hpp"

namespace fs = std::filesystem;

namespace {

// Takes a file the user opened from its path to an installed session, and prepares the file
// dialogs that lead there. open_data_file reads everything into local variables first, and a read
// that fails ends with an error text before the host's session is touched. After install_session
// the remaining steps work on the host's own copy: the linked video, the unit hints, then the GNSS
// correction. That order matters, because the hints and the correction look the session up again
// through main_session. The host holds all lasting state; the functions here keep none.
constexpr double kEpoch2000 = 946684800.0;

bool has_channel(const SessionData& s, std::string_view name) {
    return std::any_of(s.channels.begin(), s.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

// Hints fill gaps only. For each hint, the first channel of that name without a unit takes the
// hint's scale, offset and unit; a channel whose calibration already has a unit is left alone.
void apply_unit_hints(OpenHost& host, const std::vector<UnitHint>& hints) {
    if (hints.empty()) return;
    if (SessionData* s = host.main_session()) {
        for (const UnitHint& h : hints) {
            for (Channel& c : s->channels) {
                if (c.name != h.name) continue;
                if (c.cal && !c.cal->unit.empty()) continue;
                c.cal = ChannelCal{h.scale, h.offset, h.unit};
                break;
            }
        }
    }
    // The curves are bound again once, after all hints, because the calibrations they show may
    // have changed.
    host.rebind_all_curves();
}

void gnss_hook(OpenHost& host, const fs::path& path) {
    if (host.correction_auto()) {
        // The previous receiver and its text go before any check, so a file that gets no
        // correction does not show the state of the one before.
        host.reset_auto_correction();
        const SessionData* s = host.main_session();
        if (!s) return;
        const auto origin = host.remote_origin();
        auto params = auto_correction_params(*s, path, origin ? &*origin : nullptr);
        if (!params) return;
        host.spawn_gnss_correction(*params);
        host.set_auto_correction_status(
            std::string(tr("Correction GNSS : recherche des RTCM\xE2\x80\xA6",
                           "GNSS correction: looking for RTCM files\xE2\x80\xA6")));
        return;
    }
    // With automatic correction off, the user is only offered files. The old offer is cleared
    // first, so it cannot outlive the session it was made for.
    host.clear_correction_offer();
    const SessionData* s = host.main_session();
    if (!s || has_channel(*s, "gps_rtk_lat") || !s->epoch_utc || !(*s->epoch_utc > kEpoch2000) ||
        s->time.empty())
        return;
    // Session times are relative, so the epoch is added to both ends: an epoch of 1700000000 with
    // times 0 to 60 searches 1700000000 to 1700000060.
    host.offer_rtcm_files(path, *s->epoch_utc + s->time.front(), *s->epoch_utc + s->time.back());
}

}  // namespace

bool is_qxr_path(const fs::path& path) { return has_extension(path, "qxr"); }

std::optional<double> channel_median(const SessionData& session, std::string_view name) {
    for (const Channel& c : session.channels) {
        // The first channel of this name decides, even when it has no usable value and a later one
        // of the same name does.
        if (c.name != name) continue;
        std::vector<double> v;
        for (double x : c.values)
            if (std::isfinite(x) && x != 0.0) v.push_back(x);
        if (v.empty()) return std::nullopt;
        std::sort(v.begin(), v.end());
        // Values 0, 48.1, NaN, 48.3 keep {48.1, 48.3}; index 2 / 2 = 1 gives 48.3. Zeros are left
        // out before this, so they cannot pull a position towards 0.
        return v[v.size() / 2];
    }
    return std::nullopt;
}

std::optional<AutoCorrectionParams> auto_correction_params(const SessionData& s,
                                                           const fs::path& path,
                                                           const RemoteOriginPaths* origin) {
    // The negated comparison also rejects a NaN epoch. The limit, 946684800, is 2000-01-01 00:00
    // UTC.
    if (has_channel(s, "gps_rtk_lat") || !s.epoch_utc || !(*s.epoch_utc > kEpoch2000))
        return std::nullopt;
    const auto [lat, lng] = resolve_position_source(s);
    const Channel* lat_channel = nullptr;
    for (const Channel& c : s.channels)
        if (c.name == lat) {
            lat_channel = &c;
            break;
        }
    if (!lat_channel) return std::nullopt;
    std::optional<double> t_min, t_max;
    // The span comes from the latitude channel's own time base, which can differ from the
    // session's. Non-finite times are skipped and no order is assumed.
    for (double t : channel_time(s, *lat_channel)) {
        if (!std::isfinite(t)) continue;
        if (!t_min || t < *t_min) t_min = t;
        if (!t_max || t > *t_max) t_max = t;
    }
    // A single instant is no span: the two ends must differ.
    if (!t_min || !(*t_min < *t_max)) return std::nullopt;
    AutoCorrectionParams p;
    p.file = path;
    // The remote names are used only when the origin describes this very file.
    if (origin && origin->local_path == path) {
        p.place = origin->remote_path;
        p.source_name = path_file_name(fs::path(origin->remote_path)).value_or(std::string());
    } else {
        p.place = path_text(path_folder(path).value_or(fs::path()));
        p.source_name = path_file_name(path).value_or(std::string());
    }
    // The approximate position needs both medians; with one missing it stays unset and the
    // correction is still started.
    const auto mlat = channel_median(s, lat), mlng = channel_median(s, lng);
    if (mlat && mlng) p.approx_position = std::pair{*mlat, *mlng};
    p.epoch_utc = *s.epoch_utc;
    p.t_min = *t_min;
    p.t_max = *t_max;
    return p;
}

void open_data_file(OpenHost& host, const fs::path& path) {
    if (const auto origin = host.remote_origin(); origin && !(origin->local_path == path))
        host.drop_remote_origin();

    const bool qxr = is_qxr_path(path);
    SessionData session;
    std::optional<StoredQxr> stored;
    LinkedVideoLookup lookup = LinkNone{};
    std::vector<LinkedVideoCandidate> paired;
    std::vector<UnitHint> hints;
    std::size_t n = 0;
    // A QXR file can bring laps, aliases and a linked video. In the other branch these variables
    // keep their empty starting values, which the steps after the installation rely on.
    if (qxr) {
        if (auto refused = open_failure(path, false)) {
            host.set_file_error(std::move(*refused));
            return;
        }
        // What a save or an in-place rewrite of this file left when its process died goes now.
        remove_stale_temps(path);
        qxr_readers().remove_leftover_temp(path);
        auto contents = guard_allocation([&] { return qxr_readers().read(path); });
        if (!contents) {
            host.set_file_error(as_open_failure(contents.error()));
            return;
        }
        // A linked video too large to be read is opened without: the session stands alone.
        try {
            lookup = resolve_linked_video(*contents, path);
        } catch (const std::bad_alloc&) {
            lookup = LinkNone{};
        } catch (const std::length_error&) {
            lookup = LinkNone{};
        }
        // Videos paired by the folder's links file take precedence: GoPro channels are merged only
        // when there are none.
        paired = host.read_correspondances(path);
        if (paired.empty()) {
            if (const auto* video = std::get_if<TelemetryVideo>(&lookup)) {
                auto channels = guard_allocation([&] {
                    return linked_video_gopro_channels(*video, contents->session.epoch_utc);
                });
                if (channels) {
                    // The hints must be collected before the next line moves the channels away.
                    hints = collect_unit_hints(*channels);
                    n = replace_or_append_channels(contents->session, std::move(*channels));
                }
            }
        }
        stored = StoredQxr{std::move(contents->laps), std::move(contents->aliases)};
        session = std::move(contents->session);
    } else {
        auto imported = guard_allocation([&] { return import_by_extension(path); });
        if (!imported) {
            host.set_file_error(imported.error());
            return;
        }
        session = std::move(*imported);
    }

    // The set-up replaces the status message, so the GoPro text is appended only afterwards.
    host.install_session(std::move(session), std::move(stored));

    if (!qxr || paired.empty()) {
        if (!std::holds_alternative<LinkNone>(lookup)) host.open_linked_video(lookup);
        if (n > 0)
            host.append_status_message(trf("{} canaux de la GoPro ({}\xE2\x80\xA6)",
                                           "{} GoPro channels ({}\xE2\x80\xA6)", n, "GoPro:"),
                                       false);
    } else {
        LinkedVideoChoice choice;
        // The first candidate is preselected, unless the file's own linked video is among them.
        choice.chosen = 0;
        if (const auto* video = std::get_if<TelemetryVideo>(&lookup)) {
            for (std::size_t i = 0; i < paired.size(); ++i)
                if (paths_equal(paired[i].path, video->path)) {
                    choice.chosen = i;
                    break;
                }
            choice.own_link = *video;
        }
        if (auto name = path_file_name(path)) choice.recording = path_text(fs::path(*name));
        choice.candidates = std::move(paired);
        host.set_linked_video_choice(std::move(choice));
    }

    apply_unit_hints(host, hints);
    if (qxr) gnss_hook(host, path);
    // Reached only after a successful read, so a file that failed never becomes the last file.
    host.set_last_file(path_text(path));
    host.save_prefs();
}

std::optional<fs::path> current_qxr_path(const SessionData* main_session) {
    if (!main_session) return std::nullopt;
    const fs::path p(main_session->source);
    if (!is_qxr_path(p)) return std::nullopt;
    std::error_code ec;
    // The error code overload makes an unreachable path count as "not a file" instead of throwing.
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

std::optional<fs::path> dialog_start_folder(bool rover_is_local, std::string_view rover_path) {
    const std::string_view trimmed = trim(rover_path);
    if (!rover_is_local || trimmed.empty()) return std::nullopt;
    const fs::path p{std::string(trimmed)};
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return std::nullopt;
    return p;
}

namespace {

dialogs::FileFilter filter_of(const FileFormat& f) {
    dialogs::FileFilter out{std::string(tr(f.filter_fr, f.filter_en)), {}};
    for (const FormatExtension& e : f.extensions) out.extensions.emplace_back(e.extension);
    return out;
}

}  // namespace

std::vector<dialogs::FileFilter> open_dialog_filters() {
    // First every extension of every format, then one filter per format.
    std::vector<std::string> all;
    for (const FileFormat& f : file_formats()) {
        for (const FormatExtension& e : f.extensions)
            if (std::find(all.begin(), all.end(), e.extension) == all.end())
                all.emplace_back(e.extension);
    }
    // The first filter's label lists the extensions themselves, in upper case and separated by
    // commas.
    std::string names;
    for (const std::string& e : all) names += (names.empty() ? "" : ", ") + ascii_upper(e);
    std::vector<dialogs::FileFilter> out;
    out.push_back({trf("Données ({})", "Data ({})", names), all});
    for (const FileFormat& f : file_formats()) out.push_back(filter_of(f));
    return out;
}

dialogs::FileFilter qxr_dialog_filter() {
    for (const FileFormat& f : file_formats()) {
        for (const FormatExtension& e : f.extensions)
            if (e.reader->id == ImportReader::Qxr) return filter_of(f);
    }
    return {"QXR", {"qxr"}};  // the table always holds it
}

dialogs::OpenRequest open_file_request(std::optional<fs::path> start_folder) {
    dialogs::OpenRequest request;
    request.start_folder = std::move(start_folder);
    request.filters = open_dialog_filters();
    return request;
}

dialogs::OpenRequest qxr_metadata_request(const std::optional<fs::path>& shown_file,
                                          const SessionData* main_session) {
    dialogs::OpenRequest request;
    if (shown_file)
        request.start_folder = path_folder(*shown_file);
    else if (auto current = current_qxr_path(main_session))
        request.start_folder = path_folder(*current);
    // An empty folder is dropped, so the dialog gets either a real start folder or none.
    if (request.start_folder && request.start_folder->empty()) request.start_folder.reset();
    request.filters = {qxr_dialog_filter()};
    return request;
}
