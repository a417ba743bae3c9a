// MAT v5 reader: the element walk, compressed elements, numeric matrices and the session.
#include "formats/mat.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/budget.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"

namespace {

// Turns MAT v5 bytes into a session. The walk goes through the top-level elements after the fixed
// header, inflates compressed ones under a shared limit, and hands each matrix to the matrix
// reader, which accepts named numeric arrays with two columns or two rows as times and values. The
// session step then moves all variables to one time origin and drops samples that do not advance
// in time. The public entry points run these steps inside the allocation guard, and the zip route
// extracts a member first.
constexpr std::size_t kHeaderSize = 128;
constexpr std::uint32_t kMatrix = 14;
constexpr std::uint32_t kCompressed = 15;

Failure no_usable_channel() {
    return fail(std::string(
        tr("Aucun canal exploitable dans le fichier MAT.", "No usable channel in the MAT file.")));
}

// What compressed MAT data of `bytes` may inflate to, under the inflate limit: the sample budget
// of those bytes. Matrices of samples and their times never deflate that well; a zip bomb does.
std::size_t inflate_allowance(std::uint64_t bytes) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kInflateLimit, sample_budget(bytes)));
}

// 13 gives 16, and 16 stays 16. The 64-bit type matters because the lengths come from 32-bit
// fields, and rounding one near the top of that range would wrap.
std::uint64_t round_up8(std::uint64_t v) { return (v + 7) & ~std::uint64_t{7}; }

// One sub-element of a matrix: its type and its data, in the normal 8-byte-tag form or the small
// form (byte count in the upper half of the first word, up to 4 data bytes in the same 8 bytes).
// None when the tag or its data do not lie inside the matrix.
struct Sub {
    std::uint32_t type = 0;
    Bytes data;
    bool small = false;
};

std::optional<Sub> next_sub(ByteReader& r) {
    const std::uint32_t w0 = r.u32_le();
    if (!r.ok()) return std::nullopt;
    Sub s;
    // In the normal form the upper half of the first word is zero for the data types read here, so
    // a non-zero half marks the small form. 0x00020003 is type 3 with 2 data bytes, followed by 2
    // bytes of filling.
    if (w0 >> 16) {
        s.small = true;
        s.type = w0 & 0xFFFF;
        const std::uint32_t n = w0 >> 16;
        if (n > 4) return std::nullopt;
        s.data = r.bytes(n);
        if (!r.ok()) return std::nullopt;
        // Skips no more than what is left, so a last sub-element whose filling is cut off is still
        // accepted.
        r.skip(std::min<std::uint64_t>(4 - n, r.remaining()));
        return s;
    }
    s.type = w0;
    const std::uint32_t n = r.u32_le();
    s.data = r.bytes(n);
    if (!r.ok()) return std::nullopt;
    // Data are padded to 8 bytes: 5 bytes of data are followed by 3 to skip. As in the small form,
    // missing padding at the very end is tolerated.
    r.skip(std::min<std::uint64_t>(round_up8(n) - n, r.remaining()));
    return s;
}

// Width of one real element of a data type; 0 for the types that are not read.
std::size_t element_width(std::uint32_t type) {
    // The matrix reader refuses a width of 0, so a type added here also needs its case in decode,
    // or its samples would come out as zeros.
    switch (type) {
        case 1:
        case 2:
            return 1;  // miINT8, miUINT8
        case 3:
        case 4:
            return 2;  // miINT16, miUINT16
        case 5:
        case 6:
        case 7:
            return 4;  // miINT32, miUINT32, miSINGLE
        case 9:
        case 12:
        case 13:
            return 8;  // miDOUBLE, miINT64, miUINT64
        default:
            return 0;
    }
}

// Does no bounds check: the caller must make sure that the element at first + (count - 1) * stride
// lies inside the data. Integers of 64 bits beyond 2^53 are rounded to the nearest double.
template <class T>
void decode_as(Bytes data, std::size_t first, std::size_t count, std::size_t stride, double* out) {
    const std::uint8_t* p = data.data() + first * sizeof(T);
    for (std::size_t k = 0; k < count; ++k, p += stride * sizeof(T)) {
        out[k] = static_cast<double>(load_le<T>(p));
    }
}

// Elements first, first + stride, … (count of them) of a real part, as doubles.
std::vector<double> decode(std::uint32_t type, Bytes data, std::size_t first, std::size_t count,
                           std::size_t stride) {
    std::vector<double> out(count);
    switch (type) {
        case 1:
            decode_as<std::int8_t>(data, first, count, stride, out.data());
            break;
        case 2:
            decode_as<std::uint8_t>(data, first, count, stride, out.data());
            break;
        case 3:
            decode_as<std::int16_t>(data, first, count, stride, out.data());
            break;
        case 4:
            decode_as<std::uint16_t>(data, first, count, stride, out.data());
            break;
        case 5:
            decode_as<std::int32_t>(data, first, count, stride, out.data());
            break;
        case 6:
            decode_as<std::uint32_t>(data, first, count, stride, out.data());
            break;
        case 7:
            decode_as<float>(data, first, count, stride, out.data());
            break;
        case 9:
            // With nothing to copy, memcpy is not called, as it must not get null pointers even
            // for zero bytes.
            if (count == 0) break;
            // Adjacent doubles already have the memory layout of a little-endian machine, so they
            // are copied in one block; a stride or another byte order needs the element loop.
            if (stride == 1 && std::endian::native == std::endian::little) {
                std::memcpy(out.data(), data.data() + first * 8, count * 8);
            } else {
                decode_as<double>(data, first, count, stride, out.data());
            }
            break;
        case 12:
            decode_as<std::int64_t>(data, first, count, stride, out.data());
            break;
        case 13:
            decode_as<std::uint64_t>(data, first, count, stride, out.data());
            break;
        default:
            break;
    }
    return out;
}

Result<std::vector<MatVariable>> parse(Bytes file, std::size_t inflate_limit) {
    if (file.size() < kHeaderSize)
        return fail(std::string(tr("Fichier MAT tronqué.", "Truncated MAT file.")));
    // The two bytes read "IM" when the file was written little-endian; the rest of the reader
    // assumes that order.
    if (file[126] != 0x49 || file[127] != 0x4D) {
        return fail(std::string(tr("Fichier MAT non reconnu (pas little-endian v5).",
                                   "Unrecognised MAT file (not little-endian v5).")));
    }
    // What all compressed elements may inflate to together.
    const std::uint64_t allowed =
        std::min<std::uint64_t>(inflate_limit, inflate_allowance(file.size()));
    // Running total over the whole file, so many small compressed elements cannot together pass
    // the limit that holds for one.
    std::uint64_t inflated = 0;
    std::vector<MatVariable> out;
    std::uint64_t pos = kHeaderSize;
    // pos must not exceed the file size here, or the unsigned subtraction would wrap. The size
    // check above and the test at the end of the loop ensure it.
    while (file.size() - pos >= 8) {
        const std::uint32_t type = le_at<std::uint32_t>(file, pos);
        const std::uint32_t n = le_at<std::uint32_t>(file, pos + 4);
        // An element that claims more bytes than remain ends the walk without an error, so
        // variables read before a cut are kept.
        if (n > file.size() - pos - 8) break;
        const Bytes data = file.subspan(pos + 8, n);
        if (type == kMatrix) {
            // A matrix that the reader cannot use is skipped, and the walk goes on with the next
            // element.
            if (auto v = read_mat_matrix(data)) out.push_back(std::move(*v));
        } else if (type == kCompressed) {
            // Gets only what earlier elements have left: with 100 MB allowed and 30 MB used, this
            // one may give 70 MB.
            Inflated inner = inflate_bounded(data, InflateFormat::Zlib,
                                             static_cast<std::size_t>(allowed - inflated));
            if (inner.status == InflateStatus::TooLarge) {
                return fail(
                    trf("Élément compressé du fichier MAT trop volumineux (plus de {} Mo une fois "
                        "décompressé).",
                        "Compressed element of the MAT file too large (over {} MB once inflated).",
                        allowed >> 20));
            }
            inflated += inner.bytes.size();
            const Bytes b(inner.bytes);
            // The inflated bytes must hold a matrix element with its own 8-byte tag. The size is
            // tested first so that the subtraction cannot wrap, then the inner length is checked
            // before the cut. Other content is passed over.
            if (inner.status == InflateStatus::Ok && b.size() >= 8 &&
                le_at<std::uint32_t>(b, 0) == kMatrix &&
                le_at<std::uint32_t>(b, 4) <= b.size() - 8) {
                if (auto v = read_mat_matrix(b.subspan(8, le_at<std::uint32_t>(b, 4))))
                    out.push_back(std::move(*v));
            }
        }
        const std::uint64_t next = pos + 8 + n;
        // With pos 128 and n 13, the data end at 149 and the padded end is 152. For a compressed
        // element bytes 149 to 151 are looked at: if one is not zero, the next tag starts at 149.
        const std::uint64_t padded = pos + round_up8(std::uint64_t{8} + n);
        pos = padded;
        if (type == kCompressed && padded != next) {
            // Padding is zero bytes; a compressed element without padding is followed at once by
            // the next tag, whose first byte (the low byte of its type) is not zero.
            const std::uint64_t stop = std::min<std::uint64_t>(padded, file.size());
            for (std::uint64_t i = next; i < stop; ++i) {
                if (file[i] != 0) {
                    pos = next;
                    break;
                }
            }
        }
        // Padding may point past the end when the last element has none.
        if (pos > file.size()) break;
    }
    if (out.empty()) return no_usable_channel();
    return out;
}

Result<SessionData> to_dataset(std::string_view path_text, std::vector<MatVariable> variables) {
    double t0 = std::nan("");
    for (const MatVariable& v : variables) {
        // Finds the earliest first time among the variables. The negated comparison is also true
        // while t0 is still NaN, so the first usable time is taken. First times of 12.0 and 10.5
        // give 10.5, and the first variable then starts at 1.5.
        if (!v.times.empty() && !std::isnan(v.times[0]) && !(t0 <= v.times[0])) t0 = v.times[0];
    }
    if (!std::isfinite(t0)) {
        return fail(std::string(tr("Aucun échantillon horodaté dans le fichier MAT.",
                                   "No time-stamped sample in the MAT file.")));
    }
    SessionData session;
    double last_time = 0;
    bool any = false;
    for (MatVariable& v : variables) {
        // Kept in place: the kept samples never run ahead of the ones read.
        std::size_t kept = 0;
        const std::size_t count = std::min(v.times.size(), v.values.size());
        for (std::size_t i = 0; i < count; ++i) {
            const double t = v.times[i] - t0;
            // Keeps times strictly increasing: 0, 1, 1, 0.5, 2 becomes 0, 1, 2. The previous kept
            // time is already shifted by t0, like t, so the two compare directly. Values are not
            // tested, so a NaN value stays.
            if (!std::isfinite(t) || (kept > 0 && !(t > v.times[kept - 1]))) continue;
            v.times[kept] = t;
            v.values[kept] = v.values[i];
            ++kept;
        }
        // A variable left without samples gives neither a channel nor a warning.
        if (kept == 0) continue;
        v.times.resize(kept);
        v.values.resize(kept);
        v.times.shrink_to_fit();
        v.values.shrink_to_fit();
        if (!any || v.times.back() > last_time) last_time = v.times.back();
        any = true;
        // The warning needs the name, so it must come before the name is moved into the channel.
        if (v.complex) {
            session.warnings.push_back(trf("« {} » est complexe : seule sa partie réelle est lue.",
                                           "“{}” is complex: only its real part is read.", v.name));
        }
        Channel c;
        c.name = std::move(v.name);
        c.values = std::move(v.values);
        c.time = std::move(v.times);
        session.channels.push_back(std::move(c));
    }
    if (session.channels.empty()) return no_usable_channel();
    session.source = std::string(path_text);
    // The lower bound keeps the range from being empty when every channel has a single sample at
    // 0.
    session.time = {0.0, std::max(last_time, 1e-6)};
    share_equal_time_bases(session);
    return session;
}

Result<SessionData> read_in_zip(Bytes archive, std::string_view path_text) {
    const auto none = [] {
        return fail(std::string(
            tr("Aucun fichier .mat lisible dans ce zip.", "No readable .mat file in this zip.")));
    };
    auto dir = zip_read_directory(archive);
    if (!dir) return none();
    for (const ZipEntry& e : *dir) {
        // The first entry with this ending, in directory order, decides the result. If it cannot
        // be extracted or parsed, its error is returned and later entries are not tried.
        if (!ends_with_ignore_ascii_case(e.name, ".mat")) continue;
        TRY(member, zip_extract_entry(archive, e, inflate_allowance(e.compressed_size)));
        TRY(variables, parse(Bytes(member), kInflateLimit));
        // The decoded variables own their samples, so the extracted bytes can be released before
        // the session is built, which lowers peak memory.
        member = {};
        return to_dataset(path_text, std::move(variables));
    }
    return none();
}

}  // namespace

// Sub-elements are read in the fixed order flags, dimensions, name, real part, so each call
// depends on the one before. An array that does not fit gives none instead of an error, and the
// caller moves on.
std::optional<MatVariable> read_mat_matrix(Bytes data) {
    ByteReader r(data);
    const auto flags = next_sub(r);
    if (!flags || flags->data.empty()) return std::nullopt;
    const std::uint8_t cls = flags->data[0];
    // The numeric classes of the format run from 6 (double) to 15 (64-bit unsigned); cells,
    // structures, text and sparse arrays lie below.
    if (cls < 6 || cls > 15) return std::nullopt;

    const auto dims = next_sub(r);
    // Accepts exactly two 32-bit dimensions, so arrays with three or more are refused.
    if (!dims || dims->data.size() / 4 != 2) return std::nullopt;
    const auto name_sub = next_sub(r);
    if (!name_sub) return std::nullopt;
    const auto real = next_sub(r);
    if (!real) return std::nullopt;
    // The width follows the stored type, not the array class: the format lets a double array be
    // stored as smaller integers.
    const std::size_t width = element_width(real->type);
    if (width == 0) return std::nullopt;

    const std::int64_t rows = static_cast<std::int32_t>(le_at<std::uint32_t>(dims->data, 0));
    const std::int64_t cols = static_cast<std::int32_t>(le_at<std::uint32_t>(dims->data, 4));
    const std::size_t count = real->data.size() / width;
    // The product is taken in 64 bits, where two 32-bit factors cannot overflow. Its match with
    // the element count is what keeps the unchecked decoding below inside the data.
    if (rows == 0 || cols == 0 || rows * cols != static_cast<std::int64_t>(count))
        return std::nullopt;

    std::string name = from_utf8_lossy(name_sub->data);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    name = std::string(trim(name));
    if (name.empty()) return std::nullopt;

    MatVariable v;
    // Storage goes column by column. A 3 by 2 array holds t0 t1 t2 v0 v1 v2, so the values start
    // at element 3. A 2 by 3 array holds t0 v0 t1 v1 t2 v2, so both parts use a stride of 2,
    // starting at 0 and 1. A 2 by 2 array takes the first branch and is read by columns.
    if (cols == 2) {
        const auto n = static_cast<std::size_t>(rows);
        v.times = decode(real->type, real->data, 0, n, 1);
        v.values = decode(real->type, real->data, n, n, 1);
    } else if (rows == 2) {
        const auto n = static_cast<std::size_t>(cols);
        v.times = decode(real->type, real->data, 0, n, 2);
        v.values = decode(real->type, real->data, 1, n, 2);
    } else {
        return std::nullopt;
    }
    if (v.times.empty()) return std::nullopt;
    v.name = std::move(name);
    // Array flags: the class in the first byte, the complex flag (0x08) in the second.
    v.complex = flags->data.size() >= 2 && (flags->data[1] & 0x08) != 0;
    return v;
}

Result<std::vector<MatVariable>> parse_mat_v5(Bytes file, std::size_t inflate_limit) {
    return guard_allocation([&] { return parse(file, inflate_limit); });
}

Result<SessionData> mat_to_dataset(std::string_view path_text, std::vector<MatVariable> variables) {
    return guard_allocation([&] { return to_dataset(path_text, std::move(variables)); });
}

Result<SessionData> read_mat_file(Bytes file, std::string_view path_text) {
    return guard_allocation([&]() -> Result<SessionData> {
        TRY(variables, parse(file, kInflateLimit));
        return to_dataset(path_text, std::move(variables));
    });
}

Result<SessionData> read_mat_file(const std::filesystem::path& path) {
    return guard_allocation([&]() -> Result<SessionData> {
        TRY(bytes, read_file(path));
        TRY(variables, parse(Bytes(bytes), kInflateLimit));
        // Releases the file's bytes once they are decoded, before the session step needs memory of
        // its own.
        bytes = {};
        return to_dataset(::path_text(path), std::move(variables));
    });
}

Result<SessionData> read_mat_in_zip(Bytes archive, std::string_view path_text) {
    return guard_allocation([&] { return read_in_zip(archive, path_text); });
}

Result<SessionData> read_mat_in_zip(const std::filesystem::path& path) {
    return guard_allocation([&]() -> Result<SessionData> {
        TRY(bytes, read_file(path));
        // The file's bytes stay alive for the whole call, as the member is extracted from them.
        return read_in_zip(Bytes(bytes), ::path_text(path));
    });
}
