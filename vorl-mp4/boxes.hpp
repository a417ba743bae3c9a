// Reads the structure of an MP4 or QuickTime MOV file: the top-level boxes, the movie header,
// every track with its codec and sample table, and the movie's user data. Decodes no media; it
// says where each sample lies, when it plays and how large it is. Big-endian throughout.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "vorl-mp4/expected.hpp"
#include "vorl-mp4/sample_table.hpp"

// Four bytes compared and stored as they stand in the file.
struct FourCc {
    std::array<std::uint8_t, 4> bytes{};

    constexpr FourCc() = default;
    // FourCc("moov"): the four characters of a literal.
    constexpr FourCc(const char (&s)[5])
        : bytes{static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]),
                static_cast<std::uint8_t>(s[2]), static_cast<std::uint8_t>(s[3])} {}
    constexpr FourCc(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
        : bytes{a, b, c, d} {}
    // The first four bytes of `b`; the caller checks that there are four.
    static FourCc of(Bytes b) { return FourCc(b[0], b[1], b[2], b[3]); }

    constexpr bool operator==(const FourCc& o) const {
        return std::bit_cast<std::uint32_t>(bytes) == std::bit_cast<std::uint32_t>(o.bytes);
    }
};

// Four spaces: "none" where a default is needed.
inline constexpr FourCc kNoFourCc("    ");

// Printable ASCII (32 to 126) as itself, every other byte as "\x" and two lower-case hex digits.
std::string fourcc_display(FourCc f);

// The MP4 reader's one error; each kind has a fixed English text (display_mp4_format_error).
struct Mp4Error {
    enum class Kind : std::uint8_t { Io, NotMp4, NoMoov, InvalidSize, Truncated, SampleTable };
    Kind kind = Kind::NotMp4;
    std::string io;            // Io: the system's description of the failure
    FourCc box;                // InvalidSize, Truncated
    std::uint64_t offset = 0;  // InvalidSize, Truncated
    std::uint64_t size = 0;    // InvalidSize: the declared size
    const char* detail = "";   // SampleTable: which field failed

    static Mp4Error io_error(std::string what);
    static Mp4Error of(Kind kind) {
        Mp4Error e;
        e.kind = kind;
        return e;
    }
    static Mp4Error not_mp4() { return of(Kind::NotMp4); }
    static Mp4Error no_moov() { return of(Kind::NoMoov); }
    static Mp4Error invalid_size(FourCc box, std::uint64_t offset, std::uint64_t size);
    static Mp4Error truncated(FourCc box, std::uint64_t offset);
    static Mp4Error sample_table(const char* detail);
};

// "I/O error: {}", "not an MP4/MOV file", "no 'moov' box found",
// "box '{}' at offset {} declares invalid size {}", "box '{}' at offset {} is truncated",
// "inconsistent sample table: {}".
std::string display_mp4_format_error(const Mp4Error& e);

template <class T>
using Mp4Result = Expected<T, Mp4Error>;

// A reader over a file (or over bytes in memory) through one 8,192-byte buffer. A seek discards
// the buffered bytes; reads after it start at the new position. Move-only; closes its file.
class Mp4Reader {
  public:
    static constexpr std::size_t kBufferSize = 8192;

    // Opens a file for reading; Io with the system's text when it cannot be opened.
    static Mp4Result<Mp4Reader> open(const std::filesystem::path& path);
    // Reads bytes that the caller keeps alive as long as the reader.
    static Mp4Reader over_bytes(Bytes bytes);
    // Reads bytes that the reader keeps.
    static Mp4Reader owning_bytes(std::vector<std::uint8_t> bytes);

    Mp4Reader(Mp4Reader&& other) noexcept;
    Mp4Reader& operator=(Mp4Reader&& other) noexcept;
    Mp4Reader(const Mp4Reader&) = delete;
    Mp4Reader& operator=(const Mp4Reader&) = delete;
    ~Mp4Reader();

    // Total length, learnt by seeking to the end.
    Mp4Result<std::uint64_t> size();
    // Moves to an absolute position and drops the buffer.
    void seek(std::uint64_t pos);
    std::uint64_t position() const { return pos_; }
    // Reads up to out.size() bytes, retrying short reads; fewer only at the end of the data.
    Mp4Result<std::size_t> read(std::span<std::uint8_t> out);
    // Reads exactly out.size() bytes; a short read is Io ("unexpected end of file").
    std::optional<Mp4Error> read_exact(std::span<std::uint8_t> out);
    // Bytes fetched from the file or memory so far (buffer refills included).
    std::uint64_t bytes_fetched() const { return fetched_; }

  private:
    Mp4Reader() = default;
    // One read at `at` into `out`; returns the count (0 at the end) or the error.
    Mp4Result<std::size_t> fetch(std::uint64_t at, std::span<std::uint8_t> out);
    void close();

    int fd_ = -1;
    Bytes mem_;
    std::vector<std::uint8_t> owned_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::uint64_t buf_start_ = 0;  // file position of buf_[0]
    std::size_t buf_len_ = 0;      // valid bytes in buf_
    std::uint64_t pos_ = 0;
    std::uint64_t fetched_ = 0;
};

// One box read from memory: its type and its payload (the box minus its header).
struct Mp4Box {
    FourCc type;
    Bytes payload;
    std::size_t offset = 0;  // of the header, inside the parent's payload
};

// The child box at `pos` inside `parent` and moves `pos` past it. A header or body that does not
// fit inside the parent, or a size below the header length, ends the walk (nothing). Size 0 runs
// to the end of the parent.
std::optional<Mp4Box> mp4_next_box(Bytes parent, std::size_t& pos);
// The payload of the first child of that type.
std::optional<Bytes> mp4_find_child(Bytes parent, FourCc type);

enum class HandlerKind : std::uint8_t { Video, Audio, Timecode, Metadata, Other };

struct Mp4Track {
    std::uint32_t id = 0;
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;  // track timescale units
    HandlerKind handler = HandlerKind::Other;
    FourCc handler_type = kNoFourCc;  // the raw handler type (what Other carries)
    std::string handler_name;
    FourCc codec = kNoFourCc;  // first sample entry of "stsd"
    std::uint16_t width = 0, height = 0;
    std::optional<std::vector<std::uint8_t>> codec_config;  // avcC, hvcC, av1C, vpcC or esds
    std::int64_t first_edit_media_time = 0;
    std::vector<Mp4Sample> samples;  // decoding order
};

struct Mp4UserData {
    std::optional<std::string> firmware;            // "FIRM"
    std::optional<std::string> lens;                // "LENS"
    std::optional<std::string> location;            // "\xa9xyz"
    std::optional<std::vector<std::uint8_t>> gpmf;  // raw "GPMF" payload
    std::vector<std::pair<FourCc, std::vector<std::uint8_t>>> other;
};

struct Mp4Movie {
    explicit Mp4Movie(Mp4Reader reader) : file(std::move(reader)) {}

    Mp4Reader file;                        // kept to read sample bytes later
    std::optional<std::int64_t> creation;  // Unix seconds; absent when stored as 0
    std::uint32_t timescale = 600;
    std::uint64_t duration = 0;  // movie timescale units
    FourCc major_brand = kNoFourCc;
    std::vector<Mp4Track> tracks;
    Mp4UserData user_data;
};

// Opens the file and reads its structure (mp4_read_movie). Open failures are Io.
Mp4Result<Mp4Movie> mp4_open_path(const std::filesystem::path& path);
// Reads the structure through the reader, which the movie keeps on success. Errors: Io, NotMp4,
// NoMoov, InvalidSize and Truncated from the top-level scan and the movie header; everything
// below is tolerant (tracks that do not parse are left out).
Mp4Result<Mp4Movie> mp4_read_movie(Mp4Reader reader);

struct Mp4CreationAndDuration {
    std::optional<std::int64_t> creation;  // as Mp4Movie::creation
    double duration_s = 0.0;               // 0 when the timescale is 0
};
// The movie header alone, without the tracks; for dating a video.
Mp4Result<Mp4CreationAndDuration> mp4_creation_and_duration(const std::filesystem::path& path);
Mp4Result<Mp4CreationAndDuration> mp4_creation_and_duration(Mp4Reader& reader);

// Bit depth of a video track from its codec and configuration bytes; nothing when unknown
// (callers then take 8).
std::optional<std::uint8_t> codec_bit_depth(FourCc codec, Bytes config);

// Name of an "hdlr" box from the bytes at its payload offset 24: a QuickTime counted string when
// it is one, else the bytes up to the first zero, decoded with replacement characters.
std::string mp4_handler_name(Bytes range);
// Text of "FIRM", "LENS" and the location box: bytes up to the first zero, decoded with
// replacement characters, trimmed.
std::string mp4_box_text(Bytes payload);
