// GNSS correction core: the base station's single-point solution and its smoothed error series,
// the DGNSS alignment of a logged track on that error, and the corrected-position channels with
// the JSON description of a correction (DGNSS alignment or PPK solution).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "gnss/rinex.hpp"

// ---- Base single-point solution --------------------------------------------------------------

using Ecef = std::array<double, 3>;  // Earth-centred, Earth-fixed, metres

// One epoch's fix.
struct SolutionSpp {
    double t_gps = 0.0;  // epoch time, scale of EpoqueObs::t_gps
    double x = 0.0, y = 0.0, z = 0.0;
    std::uint64_t nb_sats = 0;  // satellites of the last iteration
    double rms_m = 0.0;         // residual root mean square
};

// The session window handed to a base solve.
struct ParamsErreurBase {
    double epoque_utc = 0.0;  // UTC Unix seconds of the session's time 0
    double debut_s = 0.0;     // session start and end, seconds from epoque_utc
    double fin_s = 0.0;
    double lissage_s = 0.0;  // smoothing window, seconds
    bool absolue_demandee = false;
};

// The base's identity as the caller builds it; carried unchanged.
struct IdentiteBase {
    std::string nom;      // station identifier, or the base file's name for an own base
    std::string source;   // network name ("Pelmar" for the user's own box)
    double nombre = 0.0;  // distance from the session to the base, km
};

// The smoothed east/north/up error of the base (its single-point position minus its reference).
struct ErreurBase {
    std::vector<double> temps_utc;   // UTC seconds of each kept fix (utc_from_gps), ascending
    std::vector<double> de, dn, du;  // metres, one per kept fix
    IdentiteBase identite;
    std::vector<std::string> remarques;
    std::uint64_t nb_epoques = 0;                        // kept fixes (at least 10)
    double sigma_e = 0.0, sigma_n = 0.0, sigma_u = 0.0;  // of the kept raw errors (divided by n)
    double moyenne_e = 0.0, moyenne_n = 0.0, moyenne_u = 0.0;  // of the smoothed series
    bool absolue = false;  // measured against the official coordinates
};

struct Geodetic {
    double lat = 0.0;  // radians
    double lon = 0.0;  // radians
    double h = 0.0;    // ellipsoidal height, metres (WGS84)
};

// WGS84 latitude, longitude and height of an ECEF point: five fixed-point refinements of the
// latitude. NaN at the centre of the Earth (0, 0, 0).
Geodetic ecef_to_geodetic(double x, double y, double z);

using Mat4 = std::array<double, 16>;  // row-major

// The inverse by cofactors; none when the determinant is 0 or not finite.
std::optional<Mat4> invert4(const Mat4& m);

// The element at index n / 2 of the values sorted in the total order of doubles (the upper of
// the two middle values for an even count; NaN sorts last); NaN for an empty list.
double median_upper(std::span<const double> values);

// Per-epoch ionosphere-free single-point fixes, each epoch starting from the previous fix
// (`start` before the first). Epochs with fewer than 5 usable satellites, a singular system or
// a residual rms that is not finite or above 30 m give no fix.
std::vector<SolutionSpp> spp_epochs(std::span<const EpoqueObs> epochs,
                                    const EphemeridesGps& ephemerides, const Ecef& start);

// One keep flag per fix: |e| < 12 m, |n| < 12 m, |u| < 20 m, rms < 8 m and more than 4
// satellites. The four lists have one entry per fix.
std::vector<bool> masque_aberrants(std::span<const double> e, std::span<const double> n,
                                   std::span<const double> u, std::span<const SolutionSpp> fixes);

// Running median over |tj - ti| <= W/2, then running mean of those medians over
// |tj - ti| <= W/4. `times` ascending; the result has min(times, values) entries.
std::vector<double> lisser_erreur(std::span<const double> times, std::span<const double> values,
                                  double window_s);

// The smoothing window of a `lissage_s` setting: held to 10..900 s, NaN counting as 10.
double smoothing_window(double lissage_s);

// Solves the base epoch by epoch, refers the fixes to the official position (absolute, when
// asked for and consistent within 15 m) or to their median (relative), drops outliers and
// smooths the east/north/up error. Sends one progress text. Errors: no starting position,
// fewer than 10 fixes, 9 or fewer fixes after the outlier mask. Notes are appended to
// `remarques` (dropped on failure).
Result<ErreurBase> base_spp_solve(std::span<const EpoqueObs> epochs,
                                  const EphemeridesGps& ephemerides,
                                  const std::optional<Ecef>& official,
                                  const std::optional<Ecef>& approximate,
                                  const ParamsErreurBase& params,
                                  std::vector<std::string> remarques, IdentiteBase identite,
                                  const std::function<void(std::string)>& progress);

// ---- Corrected channels ----------------------------------------------------------------------

// A channel handed to the application for insertion into the session.
struct CorrectedChannel {
    std::vector<double> values;
    std::optional<std::vector<double>> time;  // own time base (s from the session's origin)
    std::string name;
    std::string unit;
};

// One line of an RTKLIB solution.
struct PosPoint {
    double t_gps = 0.0;                      // GPS seconds since 1970 without leap seconds
    double lat = 0.0, lon = 0.0;             // degrees
    double hauteur = 0.0;                    // ellipsoidal height, metres
    double sdn = 0.0, sde = 0.0, sdu = 0.0;  // metres; NaN when absent
    double ratio = 0.0;
    std::uint8_t q = 0;  // 1 fixed, 2 float, …
    std::uint8_t ns = 0;
};

// The outcome of a PPK run.
struct PpkResult {
    std::vector<PosPoint> points;
    std::string nom_base;  // file name of the base RTCM file
    std::vector<std::string> remarques;
    double part_fixe = 0.0;
    double part_flottante = 0.0;
    double dist_km = 0.0;  // NaN when a position is missing
};

// The six PPK channels gps_rtk_lat, _lng, _alt, _q, _ns, _sd over the points whose session time
// (utc_from_gps(t_gps) - origin) lies within [t_first - 1, t_last + 1], in their order. Never
// fails.
std::vector<CorrectedChannel> write_rtk_channels(std::span<const PosPoint> points, double origin,
                                                 double t_first, double t_last);

// The description objects of a DGNSS alignment and of a PPK solution, keys sorted; non-finite
// numbers are held as such and written as null.
json::Value describe_dgnss_correction(const ErreurBase& erreur);
json::Value describe_ppk_correction(const PpkResult& ppk);

// ---- DGNSS alignment -------------------------------------------------------------------------

// Linear interpolation clamped to the ends: values[0] at and before the first time, the last
// element of `values` at and after the last one. Error when `times` is empty or `values` is
// shorter.
Result<double> interp_clamped(std::span<const double> times, std::span<const double> values,
                              double x);

// The track's latitude, longitude (and altitude when `alt_name` is given and found) with the base
// error interpolated at each sample's UTC instant (session time + time_offset) subtracted, then
// the applied east and north shifts: gps_rtk_lat, gps_rtk_lng, [gps_rtk_alt], gps_rtk_de,
// gps_rtk_dn. Works on stored values. Errors: a missing latitude or longitude channel, no usable
// latitude, an error series without time or with fewer values than times.
Result<std::vector<CorrectedChannel>> apply_dgnss_correction(
    const SessionData& session, const ErreurBase& result, std::string_view lat_name,
    std::string_view lon_name, std::string_view alt_name, double time_offset);
