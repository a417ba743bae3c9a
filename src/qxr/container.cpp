// The QXR container: header and blob framing, zlib with bounded inflation, parallel blob
// compression, bounded file reads and the error texts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#if defined(OSTRALE_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "base/buffers.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

namespace qxr_detail {

// ---- Error texts -----------------------------------------------------------------------------

Failure magic_error() {
    return fail(
        std::string(tr("Fichier QXR non reconnu (magic).", "Unrecognised QXR file (magic).")));
}
Failure version_error(std::uint32_t version) {
    return fail(trf("Fichier QXR de format {} — cette version ne lit que ≤ {}.",
                    "QXR file of format {} — this version only reads ≤ {}.", version, kQxrVersion));
}
Failure truncated_meta_error() {
    return fail(std::string(tr("Méta QXR tronquée.", "Truncated QXR metadata.")));
}
Failure truncated_blob_error() { return fail(std::string(tr("Blob tronqué.", "Truncated blob."))); }
Failure truncated_file_error() {
    return fail(std::string(tr("Fichier QXR tronqué.", "Truncated QXR file.")));
}
Failure truncated_values_error() {
    return fail(std::string(tr("Blob de valeurs tronqué.", "Truncated value blob.")));
}
Failure misaligned_error(std::string_view channel) {
    return fail(trf("Canal {} : temps/valeurs désalignés.",
                    "Channel {}: time and values are misaligned.", channel));
}
Failure shared_time_error() {
    return fail(std::string(tr("Axe de temps du dataset marqué « partagé ».",
                               "Dataset time axis marked as “shared”.")));
}
Failure time_too_long_error() {
    return fail(std::string(tr("Axe de temps QXR trop long.", "QXR time axis too long.")));
}
Failure meta_error(std::string_view detail) {
    return fail(trf("Méta QXR : {}", "QXR metadata: {}", detail));
}
Failure open_error(std::string_view detail) {
    return fail(trf("Ouverture impossible : {}", "Cannot open file: {}", detail));
}
Failure read_error(std::string_view detail) {
    return fail(trf("Lecture impossible : {}", "Cannot read file: {}", detail));
}
Failure write_error(std::string_view detail) {
    return fail(trf("Écriture impossible : {}", "Cannot write file: {}", detail));
}

// ---- zlib ------------------------------------------------------------------------------------

namespace {

// zlib counts in 32-bit units; larger buffers go through in pieces.
[[maybe_unused]] constexpr std::size_t kZChunk = std::size_t{1} << 30;
// Deflate's best ratio is about 1032 to 1: the most one input byte can inflate to.
constexpr std::uint64_t kMaxInflateRatio = 1032;

[[maybe_unused]] std::string zlib_message(const z_stream& zs, int ret) {
    if (zs.msg != nullptr) return zs.msg;
    switch (ret) {
        case Z_NEED_DICT:
            return "a preset dictionary is needed";
        case Z_MEM_ERROR:
            return "out of memory";
        case Z_BUF_ERROR:
            return "unexpected end of stream";
        default:
            return "corrupt deflate stream";
    }
}

// Makes room for n bytes, keeping what the buffer already holds; the buffer only grows, so that a
// scratch buffer used for blob after blob is neither cleared nor faulted in again.
[[maybe_unused]] void ensure_room(std::vector<std::uint8_t>& buf, std::uint64_t n) {
    if (buf.size() < n) buf.resize(static_cast<std::size_t>(n));
}

// Room for n bytes whose earlier content is not needed: a buffer too small is replaced rather than
// grown, so nothing is copied, and a large one asks for huge pages before it is first written.
[[maybe_unused]] void fresh_room(std::vector<std::uint8_t>& buf, std::uint64_t n) {
    if (buf.size() >= n) return;
    std::vector<std::uint8_t>().swap(buf);
    buf.reserve(static_cast<std::size_t>(n));
    advise_huge_pages(buf.data(), static_cast<std::size_t>(n));
    buf.resize(static_cast<std::size_t>(n));
}

}  // namespace

#if defined(OSTRALE_HAVE_LIBDEFLATE)

// libdeflate writes the same zlib streams two to three times faster than zlib, from and to whole
// buffers, which is how blobs are handled here.

std::vector<std::uint8_t> deflate_zlib(Bytes in, int level) {
    // One compressor per thread and level, and one output buffer per thread that only grows:
    // blob after blob, neither is allocated nor faulted in again, and the stream comes back in a
    // vector of its own size.
    struct Compressor {
        int level = -1;
        libdeflate_compressor* c = nullptr;
        ~Compressor() { libdeflate_free_compressor(c); }
    };
    thread_local Compressor comp;
    thread_local std::vector<std::uint8_t> scratch;
    if (comp.c == nullptr || comp.level != level) {
        libdeflate_free_compressor(comp.c);
        comp.c = libdeflate_alloc_compressor(level);
        comp.level = level;
        if (comp.c == nullptr) throw std::bad_alloc();
    }
    fresh_room(scratch, libdeflate_zlib_compress_bound(comp.c, in.size()));
    const std::size_t n =
        libdeflate_zlib_compress(comp.c, in.data(), in.size(), scratch.data(), scratch.size());
    if (n == 0) throw std::bad_alloc();  // cannot happen: the output holds the bound
    // A large input leaves a large buffer behind; it is given back rather than kept per thread.
    std::vector<std::uint8_t> out(scratch.begin(),
                                  scratch.begin() + static_cast<std::ptrdiff_t>(n));
    if (scratch.size() > (std::size_t{64} << 20)) std::vector<std::uint8_t>().swap(scratch);
    return out;
}

InflateStatus inflate_into(Bytes in, std::uint64_t expected, std::vector<std::uint8_t>& buf,
                           std::size_t& len, std::string& message) {
    struct Decompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(d); }
    };
    thread_local Decompressor dec;
    len = 0;
    if (dec.d == nullptr) {
        message = "out of memory";
        return InflateStatus::Failed;
    }
    // The whole output is needed at once: a first guess of its size, within what the declared
    // length allows and the input can reach, grown only when the stream turns out longer.
    // A scratch buffer already larger than the guess is used whole; the one retry goes straight to
    // the limit, on fresh room (what a failed try wrote is not worth keeping).
    const std::uint64_t c = in.size();
    const std::uint64_t limit = std::min(expected, (c + 1) * kMaxInflateRatio);
    std::uint64_t room =
        std::min<std::uint64_t>(limit, std::max<std::uint64_t>({8 * c, 1 << 20, buf.size()}));
    for (;;) {
        fresh_room(buf, room);
        std::size_t got = 0;
        const libdeflate_result r = libdeflate_zlib_decompress(
            dec.d, in.data(), in.size(), buf.data(), static_cast<std::size_t>(room), &got);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE && room < limit) {
            room = limit;
            continue;
        }
        if (r == LIBDEFLATE_SUCCESS && got == expected) {
            len = got;
            return InflateStatus::Ok;
        }
        if (r == LIBDEFLATE_BAD_DATA) {
            message = "invalid or truncated deflate stream";
            return InflateStatus::Failed;
        }
        return InflateStatus::WrongSize;  // shorter, or longer than declared
    }
}

#else

std::vector<std::uint8_t> deflate_zlib(Bytes in, int level) {
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK) throw std::bad_alloc();
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(in.size())));
    std::size_t in_pos = 0;
    std::size_t handed = 0;  // output bytes given to zlib so far
    for (;;) {
        if (zs.avail_in == 0 && in_pos < in.size()) {
            const std::size_t n = std::min(in.size() - in_pos, kZChunk);
            zs.next_in = const_cast<Bytef*>(in.data() + in_pos);
            zs.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        if (zs.avail_out == 0) {
            if (handed == out.size()) out.resize(out.size() + out.size() / 2 + 64);
            const std::size_t n = std::min(out.size() - handed, kZChunk);
            zs.next_out = out.data() + handed;
            zs.avail_out = static_cast<uInt>(n);
            handed += n;
        }
        const int ret = deflate(&zs, in_pos == in.size() ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            deflateEnd(&zs);
            throw std::bad_alloc();  // only a lack of memory stops deflate on valid input
        }
    }
    out.resize(handed - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

InflateStatus inflate_into(Bytes in, std::uint64_t expected, std::vector<std::uint8_t>& buf,
                           std::size_t& len, std::string& message) {
    len = 0;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        message = "out of memory";
        return InflateStatus::Failed;
    }
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    // A first guess of the room needed, within what the declared length allows and the input can
    // reach; it grows geometrically, never past `expected`.
    const std::uint64_t c = in.size();
    const std::uint64_t reachable = (c + 1) * kMaxInflateRatio;
    std::uint64_t room = std::min({expected, reachable, std::max<std::uint64_t>(8 * c, 65536)});
    ensure_room(buf, room);

    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    std::uint8_t probe = 0;  // where the stream goes once `expected` bytes have come out
    for (;;) {
        if (zs.avail_in == 0 && in_pos < in.size()) {
            const std::size_t n = std::min(in.size() - in_pos, kZChunk);
            zs.next_in = const_cast<Bytef*>(in.data() + in_pos);
            zs.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        const bool full = out_pos == expected;
        if (!full && out_pos == room) {
            room = std::min(expected, std::max<std::uint64_t>(2 * room, 65536));
            ensure_room(buf, room);
        }
        uInt avail;
        if (full) {
            zs.next_out = &probe;
            avail = 1;
        } else {
            avail = static_cast<uInt>(std::min<std::uint64_t>(room - out_pos, kZChunk));
            zs.next_out = buf.data() + out_pos;
        }
        zs.avail_out = avail;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = avail - zs.avail_out;
        if (full && produced > 0) return InflateStatus::WrongSize;  // longer than declared
        out_pos += produced;
        if (ret == Z_STREAM_END) {
            if (out_pos != expected) return InflateStatus::WrongSize;
            len = out_pos;
            return InflateStatus::Ok;
        }
        if (ret == Z_OK) continue;
        if (ret == Z_BUF_ERROR) {
            // No progress: the input ends inside the stream, unless more input is to be fed.
            if (zs.avail_in == 0 && in_pos == in.size()) {
                message = zlib_message(zs, ret);
                return InflateStatus::Failed;
            }
            continue;
        }
        message = zlib_message(zs, ret);
        return InflateStatus::Failed;
    }
}

#endif

Inflated inflate_zlib(Bytes in, std::uint64_t expected) {
    Inflated res;
    std::size_t len = 0;
    res.status = inflate_into(in, expected, res.data, len, res.message);
    res.data.resize(res.status == InflateStatus::Ok ? len : 0);
    return res;
}

// ---- Files -----------------------------------------------------------------------------------

ReadFile::~ReadFile() { close(); }

void ReadFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<void> ReadFile::open(const std::filesystem::path& path) {
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(system_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(system_error_text(EISDIR));
    }
    fd_ = fd;
    return ok();
}

Result<void> ReadFile::append(std::vector<std::uint8_t>& out, std::uint64_t n) {
    // What is left of a regular file bounds the reservation; a growing or special file is read in
    // pieces, so nothing is allocated ahead of the bytes that actually come.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        if (pos >= 0 && st.st_size >= pos) {
            const auto left = static_cast<std::uint64_t>(st.st_size - pos);
            out.reserve(out.size() + static_cast<std::size_t>(std::min(n, left)));
        }
    }
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::uint64_t wanted = n;
    while (wanted > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kPiece));
        const std::size_t at = out.size();
        out.resize(at + piece);
        ssize_t got;
        do {
            got = ::read(fd_, out.data() + at, piece);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int err = errno;
            out.resize(at);
            return fail(system_error_text(err));
        }
        out.resize(at + static_cast<std::size_t>(got));
        if (got == 0) break;
        wanted -= static_cast<std::uint64_t>(got);
    }
    return ok();
}

Result<void> ReadFile::append_rest(std::vector<std::uint8_t>& out) {
    return append(out, std::numeric_limits<std::uint64_t>::max());
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    ReadFile file;
    if (auto opened = file.open(path); !opened) return open_error(opened.error());
    std::vector<std::uint8_t> bytes;
    if (auto read = file.append_rest(bytes); !read) return open_error(read.error());
    return bytes;
}

namespace {

// Files at least this large are read in slices of this size on several threads.
constexpr std::size_t kReadSlice = std::size_t{16} << 20;

// Reads [at, at + n) of the file into `dst` (fewer bytes at its end); the bytes read, or -errno.
long long pread_all(int fd, std::uint8_t* dst, std::size_t n, std::uint64_t at) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(at + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -static_cast<long long>(errno);
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

}  // namespace

Result<FileImage> read_file_image(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_error(system_error_text(errno));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_fd{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return open_error(system_error_text(errno));
    if (S_ISDIR(st.st_mode)) return open_error(system_error_text(EISDIR));
    FileImage out;
    if (!S_ISREG(st.st_mode)) {
        // A pipe or a device has no size to read ahead of: it is read as it comes.
        TRY(bytes, read_whole_file(path));
        out.owned = std::move(bytes);
        out.size = out.owned.size();
        return out;
    }
    if (st.st_size <= 0) return out;
    if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX)
        return open_error(system_error_text(EFBIG));
    const auto size = static_cast<std::size_t>(st.st_size);
    // Not zeroed first, and with huge pages asked for: page faults and zeroing would otherwise cost
    // as much as the copy from the page cache.
    out.raw.reset(new std::uint8_t[size]);
    advise_huge_pages(out.raw.get(), size);
    const std::size_t slices = (size + kReadSlice - 1) / kReadSlice;
    std::vector<long long> got(slices, 0);
    parallel_queue(slices, [&](std::size_t k) {
        const std::size_t at = k * kReadSlice;
        got[k] = pread_all(fd, out.raw.get() + at, std::min(kReadSlice, size - at), at);
    });
    // A file shortened while it is read ends at its first short slice.
    std::size_t have = 0;
    for (std::size_t k = 0; k < slices; ++k) {
        if (got[k] < 0) return open_error(system_error_text(static_cast<int>(-got[k])));
        have += static_cast<std::size_t>(got[k]);
        if (static_cast<std::size_t>(got[k]) < std::min(kReadSlice, size - k * kReadSlice)) break;
    }
    out.size = have;
    return out;
}

}  // namespace qxr_detail

using namespace qxr_detail;

// ---- Container -------------------------------------------------------------------------------

Result<std::uint32_t> check_qxr_magic(Bytes file) {
    if (file.size() < 16 || std::memcmp(file.data(), "QXR1", 4) != 0) return magic_error();
    const std::uint32_t version = load_le<std::uint32_t>(file.data() + 4);
    if (version > kQxrVersion) return version_error(version);
    return load_le<std::uint32_t>(file.data() + 8);
}

Result<QxrHeader> read_qxr_header(Bytes file) {
    TRY(meta_len, check_qxr_magic(file));
    const std::uint64_t end = 16 + static_cast<std::uint64_t>(meta_len);
    if (end > file.size()) return truncated_meta_error();
    const std::uint32_t meta_raw_len = load_le<std::uint32_t>(file.data() + 12);
    Inflated text = inflate_zlib(file.subspan(16, meta_len), meta_raw_len);
    switch (text.status) {
        case InflateStatus::Failed:
            return fail(
                trf("Méta QXR illisible : {}", "Unreadable QXR metadata: {}", text.message));
        case InflateStatus::WrongSize:
            return fail(std::string(
                tr("Taille de méta QXR incohérente.", "Inconsistent QXR metadata size.")));
        case InflateStatus::Ok:
            break;
    }
    return QxrHeader{std::move(text.data), static_cast<std::size_t>(end)};
}

Result<qxr_detail::BlobPlace> qxr_detail::locate_qxr_blob(Bytes file, std::size_t& cursor) {
    const std::uint64_t p = cursor;
    if (p > file.size() || 8 > file.size() - p) return truncated_blob_error();
    const std::uint32_t c = load_le<std::uint32_t>(file.data() + p);
    if (c > file.size() - p - 8) return truncated_blob_error();
    const std::uint32_t r = load_le<std::uint32_t>(file.data() + p + 4);
    cursor = static_cast<std::size_t>(p + 8 + c);
    return BlobPlace{static_cast<std::size_t>(p + 8), c, r};
}

Result<Bytes> qxr_detail::read_qxr_blob_into(Bytes file, std::size_t& cursor,
                                             std::vector<std::uint8_t>& scratch) {
    TRY(place, locate_qxr_blob(file, cursor));
    return inflate_qxr_blob(file, place, scratch);
}

Result<Bytes> qxr_detail::inflate_qxr_blob(Bytes file, const BlobPlace& place,
                                           std::vector<std::uint8_t>& scratch) {
    std::size_t len = 0;
    std::string message;
    switch (inflate_into(file.subspan(place.at, place.stored), place.size, scratch, len, message)) {
        case InflateStatus::Failed:
            return fail(trf("Décompression QXR échouée : {}", "QXR inflate failed: {}", message));
        case InflateStatus::WrongSize:
            return fail(
                std::string(tr("Taille de blob QXR incohérente.", "Inconsistent QXR blob size.")));
        case InflateStatus::Ok:
            break;
    }
    return Bytes(scratch).first(len);
}

Result<std::vector<std::uint8_t>> read_qxr_blob(Bytes file, std::size_t& cursor) {
    std::vector<std::uint8_t> data;
    TRY(content, read_qxr_blob_into(file, cursor, data));
    data.resize(content.size());
    return data;
}

std::vector<double> decode_f64_le(Bytes bytes) {
    const std::uint8_t* p = bytes.data();
    return generate(bytes.size() / 8, [p](std::size_t i) { return load_le<double>(p + 8 * i); });
}

// ---- Parallel compression --------------------------------------------------------------------

std::vector<std::vector<std::uint8_t>> compress_blobs_parallel(
    std::vector<std::vector<std::uint8_t>> buffers, int level, std::size_t max_workers) {
    std::vector<std::vector<std::uint8_t>> out(buffers.size());
    // Each worker reads its own run of inputs and fills the output slots of the same indices.
    parallel_for(
        buffers.size(),
        [&](std::size_t i) {
            out[i] = deflate_zlib(buffers[i], level);
            std::vector<std::uint8_t>().swap(buffers[i]);
        },
        max_workers);
    return out;
}

// ---- The open road's readers -----------------------------------------------------------------

namespace {

// The importers and the open road (formats/) read QXR files through qxr_readers(). They are
// installed from this file because every QXR read, write and rewrite uses it, so a program that
// has a QXR file to open links it; an installer in a file of its own would be left out of such a
// program by the linker.
[[maybe_unused]] const bool kReadersInstalled = [] {
    install_qxr_readers(QxrReaders{
        .read = [](const std::filesystem::path& path) { return read_qxr(path); },
        .read_meta = [](const std::filesystem::path& path) { return read_qxr_meta(path); },
        .remove_leftover_temp = [](const std::filesystem::path& path) {
            remove_leftover_qxr_temp(path);
        },
    });
    return true;
}();

}  // namespace
