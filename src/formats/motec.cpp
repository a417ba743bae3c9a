// MoTeC .ld reader: header check, walk of the doubly linked channel records, long names, sample
// decoding with the integer scaling, duplicate names and the start date.
#include "formats/motec.hpp"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/budget.hpp"
#include "base/buffers.hpp"
#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"

namespace {

constexpr std::uint64_t kRecordSize = 104;
constexpr std::uint64_t kNameWidth = 32;
constexpr std::uint64_t kLongNameReach = 4200;  // from the record's start
constexpr std::uint64_t kLongNameMax = 256;
// The unit follows the 8-byte short name (not read).
constexpr std::uint64_t kUnitAt = 72;
constexpr std::uint64_t kUnitWidth = 12;

std::string hex(std::uint64_t v) { return rfmt("{:#x}", v); }

// A fixed-width field up to its first zero byte, clipped to the file.
Bytes field(Bytes file, std::uint64_t off, std::uint64_t width) {
    if (off >= file.size()) return {};
    Bytes b =
        file.subspan(static_cast<std::size_t>(off),
                     static_cast<std::size_t>(std::min<std::uint64_t>(width, file.size() - off)));
    const void* nul = std::memchr(b.data(), 0, b.size());
    if (nul)
        b = b.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - b.data()));
    return b;
}

// The fields of one channel record: previous and next record (0, 4), first sample (8), sample
// count (12), type word (18), sample size (20), rate in Hz (22), shift, multiplier, divisor and
// decimal exponent (24 to 30, signed), name (32, 32 bytes), short name (64, 8 bytes, not read),
// unit (72, 12 bytes).
struct Record {
    std::uint32_t at = 0;
    std::uint32_t next = 0;
    std::uint32_t data = 0;
    std::uint32_t count = 0;
    std::uint16_t size = 0;
    std::uint16_t rate = 0;
    std::int16_t shift = 0;
    std::int16_t multiplier = 0;
    std::int16_t divisor = 0;
    std::int16_t exponent = 0;
    std::uint16_t type = 0;
};

enum class Encoding : std::uint8_t { I16, I32, F32 };

// The record's type word is 0, 3 or 5 for integers and 7 for floats; the size picks the width.
std::optional<Encoding> encoding_of(std::uint16_t size, std::uint16_t type) {
    const bool integer = type == 0 || type == 3 || type == 5;
    if (size == 2 && integer) return Encoding::I16;
    if (size == 4 && integer) return Encoding::I32;
    if (size == 4 && type == 7) return Encoding::F32;
    return std::nullopt;
}

// The record's name, or the long form stored after the record: the first place in the record's
// tail where the 32 bytes of the decoded name occur again, up to a zero byte.
std::string record_name(Bytes file, const Record& rec, std::uint64_t data_offset) {
    std::string name = latin1_to_string(field(file, rec.at + 32, kNameWidth));
    if (name.size() != kNameWidth) return name;
    const std::uint64_t start = std::uint64_t{rec.at} + kRecordSize;
    const std::uint64_t limit =
        rec.next > rec.at && rec.next <= file.size() ? rec.next : data_offset;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{rec.at} + kLongNameReach, limit);
    if (end < start || end > file.size() || end - start < kNameWidth) return name;
    const auto* first = file.data() + start;
    const auto* last = file.data() + end;
    const auto* match = std::search(first, last, name.begin(), name.end(),
                                    [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
    if (match == last) return name;
    const void* nul = std::memchr(match, 0, static_cast<std::size_t>(last - match));
    if (!nul) return name;
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - match);
    if (length > kLongNameMax) return name;
    return latin1_to_string(Bytes(match, length));
}

// Appends the decoded samples of one record to `out`, scaled unless the scaling is the identity.
template <class Raw>
void decode_as(const std::uint8_t* p, std::size_t n, bool identity, double factor, double shift,
               double multiplier, std::vector<double>& out) {
    if (identity) {
        append_generated(
            out,
            [p](std::size_t i) { return static_cast<double>(load_le<Raw>(p + i * sizeof(Raw))); },
            0, n);
        return;
    }
    append_generated(
        out,
        [=](std::size_t i) {
            return (static_cast<double>(load_le<Raw>(p + i * sizeof(Raw))) * factor + shift) *
                   multiplier;
        },
        0, n);
}

// A channel that passed every check, waiting to be decoded.
struct Pending {
    const Record* rec = nullptr;
    Encoding encoding = Encoding::I16;
    bool identity = true;
    double factor = 1.0;
    std::string name;
    std::string unit;
};

// Decodes a channel's samples into `out`, whose room is already taken.
void decode(Bytes file, const Pending& p, std::vector<double>& out) {
    const Record& r = *p.rec;
    const std::uint8_t* data = file.data() + r.data;
    const std::size_t n = r.count;
    const double shift = r.shift, mult = r.multiplier;
    switch (p.encoding) {
        case Encoding::I16:
            decode_as<std::int16_t>(data, n, p.identity, p.factor, shift, mult, out);
            break;
        case Encoding::I32:
            decode_as<std::int32_t>(data, n, p.identity, p.factor, shift, mult, out);
            break;
        case Encoding::F32:
            decode_as<float>(data, n, p.identity, p.factor, shift, mult, out);
            break;
    }
}

// Room for n samples, with huge pages asked for before anything is written into it.
void take_room(std::vector<double>& v, std::size_t n) {
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(double));
}

// The page-aligned part of [begin, end) that no other channel's samples touch: once that channel
// is decoded, the memory under it is given back to the system.
struct Release {
    std::uint64_t begin = 0, end = 0;
};

std::vector<Release> releasable(const std::vector<Pending>& pending, std::uintptr_t base,
                                std::uint64_t page) {
    std::vector<std::size_t> by_start(pending.size());
    for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
    auto start = [&](std::size_t i) { return std::uint64_t{pending[i].rec->data}; };
    auto stop = [&](std::size_t i) {
        return start(i) + std::uint64_t{pending[i].rec->count} * pending[i].rec->size;
    };
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
    std::vector<Release> out(pending.size());
    std::uint64_t reach = 0;  // furthest end of the ranges before, in start order
    for (std::size_t k = 0; k < by_start.size(); ++k) {
        const std::size_t i = by_start[k];
        std::uint64_t b = std::max(start(i), reach);
        std::uint64_t e = stop(i);
        if (k + 1 < by_start.size()) e = std::min(e, start(by_start[k + 1]));
        // Whole pages of the address space only.
        const std::uint64_t first = (base + b + page - 1) / page * page;
        const std::uint64_t last = (base + e) / page * page;
        if (e > b && last > first) out[i] = {first - base, last - base};
        reach = std::max(reach, stop(i));
    }
    return out;
}

// Gives the pages of a decoded channel back (they are never read again): the mapping then no
// longer holds them in memory.
void release_pages(const std::uint8_t* base, const Release& r) {
#ifdef __linux__
    if (r.end > r.begin) {
        madvise(const_cast<std::uint8_t*>(base) + r.begin, r.end - r.begin, MADV_DONTNEED);
    }
#else
    (void)base;
    (void)r;
#endif
}

// The start date of the header, read as UTC; none unless both texts parse.
std::optional<double> start_hint(Bytes file) {
    const std::string date = latin1_to_string(field(file, 94, 16));
    const std::string time = latin1_to_string(field(file, 126, 16));
    const std::string_view d = trim(date), t = trim(time);
    auto days = parse_date(d, "%d/%m/%Y");
    if (!days) days = parse_date(d, "%m/%d/%Y");
    const auto seconds = parse_time_of_day(t, "%H:%M:%S");
    if (!days || !seconds) return std::nullopt;
    return static_cast<double>(*days * 86400 + *seconds);
}

// Channels above this many sample bytes in all are decoded on several workers.
constexpr std::uint64_t kParallelBytes = 4u << 20;

// `own_buffer`: the bytes are this reader's own page-aligned mapping of the file, whose pages may
// be given back as the channels are decoded.
Result<SessionData> read_ld(Bytes file, std::string source, bool own_buffer) {
    const std::uint64_t len = file.size();
    ByteReader head(file);
    const std::uint32_t marker = head.u32_le();
    head.skip(4);
    const std::uint32_t first = head.u32_le();
    const std::uint32_t data_offset = head.u32_le();
    if (!head.ok() || marker != 0x40 || first < kRecordSize || first >= data_offset ||
        data_offset > len) {
        return fail(std::string(tr("Pas un fichier MoTeC .ld (marqueur ou pointeurs invalides).",
                                   "Not a MoTeC .ld file (bad marker or pointers).")));
    }
    ByteReader count_reader(file.subspan(86));
    const std::uint16_t declared = count_reader.u16_le();

    // The chain: every record inside the file, back-pointers matching, offsets increasing (so
    // the walk ends).
    std::vector<Record> records;
    std::uint64_t at = first;
    std::uint64_t back = 0;
    for (;;) {
        if (at + kRecordSize > len) {
            return fail(trf("Enregistrement de canal hors du fichier (offset {}).",
                            "Channel record lies outside the file (offset {}).", hex(at)));
        }
        ByteReader r(file.subspan(static_cast<std::size_t>(at), kRecordSize));
        Record rec;
        rec.at = static_cast<std::uint32_t>(at);
        const std::uint32_t prev = r.u32_le();
        rec.next = r.u32_le();
        rec.data = r.u32_le();
        rec.count = r.u32_le();
        r.skip(2);
        rec.type = r.u16_le();
        rec.size = r.u16_le();
        rec.rate = r.u16_le();
        rec.shift = r.i16_le();
        rec.multiplier = r.i16_le();
        rec.divisor = r.i16_le();
        rec.exponent = r.i16_le();
        if (prev != back) {
            return fail(trf("Chaînage des canaux incohérent à {} (retour {}, attendu {}).",
                            "Inconsistent channel chain at {} (back-pointer {}, expected {}).",
                            hex(at), hex(prev), hex(back)));
        }
        if (rec.next != 0 && rec.next <= at) {
            return fail(trf("Chaînage des canaux non croissant à {} (suivant {}).",
                            "Channel chain does not advance at {} (next {}).", hex(at),
                            hex(rec.next)));
        }
        records.push_back(rec);
        if (rec.next == 0) break;
        back = at;
        at = rec.next;
    }

    SessionData session;
    if (declared != 0 && declared != records.size()) {
        session.warnings.push_back(
            trf("L'en-tête annonce {} canaux, {} lus — fichier possiblement altéré.",
                "Header declares {} channels, {} read — the file may be damaged.", declared,
                records.size()));
    }

    // Every check before any sample is decoded, in chain order.
    std::vector<Pending> pending;
    std::uint64_t sample_bytes = 0;
    std::uint64_t decoded_bytes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
    double longest = 0.0;
    for (const Record& rec : records) {
        if (rec.count == 0) continue;
        Pending p;
        p.rec = &rec;
        p.name = record_name(file, rec, data_offset);
        if (rec.rate == 0) {
            return fail(
                trf("Canal « {} » : cadence nulle.", "Channel “{}”: zero sample rate.", p.name));
        }
        // 32-bit offset + 32-bit count × 16-bit size cannot overflow 64 bits.
        const std::uint64_t bytes = std::uint64_t{rec.count} * rec.size;
        const std::uint64_t end = std::uint64_t{rec.data} + bytes;
        if (end > len) {
            return fail(trf("Canal « {} » : données hors du fichier (fin attendue {}).",
                            "Channel “{}”: data lies outside the file (expected end {}).", p.name,
                            hex(end)));
        }
        const auto encoding = encoding_of(rec.size, rec.type);
        if (!encoding) {
            return fail(trf("Canal « {} » : type d'échantillon inconnu (taille {}, type {}).",
                            "Channel “{}”: unknown sample type (size {}, type {}).", p.name,
                            rec.size, rec.type));
        }
        p.encoding = *encoding;
        p.identity = rec.shift == 0 && rec.multiplier == 1 && rec.divisor == 1 && rec.exponent == 0;
        if (!p.identity) {
            if (rec.divisor == 0) {
                return fail(trf("Canal « {} » : facteur d'échelle nul.",
                                "Channel “{}”: zero scale factor.", p.name));
            }
            p.factor = std::pow(10.0, -static_cast<double>(rec.exponent)) /
                       static_cast<double>(rec.divisor);
        }
        p.unit = latin1_to_string(field(file, rec.at + kUnitAt, kUnitWidth));
        const double dt = 1.0 / static_cast<double>(rec.rate);
        longest = std::max(longest, static_cast<double>(rec.count - 1) * dt);
        sample_bytes += bytes;
        decoded_bytes += sample_bytes_of(rec.count, kSampleBytes);
        held.emplace_back(rec.data, bytes);
        pending.push_back(std::move(p));
    }
    if (pending.empty()) {
        return fail(std::string(tr("Aucun canal exploitable dans ce fichier MoTeC.",
                                   "No usable channel in this MoTeC file.")));
    }
    if (auto budget = check_sample_budget(decoded_bytes, held_bytes(std::move(held))); !budget)
        return fail(budget.error());

    // Names and units, then the samples, on workers for large files (largest channels first).
    std::vector<Channel> channels(pending.size());
    std::unordered_map<std::string, std::uint32_t> seen;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Channel& c = channels[i];
        c.name = pending[i].name;
        const std::uint32_t k = ++seen[pending[i].name];
        if (k >= 2) {
            c.name = rfmt("{} ({})", pending[i].name, k);
            session.warnings.push_back(
                trf("Deux canaux nommés « {} » : le doublon devient « {} ({}) ».",
                    "Two channels named “{}”: the duplicate becomes “{} ({})”.", pending[i].name,
                    pending[i].name, k));
        }
        if (!pending[i].unit.empty()) c.cal = ChannelCal{1.0, 0.0, std::move(pending[i].unit)};
    }
    // Read before the samples, whose pages may be given back.
    session.epoch_hint_utc = start_hint(file);

    // One time base per length and rate, shared by the channels that have them.
    std::vector<std::size_t> base_of(pending.size());
    std::vector<std::pair<std::uint32_t, std::uint16_t>> base_keys;  // count, rate
    {
        std::unordered_map<std::uint64_t, std::size_t> index;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const Record& r = *pending[i].rec;
            const std::uint64_t key = std::uint64_t{r.count} << 16 | r.rate;
            auto [it, fresh] = index.try_emplace(key, base_keys.size());
            if (fresh) base_keys.emplace_back(r.count, r.rate);
            base_of[i] = it->second;
        }
    }
    std::vector<Release> release;
#ifdef __linux__
    if (own_buffer) {
        release = releasable(pending, reinterpret_cast<std::uintptr_t>(file.data()),
                             static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    }
#endif
    // Every buffer is taken here, before the workers start: taking one changes the process's
    // memory map, which holds up the workers' page faults in the buffers already taken, while
    // first writes into fresh memory (page faults) are most of the cost of the decoding. The
    // workers then only fill, each faulting in the pages it writes.
    std::vector<std::vector<double>> base_values(base_keys.size());
    for (std::size_t k = 0; k < base_keys.size(); ++k)
        take_room(base_values[k], base_keys[k].first);
    for (std::size_t i = 0; i < pending.size(); ++i)
        take_room(channels[i].values, pending[i].rec->count);
    // Item k < base_values.size() builds time base k, the others decode channel
    // k - base_values.size().
    const std::size_t items = base_values.size() + pending.size();
    auto run = [&](std::size_t k) {
        if (k < base_values.size()) {
            const double step = 1.0 / static_cast<double>(base_keys[k].second);
            append_generated(
                base_values[k], [step](std::size_t i) { return static_cast<double>(i) * step; }, 0,
                base_keys[k].first);
            return;
        }
        const std::size_t i = k - base_values.size();
        decode(file, pending[i], channels[i].values);
        if (!release.empty()) release_pages(file.data(), release[i]);
    };
    if (sample_bytes < kParallelBytes || pending.size() < 2) {
        for (std::size_t k = 0; k < items; ++k) run(k);
    } else {
        // Largest first, so that the last items to start are small ones.
        auto output = [&](std::size_t k) -> std::uint64_t {
            return k < base_values.size() ? base_keys[k].first
                                          : pending[k - base_values.size()].rec->count;
        };
        std::vector<std::size_t> order(items);
        for (std::size_t k = 0; k < items; ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return output(a) > output(b); });
        parallel_queue(items, [&](std::size_t j) { run(order[j]); });
    }
    std::vector<TimeBase> bases(base_values.size());
    for (std::size_t k = 0; k < bases.size(); ++k) bases[k] = std::move(base_values[k]);
    for (std::size_t i = 0; i < pending.size(); ++i) channels[i].time = bases[base_of[i]];

    session.source = std::move(source);
    session.time = {0.0, std::max(1e-6, longest)};
    session.channels = std::move(channels);
    return session;
}

}  // namespace

Result<SessionData> read_motec_ld(Bytes file, std::string source) {
    try {
        return read_ld(file, std::move(source), false);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory_text());
    } catch (const std::length_error&) {
        return fail(out_of_memory_text());
    }
}

Result<SessionData> read_motec_ld(const std::filesystem::path& path) {
    try {
        // The file is read through one mapping: each worker faults in the pages it decodes.
        auto mapped = MappedFile::open(path);
        if (!mapped) return fail(mapped.error());
        return read_ld(mapped->bytes(), path_text(path), true);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory_text());
    } catch (const std::length_error&) {
        return fail(out_of_memory_text());
    }
}

bool motec_magic(Bytes head) { return head.size() >= 4 && le_at<std::uint32_t>(head, 0) == 0x40; }
