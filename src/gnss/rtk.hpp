// Correction from the user's own base through RTKLIB: its convbin turns the RTCM 3 files into
// RINEX, its rnx2rtkp solves the rover against the base (PPK), or, without a rover, the base's
// RINEX goes through our single-point solution to measure its error (DGNSS alignment).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "gnss/gnss.hpp"
#include "platform/core/process.hpp"

// What run_ppk is asked to do.
struct PpkRequest {
    std::optional<Ecef> position_base;                         // entered by the user, ECEF m
    std::optional<std::pair<double, double>> position_seance;  // session lat, lon (degrees)
    std::filesystem::path base;                                // the base RTCM file
    std::optional<std::filesystem::path> rover;                // its presence selects PPK
    ParamsErreurBase params;
};

// The success of run_ppk: the base's error series (Dgnss, without a rover) or the PPK solution.
using PpkOutcome = std::variant<ErreurBase, PpkResult>;

// The RINEX files convbin wrote for one RTCM file.
struct RtkConversion {
    std::filesystem::path obs;
    std::filesystem::path nav;
};

// The two tool names (no extension on this system).
inline constexpr const char* kConvbin = "convbin";
inline constexpr const char* kRnx2rtkp = "rnx2rtkp";

// What locate_rtklib looks at; an empty variable counts as unset.
struct RtklibSearch {
    std::optional<std::string> xelo_rtklib;        // XELO_RTKLIB
    std::optional<std::filesystem::path> program;  // this program's own executable
    std::optional<std::string> path;               // PATH
};

// True when convbin and rnx2rtkp are both regular files in `folder` (a folder or a symbolic link
// of that name does not count).
bool ensure_rtklib_tools(const std::filesystem::path& folder);

// The first folder holding both tools: XELO_RTKLIB, "rtklib" in the program's folder,
// "vendor/rtklib" in the program's folder and up to four of its ancestors (nearest first), then
// each PATH folder (where the system's package puts them). None when no folder has both.
std::optional<std::filesystem::path> locate_rtklib(const RtklibSearch& search);
// The same over this process's environment and executable.
std::optional<std::filesystem::path> locate_rtklib();

// The working folder of one run: "Ostrale-rtk/<name>-<pid>-<n>" in the user's private temporary
// folder, n counting this process's runs, so two runs at the same time (the window's job and the
// automatic correction) never share or empty each other's folder. Created empty (anything left
// there is removed first). While it lives its folder is in use; the folders of this process's
// finished runs of the same name are removed by the next one.
class RtkWorkDir {
  public:
    RtkWorkDir(RtkWorkDir&& o) noexcept;
    RtkWorkDir& operator=(RtkWorkDir&&) = delete;
    RtkWorkDir(const RtkWorkDir&) = delete;
    ~RtkWorkDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    friend Result<RtkWorkDir> rtk_temp_dir(std::string_view name);
    RtkWorkDir(std::filesystem::path p, std::string name)
        : path_(std::move(p)), name_(std::move(name)) {}
    std::filesystem::path path_;
    std::string name_;
};

// Creates the working folder of a new run. Error: the system's text (of the private temporary
// folder or of the creation).
Result<RtkWorkDir> rtk_temp_dir(std::string_view name);

// The text of ppk.conf for a base position (ECEF metres): 24 lines "key<padded to 19>=value".
// Frequencies are written "l1+2", the spelling of two frequencies rnx2rtkp 2.4.3 takes (it
// refuses "l1+l2" and would fall back to its own default).
std::string ppk_conf_text(const Ecef& base_position);

// The arguments of convbin (after the program name): "-r rtcm3 -tr <date> <time> -v 3.04 -od
// -os", the six "-y" exclusions when `gps_only`, "-o obs -n nav" and the input last. The time is
// approx_utc in GPS time (gps_from_utc: 18 s ahead since 2017, less before) truncated to whole
// seconds, written "%Y/%m/%d" and "%H:%M:%S".
// Error: "date invalide" for a time that is not finite or outside the calendar's years.
Result<std::vector<std::string>> convbin_args(const std::filesystem::path& input,
                                              const RtkConversion& out, bool gps_only,
                                              double approx_utc);

// Runs the prepared command to its end. Errors: "<tool> : lancement impossible (<system text>)" /
// "<tool>: cannot start (<system text>)"; a non-zero exit: "<tool> a échoué : <last three lines
// of its error output joined by spaces>" / "<tool> failed: …".
Result<void> run_tool(const process::Command& command, std::string_view tool);

// Converts an RTCM 3 file into folder/stem.obs and folder/stem.nav. Errors: RTKLIB not found,
// "date invalide", run_tool's texts, and "convbin n'a tiré aucune mesure de <input> (fichier
// vide, ou date trop éloignée ?)." when the observation file is missing or under 200 bytes.
Result<RtkConversion> run_convbin(const std::filesystem::path& input,
                                  const std::filesystem::path& folder, std::string_view stem,
                                  bool gps_only, double approx_utc);

// Writes ppk.conf, runs rnx2rtkp into folder/mobile.pos and reads its points. Errors: RTKLIB not
// found, the system's text of the write, run_tool's texts, "Résultat PPK illisible : …" /
// "Unreadable PPK result: …", and the empty-solution text when no point was read.
Result<std::vector<PosPoint>> run_rnx2rtkp(const RtkConversion& rover, const RtkConversion& base,
                                           const Ecef& base_position,
                                           const std::filesystem::path& folder);

// One solution line: GPS week, seconds of week, lat, lon, height, Q, ns, then sdn, sde, sdu
// (NaN when missing) and the ratio in column 14 (0 when missing). None with fewer than 7
// columns or when one of the first 7 is not a number.
std::optional<PosPoint> parse_pos_line(std::string_view line);
// The points of a solution text: "%" lines and blank lines skipped, the others trimmed.
std::vector<PosPoint> read_pos_points(std::string_view text);

// The last component of a path as text (invalid UTF-8 replaced); empty when there is none.
std::string file_name_text(const std::filesystem::path& path);

// Corrects a session from the user's own base: scans the base, checks its coverage, then with a
// rover converts both files and solves them (PPK), without one converts the base alone (GPS)
// and measures its error with the base solve (DGNSS). `progress` gets each step's text on the
// calling thread. Errors: the scan's, "La base <name> ne couvre pas la séance." / "Base <name>
// does not cover the session.", the unknown base position for PPK, a rover without epochs, fewer
// than 10 base epochs, no ephemeris, and those of the tools and readers on the way.
Result<PpkOutcome> run_ppk(const PpkRequest& request,
                           const std::function<void(std::string)>& progress);
