// The automatic GNSS correction of an opened file: on a thread of its own it finds the rover's
// RTCM file and the base files covering the session (beside the file and in the rover and base
// storage locations), fetches and scans them, joins several bases into one file and runs the
// correction (PPK with a rover file, a DGNSS alignment without), sending its progress and its one
// final message back over a channel.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "formats/open_file.hpp"
#include "gnss/gnss_settings.hpp"
#include "gnss/rtcm.hpp"
#include "gnss/rtk.hpp"
#include "gnss/storage_records.hpp"

// The messages of the job: any number of Progress, then exactly one of the three others.
struct AutoProgress {
    std::string text;
};
struct AutoDone {
    PpkOutcome outcome;
    std::vector<std::string> bases;    // file names of the base files used
    std::optional<std::string> rover;  // file name of the rover file, when one was used
    double origin = 0.0;               // UTC Unix seconds of the session's time 0
};
struct AutoNoCorrection {
    std::string reason;
};
struct AutoFailed {
    std::string text;
};
using AutoCorrectionMessage = std::variant<AutoProgress, AutoDone, AutoNoCorrection, AutoFailed>;

// One base file considered: its date from its name, where it lies (a local path, or an entry of
// the base location with a copy of that location) and its file name.
struct BaseCandidate {
    std::optional<double> date;
    std::optional<std::filesystem::path> local;
    std::optional<RemoteEntry> entry;
    Emplacement location;
    std::string nom;
};

// Base files dated this long before the session start are still considered (three days).
inline constexpr double kBaseLookBackS = 259200.0;
// At most this many candidates are fetched and scanned.
inline constexpr std::size_t kMaxBaseCandidates = 8;
// The search stops once the kept files cover this share of the session.
inline constexpr double kEnoughCoverage = 0.999;

// The sort key of a candidate against the session start: start − date when dated at or before
// it, 10⁹ + (date − start) when after, the largest double when undated.
double base_candidate_order(const BaseCandidate& c, double start);

// The parts of [start, end] the scans cover, clipped, sorted and merged (overlaps once).
std::vector<std::pair<double, double>> covered_intervals(std::span<const RtcmScan> scans,
                                                         double start, double end);
// The merged length over (end − start), at most 1; 0 when end <= start.
double covered_share(std::span<const RtcmScan> scans, double start, double end);

// The file names of the kept candidates, in their order.
std::vector<std::string> base_file_names(std::span<const BaseCandidate> kept);

// The job's correction run; run_ppk in the program, a stand-in in tests.
using PpkRunner = std::function<Result<PpkOutcome>(
    const PpkRequest&, const std::function<void(std::string)>& progress)>;

// The search, the choice and the run. The final message (Done or NoCorrection), or the failure
// text of the step that failed. The rover and base locations are listed and read through
// `storage`; `progress` gets each step's text.
Result<AutoCorrectionMessage> fetch_base_files(const ReglagesGnss& settings,
                                               const AutoCorrectionParams& job,
                                               const StorageAccess& storage,
                                               const std::function<void(std::string)>& progress,
                                               const PpkRunner& run = run_ppk);

// The thread's body: progress messages, then Failed with the failure text or the final message.
// A send into a closed channel is ignored.
void auto_correction_thread(ReglagesGnss settings, AutoCorrectionParams job,
                            const StorageAccess& storage, Sender<AutoCorrectionMessage> tx,
                            const PpkRunner& run = run_ppk);

// Starts the thread "correction-gnss" over copies of the settings, the job and the storage
// access, and gives the receiving end. When the thread cannot start, the receiver is given all
// the same; its sender is gone, so it reports a closed channel.
Receiver<AutoCorrectionMessage> spawn_gnss_correction(const ReglagesGnss& settings,
                                                      const AutoCorrectionParams& job,
                                                      const StorageAccess& storage);
