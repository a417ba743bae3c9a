// The automatic GNSS correction job.
#include "gnss/correction_auto.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

using Progress = std::function<void(std::string)>;

// The comparison is case-sensitive: "x.RTCM" does not match.
bool ends_with_rtcm(std::string_view name) {
    return name.ends_with(".rtcm") || name.ends_with(".rtcm3");
}

// The name without its last extension ("run.qxr" → "run"); a name whose only dot is the first
// character is its own stem.
std::string_view stem_of(std::string_view name) {
    // Only the last extension goes: "a.b.rtcm" gives "a.b", while ".rtcm" stays whole.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// A name that is not valid UTF-8 gives an empty stem. No listed RTCM name has an empty stem, so
// the remote search then matches nothing.
std::string session_stem(const std::string& source_name) {
    if (!is_valid_utf8(source_name)) return {};
    return std::string(stem_of(source_name));
}

std::string fetching_text(std::string_view name) {
    return trf("Récupération de {}\xE2\x80\xA6", "Fetching {}\xE2\x80\xA6", name);
}

// The rover file: beside the data file, else the first matching entry of the rover location.
// None when ppk is off or nothing matches.
Result<std::optional<fs::path>> find_rover(const ReglagesGnss& settings,
                                           const AutoCorrectionParams& job,
                                           const StorageAccess& storage,
                                           const Progress& progress) {
    // An empty optional is a success that means "no rover file"; only a failed listing or read is
    // an error.
    if (!settings.ppk) return std::optional<fs::path>();
    const std::string stem = session_stem(job.source_name);
    // The neighbour is derived from the data file's path, not from source_name: "run.qxr" looks
    // for "run.rtcm", and a "run.rtcm3" beside it is not tried.
    fs::path beside = job.file;
    beside.replace_extension("rtcm");
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    if (fs::is_regular_file(beside, ec)) return std::optional<fs::path>(beside);
    if (!location_set(settings.rover)) return std::optional<fs::path>();
    progress(std::string(
        tr("Recherche du RTCM du mobile\xE2\x80\xA6", "Looking for the rover RTCM\xE2\x80\xA6")));
    auto listed = storage.list(settings.rover);
    if (!listed) return fail(listed.error());
    for (const RemoteEntry& e : *listed) {
        if (!is_plain_file_name(e.name) || !ends_with_rtcm(e.name)) continue;
        // Stems must match byte for byte, case included. The first match in listing order is
        // taken, and if its read fails the search fails without trying another.
        if (stem_of(e.name) != stem) continue;
        progress(fetching_text(e.name));
        auto read = storage.read(settings.rover, e);
        if (!read) return fail(read.error());
        return std::optional<fs::path>(std::move(*read));
    }
    return std::optional<fs::path>();
}

// The local candidates: base*.rtcm and base*.rtcm3 files of the data file's folder.
std::vector<BaseCandidate> local_candidates(const fs::path& file) {
    std::vector<BaseCandidate> out;
    fs::path folder = file.parent_path();
    // A bare file name has an empty parent path, which cannot be opened as a folder.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An unreadable folder gives no local candidates rather than an error, so the base location
    // can still supply some.
    if (ec) return out;
    // A listing that fails midway keeps the entries gathered so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const std::string name = it->path().filename().string();
        // The "base" prefix is asked of local files only, since this folder also holds the
        // session's own files; entries of the base location need just the extension.
        if (!name.starts_with("base") || !ends_with_rtcm(name)) continue;
        BaseCandidate c;
        c.date = rtcm_date_from_name(it->path());
        c.local = it->path();
        c.nom = name;
        out.push_back(std::move(c));
    }
    // The folder's order is the system's; a fixed order keeps equal keys reproducible.
    std::sort(out.begin(), out.end(),
              [](const BaseCandidate& a, const BaseCandidate& b) { return a.nom < b.nom; });
    return out;
}

// Joins the kept files in their order into bases/base_combinee.rtcm of a new working folder.
Result<fs::path> combine_bases(std::span<const fs::path> files, std::optional<RtkWorkDir>& work) {
    // The folder is handed to the caller's `work` before anything is written into it, so the
    // caller owns it on a later failure too. The returned path lies inside it.
    auto dir = rtk_temp_dir("bases");
    if (!dir) return fail(dir.error());
    work.emplace(std::move(*dir));
    // RTCM 3 is a stream of self-delimited frames, so joining the bytes end to end gives a
    // readable stream. The files must come in time order, which the caller arranges, and they are
    // all held in memory together.
    std::vector<std::uint8_t> joined;
    for (const fs::path& f : files) {
        auto bytes = read_file(f);
        if (!bytes) return fail(system_part(bytes.error()));
        joined.insert(joined.end(), bytes->begin(), bytes->end());
    }
    const fs::path out = work->path() / "base_combinee.rtcm";
    if (auto written = replace_file(out, joined); !written)
        return fail(system_part(written.error()));
    return out;
}

}  // namespace

// Smaller keys are tried first: the latest file dated at or before the start, then older ones,
// then later ones, then undated ones. With start = 1000, a date of 900 gives 100 and a date of
// 1100 gives 1e9 + 100. The 1e9 offset far exceeds the look-back, so the two groups cannot mix
// once the dates are filtered.
double base_candidate_order(const BaseCandidate& c, double start) {
    if (!c.date) return std::numeric_limits<double>::max();
    if (*c.date <= start) return start - *c.date;
    return 1e9 + (*c.date - start);
}

std::vector<std::pair<double, double>> covered_intervals(std::span<const RtcmScan> scans,
                                                         double start, double end) {
    std::vector<std::pair<double, double>> parts;
    for (const RtcmScan& s : scans) {
        // A scan without both times says nothing about coverage and is left out.
        if (!s.debut_utc || !s.fin_utc) continue;
        const double a = std::max(*s.debut_utc, start), b = std::min(*s.fin_utc, end);
        // The strict test drops scans that lie outside the session or only touch its edge.
        if (a < b) parts.emplace_back(a, b);
    }
    // Sorted by start, each part need only be compared with the last merged one.
    std::sort(parts.begin(), parts.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& p : parts) {
        // Parts that merely touch are joined as well. The max matters when one part lies inside
        // another: [0, 100] followed by [10, 20] must still end at 100.
        if (!merged.empty() && p.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, p.second);
        } else {
            merged.push_back(p);
        }
    }
    return merged;
}

// For a session [0, 100], scans over [-20, 40], [30, 60] and [80, 130] merge to [0, 60] and [80,
// 100], a share of 0.8. Overlaps are counted once, so two copies of a file add nothing.
double covered_share(std::span<const RtcmScan> scans, double start, double end) {
    if (!(end > start)) return 0.0;
    double total = 0.0;
    for (const auto& [a, b] : covered_intervals(scans, start, end)) total += b - a;
    // The cap absorbs rounding in the sum.
    return std::min(1.0, total / (end - start));
}

std::vector<std::string> base_file_names(std::span<const BaseCandidate> kept) {
    std::vector<std::string> names;
    names.reserve(kept.size());
    for (const BaseCandidate& c : kept) names.push_back(c.nom);
    return names;
}

// Settles the rover first, then gathers base candidates, filters and ranks them by the dates in
// their names, and fetches and scans them in that order until the session is covered. Names only
// decide what is tried; the scan decides what is kept.
Result<AutoCorrectionMessage> fetch_base_files(const ReglagesGnss& settings,
                                               const AutoCorrectionParams& job,
                                               const StorageAccess& storage,
                                               const Progress& progress, const PpkRunner& run) {
    // t_min and t_max are offsets in seconds from epoch_utc; start and end are absolute, like the
    // dates of the candidates and scans.
    const double start = job.epoch_utc + job.t_min, end = job.epoch_utc + job.t_max;

    auto rover = find_rover(settings, job, storage, progress);
    if (!rover) return fail(rover.error());

    std::vector<BaseCandidate> candidates = local_candidates(job.file);
    if (location_set(settings.base)) {
        progress(std::string(tr("Recherche des fichiers de la base\xE2\x80\xA6",
                                "Looking for the base files\xE2\x80\xA6")));
        auto listed = storage.list(settings.base);
        if (!listed) return fail(listed.error());
        // The count is frozen before remote entries are appended, so the twin test looks at local
        // files only.
        const std::size_t n_local = candidates.size();
        for (const RemoteEntry& e : *listed) {
            if (!is_plain_file_name(e.name) || !ends_with_rtcm(e.name)) continue;
            // A remote file whose name matches a local one, whatever the case, is taken for the
            // same file: the local one spares a fetch.
            const bool twin = std::any_of(
                candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n_local),
                [&](const BaseCandidate& c) { return eq_ignore_ascii_case(c.nom, e.name); });
            if (twin) continue;
            BaseCandidate c;
            c.date = rtcm_date_from_name(fs::path(e.name));
            c.entry = e;
            c.location = settings.base;
            c.nom = e.name;
            candidates.push_back(std::move(c));
        }
    }

    // Undated candidates stay, as nothing rules them out before a scan. A file dated well before
    // the start may still run into the session, hence the look-back.
    std::erase_if(candidates, [&](const BaseCandidate& c) {
        return c.date && (*c.date > end || *c.date < start - kBaseLookBackS);
    });
    // The stable sort keeps local files ahead of remote ones on equal keys, which matters most for
    // undated files, as they all share one key.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const BaseCandidate& a, const BaseCandidate& b) {
                         return base_candidate_order(a, start) < base_candidate_order(b, start);
                     });
    // Cutting after the sort drops the least promising candidates. The limit counts files tried,
    // not files kept.
    if (candidates.size() > kMaxBaseCandidates) candidates.resize(kMaxBaseCandidates);

    struct Kept {
        BaseCandidate candidate;
        fs::path path;
        RtcmScan scan;
    };
    std::vector<Kept> kept;
    // A second copy of the scans, because covered_share needs them as one contiguous span.
    std::vector<RtcmScan> kept_scans;
    for (BaseCandidate& c : candidates) {
        fs::path path;
        if (c.local) {
            path = *c.local;
        } else {
            progress(fetching_text(c.nom));
            auto read = storage.read(c.location, *c.entry);
            // A failed fetch ends the whole job, whereas a file that cannot be scanned is merely
            // passed over.
            if (!read) return fail(read.error());
            path = std::move(*read);
        }
        auto scan = scan_rtcm_file(path, c.date ? *c.date : start);
        if (!scan) continue;
        // Every kept scan has both times, which the sort by debut_utc below relies on when it
        // dereferences them. A session of no length keeps nothing and so ends in AutoNoCorrection.
        if (!(end > start) || !scan->debut_utc || !scan->fin_utc) continue;
        if (!(rtcm_coverage(*scan, start, end) > 0.0) || !rtcm_scan_usable(*scan)) continue;
        // The copy must be made before the next line moves the scan away.
        kept_scans.push_back(*scan);
        kept.push_back({std::move(c), std::move(path), std::move(*scan)});
        // Stops further fetches once the gaps are negligible: in a one-hour session, up to 3.6 s
        // may stay uncovered.
        if (covered_share(kept_scans, start, end) >= kEnoughCoverage) break;
    }
    if (kept.empty())
        return AutoCorrectionMessage(AutoNoCorrection{std::string(
            tr("aucun fichier de base ne couvre la séance", "no base file covers the session"))});

    // Candidates were kept in order of preference; joining needs them in order of time. The
    // reported base names follow this order too.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return *a.scan.debut_utc < *b.scan.debut_utc;
    });
    std::vector<BaseCandidate> chosen;
    std::vector<fs::path> paths;
    for (const Kept& k : kept) {
        chosen.push_back(k.candidate);
        paths.push_back(k.path);
    }
    std::optional<RtkWorkDir> work;  // the joined file's folder, alive through the run
    fs::path base_file = paths.front();
    // A single base file is used where it lies, without a copy.
    if (paths.size() > 1) {
        auto joined = combine_bases(paths, work);
        if (!joined) return fail(joined.error());
        base_file = std::move(*joined);
    }

    PpkRequest request;
    request.position_seance = job.approx_position;
    request.base = base_file;
    request.rover = *rover;
    request.params.epoque_utc = job.epoch_utc;
    // The run gets the bounds relative to epoque_utc, not the absolute start and end used for the
    // search.
    request.params.debut_s = job.t_min;
    request.params.fin_s = job.t_max;
    request.params.lissage_s = settings.lissage_s;
    request.params.absolue_demandee = true;
    auto outcome = run(request, progress);
    if (!outcome) return fail(outcome.error());
    AutoDone done;
    done.outcome = std::move(*outcome);
    done.bases = base_file_names(chosen);
    if (*rover) done.rover = from_utf8_lossy((*rover)->filename().native());
    done.origin = job.epoch_utc;
    return AutoCorrectionMessage(std::move(done));
}

void auto_correction_thread(ReglagesGnss settings, AutoCorrectionParams job,
                            const StorageAccess& storage, Sender<AutoCorrectionMessage> tx,
                            const PpkRunner& run) {
    // The callback refers to this function's own tx, so it must not be kept or called after the
    // function returns.
    const Progress progress = [&tx](std::string text) {
        (void)tx.send(AutoProgress{std::move(text)});
    };
    auto out = fetch_base_files(settings, job, storage, progress, run);
    if (!out) {
        (void)tx.send(AutoFailed{out.error()});
        return;
    }
    (void)tx.send(std::move(*out));
}

Receiver<AutoCorrectionMessage> spawn_gnss_correction(const ReglagesGnss& settings,
                                                      const AutoCorrectionParams& job,
                                                      const StorageAccess& storage) {
    auto [tx, rx] = make_channel<AutoCorrectionMessage>();
    try {
        // The thread is detached and may outlive the caller, so the lambda holds copies; `storage`
        // is then passed on by reference to the lambda's own copy.
        std::thread([settings, job, storage, tx = std::move(tx)]() mutable {
            // Linux limits a thread name to 15 characters plus the terminator, and this one has
            // exactly 15; a longer name would be refused.
            pthread_setname_np(pthread_self(), "correction-gnss");
            try {
                // tx is passed as a copy, so the lambda's own sender is still usable in the
                // handler below.
                auto_correction_thread(std::move(settings), std::move(job), storage, tx);
            } catch (...) {
                // An exception leaving a thread's function ends the program. Building or sending
                // the failure text can throw as well, hence the inner try.
                try {
                    (void)tx.send(AutoFailed{internal_error_text(std::current_exception())});
                } catch (...) {
                    // Not even the text fits: the channel closes without a final message.
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        // The sender went with the lambda: the receiver reports a closed channel.
    } catch (const std::bad_alloc&) {
    }
    // rx is a structured binding, which a plain return would not move implicitly.
    return std::move(rx);
}
