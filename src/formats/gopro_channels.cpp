// GoPro telemetry to channels: GPS channels, stream channels, the epoch and the GPS5 payload
// metadata of cameras that write no GPS9.
#include "formats/gopro_channels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "base/bytes.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"
#include "vorl-gpmf/lib.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the GPSF, GPSP and GPSU entries of one GPS5 stream say about its samples.
struct Gps5Payload {
    // Number of consecutive samples this record covers in the joined GPS5 series; records are
    // matched to samples by these counts alone.
    std::size_t samples = 0;
    std::uint8_t fix = 0;       // GPSF, 0 when missing
    double dop = 0.0;           // GPSP / 100, 0 when missing
    std::optional<double> utc;  // GPSU, of the payload's first sample
};

// Whether parse_klv keeps this "DEVC": it drops one whose "DVID" of type "F" is shorter than
// four bytes.
bool device_is_kept(const GpmfEntry& devc) {
    GpmfCursor c{devc.payload};
    // A device without a DVID, or with one of another type, runs through the loop and is kept.
    while (auto e = next_klv_entry(c))
        if (e->key == FourCc("DVID") && e->type == 'F' && e->payload.size() < 4) return false;
    return true;
}

// The samples that the GPMF library finds in one "STRM" when its data key is GPS5, else none:
// the stream is parsed alone inside a "DEVC" of its own, so the count is the library's.
std::optional<std::size_t> gps5_sample_count(const GpmfEntry& strm) {
    // Eight header bytes plus the payload rounded up to a multiple of four, the GPMF alignment: a
    // 10-byte payload gives 8 + 12 = 20.
    const std::size_t len = 8 + ((strm.payload.size() + 3) & ~std::size_t{3});
    // The structure size of a GPMF header is one byte, so a longer block is written as several
    // 255-byte structures: 600 bytes need a repeat of 3, which makes 765.
    constexpr std::size_t kStructure = 255;
    const std::size_t repeat = (len + kStructure - 1) / kStructure;
    // The repeat field has 16 bits; a larger count would be cut by the cast below and the header
    // would announce the wrong length.
    if (repeat > 0xFFFF) return std::nullopt;
    // Zero filling supplies both the alignment padding after the stream and the unused tail of the
    // last structure.
    std::vector<std::uint8_t> devc(8 + kStructure * repeat, 0);
    // Type 0 marks a nested entry, which is what makes the parser look for the stream inside.
    const std::uint8_t head[6] = {'D', 'E', 'V', 'C', 0, kStructure};
    std::copy(std::begin(head), std::end(head), devc.begin());
    store_be<std::uint16_t>(devc.data() + 6, static_cast<std::uint16_t>(repeat));
    // The stream's own size and repeat are written back, so its header still describes the payload
    // copied at offset 16, after the two 8-byte headers.
    const std::uint8_t strm_head[6] = {'S', 'T', 'R', 'M', 0, strm.size};
    std::copy(std::begin(strm_head), std::end(strm_head), devc.begin() + 8);
    store_be<std::uint16_t>(devc.data() + 14, strm.repeat);
    std::copy(strm.payload.begin(), strm.payload.end(), devc.begin() + 16);
    GpmfCursor c{devc};
    auto entry = next_klv_entry(c);
    if (!entry) return std::nullopt;
    auto device = parse_klv(*entry);
    // Exactly one stream must come out, since the count is credited to this single STRM.
    if (!device || device->streams.size() != 1 || device->streams[0].key != FourCc("GPS5"))
        return std::nullopt;
    return device->streams[0].samples.size();
}

// Appends the payload records of the GPS5 streams of one "DEVC", in stream order.
void gps5_payloads_of(const GpmfEntry& devc, std::vector<Gps5Payload>& out) {
    GpmfCursor c{devc.payload};
    while (auto strm = next_klv_entry(c)) {
        if (strm->key != FourCc("STRM") || !strm->nested()) continue;
        Gps5Payload p;
        // The first GPSF, GPSP and GPSU of a stream win. Each flag is set before the value is
        // read, so an unreadable first entry leaves the default and a later one is not tried.
        bool has_gps5 = false, has_fix = false, has_dop = false, has_utc = false;
        GpmfCursor inner{strm->payload};
        while (auto e = next_klv_entry(inner)) {
            if (e->key == FourCc("GPS5")) {
                has_gps5 = true;
            } else if (e->key == FourCc("GPSF") && !has_fix) {
                has_fix = true;
                // The value is capped at 255 before narrowing to a byte; otherwise 256 would wrap
                // round to 0, which means no fix.
                if (auto v = gpmf_number(e->type, e->payload))
                    p.fix = static_cast<std::uint8_t>(std::min(gpmf_to_u32(*v), 255u));
            } else if (e->key == FourCc("GPSP") && !has_dop) {
                has_dop = true;
                // GPSP holds the precision times 100: 250 gives 2.5. A value that isn't finite
                // leaves 0.
                if (auto v = gpmf_number(e->type, e->payload); v && std::isfinite(*v))
                    p.dop = *v / 100.0;
            } else if (e->key == FourCc("GPSU") && !has_utc) {
                has_utc = true;
                p.utc = gpsu_unix_time(gpmf_text(*e));
            }
        }
        if (!has_gps5) continue;
        // A stream for which the library yields no GPS5 samples list gets no record, because it
        // would add nothing to the joined series either.
        auto count = gps5_sample_count(*strm);
        if (!count) continue;
        p.samples = *count;
        out.push_back(p);
    }
}

// The GPS5 payload records of a movie's telemetry track, in the order in which build_series
// joins the GPS5 streams (track samples in order, every "DEVC" that parse_klv keeps); none when
// a sample cannot be read.
std::vector<Gps5Payload> gps5_payloads(Mp4Movie& movie) {
    std::vector<Gps5Payload> out;
    // The first track with the gpmd codec or a metadata handler is used; further ones are not
    // looked at.
    auto track = std::find_if(movie.tracks.begin(), movie.tracks.end(), [](const Mp4Track& t) {
        return t.codec == FourCc("gpmd") || t.handler == HandlerKind::Metadata;
    });
    if (track == movie.tracks.end()) return out;
    auto file_size = movie.file.size();
    if (!file_size) return {};
    std::vector<std::uint8_t> bytes;
    for (const Mp4Sample& s : track->samples) {
        // Checked before the resize, so a corrupt size in the sample table can't ask for more
        // memory than the file itself takes.
        if (s.size > *file_size) return {};
        bytes.resize(s.size);
        movie.file.seek(s.offset);
        // read_exact returns something only on failure. The records gathered so far are dropped
        // too, since a partial list could not be lined up with the samples.
        if (movie.file.read_exact(bytes)) return {};
        // One track sample may hold several DEVC blocks, one per device, so each offset is parsed
        // separately.
        for (std::size_t off : find_devc_offsets(bytes)) {
            GpmfCursor c{bytes, off};
            auto entry = next_klv_entry(c);
            if (!entry || !device_is_kept(*entry)) continue;
            gps5_payloads_of(*entry, out);
        }
    }
    return out;
}

// Gives the GPS5 samples the fix and precision of their payload, and the payload's first sample
// its UTC time. Nothing changes when the payloads do not account for every sample.
void apply_gps5_payloads(std::vector<GpsSample>& samples, std::span<const Gps5Payload> payloads) {
    std::size_t total = 0;
    for (const Gps5Payload& p : payloads) total += p.samples;
    // The pairing is purely by position, so one missing payload would shift every later fix and
    // clock onto the wrong samples. Hence all or nothing.
    if (total != samples.size()) return;
    std::size_t k = 0;
    for (const Gps5Payload& p : payloads) {
        // k runs on across payloads while j restarts: with records of 18 and 19 samples, the first
        // covers 0 to 17 and the second 18 to 36, and the UTC times land on samples 0 and 18.
        for (std::size_t j = 0; j < p.samples; ++j, ++k) {
            samples[k].fix = p.fix;
            samples[k].dop = p.dop;
            if (j == 0) samples[k].utc = p.utc;
        }
    }
}

std::string stream_key_text(FourCc key) { return ascii_lower(fourcc_display(key)); }

// Builds the channel name from the lower-case stream key and the element index, which must be
// below s.channels. A three-element accl stream gives accl_x, accl_y and accl_z; five elements
// give _c0 to _c4.
std::string element_name(const GpmfSeries& s, const std::string& key, std::size_t i) {
    const std::size_t n = s.channels;
    if (key.starts_with("qx")) {
        const std::string_view name = trim(s.name);
        // A blank stream name falls through to the key-based rules below.
        if (!name.empty()) return "QXR_" + std::string(name);
    }
    if (n == 1) return key;
    // This test must come before the general three-element one, which would name the colours _x,
    // _y and _z.
    if (n == 3 && key == "wrgb") return key + (i == 0 ? "_r" : i == 1 ? "_g" : "_b");
    if (n == 3) return key + (i == 0 ? "_x" : i == 1 ? "_y" : "_z");
    // Quaternion streams put w first; any other four-element stream gets numbered suffixes.
    if (n == 4 && (key == "cori" || key == "iori")) {
        static constexpr const char* kWxyz[] = {"_w", "_x", "_y", "_z"};
        return key + kWxyz[i];
    }
    return key + "_c" + std::to_string(i);
}

std::string_view element_unit(const GpmfSeries& s, std::size_t i) {
    // A single unit applies to all elements; otherwise units go by index, and an element beyond
    // the list gets an empty unit. The view points into `s`, which must outlive it.
    if (s.units.size() == 1) return s.units[0];
    if (i < s.units.size()) return s.units[i];
    return {};
}

// Adds six channels on one time base, plus two clock channels when the epoch is known. `epoch` is
// the Unix time of telemetry time 0.
void append_gps_channels(std::vector<Channel>& out, const std::vector<GpsSample>& gps,
                         std::optional<double> epoch) {
    const std::size_t n = gps.size();
    std::vector<double> times(n);
    for (std::size_t i = 0; i < n; ++i) times[i] = gps[i].time;
    // Evaluates one field or formula for each sample, so every column has as many values as
    // `times`.
    auto column = [&](auto value) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = value(gps[i]);
        return v;
    };
    out.push_back(make_telemetry_channel(
        "gps_lat", column([](const GpsSample& g) { return g.latitude; }), times, "\xC2\xB0"));
    out.push_back(make_telemetry_channel(
        "gps_lng", column([](const GpsSample& g) { return g.longitude; }), times, "\xC2\xB0"));
    out.push_back(make_telemetry_channel(
        "gps_alt", column([](const GpsSample& g) { return g.altitude; }), times, "m"));
    out.push_back(make_telemetry_channel(
        "gps_speed_kmh", column([](const GpsSample& g) { return g.speed_2d * 3.6; }), times,
        "km/h"));
    // A fix of 2 (2D) or more counts as valid, the same threshold gopro_to_channels uses to find
    // the epoch.
    out.push_back(make_telemetry_channel(
        "gps_valid", column([](const GpsSample& g) { return g.fix >= 2 ? 1.0 : 0.0; }), times, ""));
    out.push_back(make_telemetry_channel(
        "gps_dop", column([](const GpsSample& g) { return g.dop; }), times, ""));
    if (!epoch) return;
    const double e = *epoch;
    // Seconds since midnight UTC: an epoch of 1700000000 at time 0 gives 80000, which is 22:13:20.
    // The value drops back to 0 at midnight, whereas gps_unix keeps rising.
    out.push_back(make_telemetry_channel("gps_utc", column([e](const GpsSample& g) {
                                             const double t = e + g.time;
                                             if (!std::isfinite(t)) return kNaN;
                                             double r = std::fmod(t, 86400.0);
                                             // fmod keeps the sign of its argument, so an instant
                                             // before 1970 needs a day added: -10 becomes 86390.
                                             if (r < 0) r += 86400.0;
                                             return r;
                                         }),
                                         times, "s"));
    // Last use of `times`, hence the move; a channel added after this one would receive an empty
    // time base.
    out.push_back(make_telemetry_channel(
        "gps_unix", column([e](const GpsSample& g) { return e + g.time; }), std::move(times), "s"));
}

}  // namespace

Channel make_telemetry_channel(std::string name, std::vector<double> values,
                               std::vector<double> times, std::string_view unit) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.time = std::move(times);
    const std::string_view u = trim(unit);
    // A blank unit leaves `cal` unset; otherwise the calibration is there to carry the unit, with
    // the neutral values 1 and 0.
    if (!u.empty()) c.cal = ChannelCal{1.0, 0.0, std::string(u)};
    return c;
}

SessionData session_from_channels(const fs::path& path, std::vector<Channel> channels,
                                  std::optional<double> epoch) {
    SessionData s;
    s.epoch_utc = epoch;
    s.source = path_text(path);
    double start = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    // Just the first and last instants of each channel are read, so times are expected in
    // ascending order. A NaN or infinite end is left out of the range.
    for (const Channel& c : channels) {
        if (!c.time || c.time->empty()) continue;
        if (std::isfinite(c.time->front())) start = std::min(start, c.time->front());
        if (std::isfinite(c.time->back())) end = std::max(end, c.time->back());
    }
    // Without a usable range, as with no timed channel or a lone sample at 5.0 s where start
    // equals end, the session gets a tiny range that is still not empty.
    if (std::isfinite(start) && std::isfinite(end) && start < end)
        s.time = {start, end};
    else
        s.time = {0.0, 0.000001};
    s.channels = std::move(channels);
    // Runs once the channels are in the session, as it works on the session's own list.
    share_equal_time_bases(s);
    return s;
}

// Moves a video's channels onto the session's clock and marks their names. Call it once per set of
// channels: a second call would shift the times and add the prefix again.
void prefix_gopro_channels(std::vector<Channel>& channels, const TelemetryVideo& video,
                           std::optional<double> session_epoch) {
    double shift = -video.offset_s;
    // With an offset of 2 s, a video start of 1000 and a session epoch of 990, the shift is -2 +
    // 10 = 8, so an instant of 0.5 becomes 8.5. If either clock is missing, the offset alone
    // applies.
    if (video.start_utc && session_epoch) shift += *video.start_utc - *session_epoch;
    // Channels without times can't be placed on the session's clock, and the loop below
    // dereferences c.time without checking.
    std::erase_if(channels, [](const Channel& c) { return !c.time.has_value(); });
    SharedTimeMap shifted;
    for (Channel& c : channels) {
        c.time = shifted(*c.time, [shift](const TimeBase& t) {
            std::vector<double> out(t.begin(), t.end());
            for (double& x : out) x += shift;
            return out;
        });
        c.name = "GoPro:" + c.name;
    }
}

// Reads two-digit year, month, day, hour, minute and second, then an optional fraction:
// "230415103000.250" is 15 April 2023, 10:30:00.25 UTC. Anything else gives none.
std::optional<double> gpsu_unix_time(std::string_view text) {
    text = trim(text);
    // Guarantees the twelve characters that the loop indexes and that substr(12) skips.
    if (text.size() < 12) return std::nullopt;
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const char a = text[2 * i], b = text[2 * i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
        f[i] = (a - '0') * 10 + (b - '0');
    }
    double fraction = 0.0;
    std::string_view rest = text.substr(12);
    if (!rest.empty()) {
        if (rest.front() != '.') return std::nullopt;
        double scale = 0.1;
        for (char d : rest.substr(1)) {
            if (d < '0' || d > '9') return std::nullopt;
            // Each digit weighs a tenth of the one before: ".250" adds 0.2, 0.05 and 0. A lone
            // point is accepted and adds nothing.
            fraction += (d - '0') * scale;
            scale /= 10.0;
        }
    }
    // The two-digit year is always taken as 2000 to 2099.
    auto whole = unix_from_civil(2000 + f[0], f[1], f[2], f[3], f[4], f[5]);
    if (!whole) return std::nullopt;
    return static_cast<double>(*whole) + fraction;
}

// Opens the movie, extracts its GPMF series, turns the GPS series and then the other streams into
// channels, and wraps them in a session with its video.
Result<TelemetrySource> gopro_to_channels(const fs::path& path) {
    const std::string where = path_text(path);
    auto unreadable = [&](const std::string& why) {
        return fail(trf("Télémétrie GoPro illisible dans « {} » : {}",
                        "Unreadable GoPro telemetry in “{}”: {}", where, why));
    };
    auto movie = mp4_open_path(path);
    if (!movie) return unreadable(display_mp4_format_error(movie.error()));
    // The movie is moved into the extraction and can't be used afterwards, which is why the GPS5
    // branch opens the file again.
    auto extracted = gpmf_extract(std::move(movie).value());
    if (!extracted) return unreadable(display_gpmf_error(extracted.error()));
    const GpmfExtraction& x = *extracted;

    const auto has_key = [](FourCc key) {
        return [key](const GpmfSeries& s) { return s.key == key; };
    };
    // GPS9 is preferred because it carries fix and clock in each sample; GPS5 serves when there is
    // none. The two are not merged.
    auto gps_series = std::find_if(x.series.begin(), x.series.end(), has_key(FourCc("GPS9")));
    if (gps_series == x.series.end())
        gps_series = std::find_if(x.series.begin(), x.series.end(), has_key(FourCc("GPS5")));

    std::vector<Channel> channels;
    std::optional<double> epoch;
    if (gps_series != x.series.end()) {
        std::vector<GpsSample> gps = gpmf_gps_samples(*gps_series);
        // Cameras before GPS9 keep the fix, precision and clock beside the samples, once per
        // payload; the second reading walks only the telemetry track again.
        if (gps_series->key == FourCc("GPS5") && !gps.empty()) {
            // If the file can't be reopened, the samples simply keep what gpmf_gps_samples gave
            // them; this is not an error.
            if (auto again = mp4_open_path(path)) apply_gps5_payloads(gps, gps5_payloads(*again));
        }
        // For GPS5 a UTC time from the payloads sits on a payload's first sample, so the reference
        // is the first payload start that also has a fix.
        const auto first_fix = std::find_if(gps.begin(), gps.end(), [](const GpsSample& g) {
            return g.fix >= 2 && g.utc.has_value();
        });
        const bool any_fix =
            std::any_of(gps.begin(), gps.end(), [](const GpsSample& g) { return g.fix >= 2; });
        // Without a single fix, no GPS channel is produced. With a fix but no clock, the position
        // channels are kept and the two clock channels are left out.
        if (any_fix) {
            if (first_fix != gps.end()) {
                // Takes the sample's own time off its clock to get the instant of time 0:
                // 1700000012.5 read at 12.5 s gives 1700000000.
                const double e = *first_fix->utc - first_fix->time;
                if (std::isfinite(e) && e > 0.0) epoch = e;
            }
            append_gps_channels(channels, gps, epoch);
        }
    }

    for (const GpmfSeries& s : x.series) {
        const std::string key = stream_key_text(s.key);
        // Both GPS streams are skipped here even when they gave no channel above, so positions
        // without a fix don't return as raw columns.
        if (key == "gps9" || key == "gps5" || s.channels == 0 || s.times.empty()) continue;
        const std::size_t n = s.channels;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> column;
            column.reserve(s.times.size());
            // Values are interleaved by element: with three channels, element 1 takes indexes 1,
            // 4, 7 and so on.
            for (std::size_t k = i; k < s.values.size(); k += n) column.push_back(s.values[k]);
            // A truncated stream can leave its last elements one value short. Ten values for four
            // instants and three channels give 4, 3 and 3, so just the first column is kept.
            if (column.size() != s.times.size()) continue;
            channels.push_back(make_telemetry_channel(element_name(s, key, i), std::move(column),
                                                      s.times, element_unit(s, i)));
        }
    }

    // Also reached when the only stream is a GPS that never had a fix.
    if (channels.empty())
        return fail(trf("Aucune télémétrie exploitable dans « {} ».",
                        "No usable telemetry in “{}”.", where));
    TelemetrySource source;
    source.session = session_from_channels(path, std::move(channels), epoch);
    TelemetryVideo video;
    // The video shares the session's epoch and has no offset, so both clocks start at the same
    // instant; `path` is the same file for both.
    video.start_utc = epoch;
    video.path = path;
    video.offset_s = 0.0;
    video.spherical = x.metadata && x.metadata->is_360;
    source.video = std::move(video);
    return source;
}
