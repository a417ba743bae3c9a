/*
 * Holds the logic behind the correction window: background jobs, per-frame values, texts, and the
 * rules that start an action. The start functions launch a job through `state.starters`; the job's
 * thread owns copies of its inputs and answers only over a channel, so RtkWindowState is touched
 * by the calling side alone. prepare_for_session comes first for a new file, poll_correction_jobs
 * then moves finished work into the state, and rtk_frame_values computes what the rules and start
 * functions take. An accepted alignment or PPK result clears `applied`, and apply_new_result then
 * turns it into channels once.
 */
#include "gnss/rtk_window.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "gnss/gnss_archives.hpp"
#include "gnss/rtk.hpp"

namespace fs = std::filesystem;

namespace {

// Unix seconds. A session epoch at or before this moment is treated by prepare_for_session as
// having no date.
constexpr double kYear2000 = 946684800.0;
// Degrees per radian, 180/π; ecef_to_geodetic gives its angles in radians and the texts show
// degrees.
constexpr double kDeg = 57.29577951308232;

// Nothing joins a detached thread, so the body must own what it uses. The job starters below
// capture their inputs by value for that reason.
void default_launch(std::function<void()> body) { std::thread(std::move(body)).detach(); }

// Runs `body(sender)` on a thread of its own. Any exception inside becomes Failed; a thread the
// system refuses to start sends Failed with the system's text through a kept copy of the sender.
template <class Msg, class Body>
void start_job_thread(Sender<Msg> tx, Body body) {
    // `tx` is moved into the closure before the launcher can throw, so without this copy a refused
    // thread would leave no sender to report through.
    const Sender<Msg> keep = tx;
    try {
        // default_launch takes a std::function, which needs a copyable callable, so a Body holding
        // a move-only object would not compile here.
        rtk_thread_launcher([tx = std::move(tx), body = std::move(body)]() mutable {
            try {
                body(tx);
            } catch (...) {
                // An exception that leaves a thread's function ends the whole process, so building
                // and sending the failure text is guarded as well.
                try {
                    tx.send(RtkFailed{internal_error_text(std::current_exception())});
                } catch (...) {
                    // Out of memory even for the text: the window sees the channel close.
                }
            }
        });
    } catch (const std::system_error& e) {
        // The starter still returns an ordinary receiver; the refusal is read from it at the next
        // poll, like any failure of the job itself.
        keep.send(RtkFailed{e.code().message()});
    } catch (const std::bad_alloc&) {
        keep.send(RtkFailed{internal_error_text(std::current_exception())});
    }
}

// The first channel of that name wins. The pointer goes into `session.channels` and holds only
// until that vector changes.
const Channel* find_channel(const SessionData& session, std::string_view name) {
    for (const Channel& c : session.channels)
        if (c.name == name) return &c;
    return nullptr;
}

// The order of `names` is the order of preference, not the order of the session's channels. An
// empty string means that none is present.
template <std::size_t N>
std::string first_present(const SessionData& session, const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (find_channel(session, n)) return std::string(n);
    return {};
}

std::string foreign_result_line(const std::string& source) {
    return trf("Résultat ignoré : il a été calculé pour un autre fichier ({}).",
               "Result ignored: it was computed for another file ({}).",
               file_name_text(fs::path(source)));
}

}  // namespace

// start_job_thread calls through this variable, so assigning another launcher redirects the
// catalogue, alignment and PPK jobs. Scans go through spawn_job and are not affected.
RtkThreadLauncher rtk_thread_launcher = default_launch;

// ---- Job messages and starters -----------------------------------------------------------------

void send_progress(const Sender<AlignMsg>& sender, std::string text) {
    sender.send(RtkProgress{std::move(text)});
}
void send_progress(const Sender<CorrectMsg>& sender, std::string text) {
    sender.send(RtkProgress{std::move(text)});
}

Receiver<CatalogueMsg> spawn_base_catalogue_job(double lat, double lon, GnssWeb web) {
    auto [tx, rx] = make_channel<CatalogueMsg>();
    start_job_thread(std::move(tx),
                     [lat, lon, web = std::move(web)](const Sender<CatalogueMsg>& out) {
                         Result<BaseCatalogue> r = load_base_catalogues(lat, lon, web);
                         if (r) {
                             out.send(std::move(*r));
                         } else {
                             out.send(RtkFailed{r.error()});
                         }
                     });
    // A structured binding is not moved implicitly on return, so without std::move this would ask
    // for a copy of the receiver.
    return std::move(rx);
}

Receiver<AlignMsg> spawn_download_align_job(BaseStation station, std::vector<BaseStation> fallback,
                                            ParamsErreurBase params, GnssWeb web) {
    auto [tx, rx] = make_channel<AlignMsg>();
    start_job_thread(std::move(tx), [station = std::move(station), fallback = std::move(fallback),
                                     params, web = std::move(web)](const Sender<AlignMsg>& out) {
        // The progress callback holds `out` by reference, so it may be used only while
        // download_and_align is running.
        Result<ErreurBase> r = download_and_align(
            station, fallback, params, [&out](std::string t) { send_progress(out, std::move(t)); },
            web);
        if (r) {
            out.send(std::move(*r));
        } else {
            out.send(RtkFailed{r.error()});
        }
    });
    return std::move(rx);
}

Receiver<CorrectMsg> spawn_ppk_job(PpkRequest request) {
    auto [tx, rx] = make_channel<CorrectMsg>();
    start_job_thread(std::move(tx), [request = std::move(request)](const Sender<CorrectMsg>& out) {
        // run_ppk returns one variant, which is unpacked here into separate messages: ErreurBase
        // when the request had no rover, PpkResult when it had one. poll_correction_jobs tells the
        // two apart by message type.
        Result<PpkOutcome> r =
            run_ppk(request, [&out](std::string t) { send_progress(out, std::move(t)); });
        if (!r) {
            out.send(RtkFailed{r.error()});
        } else if (auto* e = std::get_if<ErreurBase>(&*r)) {
            out.send(std::move(*e));
        } else {
            out.send(std::move(std::get<PpkResult>(*r)));
        }
    });
    return std::move(rx);
}

// The base is first read without the session's start, which is passed only if that attempt fails.
// When both fail, the text returned is that of the second attempt.
RtcmScanOutcome scan_base_file(const fs::path& path, std::optional<double> session_start) {
    Result<RtcmScan> first = scan_rtcm_file(path, std::nullopt);
    if (first) return std::move(*first);
    Result<RtcmScan> second = scan_rtcm_file(path, session_start);
    if (second) return std::move(*second);
    return second.error();
}

// Unlike the base, the rover gets a single attempt, with the session's start passed from the
// outset.
RtcmScanOutcome scan_rover_file(const fs::path& path, std::optional<double> session_start) {
    Result<RtcmScan> r = scan_rtcm_file(path, session_start);
    if (r) return std::move(*r);
    return r.error();
}

RtkStarters rtk_starters_with_web(GnssWeb web) {
    RtkStarters s;
    // The closure keeps its own copy of `web` and passes a further copy to the job, so the starter
    // can be called again.
    s.catalogue = [web](double lat, double lon) { return spawn_base_catalogue_job(lat, lon, web); };
    s.download_align = [web](BaseStation st, std::vector<BaseStation> fb, ParamsErreurBase p) {
        return spawn_download_align_job(std::move(st), std::move(fb), p, web);
    };
    s.ppk = [](PpkRequest r) { return spawn_ppk_job(std::move(r)); };
    s.scan = [](fs::path path, std::optional<double> start, bool base) {
        // This path does not use start_job_thread, so it has no kept sender to report a refused
        // thread; start_scan catches std::system_error around the call.
        return spawn_job<RtcmScanOutcome>(
            [path = std::move(path), start, base](JobContext<RtcmScanOutcome>&) {
                return base ? scan_base_file(path, start) : scan_rover_file(path, start);
            });
    };
    return s;
}

RtkStarters default_rtk_starters() {
    // The empty GnssWeb serves only to obtain the `ppk` and `scan` starters, which use no network
    // access object; the two closures that hold it are replaced below.
    RtkStarters s = rtk_starters_with_web(GnssWeb{});
    // The real network is built only when a job starts (it reads the environment).
    s.catalogue = [](double lat, double lon) {
        return spawn_base_catalogue_job(lat, lon, default_gnss_web());
    };
    s.download_align = [](BaseStation st, std::vector<BaseStation> fb, ParamsErreurBase p) {
        return spawn_download_align_job(std::move(st), std::move(fb), p, default_gnss_web());
    };
    return s;
}

// ---- Preparation and polling -------------------------------------------------------------------

void prepare_for_session(RtkWindowState& state, const SessionData& session) {
    // Calling again with the same source changes nothing, so the date, channels and base chosen
    // since then survive. Running alignment and correction jobs are not stopped here:
    // poll_correction_jobs compares their source with the one stored below.
    if (state.session_source && *state.session_source == session.source) return;
    state.session_source = session.source;
    state.nearby_bases.clear();
    state.selected_base.reset();
    state.alignment.reset();
    state.log.clear();
    state.error.reset();
    // A held result that was never turned into channels belongs to the previous file.
    state.applied = true;

    state.lat_channel = first_present(session, kLatCandidates);
    state.lon_channel = first_present(session, kLonCandidates);
    state.alt_channel = first_present(session, kAltCandidates);

    // The session's own epoch comes before the hint, and `date_source` records the choice: 0 for
    // the epoch, 1 for the hint, 2 for neither. With an epoch of 0 and a hint of 1700000000, the
    // hint is used and the source is 1.
    std::optional<double> start;
    if (session.epoch_utc && *session.epoch_utc > kYear2000) {
        start = session.epoch_utc;
        state.date_source = 0;
    } else if (session.epoch_hint_utc && *session.epoch_hint_utc > kYear2000) {
        start = session.epoch_hint_utc;
        state.date_source = 1;
    } else {
        state.date_source = 2;
    }
    // Cleared before the early return, so a file without a date does not inherit the previous
    // file's. session_start_epoch then gives none until something is typed.
    state.date_text.clear();
    state.time_text.clear();
    if (!start) return;
    auto date = format_utc(*start, "%Y-%m-%d");
    auto time = format_utc(*start, "%H:%M:%S");
    // Both texts are filled or neither, so the fields never pair a date with a missing time.
    if (date && time) {
        state.date_text = std::move(*date);
        state.time_text = std::move(*time);
    }
}

void append_log(std::vector<std::string>& log, std::string line) {
    // Measured before the new line goes in. With 200 lines held, the new one makes 201, the oldest
    // 100 go and 101 remain; trimming in blocks avoids shifting the whole vector on each further
    // line.
    const bool full = log.size() >= 200;
    log.push_back(std::move(line));
    if (full) log.erase(log.begin(), log.begin() + 100);
}

namespace {

// Reads the waiting messages of one job; `take` handles one and returns true when it ended the
// job. The job is put back while it still runs. True while it runs.
template <class Msg, class Take>
bool poll_job(std::optional<RtkJob<Msg>>& field, Take take) {
    if (!field) return false;
    // The job leaves its field while its messages are handled and returns only if it is still
    // running. Ending a job therefore takes no extra step: it is destroyed with this local.
    RtkJob<Msg> job = std::move(*field);
    field.reset();
    // Drains everything waiting in one call, so several progress lines sent between two polls
    // appear together.
    for (;;) {
        std::optional<Msg> m = job.rx.try_recv();
        if (!m) {
            if (job.rx.disconnected()) return false;  // ended without a final message
            field = std::move(job);
            return true;
        }
        if (take(job, std::move(*m))) return false;
    }
}

bool poll_scan(std::optional<Job<RtcmScanOutcome>>& job, std::optional<RtcmScanOutcome>& out) {
    if (!job) return false;
    if (auto r = job->rx.try_recv()) {
        // Two levels are merged here: the outer Result tells whether the job itself worked, the
        // outcome inside whether the file could be read. A job error becomes the outcome's text,
        // so readers look at one variant only.
        out = *r ? std::move(**r) : RtcmScanOutcome(r->error());
        job.reset();
        return false;
    }
    if (job->rx.disconnected()) {
        // A channel closed without an answer still produces an outcome, so the window has a text
        // to show instead of an empty scan.
        out = RtcmScanOutcome(std::string(tr("La lecture s'est arrêtée.", "The reading stopped.")));
        job.reset();
        return false;
    }
    return true;
}

}  // namespace

bool poll_correction_jobs(RtkWindowState& state) {
    static const std::string kNone;
    // Both branches lvalues: a temporary would copy the source's text every frame.
    const std::string& current = state.session_source ? *state.session_source : kNone;
    // `source` is the file the job was started for. If another file has been opened since, the
    // result is dropped with a log line and the state stays as it was.
    auto own = [&](const std::string& source) {
        if (source == current) return true;
        append_log(state.log, foreign_result_line(source));
        return false;
    };
    // Shared by the correction job without a rover and the download job, since both end in an
    // ErreurBase. Clearing `applied` is what lets apply_new_result act.
    auto alignment_done = [&](const std::string& source, ErreurBase e) {
        if (!own(source)) return;
        append_log(state.log, std::string(tr("Recalage terminé.", "Alignment done.")));
        state.alignment = std::move(e);
        state.applied = false;
        ++state.results_serial;
    };
    bool running = false;
    // `|=` evaluates its right side even when `running` is already true. Written with `||`, the
    // first running job would keep the later ones from being polled.
    running |= poll_job(state.correct_job, [&](const RtkJob<CorrectMsg>& job, CorrectMsg m) {
        if (auto* p = std::get_if<RtkProgress>(&m)) {
            append_log(state.log, std::move(p->text));
            return false;
        }
        if (auto* e = std::get_if<ErreurBase>(&m)) {
            alignment_done(job.source, std::move(*e));
        } else if (auto* r = std::get_if<PpkResult>(&m)) {
            if (own(job.source)) {
                append_log(state.log, std::string(tr("PPK terminé.", "PPK done.")));
                state.ppk_result = std::move(*r);
                state.applied = false;
                ++state.results_serial;
            }
        } else {
            // std::get relies on RtkFailed being the one alternative left at this point. A new
            // message type needs its own branch above, or this throws.
            state.error = std::move(std::get<RtkFailed>(m).text);
        }
        return true;
    });
    running |= poll_job(state.catalogue_job, [&](const RtkJob<CatalogueMsg>&, CatalogueMsg m) {
        if (auto* c = std::get_if<BaseCatalogue>(&m)) {
            // The old index belongs to the old list. The new one is the first station with an
            // archive, found before the list is moved into the state: flags no, no, yes select
            // index 2, and no archive at all leaves nothing selected.
            state.selected_base.reset();
            for (std::size_t i = 0; i < c->stations.size(); ++i) {
                if (c->stations[i].has_archive) {
                    state.selected_base = i;
                    break;
                }
            }
            state.nearby_bases = std::move(c->stations);
            state.base_notes = std::move(c->failures);
        } else {
            state.error = std::move(std::get<RtkFailed>(m).text);
        }
        return true;
    });
    running |= poll_job(state.align_job, [&](const RtkJob<AlignMsg>& job, AlignMsg m) {
        if (auto* p = std::get_if<RtkProgress>(&m)) {
            append_log(state.log, std::move(p->text));
            return false;
        }
        if (auto* e = std::get_if<ErreurBase>(&m)) {
            alignment_done(job.source, std::move(*e));
        } else {
            state.error = std::move(std::get<RtkFailed>(m).text);
        }
        return true;
    });
    running |= poll_scan(state.base_scan_job, state.base_scan);
    running |= poll_scan(state.rover_scan_job, state.rover_scan);
    return running;
}

// ---- Values of the frame -----------------------------------------------------------------------

std::optional<double> session_start_epoch(const RtkWindowState& state) {
    // The typed date and time are local, and `utc_offset_h` is how far local time is ahead of UTC.
    // A day count of 1, 01:30 and an offset of 2 give 86400 + 5400 - 7200 = 84600.
    const auto days = parse_date(trim(state.date_text), "%Y-%m-%d");
    const std::string_view time = trim(state.time_text);
    auto seconds = parse_time_of_day(time, "%H:%M:%S");
    // Seconds may be left out: "14:30" fails the first format and is read by this one.
    if (!seconds) seconds = parse_time_of_day(time, "%H:%M");
    if (!days || !seconds) return std::nullopt;
    return static_cast<double>(*days) * 86400.0 + static_cast<double>(*seconds) -
           state.utc_offset_h * 3600.0;
}

std::optional<double> channel_median(std::span<const Channel> channels, std::string_view name) {
    const Channel* c = nullptr;
    for (const Channel& ch : channels) {
        if (ch.name == name) {
            c = &ch;
            break;
        }
    }
    if (!c) return std::nullopt;
    std::vector<double> kept;
    kept.reserve(c->values.size());
    // Zeros are dropped together with NaN and infinities, so samples without a position cannot
    // pull the median towards 0. A channel made only of such values has no median.
    for (double v : c->values)
        if (std::isfinite(v) && v != 0.0) kept.push_back(v);
    if (kept.empty()) return std::nullopt;
    // With an even count this is the upper of the two middle values, not their mean: 48.1, 48.2,
    // 48.3 and 48.4 give index 2, so 48.3. nth_element reorders `kept`, which is a copy, and
    // avoids a full sort.
    const auto mid = kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2);
    std::nth_element(kept.begin(), mid, kept.end());
    return *mid;
}

std::optional<double> cached_channel_median(MedianCache& cache, const SessionData& session,
                                            std::string_view name) {
    const Channel* c = find_channel(session, name);
    const double* data = c ? c->values.data() : nullptr;
    const std::size_t length = c ? c->values.size() : 0;
    // The samples are recognised by address and length, not by content, so values rewritten in
    // place under the same names keep the old median. A missing channel is cached too, with a null
    // address and length 0.
    if (cache.filled && cache.data == data && cache.length == length && cache.name == name &&
        cache.source == session.source)
        return cache.value;
    // Passes a span of the one channel already found, so channel_median does not search the
    // session again.
    cache.value = c ? channel_median(std::span<const Channel>(c, 1), name) : std::nullopt;
    cache.source = session.source;
    cache.name = name;
    cache.data = data;
    cache.length = length;
    cache.filled = true;
    return cache.value;
}

std::optional<double> parse_decimal(std::string_view text) {
    std::string s(trim(text));
    // A comma is a decimal sign here, never a thousands separator: "48,85" reads as 48.85 and
    // "1,234" as 1.234.
    std::replace(s.begin(), s.end(), ',', '.');
    return parse_f64(s);
}

std::optional<Ecef> typed_position(std::string_view lat, std::string_view lon,
                                   std::string_view height) {
    const auto la = parse_decimal(lat), lo = parse_decimal(lon), h = parse_decimal(height);
    if (!la || !lo || !h || !std::isfinite(*h)) return std::nullopt;
    // Written as a negated `<=` so that NaN, for which every comparison is false, is refused too.
    // Height has no range to be tested against, hence its separate isfinite above.
    if (!(std::abs(*la) <= 90.0) || !(std::abs(*lo) <= 180.0)) return std::nullopt;
    const double phi = *la * 0.017453292519943295, lambda = *lo * 0.017453292519943295;
    const double sp = std::sin(phi);
    // Standard conversion on the WGS84 ellipsoid: `n` is the radius of curvature in the prime
    // vertical, and the factor in z is one minus the squared eccentricity used here. Latitude 0,
    // longitude 90 and height 100 give y = 6378237 with x and z at about 0.
    const double n = 6378137.0 / std::sqrt(1.0 - 0.0066943799901413165 * sp * sp);
    return Ecef{(n + *h) * std::cos(phi) * std::cos(lambda),
                (n + *h) * std::cos(phi) * std::sin(lambda), (0.9933056200098587 * n + *h) * sp};
}

// Uses the time base of the latitude channel, or the session's when that channel is missing. The
// span refers to data held elsewhere, so it must not be kept after the session changes.
std::span<const double> position_time_base(const SessionData& session,
                                           std::string_view lat_channel) {
    if (const Channel* c = find_channel(session, lat_channel)) return channel_time(session, *c);
    return std::span<const double>(session.time.data(), session.time.size());
}

std::pair<double, double> position_time_range(TimeRangeCache& cache,
                                              std::span<const double> times) {
    if (!(cache.filled && cache.data == times.data() && cache.length == times.size())) {
        // Takes the smallest and largest finite times, not the first and last, so order does not
        // matter: NaN, 3, 1, 7 give 1 and 7. With no finite time the infinities remain and both
        // ends become 0.
        double lo = INFINITY, hi = -INFINITY;
        for (double t : times) {
            if (!std::isfinite(t)) continue;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        cache.first = std::isfinite(lo) ? lo : 0.0;
        cache.last = std::isfinite(hi) ? hi : 0.0;
        cache.data = times.data();
        cache.length = times.size();
        cache.filled = true;
    }
    return {cache.first, cache.last};
}

std::optional<std::string> session_folder(std::string_view source) {
    const fs::path p{std::string(source)};
    // A root is its own parent, so it is refused like an empty source. A bare file name passes and
    // gives an empty text, because its parent path is empty.
    if (source.empty() || p == p.root_path()) return std::nullopt;
    return from_utf8_lossy(p.parent_path().native());
}

bool file_is_qxr(std::string_view source) {
    const std::string ext = fs::path{std::string(source)}.extension().native();
    // The extension includes its dot, hence the length of 4 and the substr. "run.QXR" matches; a
    // file named just ".qxr" does not, as std::filesystem sees no extension there.
    return ext.size() == 4 && eq_ignore_ascii_case(std::string_view(ext).substr(1), "qxr");
}

// The altitude channel is not required, here or in correct_permission.
bool channels_found(const RtkWindowState& state, const SessionData& session) {
    return find_channel(session, state.lat_channel) && find_channel(session, state.lon_channel);
}

// The index is checked against the list's size because the two are stored separately in the state.
bool selected_has_archives(const RtkWindowState& state) {
    return state.selected_base && *state.selected_base < state.nearby_bases.size() &&
           state.nearby_bases[*state.selected_base].has_archive;
}

const std::optional<fs::path>& cached_rtklib(RtklibCache& cache, double now_s) {
    // The search touches the disk, so its answer is kept for one second, even when nothing was
    // found. The negated test also renews it when the difference is NaN, and the second test when
    // the clock has gone backwards.
    if (!(now_s - cache.asked_at_s < 1.0) || now_s < cache.asked_at_s) {
        cache.folder = locate_rtklib();
        cache.asked_at_s = now_s;
    }
    return cache.folder;
}

RtkFrameValues rtk_frame_values(RtkWindowState& state, const SessionData& session) {
    RtkFrameValues v;
    v.median_lat = cached_channel_median(state.lat_median, session, state.lat_channel);
    v.median_lon = cached_channel_median(state.lon_median, session, state.lon_channel);
    v.start_epoch = session_start_epoch(state);
    std::tie(v.first_time, v.last_time) =
        position_time_range(state.time_range, position_time_base(session, state.lat_channel));
    if (v.start_epoch) {
        // Session times count from the start epoch: an epoch of 1000 with times from 5 to 65
        // covers 1005 to 1065. Without an epoch both ends are left unset.
        v.utc_start = *v.start_epoch + v.first_time;
        v.utc_end = *v.start_epoch + v.last_time;
    }
    if (state.base_scan) {
        if (const auto* scan = std::get_if<RtcmScan>(&*state.base_scan))
            v.base_position_file = scan->position_ecef;
    }
    if (state.manual_position)
        v.typed = typed_position(state.manual_lat, state.manual_lon, state.manual_height);
    // Typing a position blocks the correction until all three fields parse; with manual entry off,
    // no typed value is needed.
    v.position_ready = !state.manual_position || v.typed.has_value();
    v.channels_found = channels_found(state, session);
    v.selected_has_archives = selected_has_archives(state);
    return v;
}

// ---- Texts -------------------------------------------------------------------------------------

std::string format_utc_hms(std::optional<double> t) {
    if (!t) return "?";
    return format_utc(*t, "%H:%M:%S").value_or("?");
}

// `identite.nombre` is printed as the distance to the base in kilometres.
std::string alignment_summary_line(const ErreurBase& e) {
    const std::string_view kind =
        e.absolue ? tr("correction absolue", "absolute correction")
                  : tr("correction relative (dérive)", "relative correction (drift)");
    return french_minus_sign(trf("Recalé sur {} ({}, {:.1} km) — {} époques — {}",
                                 "Aligned on {} ({}, {:.1} km) — {} epochs — {}", e.identite.nom,
                                 e.identite.source, e.identite.nombre, e.nb_epoques, kind));
}

std::string mean_shift_line(const ErreurBase& e) {
    return french_minus_sign(
        trf("Décalage moyen E/N/U : {:+.2} / {:+.2} / {:+.2} m — σ {:.2} / {:.2} / {:.2} m",
            "Mean shift E/N/U : {:+.2} / {:+.2} / {:+.2} m — σ {:.2} / {:.2} / {:.2} m",
            e.moyenne_e, e.moyenne_n, e.moyenne_u, e.sigma_e, e.sigma_n, e.sigma_u));
}

std::string ppk_summary_line(const PpkResult& p) {
    return french_minus_sign(
        trf("PPK sur {} ({:.2} km) — {} positions : {:.0} % fixées, {:.0} % flottantes",
            "PPK on {} ({:.2} km) — {} positions: {:.0} % fixed, {:.0} % float", p.nom_base,
            p.dist_km, static_cast<std::uint64_t>(p.points.size()), p.part_fixe * 100.0,
            p.part_flottante * 100.0));
}

ScanSummary scan_summary_line(const RtcmScan& scan, double start, double end) {
    ScanSummary s;
    // rtcm_coverage gives a fraction, turned into percent here (0.5 becomes 50); the same value
    // goes into the text and to the caller.
    s.coverage = rtcm_coverage(scan, start, end) * 100.0;
    std::string text = format_utc_hms(scan.debut_utc) + " → " + format_utc_hms(scan.fin_utc) +
                       trf(" UTC · {} époques ({:.0} Hz) · couvre {:.0} % de la séance",
                           " UTC · {} epochs ({:.0} Hz) · covers {:.0} % of the session",
                           scan.nb_epoques, scan.cadence_hz, s.coverage);
    s.text = french_minus_sign(std::move(text));
    if (scan.crc_errones != 0)
        s.text +=
            trf(" · {} trames abîmées ignorées", " · {} damaged frames ignored", scan.crc_errones);
    return s;
}

std::string base_log_line(const BaseStation& station) {
    return french_minus_sign(rfmt("Base {} ({:.1} km)…", station.id, station.distance_km));
}

std::string session_position_text(double lat, double lon) {
    return french_minus_sign(trf("{:.5}° ; {:.5}°", "{:.5}°, {:.5}°", lat, lon));
}

std::string surveyed_position_text(const Ecef& position) {
    const Geodetic g = ecef_to_geodetic(position[0], position[1], position[2]);
    return french_minus_sign(trf("Position relevée (1005) : {:.7}° ; {:.7}° ; {:.2} m",
                                 "Surveyed position (1005): {:.7}°, {:.7}°, {:.2} m", g.lat * kDeg,
                                 g.lon * kDeg, g.h));
}

void prefill_typed_position(RtkWindowState& state, const Ecef& position) {
    const Geodetic g = ecef_to_geodetic(position[0], position[1], position[2]);
    // Eight decimals of a degree are about 1 mm on the ground, and the height keeps 3 decimals, so
    // reading the fields back through typed_position stays within about a millimetre of the
    // surveyed point.
    state.manual_lat = format_fixed(g.lat * kDeg, 8);
    state.manual_lon = format_fixed(g.lon * kDeg, 8);
    state.manual_height = format_fixed(g.h, 3);
}

// ---- Rules and actions -------------------------------------------------------------------------

bool find_bases_enabled(const RtkWindowState& state, const RtkFrameValues& v) {
    return v.median_lat && v.median_lon && !state.catalogue_job;
}

bool download_align_enabled(const RtkWindowState& state, const RtkFrameValues& v) {
    return v.selected_has_archives && v.start_epoch && v.channels_found && !state.align_job;
}

// The rover file counts only while `use_rover` is set. A running alignment blocks this too,
// because both jobs write `alignment` and `job_origin`.
bool correct_permission(const RtkWindowState& state, const SessionData& session,
                        const RtkFrameValues& v) {
    return !session.channels.empty() && find_channel(session, state.lat_channel) &&
           state.base_file && v.start_epoch && v.position_ready &&
           find_channel(session, state.lon_channel) && (!state.use_rover || state.rover_file) &&
           !state.correct_job && !state.align_job;
}

std::vector<BaseStation> fallback_bases(std::span<const BaseStation> nearby_bases,
                                        const BaseStation& station) {
    std::vector<BaseStation> out;
    // Keeps the order of the nearby list and leaves out the chosen station by its id. The copies
    // let the job outlive a change of that list.
    for (const BaseStation& s : nearby_bases)
        if (s.has_archive && s.id != station.id) out.push_back(s);
    return out;
}

ParamsErreurBase align_params(const RtkWindowState& state, const RtkFrameValues& v) {
    ParamsErreurBase p;
    // The 0 stands in for a missing epoch; download_align_enabled and correct_permission both
    // require one, so it is not reached when they are respected. The two bounds below are session
    // times relative to this epoch.
    p.epoque_utc = v.start_epoch.value_or(0.0);
    p.debut_s = v.first_time;
    p.fin_s = v.last_time;
    p.lissage_s = state.smoothing_s;
    p.absolue_demandee = state.absolute;
    return p;
}

PpkRequest correct_request(const RtkWindowState& state, const RtkFrameValues& v) {
    PpkRequest r;
    if (state.manual_position) r.position_base = v.typed;
    if (v.median_lat && v.median_lon) r.position_seance = std::pair{*v.median_lat, *v.median_lon};
    if (state.base_file) r.base = *state.base_file;
    // The rover's presence is what selects PPK in run_ppk, so a file picked earlier must stay out
    // while `use_rover` is off.
    if (state.use_rover) r.rover = state.rover_file;
    r.params = align_params(state, v);
    // Replaces the user's choice copied by align_params: a correction from one's own base always
    // asks for the absolute form.
    r.params.absolue_demandee = true;
    return r;
}

void start_catalogue(RtkWindowState& state, const RtkFrameValues& v) {
    if (!v.median_lat || !v.median_lon) return;
    state.error.reset();
    // Dropping the old job first means its late messages can no longer be read, even if the
    // starter below throws.
    state.catalogue_job.reset();
    state.catalogue_job = RtkJob<CatalogueMsg>{
        state.starters.catalogue(*v.median_lat, *v.median_lon), state.session_source.value_or("")};
}

void start_download_align(RtkWindowState& state, const SessionData& session,
                          const RtkFrameValues& v) {
    if (!state.selected_base || *state.selected_base >= state.nearby_bases.size()) return;
    BaseStation station = state.nearby_bases[*state.selected_base];
    std::vector<BaseStation> fallback = fallback_bases(state.nearby_bases, station);
    // The origin is frozen at launch. apply_new_result uses this value, so editing the date while
    // the job runs does not shift its result in time.
    state.job_origin = v.start_epoch.value_or(0.0);
    state.error.reset();
    state.alignment.reset();
    state.log.clear();
    append_log(state.log, base_log_line(station));
    const ParamsErreurBase params = align_params(state, v);
    state.align_job.reset();
    state.align_job = RtkJob<AlignMsg>{
        state.starters.download_align(std::move(station), std::move(fallback), params),
        session.source};
}

void start_correct(RtkWindowState& state, const SessionData& session, const RtkFrameValues& v) {
    state.job_origin = v.start_epoch.value_or(0.0);
    state.error.reset();
    // Both kinds of result are cleared because this job may end in either one, depending on the
    // rover.
    state.alignment.reset();
    state.ppk_result.reset();
    state.log.clear();
    PpkRequest request = correct_request(state, v);
    state.correct_job.reset();
    state.correct_job = RtkJob<CorrectMsg>{state.starters.ppk(std::move(request)), session.source};
}

namespace {

void start_scan(RtkWindowState& state, const fs::path& file, const RtkFrameValues& v, bool base,
                std::optional<Job<RtcmScanOutcome>>& job, std::optional<RtcmScanOutcome>& out) {
    // The previous file's outcome and job both go before the new scan starts; otherwise a late
    // answer for the old file would be shown as that of the new one.
    out.reset();
    job.reset();
    std::optional<double> date;
    // The scan gets the UTC time of the first position, not the session's epoch, and none when the
    // epoch is unknown.
    if (v.start_epoch) date = v.utc_start;
    try {
        job = state.starters.scan(file, date, base);
    } catch (const std::system_error& e) {
        out = RtcmScanOutcome(e.code().message());
    }
}

}  // namespace

void choose_base_file(RtkWindowState& state, fs::path file, const RtkFrameValues& v) {
    state.base_file = std::move(file);
    start_scan(state, *state.base_file, v, true, state.base_scan_job, state.base_scan);
}

void choose_rover_file(RtkWindowState& state, fs::path file, const RtkFrameValues& v) {
    state.rover_file = std::move(file);
    // Picking a rover file also switches the correction to PPK.
    state.use_rover = true;
    start_scan(state, *state.rover_file, v, false, state.rover_scan_job, state.rover_scan);
}

std::optional<std::vector<CorrectedChannel>> apply_new_result(RtkWindowState& state,
                                                              const SessionData& session,
                                                              const RtkFrameValues& v) {
    if (state.applied) return std::nullopt;
    // Tested before the PPK result because start_download_align leaves an older `ppk_result` in
    // place; the other order would apply those old points instead of the new alignment.
    if (state.alignment) {
        // Set before the attempt, so a correction that fails is reported once and not tried again
        // at each call.
        state.applied = true;
        auto r = apply_dgnss_correction(session, *state.alignment, state.lat_channel,
                                        state.lon_channel, state.alt_channel, state.job_origin);
        if (!r) {
            state.error = r.error();
            state.alignment.reset();
            return std::nullopt;
        }
        state.description = describe_dgnss_correction(*state.alignment);
        // The earlier save status described the previous channels, so it is dropped with them.
        state.save_status.reset();
        return std::move(*r);
    }
    if (state.ppk_result) {
        state.applied = true;
        state.description = describe_ppk_correction(*state.ppk_result);
        state.save_status.reset();
        return write_rtk_channels(state.ppk_result->points, state.job_origin, v.first_time,
                                  v.last_time);
    }
    return std::nullopt;
}
