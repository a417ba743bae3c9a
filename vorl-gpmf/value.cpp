// GPMF numbers, texts and sample decoding.
#include "vorl-gpmf/value.hpp"

#include <bit>
#include <cstring>

#include "base/text.hpp"

namespace {

// A text of raw bytes by the rule of every type but "G".
std::string text_of(Bytes b) {
    // The zero padding goes first, so that spaces standing before it are at the end of the text
    // when it is trimmed.
    std::string s = from_utf8_lossy(b);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return std::string(trim(s));
}

using NumberReader = double (*)(const std::uint8_t*);

// Loads a big-endian integer and widens it. 64-bit values beyond 2^53 are rounded, as a double
// cannot hold them all exactly.
template <class T>
double read_as(const std::uint8_t* p) {
    return static_cast<double>(load_be<T>(p));
}
// The bytes are loaded as an integer to get the byte order right, then reinterpreted as a float
// without a numeric conversion.
double read_f32(const std::uint8_t* p) {
    return static_cast<double>(std::bit_cast<float>(load_be<std::uint32_t>(p)));
}
double read_f64(const std::uint8_t* p) { return std::bit_cast<double>(load_be<std::uint64_t>(p)); }
// Signed fixed point with 16 fraction bits: bytes 00 01 80 00 are 98304, and 98304 / 65536 is 1.5.
double read_q16(const std::uint8_t* p) { return read_as<std::int32_t>(p) / 65536.0; }
// The same with 32 fraction bits: 6442450944 / 4294967296 is 1.5.
double read_q32(const std::uint8_t* p) { return read_as<std::int64_t>(p) / 4294967296.0; }

// The reader of a number type; null for the letters that are not numbers.
NumberReader number_reader(std::uint8_t type) {
    // A letter given a reader here also needs an entry in gpmf_element_width and
    // gpmf_is_number_type, since callers use the width without testing it.
    switch (type) {
        case 'b':
            return read_as<std::int8_t>;
        case 'B':
            return read_as<std::uint8_t>;
        case 's':
            return read_as<std::int16_t>;
        case 'S':
            return read_as<std::uint16_t>;
        case 'l':
            return read_as<std::int32_t>;
        case 'L':
            return read_as<std::uint32_t>;
        case 'f':
            return read_f32;
        case 'q':
            return read_q16;
        case 'j':
            return read_as<std::int64_t>;
        case 'J':
            return read_as<std::uint64_t>;
        case 'd':
            return read_f64;
        case 'Q':
            return read_q32;
        default:
            return nullptr;
    }
}

}  // namespace

// Covers more letters than the number readers do: "c", "F", "G" and "U" have a width, so a "?"
// layout can step over them, but they have no reader.
std::optional<std::size_t> gpmf_element_width(std::uint8_t type) {
    switch (type) {
        case 'b':
        case 'B':
        case 'c':
            return 1;
        case 's':
        case 'S':
            return 2;
        case 'l':
        case 'L':
        case 'f':
        case 'q':
        case 'F':
            return 4;
        case 'j':
        case 'J':
        case 'd':
        case 'Q':
            return 8;
        case 'G':
        case 'U':
            return 16;
        default:
            return std::nullopt;
    }
}

bool gpmf_is_number_type(std::uint8_t type) {
    switch (type) {
        case 'b':
        case 'B':
        case 's':
        case 'S':
        case 'l':
        case 'L':
        case 'f':
        case 'q':
        case 'j':
        case 'J':
        case 'd':
        case 'Q':
            return true;
        default:
            return false;
    }
}

std::optional<double> gpmf_number(std::uint8_t type, Bytes bytes) {
    const NumberReader read = number_reader(type);
    // The reader is tested first. A letter that has one also has a width, so the dereference holds
    // a value.
    if (!read || bytes.size() < *gpmf_element_width(type)) return std::nullopt;
    return read(bytes.data());
}

std::vector<double> gpmf_numbers(const GpmfEntry& entry) {
    std::vector<double> out;
    if (!gpmf_is_number_type(entry.type)) return out;
    const std::size_t w = *gpmf_element_width(entry.type);
    out.reserve(entry.payload.size() / w);
    // `off` never passes the payload size, so the subtraction cannot wrap. Bytes after the last
    // whole element are ignored: 10 bytes of type "l" give two numbers.
    for (std::size_t off = 0; w <= entry.payload.size() - off; off += w)
        out.push_back(*gpmf_number(entry.type, entry.payload.subspan(off)));
    return out;
}

std::string gpmf_text(const GpmfEntry& entry) {
    if (entry.type == 'G') {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out;
        out.reserve(entry.payload.size() * 2);
        for (std::uint8_t b : entry.payload) {
            // High half first, two digits a byte: 0xA5 becomes "a5".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
        return out;
    }
    return text_of(entry.payload);
}

std::vector<std::string> gpmf_units(const GpmfEntry& entry) {
    std::vector<std::string> out;
    if (entry.size == 0) return out;
    out.reserve(entry.repeat);
    // Relies on the payload holding `repeat` × `size` bytes, as the length is not compared here.
    // An empty text keeps its place, so index i stays the unit of structure i.
    for (std::size_t i = 0; i < entry.repeat; ++i) {
        // Cameras write units in one byte a character, 0xB0, 0xB2, 0xB3 and 0xB5 for °, ², ³
        // and µ: a unit that is not UTF-8 is Latin-1.
        const Bytes b = entry.payload.subspan(i * entry.size, entry.size);
        // The converted string is a temporary that lives to the end of the full expression, long
        // enough for text_of to read its bytes.
        out.push_back(is_valid_utf8(b) ? text_of(b) : text_of(as_bytes(latin1_to_string(b))));
    }
    return out;
}

// Builds the layout of one structure once, then applies it to each repeat. Layout errors are
// therefore found before any sample is decoded.
std::optional<GpmfSampleList> decode_samples(const GpmfEntry& entry,
                                             std::optional<std::string_view> type_text,
                                             std::span<const double> scale) {
    const std::uint8_t t = entry.type;
    if (t == 'F' || t == 'G' || t == 'U' || t == 'c') return std::nullopt;
    const std::size_t size = entry.size;

    // Element layout of one structure, each element with its reader and divisor. The layout
    // keeps every element inside the structure, so the readers need no further checks.
    struct Element {
        NumberReader read;
        std::size_t offset;
        double divisor;
    };
    std::vector<Element> layout;
    const auto divisor = [&](std::size_t i) {
        // With three elements and scale {1000, 100}, the third has no number of its own and is
        // divided by 1.
        double d = 1.0;
        if (scale.size() == 1)
            d = scale[0];
        else if (i < scale.size())
            d = scale[i];
        return d == 0.0 ? 1.0 : d;
    };
    if (t == '?') {
        if (!type_text) return std::nullopt;
        std::size_t off = 0;
        for (char c : *type_text) {
            const auto letter = static_cast<std::uint8_t>(c);
            const auto w = gpmf_element_width(letter);
            if (!w) return std::nullopt;
            // `layout.size()` is the index of the element about to be added, which picks its scale
            // number. The reader may be null here; it is tested after the layout is complete.
            layout.push_back({number_reader(letter), off, divisor(layout.size())});
            // For "Lf" the offsets are 0 and 4, which needs a structure of at least 8 bytes. A
            // longer structure is accepted and its tail is left unread.
            off += *w;
            if (off > size) return std::nullopt;
        }
    } else {
        const auto w = gpmf_element_width(t);
        if (!w || !gpmf_is_number_type(t)) return std::nullopt;
        // Structures follow one another without gaps, so a size that is not a whole number of
        // elements rejects the entry: 6 bytes of type "l" give nothing.
        if (size % *w != 0) return std::nullopt;
        for (std::size_t off = 0; off < size; off += *w)
            layout.push_back({number_reader(t), off, divisor(layout.size())});
    }

    GpmfSampleList out;
    // An entry without data gives an empty list, not a failure. It comes before the reader test,
    // so a layout with text letters also gets this result when there are no samples.
    if (size == 0 || entry.repeat == 0) return out;
    // A character, a FourCC, an identifier or a date inside a structure is not a number.
    for (const Element& e : layout)
        if (!e.read) return std::nullopt;
    out.reserve(entry.repeat, std::size_t{entry.repeat} * layout.size());
    // One scratch row is refilled for each structure and handed to the list.
    std::vector<double> sample(layout.size());
    const std::uint8_t* p = entry.payload.data();
    // Precondition: the payload holds `repeat` × `size` bytes. The layout bounds an element within
    // its structure, but the number of structures comes from the entry.
    for (std::size_t j = 0; j < entry.repeat; ++j, p += size) {
        for (std::size_t i = 0; i < layout.size(); ++i)
            sample[i] = layout[i].read(p + layout[i].offset) / layout[i].divisor;
        out.push_back(sample);
    }
    return out;
}
