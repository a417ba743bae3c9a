// PPK and own-base DGNSS through RTKLIB's convbin and rnx2rtkp.

#include "gnss/rtk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "gnss/rinex.hpp"
#include "gnss/rinex_lines.hpp"
#include "gnss/rtcm.hpp"

namespace fs = std::filesystem;

namespace {

// Marks an unknown number in results: a distance that cannot be computed, or a standard deviation
// absent from a solution line. Test it with isnan, since it compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// WGS 84 ellipsoid: semi-major axis in metres, squared eccentricity, and one minus that square.
// The last two must be changed together.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kOneMinusE2 = 0.9933056200098587;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kGpsOrigin = 315964800.0;

// A variable that is set but empty counts as absent, so it does not stop the search for another
// source.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// symlink_status looks at the entry itself, so a symbolic link is refused even when it leads to a
// regular file. A missing path or an error gives another type and therefore false.
bool is_regular_file_no_link(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

std::string not_found_text() {
    return std::string(
        tr("RTKLIB introuvable (convbin, rnx2rtkp) : réinstallez Ostrale, ou posez-les dans "
           "vendor\\rtklib.",
           "RTKLIB not found (convbin, rnx2rtkp): reinstall Ostrale, or put them in "
           "vendor\\rtklib."));
}

// A whole file as UTF-8 text (ill-formed sequences replaced); the error is the system's own text.
Result<std::string> read_text_raw(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text(errno));
    std::string bytes;
    char buf[65536];
    // Reads until end of file, in chunks, and repeats a read interrupted by a signal.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because close may change it.
            const int err = errno;
            ::close(fd);
            return fail(system_error_text(err));
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return from_utf8_lossy(bytes);
}

// The point on the ellipsoid surface (height 0) at a latitude and longitude in radians.
Ecef surface_point(double lat, double lon) {
    const double s = std::sin(lat);
    // Radius of curvature in the prime vertical; it equals the semi-major axis at the equator,
    // where s is 0.
    const double n = kA / std::sqrt(1.0 - kE2 * s * s);
    return {n * std::cos(lat) * std::cos(lon), n * std::cos(lat) * std::sin(lon),
            n * kOneMinusE2 * s};
}

// Distance in km between the base and the session, both taken on the ellipsoid surface.
double base_distance_km(const std::optional<Ecef>& base,
                        const std::optional<std::pair<double, double>>& seance) {
    if (!base || !seance) return kNaN;
    const Geodetic g = ecef_to_geodetic((*base)[0], (*base)[1], (*base)[2]);
    const Ecef a = surface_point(g.lat, g.lon);
    const Ecef b = surface_point(seance->first * kDegToRad, seance->second * kDegToRad);
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) / 1000.0;
}

// Runs of this process: the numbers in use and the next one.
struct RunBook {
    std::mutex mutex;
    std::set<std::pair<std::string, std::uint64_t>> active;
    std::set<std::pair<std::string, std::uint64_t>> finished;
    std::uint64_t next = 0;
};

RunBook& run_book() {
    static RunBook book;
    return book;
}

fs::path run_root(const fs::path& private_tmp) { return private_tmp / "Ostrale-rtk"; }

// For example correction-4121-0. The process number separates programs running at once, and the
// counter separates the runs of one program. The destructor finds its run by comparing this exact
// text, so the two uses must keep the same format.
std::string run_folder_name(std::string_view name, std::uint64_t n) {
    return std::string(name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}

std::optional<double> column_number(const std::vector<std::string_view>& cols, std::size_t i) {
    if (i >= cols.size()) return std::nullopt;
    return parse_f64(cols[i]);
}

// Converts a solution column to a byte. The value is cut to an integer and capped before the cast,
// because converting an out-of-range double to an integer type is undefined: 7.9 gives 7 and 300
// gives 255.
std::uint8_t small_count(double v) {
    if (!(v > 0.0)) return 0;  // negative and NaN
    return static_cast<std::uint8_t>(std::min(std::trunc(v), 255.0));
}

std::string coverage_percent(double c) { return format_fixed(c * 100.0, 0); }

}  // namespace

// ---- Locating RTKLIB --------------------------------------------------------------------------

bool ensure_rtklib_tools(const fs::path& folder) {
    return is_regular_file_no_link(folder / kConvbin) &&
           is_regular_file_no_link(folder / kRnx2rtkp);
}

// The first folder holding both tools wins, in this order: the explicit setting, the rtklib folder
// beside the program, vendor/rtklib in the program's folder or those above it, and last the
// entries of PATH. A setting that points to a folder without the tools does not end the search.
std::optional<fs::path> locate_rtklib(const RtklibSearch& search) {
    if (search.xelo_rtklib && !search.xelo_rtklib->empty()) {
        const fs::path p(*search.xelo_rtklib);
        if (ensure_rtklib_tools(p)) return p;
    }
    if (search.program && search.program->has_parent_path()) {
        const fs::path folder = search.program->parent_path();
        if (ensure_rtklib_tools(folder / "rtklib")) return folder / "rtklib";
        for (const fs::path& ancestor : folder_and_ancestors(folder, 5)) {
            const fs::path p = ancestor / "vendor" / "rtklib";
            if (ensure_rtklib_tools(p)) return p;
        }
    }
    if (search.path) {
        for (const std::string& dir : search_path_entries(*search.path)) {
            // An empty PATH entry traditionally means the current directory; it is skipped here.
            if (!dir.empty() && ensure_rtklib_tools(dir)) return fs::path(dir);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> locate_rtklib() {
    RtklibSearch s;
    s.xelo_rtklib = env("XELO_RTKLIB");
    std::error_code ec;
    // On Linux this link gives the full path of the running executable, whatever the current
    // directory or the way it was started. If it cannot be read, the search goes on without the
    // program's folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) s.program = std::move(exe);
    s.path = env("PATH");
    return locate_rtklib(s);
}

// ---- Working folder ---------------------------------------------------------------------------

RtkWorkDir::RtkWorkDir(RtkWorkDir&& o) noexcept
    : path_(std::move(o.path_)), name_(std::move(o.name_)) {
    // A moved-from path has an unspecified content. Clearing it marks the old object as owning
    // nothing, so its destructor does not declare the run finished while the new object still uses
    // the folder.
    o.path_.clear();
}

// Declares the run finished but deletes nothing: its files stay on disk until the next run of the
// same name starts.
RtkWorkDir::~RtkWorkDir() {
    if (path_.empty()) return;
    RunBook& book = run_book();
    std::lock_guard lock(book.mutex);
    for (auto it = book.active.begin(); it != book.active.end(); ++it) {
        if (run_folder_name(it->first, it->second) == path_.filename().native()) {
            // The pair is copied into finished before the erase, which invalidates the iterator.
            book.finished.insert(*it);
            book.active.erase(it);
            break;
        }
    }
}

// Prepares an empty folder for one run and returns its owner. The folder is in use for as long as
// the returned object lives, so the caller must keep that object until the tools have ended and
// their files are read.
Result<RtkWorkDir> rtk_temp_dir(std::string_view name) {
    auto tmp = private_temp_dir();
    if (!tmp) return fail(tmp.error());
    const fs::path root = run_root(*tmp);
    RunBook& book = run_book();
    std::uint64_t n = 0;
    {
        std::lock_guard lock(book.mutex);
        // Finished runs of the same name leave their folder to this one's start.
        for (auto it = book.finished.begin(); it != book.finished.end();) {
            // Only runs whose owner is gone are cleaned up, and only under this name, so a run in
            // progress in another thread keeps its files. A failed deletion is ignored: the new
            // run has its own number and folder.
            if (it->first == name) {
                std::error_code ec;
                fs::remove_all(root / run_folder_name(it->first, it->second), ec);
                it = book.finished.erase(it);
            } else {
                ++it;
            }
        }
        // The number is taken and registered under a single lock, so two threads cannot get the
        // same one.
        n = book.next++;
        book.active.insert({std::string(name), n});
    }
    const fs::path p = root / run_folder_name(name, n);
    // The owner is built before the steps that can fail, so that an early return moves the number
    // from active to finished and the next run clears what was left.
    RtkWorkDir dir(p, std::string(name));
    std::error_code ec;
    // Process numbers are reused, so a folder of an earlier process may bear this very name.
    // Emptying it keeps old results from being read as new ones.
    fs::remove_all(p, ec);
    // The root is created first, with access for its owner alone; the run's folder is then made
    // inside it.
    if (auto made = ensure_dir(root, 0700); !made) return fail(made.error());
    fs::create_directories(p, ec);
    if (ec) return fail(ec.message());
    return dir;
}

// ---- Tools ------------------------------------------------------------------------------------

std::string ppk_conf_text(const Ecef& base) {
    struct Line {
        const char* key;
        std::string value;
    };
    // The output settings are a contract with parse_pos_line: llh, gpst and tow make each line
    // start with week, seconds of week, latitude, longitude and height. Changing one of them means
    // changing the parser. The base goes in as ECEF with four decimals, the 0.1 mm resolution of
    // the RTCM position messages.
    const Line lines[] = {
        {"pos1-posmode", "kinematic"},
        {"pos1-frequency", "l1+2"},
        {"pos1-soltype", "combined"},
        {"pos1-elmask", "15"},
        {"pos1-dynamics", "on"},
        {"pos1-ionoopt", "brdc"},
        {"pos1-tropopt", "saas"},
        {"pos1-sateph", "brdc"},
        {"pos1-navsys", "61"},
        {"pos2-armode", "fix-and-hold"},
        {"pos2-gloarmode", "off"},
        {"pos2-bdsarmode", "on"},
        {"pos2-arthres", "3"},
        {"out-solformat", "llh"},
        {"out-outhead", "on"},
        {"out-timesys", "gpst"},
        {"out-timeform", "tow"},
        {"out-timendec", "3"},
        {"out-height", "ellipsoidal"},
        {"ant2-postype", "xyz"},
        {"ant2-pos1", format_fixed(base[0], 4)},
        {"ant2-pos2", format_fixed(base[1], 4)},
        {"ant2-pos3", format_fixed(base[2], 4)},
        {"misc-timeinterp", "on"},
    };
    std::string out;
    for (const Line& l : lines) {
        std::string key = l.key;
        // Pads the key to 19 characters so that the equals signs line up; the max keeps a longer
        // key from being cut.
        key.resize(std::max<std::size_t>(key.size(), 19), ' ');
        out += key + "=" + l.value + "\n";
    }
    return out;
}

// Builds the argument list for converting RTCM 3 to RINEX 3.04 with Doppler and signal strength.
// approx_utc matters because RTCM epochs carry no week number, and convbin takes the week from
// this date.
Result<std::vector<std::string>> convbin_args(const fs::path& input, const RtkConversion& out,
                                              bool gps_only, double approx_utc) {
    const double s = std::trunc(gps_from_utc(approx_utc));
    // The count is already on the GPS scale and is only laid out as a calendar date, so the text
    // is a GPS time. A value that is not finite is stopped before the formatter.
    const auto when = std::isfinite(s) ? format_utc(s, "%Y/%m/%d %H:%M:%S") : std::nullopt;
    if (!when) return fail("date invalide");
    // convbin expects date and time as two arguments after -tr, so "2024/05/12 09:30:33" is cut at
    // the blank.
    const std::size_t space = when->find(' ');
    std::vector<std::string> args = {
        "-r",   "rtcm3", "-tr", when->substr(0, space), when->substr(space + 1), "-v",
        "3.04", "-od",   "-os"};
    if (gps_only) {
        // Each -y excludes one system: GLONASS, Galileo, QZSS, BeiDou, the Indian system and SBAS.
        // GPS is what remains.
        for (const char* sys : {"R", "E", "J", "C", "I", "S"}) {
            args.push_back("-y");
            args.push_back(sys);
        }
    }
    args.insert(args.end(), {"-o", out.obs.native(), "-n", out.nav.native(), input.native()});
    return args;
}

// Runs a tool to its end and turns both ways of failing into a message: it could not be started,
// or it ended with an exit code other than 0.
Result<void> run_tool(const process::Command& command, std::string_view tool) {
    // Only the end of the error output is shown; its last 64 KiB hold the last three lines.
    auto done = process::run(command, std::size_t{1} << 16);
    if (!done) {
        return fail(
            trf("{} : lancement impossible ({})", "{}: cannot start ({})", tool, done.error()));
    }
    if (done->exit_code == 0) return {};
    // The line views below point into this string, so it must outlive them.
    const std::string err = from_utf8_lossy(done->err);
    const std::vector<std::string_view> lines = split_lines(err);
    std::string last;
    // Starts at the third line from the end, or at the first when there are three or fewer: with 5
    // lines the indexes are 2, 3 and 4. They are joined by blanks into one line.
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
        if (!last.empty()) last += ' ';
        last += lines[i];
    }
    return fail(trf("{} a échoué : {}", "{} failed: {}", tool, last));
}

// Converts one recording into stem.obs and stem.nav in the given folder. Only the observation file
// is checked; the navigation file may be absent, and callers must allow for it.
Result<RtkConversion> run_convbin(const fs::path& input, const fs::path& folder,
                                  std::string_view stem, bool gps_only, double approx_utc) {
    const auto rtklib = locate_rtklib();
    if (!rtklib) return fail(not_found_text());
    RtkConversion out{folder / (std::string(stem) + ".obs"), folder / (std::string(stem) + ".nav")};
    auto args = convbin_args(input, out, gps_only, approx_utc);
    if (!args) return fail(args.error());
    if (auto ran = run_tool({*rtklib / kConvbin, std::move(*args)}, kConvbin); !ran) {
        return fail(ran.error());
    }
    std::error_code ec;
    const bool regular = fs::is_regular_file(out.obs, ec);
    // An exit code of 0 does not prove that measurements were found, so the output is judged by
    // its existence and size. Anything under 200 bytes is treated as empty.
    const auto size = regular ? fs::file_size(out.obs, ec) : 0;
    if (!regular || ec || size < 200) {
        return fail(
            trf("convbin n'a tiré aucune mesure de {} (fichier vide, ou date trop éloignée ?).",
                "convbin extracted no measurement from {} (empty file, or date too far?).",
                from_utf8_lossy(input.native())));
    }
    return out;
}

// Writes the settings, runs the solver on both conversions and reads its solution file. A success
// holds at least one point, and run_ppk relies on that when it divides by the number of points.
Result<std::vector<PosPoint>> run_rnx2rtkp(const RtkConversion& rover, const RtkConversion& base,
                                           const Ecef& base_position, const fs::path& folder) {
    const auto rtklib = locate_rtklib();
    if (!rtklib) return fail(not_found_text());
    const fs::path conf = folder / "ppk.conf";
    const fs::path pos = folder / "mobile.pos";
    const std::string text = ppk_conf_text(base_position);
    const int fd = ::open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(system_error_text(errno));
    std::size_t done = 0;
    // write may accept only part of the text, so the loop continues from the bytes already
    // written; an interruption by a signal is simply retried.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            return fail(system_error_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, and the solver must not start with
    // incomplete settings.
    if (::close(fd) != 0) return fail(system_error_text(errno));

    // The order of the observation files gives them their role: rnx2rtkp takes the first as the
    // rover and the second as the reference station.
    std::vector<std::string> args = {"-k",         conf.native(),      "-o",
                                     pos.native(), rover.obs.native(), base.obs.native()};
    // Either navigation file may be missing after a conversion, and only existing ones are passed
    // on.
    for (const fs::path* nav : {&base.nav, &rover.nav}) {
        std::error_code ec;
        if (fs::is_regular_file(*nav, ec)) args.push_back(nav->native());
    }
    if (auto ran = run_tool({*rtklib / kRnx2rtkp, std::move(args)}, kRnx2rtkp); !ran) {
        return fail(ran.error());
    }
    auto solution = read_text_raw(pos);
    if (!solution) {
        return fail(
            trf("Résultat PPK illisible : {}", "Unreadable PPK result: {}", solution.error()));
    }
    std::vector<PosPoint> points = read_pos_points(*solution);
    if (points.empty()) {
        return fail(std::string(
            tr("Le PPK n'a rendu aucune position : la base et le mobile ont-ils des satellites en "
               "commun au même moment ?",
               "PPK returned no position: do the base and the rover share satellites at the same "
               "time?")));
    }
    return points;
}

// ---- Solution file ----------------------------------------------------------------------------

std::optional<PosPoint> parse_pos_line(std::string_view line) {
    const std::vector<std::string_view> cols = rinex_lines::tokens(line);
    if (cols.size() < 7) return std::nullopt;
    double v[7];
    for (std::size_t i = 0; i < 7; ++i) {
        const auto x = parse_f64(cols[i]);
        if (!x) return std::nullopt;
        v[i] = *x;
    }
    PosPoint p;
    // Week 2314 and 33033 s give 1399507200 + 315964800 + 33033 = 1715505033, seconds on the GPS
    // scale and not UTC.
    p.t_gps = v[0] * 604800.0 + kGpsOrigin + v[1];
    p.lat = v[2];
    p.lon = v[3];
    p.hauteur = v[4];
    p.q = small_count(v[5]);
    p.ns = small_count(v[6]);
    // A missing deviation becomes NaN, so it cannot pass for a perfect one.
    p.sdn = column_number(cols, 7).value_or(kNaN);
    p.sde = column_number(cols, 8).value_or(kNaN);
    p.sdu = column_number(cols, 9).value_or(kNaN);
    // Columns 10 to 13 hold the covariance terms and the age of the correction, which are skipped;
    // the ambiguity ratio is the fifteenth column.
    p.ratio = column_number(cols, 14).value_or(0.0);
    return p;
}

std::vector<PosPoint> read_pos_points(std::string_view text) {
    std::vector<PosPoint> out;
    for (std::string_view line : split_lines(text)) {
        // RTKLIB marks header lines with a percent sign. Other lines that do not parse are dropped
        // without an error, so a damaged line costs a single point.
        if (line.starts_with('%')) continue;
        line = trim(line);
        if (line.empty()) continue;
        if (auto p = parse_pos_line(line)) out.push_back(*p);
    }
    return out;
}

std::string file_name_text(const fs::path& path) {
    return from_utf8_lossy(path.filename().native());
}

// ---- The run ----------------------------------------------------------------------------------

Result<PpkOutcome> run_ppk(const PpkRequest& request,
                           const std::function<void(std::string)>& progress) {
    const ParamsErreurBase& params = request.params;
    const double start = params.epoque_utc + params.debut_s;
    const double end = params.epoque_utc + params.fin_s;
    const std::string base_name = file_name_text(request.base);

    progress(std::string(tr("Lecture de la base…", "Reading the base…")));
    // The date in the file name is tried first because the base may have been started long before
    // the session; the session start serves only when that scan fails.
    auto scan = scan_rtcm_file(request.base, std::nullopt);
    if (!scan) scan = scan_rtcm_file(request.base, start);
    if (!scan) return fail(scan.error());

    std::vector<std::string> notes;
    const double c = rtcm_coverage(*scan, start, end);
    // Without overlap there is no common measurement, so the run stops before any folder is made
    // or tool is started.
    if (!(c > 0.0)) {
        return fail(trf("La base {} ne couvre pas la séance.",
                        "Base {} does not cover the session.", base_name));
    }
    if (c < 0.98) {
        notes.push_back(trf("La base ne couvre que {} % de la séance.",
                            "The base only covers {} % of the session.", coverage_percent(c)));
    }
    // A position given by the user overrides the one transmitted by the base.
    const std::optional<Ecef> base_position =
        request.position_base ? request.position_base : scan->position_ecef;
    if (!base_position) {
        notes.push_back(std::string(
            tr("La base ne porte pas sa position (relevé non terminé ?) : correction relative.",
               "The base carries no position (survey not finished?): relative correction.")));
    }
    const double dist_km = base_distance_km(base_position, request.position_seance);

    // This object must stay in scope until the end: its destruction allows another run to delete
    // the folder, and the conversions and the solution are read from there.
    auto work = rtk_temp_dir("correction");
    if (!work) return fail(work.error());
    const fs::path& folder = work->path();

    if (!request.rover) {
        progress(
            std::string(tr("Conversion de la base (RTKLIB)…", "Converting the base (RTKLIB)…")));
        // GPS alone is converted on this route, since the navigation reader keeps only GPS
        // ephemerides. The base's first epoch dates the conversion better than the session start,
        // which may be days later.
        auto conv =
            run_convbin(request.base, folder, "base", true, scan->debut_utc.value_or(start));
        if (!conv) return fail(conv.error());
        auto obs_text = read_text_raw(conv->obs);
        if (!obs_text) return fail(obs_text.error());
        // Ten minutes are kept on each side of the session, so that its edges have base
        // measurements around them. The bounds are converted because the observation times are on
        // the GPS scale.
        auto obs =
            read_rinex_obs(*obs_text, gps_from_utc(start - 600.0), gps_from_utc(end + 600.0));
        if (!obs) return fail(obs.error());
        std::vector<EpoqueObs>& epochs = obs->epoques_obs;
        std::stable_sort(epochs.begin(), epochs.end(),
                         [](const EpoqueObs& a, const EpoqueObs& b) { return a.t_gps < b.t_gps; });
        // Fewer than ten epochs are refused here, before the solver is called.
        if (epochs.size() < 10) {
            return fail(
                trf("Trop peu de mesures GPS bi-fréquence dans la base pour la séance ({}).",
                    "Too few dual-frequency GPS measurements in the base for the session "
                    "({}).",
                    epochs.size()));
        }
        auto nav_text = read_text_raw(conv->nav);
        auto nav = read_rinex_nav(nav_text ? *nav_text : std::string());
        if (!nav) return fail(nav.error());
        for (auto& [prn, list] : *nav) {
            std::stable_sort(
                list.begin(), list.end(),
                [](const Ephemeride& a, const Ephemeride& b) { return a.toe < b.toe; });
        }
        if (nav->empty()) {
            return fail(std::string(tr("La base ne porte pas d'éphémérides GPS (RTCM 1019).",
                                       "The base carries no GPS ephemerides (RTCM 1019).")));
        }
        // Without a surveyed position, the approximate one from the observation header still gives
        // the solver a starting point. base_position is passed separately and stays empty, which
        // tells a known position from a rough one.
        const std::optional<Ecef> approximate =
            base_position ? base_position : obs->position_approchee;
        auto erreur =
            base_spp_solve(epochs, *nav, base_position, approximate, params, std::move(notes),
                           IdentiteBase{base_name, "Pelmar", dist_km}, progress);
        if (!erreur) return fail(erreur.error());
        return PpkOutcome{std::move(*erreur)};
    }

    // Unlike the correction from the base alone, PPK cannot go on without this position: it is
    // written into the solver's settings as the fixed reference.
    if (!base_position) {
        return fail(std::string(
            tr("Position de la base inconnue (pas de RTCM 1005) : saisissez-la pour le PPK.",
               "Unknown base position (no RTCM 1005): enter it for PPK.")));
    }
    // The rover is dated by the session start, whatever its file name says, since it was recorded
    // during that session.
    auto rover_scan = scan_rtcm_file(*request.rover, start);
    if (!rover_scan) return fail(rover_scan.error());
    if (rover_scan->nb_epoques == 0) {
        return fail(trf("Aucune mesure dans le RTCM du mobile {}.",
                        "No measurement in the rover RTCM {}.", file_name_text(*request.rover)));
    }
    progress(
        std::string(tr("Conversion des mesures (RTKLIB)…", "Converting measurements (RTKLIB)…")));
    // Both files are converted with all their constellations, so that the solver can use every
    // satellite the two receivers share.
    auto base_conv =
        run_convbin(request.base, folder, "base", false, scan->debut_utc.value_or(start));
    if (!base_conv) return fail(base_conv.error());
    auto rover_conv =
        run_convbin(*request.rover, folder, "mobile", false, rover_scan->debut_utc.value_or(start));
    if (!rover_conv) return fail(rover_conv.error());
    progress(std::string(tr("Calcul PPK (RTKLIB)…", "PPK solve (RTKLIB)…")));
    auto points = run_rnx2rtkp(*rover_conv, *base_conv, *base_position, folder);
    if (!points) return fail(points.error());

    PpkResult result;
    std::size_t fixed = 0, floating = 0;
    for (const PosPoint& p : *points) {
        // Each comparison adds 0 or 1. In RTKLIB's solutions quality 1 is a fixed ambiguity
        // solution and 2 a floating one; other qualities count in neither share.
        fixed += p.q == 1;
        floating += p.q == 2;
    }
    // The size is taken before the points are moved into the result, after which the list would no
    // longer give it. It cannot be 0, because an empty solution has already been returned as an
    // error.
    const double n = static_cast<double>(points->size());
    result.points = std::move(*points);
    result.nom_base = base_name;
    result.remarques = std::move(notes);
    // With 200 points, 150 fixed and 30 floating, the shares are 0.75 and 0.15; they need not add
    // up to 1.
    result.part_fixe = static_cast<double>(fixed) / n;
    result.part_flottante = static_cast<double>(floating) / n;
    result.dist_km = dist_km;
    return PpkOutcome{std::move(result)};
}
