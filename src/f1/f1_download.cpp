// One car of one session downloaded into a recording: every channel on the service's own sample
// times, nothing resampled or merged, with the car's laps.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "f1/f1.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The dates of the rows, parsed once.
template <class Row>
std::vector<std::optional<double>> row_times(std::span<const Row> rows) {
    // Entry i belongs to rows[i]. Unparsed dates stay as empty entries, since add_channel walks
    // both lists by the same index.
    std::vector<std::optional<double>> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(f1_date_unix(row.date));
    return out;
}

double earliest(std::span<const std::optional<double>> a,
                std::span<const std::optional<double>> b) {
    // Stays at +infinity when no date parsed, which the download tests with isfinite.
    double t0 = kInf;
    for (auto span : {a, b}) {
        for (const auto& t : span) {
            if (t && *t < t0) t0 = *t;
        }
    }
    return t0;
}

// One channel from one field of the rows: a sample where the date parsed, the field is present,
// and the time from t0 is finite and after the channel's previous sample.
template <class Row>
void add_channel(SessionData& session, std::string_view name, std::optional<std::string_view> unit,
                 std::span<const Row> rows, std::span<const std::optional<double>> times,
                 std::optional<double> Row::*field, double t0) {
    // The two lists grow together, so value i was taken at time i.
    std::vector<double> t_out, v_out;
    double last = -kInf;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& value = rows[i].*field;
        // A skipped row leaves `last` alone, so a gap in one field does not affect later samples
        // or the other channels.
        if (!times[i] || !value) continue;
        const double t = *times[i] - t0;
        // Keeps the times strictly increasing: 0.0, 0.3, 0.3, 0.2, 0.5 becomes 0.0, 0.3, 0.5. The
        // repeated 0.3 and the late 0.2 are dropped with their values.
        if (!std::isfinite(t) || !(t > last)) continue;
        t_out.push_back(t);
        v_out.push_back(*value);
        last = t;
    }
    // No channel is added without samples. The download relies on this when it tests for an empty
    // channel list and when it reads the last time of each channel.
    if (t_out.empty()) return;
    Channel ch;
    ch.name = std::string(name);
    ch.values = std::move(v_out);
    ch.time = std::move(t_out);
    if (unit) ch.cal = ChannelCal{1.0, 0.0, std::string(*unit)};
    session.channels.push_back(std::move(ch));
}

// A total order on doubles (NaN after +infinity), as used to sort the laps.
bool total_less(double a, double b) {
    // A plain < on NaN would break the ordering that std::stable_sort requires.
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
}

}  // namespace

std::optional<double> f1_date_unix(std::string_view text) {
    auto instant = parse_rfc3339(text);
    if (!instant) return std::nullopt;
    // Present-day Unix times are about 1.7e15 microseconds, below 2^53, so the conversion to
    // double is exact and only the division rounds.
    return static_cast<double>(instant->micros()) / 1'000'000.0;
}

double f1_earliest_date(std::span<const CarData> car, std::span<const LocRow> positions) {
    const auto a = row_times(car);
    const auto b = row_times(positions);
    return earliest(a, b);
}

std::vector<LapSample> openf1_rows_to_samples(std::span<const LapRow> rows, double t0) {
    std::vector<LapSample> out;
    for (const LapRow& row : rows) {
        if (!row.date_start) continue;
        auto unix = f1_date_unix(*row.date_start);
        if (!unix) continue;
        const double t = *unix - t0;
        // A negative t is kept: a lap may begin before the first sample, and f1_laps_to_lap_list
        // moves its start to 0.
        if (!std::isfinite(t)) continue;
        LapSample s;
        // 0 marks a missing or negative number; the lap list later raises it to 1.
        s.number = row.lap_number && *row.lap_number >= 0 ? *row.lap_number : 0;
        s.t = t;
        s.duration = row.lap_duration;
        out.push_back(s);
    }
    return out;
}

std::vector<Lap> f1_laps_to_lap_list(std::span<const LapRow> rows, double t0, double end) {
    auto samples = openf1_rows_to_samples(rows, t0);
    // Sorting comes first because a lap's end is read from its successor. Of two rows with the
    // same time, the earlier one gets no length and is dropped.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const LapSample& a, const LapSample& b) { return total_less(a.t, b.t); });
    std::vector<Lap> laps;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const LapSample& s = samples[i];
        const double start = std::max(s.t, 0.0);
        double stop;
        if (i + 1 < samples.size()) {
            // The next start wins over the lap's own duration, so consecutive laps leave no gap.
            // With starts 10 and 100, a last duration of 91 and end = 180, the laps are 10 to 100
            // and 100 to 180, the second cut from 191.
            stop = samples[i + 1].t;
        } else {
            // Counts from s.t, not from the clamped start: t = -5 with a duration of 90 gives a
            // lap from 0 to 85.
            stop = s.duration ? s.t + *s.duration : end;
        }
        if (stop > end) stop = end;
        // Also drops a lap that starts at or after `end`, since its stop was just cut back to
        // `end`.
        if (std::isnan(stop) || !(stop > start)) continue;
        laps.push_back(Lap{static_cast<std::uint64_t>(std::max<std::int64_t>(s.number, 1)), start,
                           stop, false});
    }
    return laps;
}

Result<DownloadedCar> download_f1_driver(const F1Service& service, const Session& session,
                                         const Driver& driver, bool with_positions,
                                         bool with_laps) {
    const std::int64_t key = session.session_key;
    const std::int64_t number = driver.driver_number;
    // TRY returns the error to the caller, so a failed request or unreadable answer ends the whole
    // download with no partial recording.
    TRY(car, f1_fetch_rows<CarData>(service, f1_car_data_url(service.base_url, key, number)));
    std::vector<LocRow> positions;
    if (with_positions) {
        TRY(rows, f1_fetch_rows<LocRow>(service, f1_location_url(service.base_url, key, number)));
        positions = std::move(rows);
    }

    const auto car_times = row_times<CarData>(car);
    const auto pos_times = row_times<LocRow>(positions);
    // One origin for both sources, so car and position samples stay aligned. If the car data
    // begins at 12:00:00.5 and the positions at 12:00:00.2, t0 is the latter and the first car
    // sample lies at 0.3 s.
    const double t0 = earliest(car_times, pos_times);
    if (!std::isfinite(t0)) {
        return fail(std::string(tr("Aucune donnée horodatée pour ce pilote.",
                                   "No time-stamped data for this driver.")));
    }

    DownloadedCar out;
    SessionData& s = out.session_data;
    s.epoch_utc = t0;
    s.source = rfmt("OpenF1:{}:{}", key, number);
    const std::span<const CarData> c(car);
    const std::span<const LocRow> p(positions);
    // The order of these calls is the order of the channels in the recording. All of them take the
    // same t0, but each keeps its own times.
    add_channel<CarData>(s, "speed", "km/h", c, car_times, &CarData::speed, t0);
    add_channel<CarData>(s, "throttle", "%", c, car_times, &CarData::throttle, t0);
    add_channel<CarData>(s, "brake", "%", c, car_times, &CarData::brake, t0);
    add_channel<CarData>(s, "n_gear", std::nullopt, c, car_times, &CarData::n_gear, t0);
    add_channel<CarData>(s, "rpm", "tr/min", c, car_times, &CarData::rpm, t0);
    add_channel<CarData>(s, "drs", std::nullopt, c, car_times, &CarData::drs, t0);
    add_channel<LocRow>(s, "pos_x", std::nullopt, p, pos_times, &LocRow::x, t0);
    add_channel<LocRow>(s, "pos_y", std::nullopt, p, pos_times, &LocRow::y, t0);
    add_channel<LocRow>(s, "pos_z", std::nullopt, p, pos_times, &LocRow::z, t0);
    if (s.channels.empty()) {
        return fail(std::string(
            tr("Aucun canal exploitable pour ce pilote.", "No usable channel for this driver.")));
    }

    double end = 0.0;
    // back() is the latest time because add_channel keeps times increasing, and it exists because
    // empty channels are not added.
    for (const Channel& ch : s.channels) end = std::max(end, ch.time->back());
    // When the samples all lie at t0, end would be 0; one microsecond keeps the time range from
    // being empty.
    end = std::max(end, 0.000001);
    s.time = {0.0, end};
    share_equal_time_bases(s);

    if (with_laps) {
        // Requested after the channel check and with `end` known. A failure here still fails the
        // download, although the channels are ready.
        TRY(rows, f1_fetch_rows<LapRow>(service, f1_laps_url(service.base_url, key, number)));
        // Uses the channels' t0 and end, which puts the laps on the same axis.
        out.lap_list = f1_laps_to_lap_list(rows, t0, end);
    }

    // Without an acronym, car 44 is labelled "#44".
    const std::string who = driver.name_acronym.empty() ? rfmt("#{}", number) : driver.name_acronym;
    out.label =
        rfmt("{} — {} {} {}", who, session.circuit_short_name, session.year, session.session_name);
    out.file_meta.format = "OpenF1";
    out.file_meta.pilote = driver.full_name;
    out.file_meta.session = session.session_name;
    out.file_meta.circuit = session.circuit_short_name;
    out.file_meta.voiture = driver.team_name;
    out.file_meta.date = session.date_start;
    return out;
}

Result<DownloadedCar> download_f1_driver(const Session& session, const Driver& driver,
                                         bool with_positions, bool with_laps) {
    return download_f1_driver(default_f1_service(), session, driver, with_positions, with_laps);
}
