// Cosworth PDS reader: calibration records and their expression trees, then the directory, the
// names table, the master data index, the repair of shifted block offsets and the channels.
#include "formats/pds.hpp"

#include "base/budget.hpp"
#include "base/buffers.hpp"
#include "base/guard.hpp"

#ifdef __linux__
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"

namespace {

// ---- Calibration records ---------------------------------------------------------------------

constexpr std::string_view kOpen = "<PcodeRecord";
constexpr std::string_view kClose = "</PcodeRecord>";
// The length is counted in bytes, from the start of the opening tag to the end of the closing tag.
// A longer record is skipped.
constexpr std::size_t kMaxRecord = 200000;
// Limits the recursion of the expression parser, whose depth is set by the file's nesting.
constexpr int kMaxDepth = 64;

// First occurrence of a non-empty needle at or after `from`: memchr for its first byte, then a
// compare (each call reads only up to the match, which keeps repeated searches linear).
std::size_t find(std::string_view text, std::size_t from, std::string_view needle) {
    // The first test keeps the subtraction in the second from wrapping around; the second ensures
    // that `last` below is not before `p`.
    if (from > text.size() || text.size() - from < needle.size()) return std::string_view::npos;
    const char* p = text.data() + from;
    const char* const last = text.data() + text.size() - needle.size();  // last possible start
    while (p <= last) {
        const void* hit = std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1);
        if (!hit) break;
        p = static_cast<const char*>(hit);
        if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) {
            return static_cast<std::size_t>(p - text.data());
        }
        ++p;
    }
    return std::string_view::npos;
}

// Every occurrence of a needle that cannot overlap itself, in order; large texts are searched in
// slices on several workers.
std::vector<std::size_t> find_all(std::string_view text, std::string_view needle) {
    // Slices of 8 MiB. The `+ 1` gives even an empty text one slice.
    constexpr std::size_t slice = std::size_t{8} << 20;
    const std::size_t slices = text.size() / slice + 1;
    std::vector<std::vector<std::size_t>> found(slices);
    // Each call writes only to found[k], so the workers need no lock.
    const auto scan = [&](std::size_t k) {
        // Occurrences that start inside slice k.
        const std::size_t begin = k * slice;
        // The view runs needle.size() - 1 bytes past the slice, so an occurrence that straddles
        // the border is found by the slice it starts in. One starting in the next slice cannot
        // fit: a needle of 12 bytes gets 11 extra bytes.
        const std::string_view part =
            text.substr(0, std::min(text.size(), begin + slice + needle.size() - 1));
        for (std::size_t p = find(part, begin, needle); p != std::string_view::npos;
             p = find(part, p + needle.size(), needle)) {
            found[k].push_back(p);
        }
    };
    if (slices == 1) {
        scan(0);
    } else {
        parallel_for(slices, scan);
    }
    std::vector<std::size_t> all = std::move(found[0]);
    // Joining the slices in order gives ascending positions, which build_pds_calibration_map needs
    // for its forward-only scans.
    for (std::size_t k = 1; k < slices; ++k)
        all.insert(all.end(), found[k].begin(), found[k].end());
    return all;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The tag text, trailing Unicode white space removed, ends with '/'.
bool is_self_closing(std::string_view tag) {
    std::string_view t = tag;
    while (!t.empty() && (t.back() == ' ' || (t.back() >= '\t' && t.back() <= '\r'))) {
        t.remove_suffix(1);
    }
    // A last byte outside ASCII may belong to a Unicode space, so only then is the tag decoded and
    // trimmed in full.
    if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0x80) {
        const std::string decoded = from_utf8_lossy(tag);
        return trim_end(decoded).ends_with('/');
    }
    return t.ends_with('/');
}

PdsMathNode leaf(PdsMathNode::Kind kind, double value = 0.0) {
    PdsMathNode n;
    n.kind = kind;
    n.value = value;
    return n;
}

PdsSampleType data_type_of(std::optional<std::string_view> v) {
    // The index is cast to the enumeration, so this list must keep the order of its enumerators.
    // An absent or unknown name falls back to UInt16.
    static constexpr std::string_view names[] = {"Byte",  "Int16",  "UInt16",
                                                 "Int32", "UInt32", "Single"};
    if (v) {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (*v == names[i]) return static_cast<PdsSampleType>(i);
        }
    }
    return PdsSampleType::UInt16;
}

// The line through the tree's values at 0 and 1, or the identity.
std::pair<double, double> calibration_line(std::string_view text, std::size_t node_pos) {
    // Two evaluations define the line: for 0.1 * x - 40 the values are -40 at 0 and -39.9 at 1,
    // hence scale 0.1 and offset -40. An unsupported operator, broken text or a value that is not
    // finite gives the identity, so the samples stay raw.
    auto parsed = parse_pds_math_node(text, node_pos, 0);
    if (parsed && pds_math_tree_supported(parsed->first)) {
        const double f0 = eval_pds_math_tree(parsed->first, 0.0);
        const double f1 = eval_pds_math_tree(parsed->first, 1.0);
        if (std::isfinite(f0) && std::isfinite(f1)) return {f1 - f0, f0};
    }
    return {1.0, 0.0};
}

// Occurrences of one pattern inside the records that end at one closing tag. Records that share
// a closing tag nest (each later start lies inside the earlier records), so the first occurrence
// at or after a start, and everything computed from it, is shared by all of them: each
// occurrence is looked at once, which keeps the whole scan linear in the file's size.
struct Occurrences {
    std::string_view pattern;
    std::vector<std::size_t> at;
    // This only moves forward, so first_from must be called with ascending starts between two
    // scans.
    std::size_t next = 0;  // first entry not before the current record's start

    void scan(std::string_view text, std::size_t from, std::size_t end) {
        at.clear();
        next = 0;
        const std::string_view region = text.substr(0, end);
        for (std::size_t p = find(region, from, pattern); p != std::string_view::npos;
             p = find(region, p + 1, pattern)) {
            at.push_back(p);
        }
    }
    // The first occurrence at or after `start`, or npos.
    std::size_t first_from(std::size_t start) {
        while (next < at.size() && at[next] < start) ++next;
        return next < at.size() ? at[next] : std::string_view::npos;
    }
};

// An attribute's value for the records of one closing tag, cached by occurrence.
struct AttributeScan {
    Occurrences occ;
    // The occurrence the cached value belongs to. A missing closing quote is cached too, as an
    // empty value, so it is not searched for again.
    std::size_t cached_at = std::string_view::npos;
    std::optional<std::string_view> cached;

    explicit AttributeScan(std::string_view pattern) { occ.pattern = pattern; }

    // (occurrence, value) for the record starting at `start` and ending at `end`.
    std::pair<std::size_t, std::optional<std::string_view>> value(std::string_view text,
                                                                  std::size_t start,
                                                                  std::size_t end) {
        // The value may not run past `end`: the closing quote is looked for inside the record
        // only. No occurrence gives npos and no value.
        const std::size_t at = occ.first_from(start);
        if (at == std::string_view::npos) return {at, std::nullopt};
        if (at != cached_at) {
            cached_at = at;
            cached.reset();
            const std::size_t from = at + occ.pattern.size();
            const void* quote = std::memchr(text.data() + from, '"', end - from);
            if (quote) {
                cached = text.substr(from, static_cast<const char*>(quote) - (text.data() + from));
            }
        }
        return {at, cached};
    }
};

}  // namespace

// The byte lengths in repair_offsets and in the budget check rest on these sizes, so they must
// agree with the raw types that read_channel picks.
std::size_t pds_sample_size(PdsSampleType type) {
    switch (type) {
        case PdsSampleType::Byte:
            return 1;
        case PdsSampleType::Int16:
        case PdsSampleType::UInt16:
            return 2;
        case PdsSampleType::Int32:
        case PdsSampleType::UInt32:
        case PdsSampleType::Single:
            return 4;
    }
    return 2;
}

// A plain text search, not an XML parse: the first `name="` in the text wins, and single quotes
// are not recognised. A missing closing quote gives no value.
std::optional<std::string_view> xml_attribute_value(std::string_view text, std::string_view name) {
    std::string pattern(name);
    pattern += "=\"";
    const std::size_t at = find(text, 0, pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + pattern.size();
    const std::size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) return std::nullopt;
    return text.substr(from, quote - from);
}

std::optional<std::size_t> find_tag_close(std::string_view text) {
    const std::size_t p = text.find('>');
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

// Parses the element at or after `position` and returns its node with the position just past its
// end. The two kinds of failure differ: nothing means the text is broken and stops the whole
// parse, while an Unsupported leaf means it was well formed but cannot be computed, and the parse
// goes on.
std::optional<std::pair<PdsMathNode, std::size_t>> parse_pds_math_node(std::string_view text,
                                                                       std::size_t position,
                                                                       int depth) {
    using Kind = PdsMathNode::Kind;
    // The returned position is the end of the text, so every caller up the chain leaves its loop
    // at once. The Unsupported leaf then makes the whole tree unusable.
    if (depth > kMaxDepth) return std::pair{leaf(Kind::Unsupported), text.size()};
    const std::size_t lt = text.find('<', position);
    if (lt == std::string_view::npos) return std::nullopt;
    // A closing tag here means there is no element to read.
    if (lt + 1 < text.size() && text[lt + 1] == '/') return std::nullopt;
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    const auto type = xml_attribute_value(tag, "xsi:type");
    const auto op = xml_attribute_value(tag, "mathOperator");

    if (is_self_closing(tag)) {
        if (type == "ConstNode") {
            double value = 0.0;
            // A constant whose value is missing or cannot be read counts as 0.
            if (auto v = xml_attribute_value(tag, "value")) {
                const std::string decoded = from_utf8_lossy(*v);
                value = parse_f64(trim(decoded)).value_or(0.0);
            }
            return std::pair{leaf(Kind::Const, value), gt + 1};
        }
        // A ChannelNode stands for the raw sample x. Other self-closing types are not computed.
        return std::pair{leaf(type == "ChannelNode" ? Kind::Input : Kind::Unsupported), gt + 1};
    }

    std::vector<PdsMathNode> children;
    std::size_t p = gt + 1;
    for (;;) {
        while (p < text.size() && is_xml_space(text[p])) ++p;
        if (p >= text.size()) break;
        // The first closing tag met at this level ends the element; its name is not compared with
        // the opening one.
        if (text.compare(p, 2, "</") == 0) {
            const auto close = find_tag_close(text.substr(p));
            if (!close) return std::nullopt;
            p += *close + 1;
            break;
        }
        auto child = parse_pds_math_node(text, p, depth + 1);
        if (!child) return std::nullopt;
        children.push_back(std::move(child->first));
        // A child that did not advance would repeat this loop without end.
        if (child->second <= p) break;
        p = child->second;
    }

    PdsMathNode node;
    // An operator is accepted only with its exact number of children, so a tree that passes
    // pds_math_tree_supported has every operand that eval_pds_math_tree asks for.
    if (type == "UnaryNode" && op == "neg" && children.size() == 1) {
        node.kind = Kind::Neg;
    } else if (type == "BinaryNode" && children.size() == 2 && op == "plus") {
        node.kind = Kind::Plus;
    } else if (type == "BinaryNode" && children.size() == 2 && op == "minus") {
        node.kind = Kind::Minus;
    } else if (type == "BinaryNode" && children.size() == 2 && op == "mult") {
        node.kind = Kind::Mult;
    } else {
        return std::pair{leaf(Kind::Unsupported), p};
    }
    node.children = std::move(children);
    return std::pair{std::move(node), p};
}

// One unsupported node anywhere rejects the tree, since a partial result would be a wrong scale.
bool pds_math_tree_supported(const PdsMathNode& node) {
    if (node.kind == PdsMathNode::Kind::Unsupported) return false;
    for (const auto& c : node.children) {
        if (!pds_math_tree_supported(c)) return false;
    }
    return true;
}

double eval_pds_math_tree(const PdsMathNode& node, double x) {
    using Kind = PdsMathNode::Kind;
    // A missing operand gives NaN, which spreads through the arithmetic and is refused by the
    // finite test in calibration_line.
    const auto child = [&](std::size_t i) {
        return i < node.children.size() ? eval_pds_math_tree(node.children[i], x)
                                        : std::numeric_limits<double>::quiet_NaN();
    };
    switch (node.kind) {
        case Kind::Const:
            return node.value;
        case Kind::Input:
            return x;
        case Kind::Plus:
            return child(0) + child(1);
        case Kind::Minus:
            return child(0) - child(1);
        case Kind::Mult:
            return child(0) * child(1);
        case Kind::Neg:
            return -child(0);
        case Kind::Unsupported:
            break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Walks the record starts in file order and enters each record under its keyInputTag and its name.
// Records that share a closing tag share one scan of their attributes, and a record's calibration
// is worked out only when a key is new.
PdsCalibrationMap build_pds_calibration_map(Bytes file) {
    // The record text is the lossy UTF-8 decoding of its bytes. Every delimiter looked for is
    // ASCII and decoding never merges an ASCII byte into a replacement, so the bytes are searched
    // as they are and only the values taken out are decoded.
    const std::string_view text = as_text(file);
    PdsCalibrationMap map;

    std::size_t close = std::string_view::npos;  // first closing tag at or after the last start
    std::size_t group_end = std::string_view::npos;
    AttributeScan data_type("dataType=\"");
    AttributeScan key_tag("keyInputTag=\"");
    AttributeScan name("name=\"");
    Occurrences math{"<mathNode", {}, 0};
    std::size_t math_cached_at = std::string_view::npos;
    std::pair<double, double> math_cached{1.0, 0.0};
    std::size_t key_seen = std::string_view::npos, name_seen = std::string_view::npos;

    for (const std::size_t s : find_all(text, kOpen)) {
        if (text.size() - s < kClose.size()) continue;
        // The starts ascend, so a closing tag found earlier stays valid until a start passes it;
        // only then is the next one searched.
        if (close == std::string_view::npos || close < s) {
            close = find(text, s, kClose);
            if (close == std::string_view::npos) break;  // no later record can close
        }
        const std::size_t end = close + kClose.size();
        // This comes before the group scan, so the scan begins at the first record of the group
        // that is short enough.
        if (end - s > kMaxRecord) continue;

        // A new closing tag starts a new group. All cached positions are reset together with the
        // scans, since they are meaningful only for the occurrences just listed.
        if (end != group_end) {
            group_end = end;
            for (AttributeScan* a : {&data_type, &key_tag, &name}) {
                a->occ.scan(text, s, end);
                a->cached_at = std::string_view::npos;
            }
            math.scan(text, s, end);
            math_cached_at = key_seen = name_seen = std::string_view::npos;
        }

        // A key whose occurrence an earlier record of this closing tag already took is in the
        // map already.
        std::optional<PdsCalibration> cal;
        // Worked out at most once per record, on first need, and shared by both of its keys.
        const auto calibration = [&]() -> const PdsCalibration& {
            if (!cal) {
                cal.emplace();
                cal->type = data_type_of(data_type.value(text, s, end).second);
                const std::size_t m = math.first_from(s);
                if (m != std::string_view::npos) {
                    if (m != math_cached_at) {
                        math_cached_at = m;
                        // The text is cut at the record's end, so a broken expression cannot read
                        // on into the next record.
                        math_cached = calibration_line(text.substr(m, end - m), 0);
                    }
                    cal->scale = math_cached.first;
                    cal->offset = math_cached.second;
                }
            }
            return *cal;
        };
        for (auto [scan, seen] : {std::pair{&key_tag, &key_seen}, std::pair{&name, &name_seen}}) {
            const auto [at, value] = scan->value(text, s, end);
            if (!value || at == *seen) continue;
            *seen = at;
            std::string key = from_utf8_lossy(*value);
            // The first record to use a key keeps it; later ones with the same key are ignored.
            if (!map.contains(key)) map.emplace(std::move(key), calibration());
        }
    }
    return map;
}

std::string utf16_field_to_string(Bytes field) {
    // An odd last byte is dropped. The text ends at the first zero unit, so whatever follows it in
    // the fixed-size field is not read.
    std::size_t units = field.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        if (field[2 * i] == 0 && field[2 * i + 1] == 0) {
            units = i;
            break;
        }
    }
    const std::string s = utf16le_to_string(field.first(2 * units));
    return std::string(trim(s));
}

// Reads the start time from 16-bit fields of the header; the word at 28 is passed over. Anything
// out of range gives no time at all, not a corrected one.
std::optional<double> pds_start_time(Bytes file) {
    if (file.size() < 40) return std::nullopt;
    const int year = le_at<std::uint16_t>(file, 24);
    const int month = le_at<std::uint16_t>(file, 26);
    const int day = le_at<std::uint16_t>(file, 30);
    const int hour = le_at<std::uint16_t>(file, 32);
    const int minute = le_at<std::uint16_t>(file, 34);
    const int second = le_at<std::uint16_t>(file, 36);
    const int ms = le_at<std::uint16_t>(file, 38);
    if (year < 2000 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour >= 24 || minute >= 60 || second >= 60) {
        return std::nullopt;
    }
    // Milliseconds from 1000 to 1999 are accepted in second 59 only. They carry into the next
    // minute: 12:00:59 with 1500 ms is 12:01:00.5.
    if (!(ms < 1000 || (ms < 2000 && second == 59))) return std::nullopt;
    const auto t = unix_from_civil(year, month, day, hour, minute, second);
    if (!t) return std::nullopt;
    return static_cast<double>(*t) + ms / 1000.0;
}

namespace {

constexpr std::uint64_t kMaxItems = 9'999'999;
constexpr std::uint64_t kNameEntry = 304;
constexpr std::uint64_t kIndexEntry = 64;

struct Section {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
};

// Walks up to 256 directory entries of 32 bytes from byte 144 on. When several match, the one with
// the largest count wins, and the first of equal counts.
std::optional<Section> find_section(Bytes file, std::uint32_t subtype) {
    const std::uint64_t len = file.size();
    std::optional<Section> best;
    for (std::uint64_t k = 0; k < 256; ++k) {
        const std::uint64_t e = 144 + 32 * k;
        if (e + 4 > len) break;
        const auto type = le_at<std::uint32_t>(file, e);
        const auto sub = le_at<std::uint32_t>(file, e + 4);
        const auto count = le_at<std::uint64_t>(file, e + 8);
        const auto offset = le_at<std::uint64_t>(file, e + 16);
        // The limits on count and offset keep the later products and sums far from 64-bit
        // overflow.
        if (type == 1 && sub == subtype && count <= kMaxItems && offset < len &&
            (!best || count > best->count)) {
            best = Section{count, offset};
        }
        if (e + 64 > len) break;
    }
    return best;
}

struct NameEntry {
    std::string name;
    std::string qualifier;
    std::optional<PdsSampleType> type;
};

struct PdsBlock {
    std::uint64_t start = 0;
    std::uint32_t period = 0;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
};

// A channel id with its blocks, in the order of its first block in the index.
struct Logged {
    std::uint32_t id = 0;
    std::vector<PdsBlock> blocks;
};

// What the channel builder decided for one id before reading its samples.
struct Plan {
    const Logged* logged = nullptr;
    std::vector<PdsBlock> blocks;  // fastest rate only, by start
    PdsSampleType type = PdsSampleType::UInt16;
    double scale = 1.0;
    double offset = 0.0;
    std::string base_name;
    std::string qualifier;
};

// Decodes a channel's blocks into one rising time base. The blocks must already be sorted by
// start, and t0 must not be later than any of them.
template <class Raw>
void read_samples(Bytes file, const Plan& plan, std::uint64_t t0, Channel& out) {
    std::uint64_t total = 0;
    for (const PdsBlock& b : plan.blocks) {
        // A block that does not fit in the file is left out whole. The loop below applies the same
        // test, so `total` is an upper bound and the vectors never grow.
        if (std::uint64_t{b.offset} + sizeof(Raw) * std::uint64_t{b.count} <= file.size()) {
            total += b.count;
        }
    }
    std::vector<double> times, values;
    times.reserve(total);
    values.reserve(total);
    advise_huge_pages(times.data(), total * sizeof(double));
    advise_huge_pages(values.data(), total * sizeof(double));
    double last = -std::numeric_limits<double>::infinity();
    const double scale = plan.scale, offset = plan.offset;
    for (const PdsBlock& b : plan.blocks) {
        if (std::uint64_t{b.offset} + sizeof(Raw) * std::uint64_t{b.count} > file.size()) continue;
        const std::uint8_t* p = file.data() + b.offset;
        // The starts are subtracted as integers first: a large 64-bit tick count would lose digits
        // as a double, while the difference is usually small. t0 is the smallest start, so it
        // cannot wrap.
        const double base = 1e-7 * static_cast<double>(b.start - t0);
        const double period = b.period;
        const auto time_at = [=](std::size_t k) {
            return base + 1e-7 * (static_cast<double>(k) * period);
        };
        const auto value_at = [=](std::size_t k) {
            return offset + scale * static_cast<double>(load_le<Raw>(p + k * sizeof(Raw)));
        };
        // Times never decrease within a block; the samples up to the last kept time are dropped.
        std::uint32_t first = 0;
        while (first < b.count && !(time_at(first) > last)) ++first;
        if (first == b.count) continue;
        // When one period is far above the rounding of the largest time, times strictly increase
        // and every later sample is kept.
        const double largest = base + 1e-7 * (static_cast<double>(b.count) * period);
        // Checks that a step is far larger than the rounding error of the times. With a period of
        // 100000 ticks the step is 0.01 s; for times up to an hour the limit is about 1.3e-11 s,
        // so the fast path is taken.
        if (1e-7 * period > largest * 0x1p-48) {
            append_generated(times, time_at, first, b.count);
            append_generated(values, value_at, first, b.count);
            // At least one sample was added, since first < b.count here.
            last = times.back();
            continue;
        }
        // Here two neighbouring times may round to the same double, so each one is compared and an
        // equal one is dropped with its value.
        for (std::uint32_t k = first; k < b.count; ++k) {
            const double t = base + 1e-7 * (static_cast<double>(k) * period);
            if (!(t > last)) continue;
            const double raw = static_cast<double>(load_le<Raw>(p + std::size_t{k} * sizeof(Raw)));
            times.push_back(t);
            values.push_back(offset + scale * raw);
            last = t;
        }
    }
    out.values = std::move(values);
    out.time = std::move(times);
}

// The type is chosen once per channel, so the sample loop is compiled for each raw type and has no
// switch inside.
void read_channel(Bytes file, const Plan& plan, std::uint64_t t0, Channel& out) {
    switch (plan.type) {
        case PdsSampleType::Byte:
            return read_samples<std::uint8_t>(file, plan, t0, out);
        case PdsSampleType::Int16:
            return read_samples<std::int16_t>(file, plan, t0, out);
        case PdsSampleType::UInt16:
            return read_samples<std::uint16_t>(file, plan, t0, out);
        case PdsSampleType::Int32:
            return read_samples<std::int32_t>(file, plan, t0, out);
        case PdsSampleType::UInt32:
            return read_samples<std::uint32_t>(file, plan, t0, out);
        case PdsSampleType::Single:
            return read_samples<float>(file, plan, t0, out);
    }
}

constexpr double kDegToRad = 0.017453292519943295;

// Scale and offset in degrees when the calibration gives radians in a power-of-ten step.
void radians_to_degrees(double& scale, double& offset) {
    // A scale of 0.00017453292519943295 gives d = 0.01, exactly a power of ten, so the channel is
    // taken as radians and its scale becomes 0.01. A scale of 1 gives 57.29578, which is not near
    // 100, and nothing changes.
    const double d = scale / kDegToRad;
    if (d == 0.0 || std::isnan(d)) return;
    const double e = std::round(std::log10(std::fabs(d)));
    if (std::fabs(std::fabs(d) / std::pow(10.0, e) - 1.0) < 1e-6) {
        scale = d;
        // The offset is in the same unit as the scaled values, so it must be converted along with
        // the scale.
        offset = offset / kDegToRad;
    }
}

// Moves on by one block the data offsets of runs of blocks whose spacing in the file matches the
// length of the block before them rather than their own.
void repair_offsets(std::vector<Logged>& logged, const std::vector<NameEntry>& names,
                    const PdsCalibrationMap& cals) {
    // Blocks of all channels are compared by file position; slot and block lead back from the
    // sorted list to the entry to change.
    struct Rec {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t slot;
        std::uint32_t block;
    };
    std::vector<Rec> recs;
    for (std::uint32_t s = 0; s < logged.size(); ++s) {
        const std::uint32_t id = logged[s].id;
        // The type is looked up in the order the channel builder uses, names table before
        // calibration, because a wrong sample size would give wrong lengths and hide or invent a
        // shift.
        std::optional<PdsSampleType> type = id < names.size() ? names[id].type : std::nullopt;
        if (!type) {
            static const std::string empty;
            const std::string& name = id < names.size() ? names[id].name : empty;
            if (auto it = cals.find(name); it != cals.end()) type = it->second.type;
        }
        const std::uint64_t size = pds_sample_size(type.value_or(PdsSampleType::UInt16));
        for (std::uint32_t b = 0; b < logged[s].blocks.size(); ++b) {
            const PdsBlock& blk = logged[s].blocks[b];
            const std::uint64_t length = std::min<std::uint64_t>(
                size * blk.count, std::numeric_limits<std::uint32_t>::max());
            recs.push_back({blk.offset, static_cast<std::uint32_t>(length), s, b});
        }
    }
    std::stable_sort(recs.begin(), recs.end(),
                     [](const Rec& a, const Rec& b) { return a.offset < b.offset; });
    const std::size_t n = recs.size();
    const auto gap = [&](std::size_t r) -> std::uint64_t {
        return std::uint64_t{recs[r + 1].offset} - recs[r].offset;  // sorted: never negative
    };
    // Starts at the second record: each test needs the length of the one before.
    std::size_t r = 1;
    while (r < n) {
        if (r + 1 >= n || gap(r) != recs[r - 1].length) {
            ++r;
            continue;
        }
        std::size_t end = r + 1;  // the run is [r, end)
        while (end < n) {
            // The last record has no gap to test, so it joins a run that reaches it.
            if (end == n - 1 || gap(end) == recs[end - 1].length) {
                ++end;
                if (end == n) break;
            } else {
                break;
            }
        }
        bool shifted = false;  // some member is not where its own length would put the next
        // When all lengths are equal, a shifted run looks just like a correct one: each gap
        // matches both lengths. Such a run is left as it is.
        for (std::size_t m = r; m < end && m + 1 < n; ++m) shifted |= gap(m) != recs[m].length;
        // Fewer than three members could match by chance, so they are not moved.
        if (end - r >= 3 && shifted) {
            for (std::size_t m = r; m < end; ++m) {
                // With a block of 100 bytes before the run, and members of 200, 50 and 80 bytes
                // stored at 1000, 1100 and 1300, the gaps 100 and 200 match the block before. The
                // members move to 1100, 1300 and 1350, each now followed by the next at its own
                // length.
                const std::uint64_t moved =
                    std::min<std::uint64_t>(std::uint64_t{recs[m].offset} + recs[m - 1].length,
                                            std::numeric_limits<std::uint32_t>::max());
                logged[recs[m].slot].blocks[recs[m].block].offset =
                    static_cast<std::uint32_t>(moved);
            }
        }
        r = end;
    }
}

// Below this many samples, 1048576, the channels are read on the calling thread.
constexpr std::uint64_t kParallelSamples = 1u << 20;

// Checks the marker, finds the two tables, groups the index blocks by channel id, repairs their
// offsets, plans every channel, and only then reads samples. The repair has to come before the
// plans, which copy the blocks.
Result<SessionData> read(Bytes file, std::string source) {
    const std::uint64_t len = file.size();
    if (len < 4 || le_at<std::uint32_t>(file, 0) != 1) {
        return fail(std::string(
            tr("Fichier PDS non reconnu (magic ≠ 1).", "Unrecognised PDS file (magic ≠ 1).")));
    }
    const auto names_section = find_section(file, 3);
    if (!names_section) return fail("Table des noms (1/3) introuvable.");
    const auto index_section = find_section(file, 1);
    if (!index_section) {
        return fail(std::string(tr("Index maître des données (1/1) introuvable.",
                                   "Master data index (1/1) not found.")));
    }

    // Names table. Entries wholly past the end of the file are empty and not stored.
    const std::uint64_t names_count = names_section->count;
    const std::uint64_t names_at = names_section->offset;
    std::uint64_t stored = 0;
    // An entry is stored when its first 168 bytes, up to the end of the name field, lie in the
    // file. With 1000 bytes left, (1000 - 168) / 304 + 1 = 3 entries; a fourth would need 1080.
    if (names_at + 168 <= len)
        stored = std::min(names_count, (len - names_at - 168) / kNameEntry + 1);
    std::vector<NameEntry> names(static_cast<std::size_t>(stored));
    std::unordered_set<std::string> name_set;
    for (std::uint64_t i = 0; i < stored; ++i) {
        const std::uint64_t e = names_at + kNameEntry * i;
        NameEntry& n = names[i];
        n.name = utf16_field_to_string(file.subspan(e + 8, 160));
        if (e + 296 <= len) n.qualifier = utf16_field_to_string(file.subspan(e + 176, 120));
        if (e + 208 < len) {
            const std::uint8_t code = file[e + 208];
            // Code 1 is the first enumerator. Other codes leave the type open, and the calibration
            // record or the default then decides.
            if (code >= 1 && code <= 6) n.type = static_cast<PdsSampleType>(code - 1);
        }
        name_set.insert(n.name);
    }
    // Declared entries beyond the stored ones count as having an empty name, so the set has to
    // contain it.
    if (stored < names_count) name_set.insert(std::string());

    const PdsCalibrationMap cals = build_pds_calibration_map(file);

    // Master data index.
    std::vector<Logged> logged;
    std::unordered_map<std::uint32_t, std::uint32_t> slot_of;
    std::uint64_t t0 = std::numeric_limits<std::uint64_t>::max();
    std::size_t block_count = 0;
    for (std::uint64_t j = 0; j < index_section->count; ++j) {
        const std::uint64_t e = index_section->offset + 16 + kIndexEntry * j;
        if (e + 8 > len) break;
        PdsBlock b;
        b.start = le_at<std::uint64_t>(file, e);
        b.period = le_at<std::uint32_t>(file, e + 8);
        b.count = le_at<std::uint32_t>(file, e + 12);
        b.offset = le_at<std::uint32_t>(file, e + 40);
        const auto id = le_at<std::uint32_t>(file, e + 52);
        // Empty blocks are dropped before t0 is taken, so they cannot move the time origin. A zero
        // period would give every sample the same time.
        if (b.count == 0 || b.period == 0) continue;
        // For a new id the slot number is the size before the push, which is the index the entry
        // gets on the next line.
        auto [it, fresh] = slot_of.try_emplace(id, static_cast<std::uint32_t>(logged.size()));
        if (fresh) logged.push_back(Logged{id, {}});
        logged[it->second].blocks.push_back(b);
        t0 = std::min(t0, b.start);
        ++block_count;
    }
    if (block_count == 0) {
        return fail(std::string(tr("Aucun canal loggé exploitable dans le PDS.",
                                   "No usable logged channel in the PDS.")));
    }
    if (block_count >= 2) repair_offsets(logged, names, cals);

    double end = 0.0;
    for (const Logged& l : logged) {
        for (const PdsBlock& b : l.blocks) {
            // The last sample lies count - 1 periods after the start: 101 samples with a period of
            // 100000 ticks end 10 s after it. Blocks of every rate count, not just those kept for
            // reading.
            end = std::max(end, static_cast<double>(b.start - t0) * 1e-7 +
                                    static_cast<double>(b.count - 1) * b.period * 1e-7);
        }
    }

    // Blocks, name, type and calibration of each id, then the samples (on workers for large
    // files), then the final names in id order.
    std::vector<Plan> plans(logged.size());
    std::uint64_t samples = 0;
    std::uint64_t decoded_bytes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
    for (std::size_t s = 0; s < logged.size(); ++s) {
        Plan& p = plans[s];
        p.logged = &logged[s];
        p.blocks = logged[s].blocks;
        if (p.blocks.size() > 1) {
            std::uint32_t fastest = std::numeric_limits<std::uint32_t>::max();
            for (const PdsBlock& b : p.blocks) fastest = std::min(fastest, b.period);
            // Only the blocks at the shortest period are kept, so one channel never mixes sample
            // rates.
            std::erase_if(p.blocks, [&](const PdsBlock& b) { return b.period != fastest; });
            // Among blocks with the same start the longest comes first. read_samples then drops
            // the samples of the shorter ones, whose times are already covered.
            std::stable_sort(p.blocks.begin(), p.blocks.end(),
                             [](const PdsBlock& a, const PdsBlock& b) {
                                 return a.start != b.start ? a.start < b.start : a.count > b.count;
                             });
        }
        const std::uint32_t id = logged[s].id;
        std::optional<PdsSampleType> type;
        // An id inside the declared table but past the stored entries keeps an empty base name and
        // is named after its id further down. An id outside the table gets that name at once.
        if (id < names_count) {
            if (id < names.size()) {
                p.base_name = names[id].name;
                p.qualifier = names[id].qualifier;
                type = names[id].type;
            }
        } else {
            p.base_name = rfmt("chan_{}", id);
        }
        if (auto it = cals.find(p.base_name); it != cals.end()) {
            p.scale = it->second.scale;
            p.offset = it->second.offset;
            p.type = type.value_or(it->second.type);
        } else {
            p.type = type.value_or(PdsSampleType::UInt16);
        }
        // Must follow the calibration lookup, since it judges the channel by its scale.
        radians_to_degrees(p.scale, p.offset);
        const std::uint64_t size = pds_sample_size(p.type);
        for (const PdsBlock& b : p.blocks) {
            samples += b.count;
            const std::uint64_t bytes = size * b.count;
            // The same test as in read_samples, so the budget counts just the blocks that will be
            // decoded.
            if (b.offset + bytes > len) continue;  // not read
            decoded_bytes += sample_bytes_of(b.count, kSampleBytes);
            held.emplace_back(b.offset, bytes);
        }
    }
    // Checked before any sample memory is taken, because the counts come from the file. The source
    // ranges go along with the decoded size.
    if (auto budget = check_sample_budget(decoded_bytes, held_bytes(std::move(held))); !budget)
        return fail(budget.error());

    std::vector<Channel> read_channels(plans.size());
    if (samples < kParallelSamples || plans.size() < 2) {
        for (std::size_t s = 0; s < plans.size(); ++s)
            read_channel(file, plans[s], t0, read_channels[s]);
    } else {
        std::vector<std::size_t> order(plans.size());
        std::vector<std::uint64_t> weight(plans.size(), 0);
        for (std::size_t s = 0; s < plans.size(); ++s) {
            order[s] = s;
            for (const PdsBlock& b : plans[s].blocks) weight[s] += b.count;
        }
        // The heaviest channels go first, so that a long one is not left to run alone at the end.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
        std::atomic<std::size_t> next{0};
        parallel_for(worker_count(order.size()), [&](std::size_t) {
            // Each worker takes the next free position from the shared counter, so a channel is
            // read by one worker only and results land in their own slots without a lock.
            for (std::size_t j; (j = next.fetch_add(1)) < order.size();) {
                read_channel(file, plans[order[j]], t0, read_channels[order[j]]);
            }
        });
    }

    SessionData session;
    std::unordered_map<std::string, std::uint32_t> seen;
    for (std::size_t s = 0; s < plans.size(); ++s) {
        Channel& c = read_channels[s];
        // A channel whose blocks all lie past the end of the file has no values and is left out.
        if (c.values.empty()) continue;
        const Plan& p = plans[s];
        const std::uint32_t id = p.logged->id;
        std::string name;
        if (p.base_name.empty()) {
            // Empty names are replaced by the id, as in chan_12.
            name = rfmt("chan_{}", id);
        } else if (p.base_name.size() >= 7 && p.base_name.starts_with("Raw ") &&
                   p.base_name.ends_with(" Rx") && !name_set.empty() &&
                   name_set.contains(p.base_name.substr(4, p.base_name.size() - 7))) {
            // "Raw RPM Rx" becomes "RPM" when the names table also lists "RPM": 4 characters go at
            // the front and 3 at the back.
            name = p.base_name.substr(4, p.base_name.size() - 7);
            if (name.empty()) name = rfmt("chan_{}", id);
        } else {
            name = p.base_name;
        }
        if (!p.qualifier.empty()) name = rfmt("{} ({})", name, p.qualifier);
        // The qualifier is added first, so it can tell two channels apart. From the second use of
        // a name on, the id follows: "RPM", then "RPM #57". The earliest channel in index order
        // keeps the plain name.
        if (seen[name]++ > 0) name = rfmt("{} #{}", name, id);
        c.name = std::move(name);
        session.channels.push_back(std::move(c));
    }
    if (session.channels.empty()) {
        return fail(std::string(
            tr("Aucun échantillon lisible dans le PDS.", "No readable sample in the PDS.")));
    }
    session.epoch_hint_utc = pds_start_time(file);
    session.source = std::move(source);
    // The minimum of 1e-6 keeps the range from being empty when the only sample is at time 0.
    session.time = {0.0, std::max(end, 1e-6)};
    share_equal_time_bases(session);
    return session;
}

}  // namespace

Result<SessionData> read_pds(Bytes file, std::string source) {
    // The whole read runs inside the guard, since its vectors are sized by counts from the file.
    return guard_allocation([&] { return read(file, std::move(source)); });
}

Result<SessionData> read_pds(const std::filesystem::path& path) {
    return guard_allocation([&]() -> Result<SessionData> {
        auto bytes = read_file(path);
        if (!bytes) return fail(bytes.error());
        // The file's bytes stay alive until the inner call returns. The session owns its samples
        // and names, so it does not refer to them afterwards.
        return read_pds(Bytes(*bytes), path_text(path));
    });
}
