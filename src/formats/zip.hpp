// Reader of ZIP archives held whole in memory or read from a file by position: the member list
// from the central directory and the extraction of one member (stored or deflated), with every
// inflate bounded in size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/result.hpp"

// One member as the central directory lists it. Sizes and offsets are 32-bit (no Zip64).
struct ZipEntry {
    std::string name;  // as stored (either slash, case kept), lossy UTF-8 (U+FFFD for bad bytes)
    std::uint32_t uncompressed_size = 0;  // as declared; only a hint for extraction
    std::uint32_t compressed_size = 0;    // the size of the member's data in the archive
    std::uint32_t local_header_offset = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflate; anything else cannot be extracted
};

// Largest output of one inflate (a ZIP member, a compressed MAT element): 1 GiB. A deflate
// stream can expand about a thousand times, so a small hostile archive would otherwise claim
// gigabytes.
inline constexpr std::size_t kInflateLimit = std::size_t{1} << 30;

enum class InflateFormat : std::uint8_t { Raw, Zlib };  // raw deflate (ZIP), zlib header (MAT)
enum class InflateStatus : std::uint8_t { Ok, TooLarge, Damaged };

struct Inflated {
    InflateStatus status = InflateStatus::Ok;
    std::vector<std::uint8_t> bytes;  // the whole output when Ok, else empty
    std::string detail;               // Damaged: what is wrong with the stream, current language
};

// Inflates one stream up to its end marker; bytes after it are ignored. More than `limit` bytes
// of output gives TooLarge; a stream that is malformed or ends early gives Damaged. `size_hint`
// (a declared size, possibly false) only sizes the first buffer. May throw std::bad_alloc.
Inflated inflate_bounded(Bytes in, InflateFormat format, std::size_t limit,
                         std::size_t size_hint = 0);

// The text that reports an output over `limit` bytes: "trop volumineux (plus de {} Mo une fois
// décompressé)" / "too large (over {} MB once inflated)", the limit in whole MiB.
std::string inflate_too_large_detail(std::size_t limit);

// Lists the members in central-directory order. The end record is the last signature found in
// the final 65,558 bytes whose comment length fits the bytes after it (the last signature at all
// when none fits). The walk stops quietly at the first record without its signature, so a
// directory may be shorter than the end record claims.
// Errors: "Fichier trop court pour un zip." / "File too short to be a zip.", "Zip invalide (fin
// de répertoire central introuvable)." / "Invalid zip (end of central directory not found).",
// "Zip tronqué (EOCD)." / "Truncated zip (EOCD).", "Zip tronqué (répertoire central)." /
// "Truncated zip (central directory).".
Result<std::vector<ZipEntry>> zip_read_directory(Bytes archive);

// The uncompressed bytes of one member of the archive it was listed from; the CRC is not checked.
// Errors (with the member's name): "Zip corrompu (en-tête local de « {} »)." / "Corrupt zip
// (local header of “{}”).", "Zip tronqué (« {} »)." / "Truncated zip (“{}”).", "Décompression de
// « {} » échouée : {}" / "Failed to inflate “{}”: {}" (with inflate_too_large_detail when the
// output passes `limit`), "Méthode de compression zip non gérée ({})." / "Unsupported zip
// compression method ({}).", and "Mémoire insuffisante pour lire ce fichier." / "Not enough
// memory to read this file.".
Result<std::vector<std::uint8_t>> zip_extract_entry(Bytes archive, const ZipEntry& entry,
                                                    std::size_t limit = kInflateLimit);

// The same two on a file, read by position: the directory reads the end record from the file's
// last 65,558 bytes and then the central directory, record by record; the extraction reads the
// member's local header and its data, a piece at a time as the inflate takes it (so a member
// that passes `limit` is left after the few pieces that got there). Nothing else of the file is
// read. Results and texts are those of the two above on the file's bytes, with the file's read
// errors, and one difference: a stored member longer than `limit` is refused as an inflated one
// would be, without reading it.
Result<std::vector<ZipEntry>> zip_read_directory(const ReadOnlyFile& file);
Result<std::vector<std::uint8_t>> zip_extract_entry(const ReadOnlyFile& file, const ZipEntry& entry,
                                                    std::size_t limit);

// Reads the directory (its error returned as is) and extracts the first member whose name equals
// `name` byte for byte; none when no member has that name.
Result<std::optional<std::vector<std::uint8_t>>> zip_read_member(Bytes archive,
                                                                 std::string_view name);
