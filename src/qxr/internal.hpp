// Pieces shared by the QXR reader, writer, partial reads and rewrites: the error texts, zlib
// with bounded inflation, little-endian stores and bounded file reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "qxr/qxr.hpp"

namespace qxr_detail {

// ---- Error texts -----------------------------------------------------------------------------
Failure magic_error();
Failure version_error(std::uint32_t version);
Failure truncated_meta_error();
Failure truncated_blob_error();
Failure truncated_file_error();
Failure truncated_values_error();
Failure misaligned_error(std::string_view channel);
Failure shared_time_error();
Failure time_too_long_error();

// Whether a run-described common time base of `run_times` samples is read from a file of
// `file_bytes` whose longest channel holds `longest` samples: runs describe times in a few
// bytes, so more times than any channel pairs with must fit the sample budget of the file. The
// writer stores such a time base in full instead.
bool time_runs_fit(std::uint64_t run_times, std::uint64_t longest, std::uint64_t file_bytes);
// "QXR metadata: {}"
Failure meta_error(std::string_view detail);
Failure open_error(std::string_view detail);
Failure read_error(std::string_view detail);
Failure write_error(std::string_view detail);

// ---- zlib ------------------------------------------------------------------------------------

// One zlib stream of the bytes at `level`.
std::vector<std::uint8_t> deflate_zlib(Bytes in, int level);

enum class InflateStatus : std::uint8_t { Ok, Failed, WrongSize };
struct Inflated {
    InflateStatus status = InflateStatus::Ok;
    std::string message;  // the decompressor's description when Failed
    std::vector<std::uint8_t> data;
};
// Inflates one zlib stream that must give exactly `expected` bytes. The output never grows past
// `expected` (nor past what `in` can inflate to): a longer stream stops there as WrongSize, as
// does one that ends early. Bytes after the end of the stream are ignored.
Inflated inflate_zlib(Bytes in, std::uint64_t expected);
// The same into a scratch buffer that only grows (so that it is reused from blob to blob without
// being cleared again); `len` is set to the bytes written on success.
InflateStatus inflate_into(Bytes in, std::uint64_t expected, std::vector<std::uint8_t>& buf,
                           std::size_t& len, std::string& message);
// read_qxr_blob into a scratch buffer: the blob's content stays valid until the next call.
Result<Bytes> read_qxr_blob_into(Bytes file, std::size_t& cursor,
                                 std::vector<std::uint8_t>& scratch);
// The two halves of it: where the blob at `cursor` lies (the cursor moved past it), then its
// content inflated into a scratch buffer.
struct BlobPlace {
    std::size_t at = 0;        // first stored byte
    std::uint32_t stored = 0;  // compressed size
    std::uint32_t size = 0;    // inflated size
};
Result<BlobPlace> locate_qxr_blob(Bytes file, std::size_t& cursor);
Result<Bytes> inflate_qxr_blob(Bytes file, const BlobPlace& place,
                               std::vector<std::uint8_t>& scratch);

// ---- Bytes -----------------------------------------------------------------------------------

inline void append_bytes(std::vector<std::uint8_t>& out, Bytes b) {
    out.insert(out.end(), b.begin(), b.end());
}
// Binary64 values, little-endian.
std::vector<std::uint8_t> f64_le_bytes(std::span<const double> values);
inline Bytes text_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- Writing ---------------------------------------------------------------------------------

// "QXR metadata: {}" for a calibration or filter parameter that is not finite: JSON has no such
// number, and the null it would be written as is refused by those records' readers.
Result<void> check_channel_numbers(const Channel& c);
// The two halves of encode_channel: the metadata entry of a channel's values and own times (the
// values cut to 4,294,967,295), then the blob of that entry.
ChanMeta entry_of(const Channel& channel, std::span<const double> values,
                  std::optional<std::span<const double>> time);
std::vector<std::uint8_t> blob_of(const ChanMeta& entry, std::span<const double> values,
                                  std::optional<std::span<const double>> time);
// The same blob written into memory the caller holds: its size, then its bytes into `out`, which
// holds that many.
std::size_t blob_bytes(const ChanMeta& entry, std::optional<std::span<const double>> time);
void write_blob(const ChanMeta& entry, std::span<const double> values,
                std::optional<std::span<const double>> time, std::uint8_t* out);
// Binary64 values, little-endian, into `out`, which holds 8 bytes a value.
void put_f64_le(std::span<const double> values, std::uint8_t* out);

// A channel as the file stores it: its entry, and the values and own times its blob is made of.
struct FileChannel {
    ChanMeta meta;
    std::span<const double> values;
    std::optional<std::span<const double>> time;
    std::vector<std::uint8_t> blob() const { return blob_of(meta, values, time); }
    std::size_t blob_size() const { return blob_bytes(meta, time); }
    void write_blob_to(std::uint8_t* out) const { write_blob(meta, values, time, out); }
};
// A channel as the file stores it: its numbers checked, values and own times cut to their pairs;
// "Cannot write file: {}" past the format's 32-bit sizes. With `warnings`, a calibration that is
// not finite is stored with scale 1 in place of a non-finite scale and offset 0 in place of a
// non-finite offset (its unit kept), and "Calibration non finie du canal « {} » : enregistrée
// avec l'échelle 1 et le décalage 0 à la place de ses nombres non finis" / "Non-finite
// calibration of channel “{}”: saved with scale 1 and offset 0 in place of its non-finite
// numbers" is added to them; without, it is refused as check_channel_numbers does. The blob's
// size is checked too; the blob is made by FileChannel::blob, or at once by encode_for_file.
Result<FileChannel> prepare_for_file(const Channel& c,
                                     std::vector<std::string>* warnings = nullptr);
Result<EncodedChannel> encode_for_file(const Channel& c,
                                       std::vector<std::string>* warnings = nullptr);
// The order in which the writer's workers take its blobs: file order, so that the file is written
// while the rest is compressed, except that a blob at least half as large as one worker's share
// of what is left (the raw bytes not yet taken, divided by the workers) goes first, the largest
// first, so that no large blob starts so late that it finishes alone. Safe to use from several
// threads.
class BlobOrder {
  public:
    BlobOrder(std::span<const std::uint64_t> raw_sizes, std::size_t workers);
    // The next blob to take; none once every blob is taken.
    std::optional<std::size_t> next();

  private:
    std::mutex mutex_;
    std::vector<std::uint64_t> sizes_;
    std::vector<std::size_t> by_size_;  // largest first, file order among equals
    std::vector<bool> taken_;
    std::size_t in_order_ = 0;
    std::size_t largest_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t workers_ = 1;
};

// The metadata text to store: made valid UTF-8 (U+FFFD for bytes that are not text) and checked
// against the 32-bit size.
Result<std::string> metadata_text(std::string text);
Failure too_large_error(std::string_view what);

// ---- Files -----------------------------------------------------------------------------------

// A file open for reading, closed on every path.
class ReadFile {
  public:
    ReadFile() = default;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    ~ReadFile();
    // Opens the file; the error is the system's description.
    Result<void> open(const std::filesystem::path& path);
    // Appends up to n bytes from the current position (fewer at the end of the file); never
    // allocates more than is left of the file.
    Result<void> append(std::vector<std::uint8_t>& out, std::uint64_t n);
    // Appends everything from the current position to the end.
    Result<void> append_rest(std::vector<std::uint8_t>& out);
    void close();

  private:
    int fd_ = -1;
};

// The whole file; any failure is "Cannot open file: {}".
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// A whole file in memory that was not zeroed before it was read.
struct FileImage {
    std::unique_ptr<std::uint8_t[]> raw;  // a regular file
    std::vector<std::uint8_t> owned;      // a pipe or a device, read as it came
    std::size_t size = 0;
    Bytes bytes() const { return {raw ? raw.get() : owned.data(), size}; }
};
// The whole file, a large regular one read in slices on several threads (up to the size it had
// when it was opened; a file shortened meanwhile ends where the reading stopped). Any failure is
// "Cannot open file: {}".
Result<FileImage> read_file_image(const std::filesystem::path& path);

}  // namespace qxr_detail
