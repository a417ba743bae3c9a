// WinTAX reader: the run header scan, the three shapes of a run, the segment archives and the
// assembly of the run's channels.
#include "formats/wintax.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/budget.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"
#include "formats/zip.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeaderName = "RunLapHeader.xml";
constexpr std::string_view kSegmentArchive = "cableData.ztx";
constexpr std::string_view kTableName = "dltable.t04";
constexpr std::string_view kIndexName = "index.seu";
// The section of `dltable.t04` that lists the channels is found by this id, and it consists of
// records of `kChannelRecord` bytes.
constexpr std::uint16_t kChannelSection = 4;
constexpr std::size_t kChannelRecord = 24;
// Frames per second, used where the counters and duration of a segment give no rate, and to derive
// the duration of a segment file opened without its run header.
constexpr double kDefaultFrameRate = 20.0;

Failure not_a_run() {
    return fail(trf("Aucun {} : ce n'est pas un run WinTAX.",
                    "No {} found: this is not a WinTAX run.", kHeaderName));
}

// Rounds halves away from zero.
double round_away(double v) { return std::round(v); }

// ---- Segment archives ---------------------------------------------------------------------------

Result<void> read_dltable(Bytes archive, const WinTaxSegment& seg, ChannelAccumulator& acc,
                          double start_offset) {
    TRY(dir, zip_read_directory(archive));
    // The keys are views into the names held by `dir`, so `dir` must stay alive and unchanged
    // while the map is used. `emplace` keeps the first of two members with the same name.
    std::unordered_map<std::string_view, std::size_t> by_name;
    by_name.reserve(dir.size());
    for (std::size_t i = 0; i < dir.size(); ++i) by_name.emplace(dir[i].name, i);

    const auto table_at = by_name.find(kTableName);
    if (table_at == by_name.end()) {
        return fail(trf("{} : {} absent.", "{}: {} missing.", seg.folder, kTableName));
    }
    TRY(table, zip_extract_entry(archive, dir[table_at->second]));

    const auto truncated_header = [] {
        return fail(trf("{} : en-tête tronqué.", "{}: truncated header.", kTableName));
    };
    // The table's numbers are big-endian. The header takes 8 bytes: two skipped, a 16-bit section
    // count and the 32-bit file size. The reader's state is tested once after the reads, before
    // any of the values is used.
    ByteReader r{Bytes(table)};
    r.skip(2);
    const std::uint16_t sections = r.u16_be();
    const std::uint32_t declared = r.u32_be();
    if (!r.ok()) return truncated_header();
    // The declared size must match exactly, which catches a cut or foreign file before its offsets
    // are followed.
    if (declared != table.size()) {
        return fail(trf("{} : taille déclarée {} ≠ taille réelle {} — fichier non reconnu.",
                        "{}: declared size {} ≠ actual size {} — unrecognised file.", kTableName,
                        declared, table.size()));
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> channel_section;  // size, offset
    for (std::uint32_t i = 0; i < sections; ++i) {
        ByteReader e{Bytes(table)};
        // Section entries start right after the 8-byte header and are 12 bytes apart; the size,
        // offset and id take the first ten. The first entry with the channel id wins, and entries
        // after it are not read.
        e.seek(8 + std::size_t{12} * i);
        const std::uint32_t size = e.u32_be();
        const std::uint32_t offset = e.u32_be();
        const std::uint16_t id = e.u16_be();
        if (!e.ok()) return truncated_header();
        if (id == kChannelSection) {
            channel_section = {size, offset};
            break;
        }
    }
    if (!channel_section) {
        return fail(trf("{} : section des voies (id {}) absente.",
                        "{}: channel section (id {}) not found.", kTableName, kChannelSection));
    }
    const auto [section_size, section_offset] = *channel_section;
    // The sum is made in 64 bits because two 32-bit values can wrap: an offset of 4294967295 plus
    // a size of 24 would come out as 23 and pass the test. The record loop below relies on this
    // bound.
    if (std::uint64_t{section_offset} + section_size > table.size()) {
        return fail(trf("{} : section des voies hors du fichier.",
                        "{}: channel section lies outside the file.", kTableName));
    }
    // A partial last record would make the loop below read past the section. An empty section
    // passes and yields no names.
    if (section_size % kChannelRecord != 0) {
        return fail(trf("{} : section des voies de {} o, non multiple de {}.",
                        "{}: channel section is {} B, not a multiple of {}.", kTableName,
                        section_size, kChannelRecord));
    }
    std::vector<std::string> names;
    names.reserve(section_size / kChannelRecord);
    for (std::size_t at = section_offset; at < std::size_t{section_offset} + section_size;
         at += kChannelRecord) {
        // The name takes the first 16 bytes of the 24-byte record. It ends at the first zero byte,
        // or fills the whole field when there is none; the other 8 bytes are not read.
        Bytes field = Bytes(table).subspan(at, 16);
        const auto* nul =
            static_cast<const std::uint8_t*>(std::memchr(field.data(), 0, field.size()));
        if (nul) field = field.first(static_cast<std::size_t>(nul - field.data()));
        names.emplace_back(trim(from_utf8_lossy(field)));
    }

    // The segment's frame rate from its counters and duration, and the time they span.
    const std::uint32_t c0 = seg.abs_free_count_start, c1 = seg.abs_free_count_end;
    // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge count
    // when the counters run backwards.
    const double frames = c1 > c0 ? static_cast<double>(c1 - c0) : 0.0;
    // The negated test also sends a NaN duration to the default rate. Counters 1000 to 2800 over
    // 90 s give 1800 / 90 = 20 frames per second.
    const double frame_rate = c1 <= c0 || !(seg.crono_time > 0)
                                  ? kDefaultFrameRate
                                  : std::max(1.0, round_away(frames / seg.crono_time));
    // Both end counters are counted as frames, hence the extra one: 1801 frames at 20 per second
    // span 90.05 s. Channel rates are deduced from this length, not from `crono_time`.
    const double counter_duration = (frames + 1) / frame_rate;

    // A name the table repeats is read once: its member would otherwise be inflated and
    // appended again for each repeat.
    std::unordered_set<std::string_view> read_names;
    for (const std::string& name : names) {
        if (!read_names.insert(name).second) continue;
        const std::string sar = name + ".sar";
        const auto at = by_name.find(sar);
        // A channel that is declared but has no member fails the read of the whole segment; it is
        // not dropped silently.
        if (at == by_name.end()) {
            return fail(trf("{} : voie « {} » déclarée dans {} sans fichier {}.",
                            "{}: channel “{}” declared in {} but {} is missing.", seg.folder, name,
                            kTableName, sar));
        }
        const ZipEntry& entry = dir[at->second];
        // A member too short for one 8-byte sample is skipped before inflation and before a slot
        // is taken, so it creates no empty channel.
        if (entry.uncompressed_size < 8) continue;
        TRY(samples, zip_extract_entry(archive, entry));
        // The integer division ignores a trailing partial sample.
        const std::size_t n = samples.size() / 8;
        if (n == 0) continue;
        if (!(counter_duration > 0)) {
            return fail(trf("Voie « {} » : durée de segment nulle.",
                            "Channel “{}”: segment duration is zero.", name));
        }
        // With the 90.05 s above, 9005 samples give 100 Hz. Dividing by the plain 90 s would give
        // 100.06.
        const double rate = static_cast<double>(n) / counter_duration;
        const double r = round_away(rate);
        // Anything under 0.5 Hz rounds to zero, which would later make the step between samples
        // infinite.
        if (r < 1) {
            return fail(trf("Voie « {} » : cadence déduite {:.4} Hz — sous le hertz, non gérée.",
                            "Channel “{}”: deduced rate {:.4} Hz — below 1 Hz, unsupported.", name,
                            rate));
        }
        // The tolerance is 1 % of the rate but at least 0.05 Hz: 10.08 Hz passes as 10, while 2.08
        // Hz is refused. From about 50 Hz up the test cannot fail, since rounding moves a rate by
        // at most 0.5.
        if (std::fabs(rate - r) > std::max(0.01 * r, 0.05)) {
            return fail(
                trf("Voie « {} » : cadence déduite {:.4} Hz, non entière — durée de segment "
                    "probablement fausse.",
                    "Channel “{}”: deduced rate {:.4} Hz is not an integer — the segment duration "
                    "is probably wrong.",
                    name, rate));
        }
        // Samples past the segment's duration belong to the next one.
        const double wanted = round_away(seg.crono_time * r);
        // The limits are compared as doubles before the cast, because converting a value out of
        // range to an integer is undefined; the first test also catches NaN. In the example, 90 s
        // at 100 Hz keeps 9000 of the 9005 samples.
        const std::size_t kept = !(wanted > 0) ? 0
                                 : wanted >= static_cast<double>(n)
                                     ? n
                                     : static_cast<std::size_t>(wanted);

        // The inflated member holds 8 bytes per sample; the time and the value take 16.
        if (auto budget = check_sample_budget(sample_bytes_of(kept, kSampleBytes), samples.size());
            !budget)
            return fail(budget.error());
        // `slot` may grow the accumulator's vectors, so the references below must be taken after
        // it and cannot be kept for the next channel.
        const std::size_t s = acc.slot(name);
        std::vector<double>& times = acc.times[s];
        std::vector<double>& values = acc.values[s];
        const std::size_t old = values.size();
        // Growing to at least twice the old capacity keeps the copying low over a run of many
        // segments; reserving the exact size each time would reallocate at every one.
        if (times.capacity() < times.size() + kept)
            times.reserve(std::max(times.size() + kept, 2 * times.capacity()));
        if (values.capacity() < old + kept)
            values.reserve(std::max(old + kept, 2 * values.capacity()));
        const double step = 1.0 / r;
        // Each time is computed from the sample's index rather than by adding the step repeatedly,
        // so rounding errors do not build up along the segment.
        for (std::size_t j = 0; j < kept; ++j)
            times.push_back(start_offset + static_cast<double>(j) * step);
        values.resize(old + kept);
        if constexpr (std::endian::native == std::endian::little) {
            // The samples are little-endian doubles, so their bytes can be copied as they are on a
            // machine of the same order. With nothing kept, `values.data()` may be null, which
            // `memcpy` does not allow even for zero bytes.
            if (kept > 0) std::memcpy(values.data() + old, samples.data(), kept * 8);
        } else {
            ByteReader in{Bytes(samples)};
            for (std::size_t j = 0; j < kept; ++j) values[old + j] = in.f64_le();
        }
    }
    return ok();
}

// ---- Run header
// -----------------------------------------------------------------------------------

// The Name/Data pairs of one <Lap> block; the first value of a key is kept.
std::unordered_map<std::string_view, std::string_view> block_fields(std::string_view block) {
    // Keys and values are views into `block`, and so into the header text, which must outlive the
    // map.
    std::unordered_map<std::string_view, std::string_view> fields;
    std::size_t p = 0;
    for (;;) {
        const std::size_t a = block.find("<Name>", p);
        if (a == std::string_view::npos) break;
        const std::size_t b = block.find("</Name>", a + 6);
        if (b == std::string_view::npos) break;
        const std::string_view key = block.substr(a + 6, b - a - 6);
        // The position moves past the name before the data is examined, so each `continue` below
        // resumes after it and the loop always progresses.
        p = b + 7;
        const std::string_view rest = trim_start(block.substr(p));
        if (!rest.starts_with("<Data")) continue;
        // Trimming only the front leaves `rest` as a suffix of the block, so the difference in
        // size is its position there.
        const std::size_t data_at = block.size() - rest.size();
        // Searching for the closing bracket rather than a fixed tag allows attributes on the data
        // element.
        const std::size_t gt = block.find('>', data_at + 5);
        if (gt == std::string_view::npos) continue;
        std::string_view value;
        // A self-closing data element has no end tag to look for and records an empty value;
        // searching for one would swallow the next pair.
        if (block[gt - 1] == '/') {
            p = gt + 1;
        } else {
            const std::size_t end = block.find("</Data>", gt + 1);
            if (end == std::string_view::npos) continue;
            value = trim(block.substr(gt + 1, end - gt - 1));
            p = end + 7;
        }
        fields.emplace(key, value);
    }
    return fields;
}

// A path from the header that must stay inside the run: not absolute, no ".." component.
bool path_stays_inside(std::string_view path) {
    // Expects "/" as the separator, so `read_header` converts backslashes first. A drive prefix
    // such as "C:" is refused like a leading slash.
    if (path.starts_with('/')) return false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // Only a component that is exactly ".." is refused; "a..b" is an ordinary name.
        if (part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// A segment as the header declares it, before its archive is looked for. One marked `outside`
// stays in the list, because its duration still takes its place on the run's time line.
struct DeclaredSegment {
    WinTaxSegment seg;
    std::string path;      // <Path> as read, with "/" separators
    bool outside = false;  // refused: the path leaves the run
};

// Scans for fixed tags instead of parsing XML. The result owns its strings, so the header text can
// go afterwards; it is sorted by `abs`, which is the order in which `read_laps` lays the segments
// end to end.
Result<std::vector<DeclaredSegment>> read_header(std::string_view text) {
    std::vector<DeclaredSegment> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find("<Lap>", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("</Lap>", open + 5);
        // A block without its closing tag ends the scan, and the blocks already read are kept.
        if (close == std::string_view::npos) break;
        const std::string_view block = text.substr(open + 5, close - open - 5);
        pos = close + 6;

        // The block's position in the file, counted from zero, stands in for missing numbers: as
        // it is for `abs`, plus one for `lap`.
        const std::size_t index = out.size();
        DeclaredSegment d;
        WinTaxSegment& seg = d.seg;
        const std::size_t pa = block.find("<Path>");
        const std::size_t pb = pa == std::string_view::npos ? pa : block.find("</Path>", pa + 6);
        if (pb != std::string_view::npos) {
            d.path = std::string(trim(block.substr(pa + 6, pb - pa - 6)));
            // This has to precede both the search for the last slash and the call to
            // `path_stays_inside`, which know only "/".
            std::replace(d.path.begin(), d.path.end(), '\\', '/');
        }
        const std::size_t last_slash = d.path.rfind('/');
        if (pb == std::string_view::npos || last_slash == std::string::npos) {
            return fail(trf("{} : bloc <Lap> sans <Path>.", "{}: <Lap> block without <Path>.",
                            kHeaderName));
        }
        // Only the folder part is kept: "Lap_12_3\cableData.ztx" gives "Lap_12_3". The archive's
        // file name comes from `segment_archive_name`, whatever the header wrote there.
        seg.folder = d.path.substr(0, last_slash);
        d.outside = !path_stays_inside(d.path);

        const auto fields = block_fields(block);
        const auto text_of = [&](std::string_view key) -> std::optional<std::string_view> {
            const auto it = fields.find(key);
            if (it == fields.end()) return std::nullopt;
            return it->second;
        };
        const auto number = [&](std::string_view key) -> std::optional<double> {
            const auto t = text_of(key);
            return t ? parse_f64(*t) : std::nullopt;
        };

        // The duration is required even for a segment whose archive is absent, since it sets where
        // the following segments start. The negated comparison rejects NaN as well.
        const auto crono = number("CronoTime");
        // An infinite duration would push every later sample to infinity.
        if (!crono || !(*crono > 0) || !std::isfinite(*crono)) {
            return fail(trf("{} : segment « {} » sans CronoTime exploitable.",
                            "{}: segment “{}” has no usable CronoTime.", kHeaderName, seg.folder));
        }
        seg.crono_time = *crono;
        const auto count_start = number("AbsFreeCountStart");
        const auto count_end = number("AbsFreeCountEnd");
        if (!count_start || !count_end) {
            return fail(trf("{} : segment « {} » sans compteur de trames (AbsFreeCount*).",
                            "{}: segment “{}” has no frame counter (AbsFreeCount*).", kHeaderName,
                            seg.folder));
        }
        seg.abs_free_count_start = saturating_cast<std::uint32_t>(*count_start);
        seg.abs_free_count_end = saturating_cast<std::uint32_t>(*count_end);

        if (const auto abs = number("Abs")) {
            seg.abs = saturating_cast<std::uint32_t>(*abs);
        } else {
            std::optional<std::uint32_t> from_folder;
            // Without an Abs field the number is taken from the folder: "Lap_12_3" loses its
            // prefix, is cut at the next underscore and gives 12. When that does not parse, the
            // block's position is used.
            if (std::string_view(seg.folder).starts_with("Lap_")) {
                std::string_view digits = std::string_view(seg.folder).substr(4);
                digits = digits.substr(0, digits.find('_'));
                from_folder = parse_u32(digits);
            }
            seg.abs = from_folder
                          ? *from_folder
                          : static_cast<std::uint32_t>(std::min<std::size_t>(index, UINT32_MAX));
        }
        const auto lap = number("Lap");
        seg.lap = lap ? saturating_cast<std::uint32_t>(*lap)
                      : static_cast<std::uint32_t>(std::min<std::size_t>(index + 1, UINT32_MAX));
        if (const auto marker = text_of("LapMarker")) seg.lap_marker = std::string(*marker);
        // A missing start time becomes zero, which `read_laps` treats as no start time at all.
        seg.start_time = number("StartTime").value_or(0.0);
        seg.start_time_ns = number("StartTimeNs").value_or(0.0);
        if (const auto size = number("LapSize"))
            seg.lap_size = saturating_cast<std::uint64_t>(*size);
        out.push_back(std::move(d));
    }
    if (out.empty()) {
        return fail(trf("{} : aucun segment déclaré.", "{}: no segment declared.", kHeaderName));
    }
    // A stable sort keeps segments with the same `abs` in header order, so their places on the
    // time line do not depend on the sort's internals.
    std::stable_sort(
        out.begin(), out.end(),
        [](const DeclaredSegment& a, const DeclaredSegment& b) { return a.seg.abs < b.seg.abs; });
    return out;
}

// Joined with "/" because the same relative name is looked up both in a folder and in a zip
// directory.
std::string segment_archive_name(const WinTaxSegment& seg) {
    return seg.folder + "/" + std::string(kSegmentArchive);
}

// Works in three passes: the header gives the ordered segments, a lookup marks which archives
// exist, and the last loop reads those into one accumulator while advancing the time offset.
// Nothing is converted to a session until every segment has been handled.
Result<SessionData> read_laps(const RunSource& source, std::string_view path_text) {
    TRY(header_bytes, read_run_file(source, kHeaderName));
    if (!header_bytes) return not_a_run();
    const std::string header = from_utf8_lossy(Bytes(*header_bytes));
    // Releases the raw header bytes, which the decoded text has replaced.
    header_bytes.reset();
    TRY(declared, read_header(header));

    // Presence of each segment archive.
    std::unordered_set<std::string> members;
    if (const auto* zip = std::get_if<RunZip>(&source)) {
        if (auto dir = zip_read_directory(zip->archive)) {
            for (ZipEntry& e : *dir) members.insert(std::move(e.name));
        }
    }
    for (DeclaredSegment& d : declared) {
        // A path outside the run is not even looked up, so no file is opened for it.
        if (d.outside) continue;
        const std::string rel = segment_archive_name(d.seg);
        if (const auto* folder = std::get_if<RunFolder>(&source)) {
            std::error_code ec;
            const auto st = fs::status(folder->path / rel, ec);
            // A directory that bears the archive's name counts as absent, as it does in
            // `read_run_file`.
            d.seg.present = !ec && fs::exists(st) && !fs::is_directory(st);
        } else {
            // The prefix is the folder inside the zip that holds the header; segment paths are
            // relative to it.
            d.seg.present = members.contains(std::get<RunZip>(source).prefix + rel);
        }
    }

    double total = 0;
    for (const DeclaredSegment& d : declared) total += d.seg.crono_time;

    ChannelAccumulator acc;
    std::vector<std::string> warnings;
    // The end of the last segment actually read. Missing segments at the end of the run do not
    // extend it, although they still advance `offset`.
    double run_end = 0;
    double offset = 0;
    std::optional<double> hint;
    bool first_present = true;
    for (const DeclaredSegment& d : declared) {
        const WinTaxSegment& seg = d.seg;
        if (seg.present) {
            TRY(archive, read_run_file(source, segment_archive_name(seg)));
            // The archive was there during the lookup, so an empty result here means that it can
            // no longer be read as present, and this is an error rather than a warning.
            if (!archive) {
                return fail(
                    trf("{}/{} illisible.", "{}/{} is unreadable.", seg.folder, kSegmentArchive));
            }
            // Each archive lives for one turn of the loop only; the samples have been copied into
            // `acc` by the time it is released.
            auto read = read_dltable(Bytes(*archive), seg, acc, offset);
            if (!read) return fail(read.error());
            run_end = std::max(run_end, offset + seg.crono_time);
            // Subtracting the offset carries the start back to the run's zero. If a missing first
            // segment lasts 60 s and the next one starts at 1700000060, the hint is 1700000000.
            // Only the first segment read can give it, even when its start time is zero.
            if (first_present && seg.start_time > 0) {
                hint = seg.start_time + seg.start_time_ns * 1e-9 - offset;
            }
            first_present = false;
        } else if (d.outside) {
            warnings.push_back(
                trf("Segment ignoré : chemin « {} » hors du dossier du run (segment {}, Abs {}) — "
                    "{:.3} s laissées vides.",
                    "Segment skipped: path “{}” lies outside the run folder (segment {}, Abs {}) — "
                    "{:.3} s left empty.",
                    d.path, seg.lap, seg.abs, seg.crono_time));
        } else {
            const std::string marker =
                seg.lap_marker.empty() ? std::string() : rfmt(", « {} »", seg.lap_marker);
            // Share of the declared duration, not of the bytes: 30 s missing from a run of 135 s
            // is 22.2 %.
            const double share = total > 0 ? 100.0 * seg.crono_time / total : 0.0;
            warnings.push_back(
                trf("Segment absent de l'archive : {} (segment {}, Abs {}{}) — {:.3} s et {:.1} Mo "
                    "manquants, soit {:.1} % du run.",
                    "Segment missing from the archive: {} (segment {}, Abs {}{}) — {:.3} s and "
                    "{:.1} MB missing, i.e. {:.1}% of the run.",
                    seg.folder, seg.lap, seg.abs, marker, seg.crono_time,
                    static_cast<double>(seg.lap_size) / 1048576.0, share));
        }
        // Runs for skipped segments too, so the later ones keep their place. With durations of 60,
        // 30 and 45 s and the second absent, the third still starts at 90 s.
        offset += seg.crono_time;
    }
    return wintax_run_to_dataset(path_text, std::move(acc), hint, std::move(warnings), run_end);
}

// Matches the end of a member's name in any letter case, so a run stored in a subfolder of the zip
// is found.
bool is_header_name(std::string_view name) {
    if (name.size() < kHeaderName.size()) return false;
    const std::size_t at = name.size() - kHeaderName.size();
    if ((static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) return false;
    return eq_ignore_ascii_case(name.substr(at), kHeaderName);
}

Result<SessionData> read_zip_run(Bytes archive, std::string_view path_text) {
    TRY(dir, zip_read_directory(archive));
    for (const ZipEntry& e : dir) {
        if (!is_header_name(e.name)) continue;
        // What precedes the file name becomes the prefix: "runs/R1/RunLapHeader.xml" gives
        // "runs/R1/". The first header in directory order decides, so a zip with several runs
        // yields one.
        RunZip zip{archive, e.name.substr(0, e.name.size() - kHeaderName.size())};
        return read_laps(RunSource(std::move(zip)), path_text);
    }
    return not_a_run();
}

// Reads one segment archive without its run: the duration comes from the frame counters in the
// index, the time starts at zero and there is no start hint. The samples then take the same road
// through `read_dltable` as those of a full run.
Result<SessionData> read_segment_file(Bytes file, std::string_view path_text) {
    TRY(index, zip_read_member(file, kIndexName));
    if (!index) {
        return fail(trf("{} absent du {}.", "{} missing from {}.", kIndexName, kSegmentArchive));
    }
    // The index is little-endian, unlike the channel table. Four bytes are skipped before the
    // start and end counters.
    ByteReader r{Bytes(*index)};
    r.skip(4);
    const std::uint32_t start = r.u32_le();
    const std::uint32_t end = r.u32_le();
    // Requiring the end to be after the start keeps the unsigned difference below from wrapping
    // and the duration above zero.
    if (!r.ok() || end <= start) {
        return fail(
            trf("{} : compteur de trames illisible.", "{}: unreadable frame counter.", kIndexName));
    }
    WinTaxSegment seg;
    std::string name = fs::path(path_text).filename().string();
    seg.folder =
        name.empty() || !is_valid_utf8(name) ? std::string(kSegmentArchive) : std::move(name);
    // 1800 frames make 90 s at the default rate; `read_dltable` then divides the same counters by
    // this duration and finds 20 again.
    seg.crono_time = static_cast<double>(end - start) / kDefaultFrameRate;
    seg.abs_free_count_start = start;
    seg.abs_free_count_end = end;
    seg.present = true;
    ChannelAccumulator acc;
    auto read = read_dltable(file, seg, acc, 0.0);
    if (!read) return fail(read.error());
    return wintax_run_to_dataset(path_text, std::move(acc), std::nullopt, {}, seg.crono_time);
}

// Reads a whole file; "{} : {}" with the path and the system's description on failure.
Result<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
    const auto failure = [&](int err) {
        return fail(rfmt("{} : {}", ::path_text(path), system_error_text(err)));
    };
    // The "e" flag keeps the descriptor from being inherited by a program started with exec.
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return failure(errno);
    // Closes the file on every way out, including an exception from the growing vector.
    struct Close {
        std::FILE* f;
        ~Close() { std::fclose(f); }
    } close{f};
    std::vector<std::uint8_t> out;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size serves only to reserve memory. The loop reads to the end of the file, so a length
    // that changes meanwhile does no harm to the result.
    if (!ec) out.reserve(static_cast<std::size_t>(size));
    std::uint8_t buf[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + got);
        // A short read means either the end of the file or an error, and `ferror` tells them
        // apart. `fread` need not set `errno`, hence the fallback to a general I/O error.
        if (got < sizeof buf) {
            if (std::ferror(f)) return failure(errno ? errno : EIO);
            break;
        }
    }
    return out;
}

}  // namespace

// Returns the position of a channel in the three parallel vectors, adding an entry to each on
// first sight of the name. They must grow together, since one index serves them all, and growth
// invalidates references into `times` and `values`.
std::size_t ChannelAccumulator::slot(const std::string& name) {
    const auto [it, added] = index.try_emplace(name, names.size());
    if (added) {
        names.push_back(name);
        times.emplace_back();
        values.emplace_back();
    }
    return it->second;
}

Result<void> read_wintax_dltable(Bytes archive, const WinTaxSegment& segment,
                                 ChannelAccumulator& acc, double start_offset) {
    return guard_allocation([&] { return read_dltable(archive, segment, acc, start_offset); });
}

// An absent file gives an empty optional and not an error, which lets callers choose their own
// message or warning; errors are kept for files that exist but cannot be read.
Result<std::optional<std::vector<std::uint8_t>>> read_run_file(const RunSource& source,
                                                               std::string_view name) {
    using Out = std::optional<std::vector<std::uint8_t>>;
    if (const auto* zip = std::get_if<RunZip>(&source)) {
        return zip_read_member(zip->archive, zip->prefix + std::string(name));
    }
    const fs::path path = std::get<RunFolder>(source).path / fs::path(std::string(name));
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return Out();
    return guard_allocation([&]() -> Result<Out> {
        TRY(bytes, read_whole(path));
        return Out(std::move(bytes));
    });
}

Result<SessionData> read_wintax_laps(const RunSource& source, std::string_view path_text) {
    return guard_allocation([&] { return read_laps(source, path_text); });
}

Result<SessionData> read_wintax_zip(Bytes archive, std::string_view path_text) {
    return guard_allocation([&] { return read_zip_run(archive, path_text); });
}

Result<SessionData> read_wintax_segment_file(Bytes file, std::string_view path_text) {
    return guard_allocation([&] { return read_segment_file(file, path_text); });
}

// Looks only at the zip directory; neither the header nor a segment is read.
bool is_wintax_zip(Bytes archive) {
    const auto dir = zip_read_directory(archive);
    return dir && is_wintax_directory(*dir);
}

// Uses the same name test as `read_zip_run`, so recognition and reading agree on what counts as a
// run header.
bool is_wintax_directory(const std::vector<ZipEntry>& directory) {
    return std::any_of(directory.begin(), directory.end(),
                       [](const ZipEntry& e) { return is_header_name(e.name); });
}

Result<SessionData> read_wintax_ztx(const std::filesystem::path& path) {
    std::error_code ec;
    // If the check itself fails, it returns false and control goes on to `read_file`, which then
    // deals with the path.
    if (fs::is_directory(path, ec)) return read_wintax_laps(RunFolder{path}, ::path_text(path));
    return guard_allocation([&]() -> Result<SessionData> {
        TRY(bytes, read_file(path));
        // A file with the segment extension, in any case, is a single segment; every other file is
        // read as a zipped run. `bytes` must stay alive until the reader returns, because the
        // readers only view it.
        if (eq_ignore_ascii_case(path.extension().string(), ".ztx")) {
            return read_segment_file(Bytes(bytes), ::path_text(path));
        }
        return read_zip_run(Bytes(bytes), ::path_text(path));
    });
}

// Takes the accumulator by value and empties it, so callers hand it over with `std::move`.
// Channels come out in the order in which their names were first seen.
Result<SessionData> wintax_run_to_dataset(std::string_view path_text, ChannelAccumulator acc,
                                          std::optional<double> start_hint,
                                          std::vector<std::string> warnings, double run_end) {
    if (acc.names.empty()) {
        return fail(std::string(tr("Aucune voie exploitable dans ce run WinTAX.",
                                   "No usable channel in this WinTAX run.")));
    }
    SessionData session;
    session.epoch_hint_utc = start_hint;
    session.source = std::string(path_text);
    // The session's own time base is just a start and an end, as each channel carries its own
    // times. The floor of one microsecond keeps the end after the start, even for a run end of
    // zero.
    session.time = {0.0, run_end > 1e-6 ? run_end : 1e-6};
    session.channels.reserve(acc.names.size());
    for (std::size_t i = 0; i < acc.names.size(); ++i) {
        Channel c;
        c.name = std::move(acc.names[i]);
        c.values = std::move(acc.values[i]);
        c.time = std::move(acc.times[i]);
        session.channels.push_back(std::move(c));
    }
    session.warnings = std::move(warnings);
    // Has to come after the loop, because it compares the time bases of the channels already in
    // the session.
    share_equal_time_bases(session);
    return session;
}
