// MP4/MOV structure reader: top-level scan by seeking, "moov" parsed from memory.
#include "vorl-mp4/boxes.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.hpp"

namespace {

constexpr std::uint64_t kMp4EpochOffset = 2082844800;  // 1904-01-01 to 1970-01-01, seconds

// Returns a view of the same bytes, all of them when there is no zero.
Bytes up_to_zero(Bytes b) {
    auto z = std::find(b.begin(), b.end(), std::uint8_t{0});
    return b.first(static_cast<std::size_t>(z - b.begin()));
}

// Decides which sample entry layout read_sample_description assumes. A codec absent from this list
// gets no width or height.
bool is_video_codec(FourCc c) {
    return c == FourCc("avc1") || c == FourCc("avc3") || c == FourCc("av01") ||
           c == FourCc("hev1") || c == FourCc("hvc1") || c == FourCc("vp09");
}

bool is_config_box(FourCc c) {
    return c == FourCc("avcC") || c == FourCc("hvcC") || c == FourCc("av1C") ||
           c == FourCc("vpcC") || c == FourCc("esds");
}

// What the top-level scan found.
struct TopLevel {
    // Stays at this value when no "ftyp" comes before "moov", because the scan ends at "moov".
    FourCc major_brand = kNoFourCc;
    std::vector<std::uint8_t> moov;  // payload
};

// Walks the top-level boxes by their headers and loads "moov" alone, so large media boxes are
// skipped without being read. Each accepted box is at least 8 bytes long, so the position moves on
// and the loop ends.
Mp4Result<TopLevel> scan_top_level(Mp4Reader& r) {
    auto file_size = r.size();
    if (!file_size) return std::move(file_size).error();
    const std::uint64_t size = *file_size;
    if (size < 8) return Mp4Error::not_mp4();
    TopLevel top;
    std::uint64_t pos = 0;
    bool seen = false;
    for (;;) {
        // Sixteen bytes hold either header form: 4 of size and 4 of type, then 8 of long size when
        // the short one is 1.
        std::uint8_t h[16];
        r.seek(pos);
        auto got = r.read(h);
        if (!got) return std::move(got).error();
        // Before a first valid box the file is not taken for an MP4 at all; after one, it is an
        // MP4 that lacks its "moov".
        const auto end_of_scan = [&] { return seen ? Mp4Error::no_moov() : Mp4Error::not_mp4(); };
        if (*got < 8) return end_of_scan();
        const std::uint32_t size32 = load_be<std::uint32_t>(h);
        const FourCc type(h[4], h[5], h[6], h[7]);
        std::uint64_t header = 8, box_size;
        if (size32 == 1) {
            if (*got < 16) return end_of_scan();
            header = 16;
            box_size = load_be<std::uint64_t>(h + 8);
        } else if (size32 == 0) {
            // Size 0 means that the box runs to the end of the file.
            box_size = size - pos;
        } else {
            box_size = size32;
        }
        // `pos` is never beyond `size`, so the subtraction cannot wrap and the sum below cannot
        // overflow. In a 100-byte file, a box at 40 may declare at most 60 bytes.
        if (box_size < header || box_size > size - pos)
            return Mp4Error::invalid_size(type, pos, box_size);
        if (type == FourCc("ftyp") && box_size - header >= 4) {
            // After an 8-byte header the brand ends at byte 12 and is already in `h`. After a
            // 16-byte header it ends at byte 20, so it has to be read separately.
            if (header + 4 <= *got) {
                top.major_brand = FourCc::of(Bytes(h + header, 4));
            } else {
                std::uint8_t brand[4];
                r.seek(pos + header);
                if (auto e = r.read_exact(brand)) return std::move(*e);
                top.major_brand = FourCc::of(brand);
            }
        } else if (type == FourCc("moov")) {
            // The allocation cannot exceed the file, as the declared size was checked against it
            // above.
            top.moov.resize(static_cast<std::size_t>(box_size - header));
            r.seek(pos + header);
            if (auto e = r.read_exact(top.moov)) return std::move(*e);
            return top;
        }
        // Set after the size check, so a first box with a bad size does not count as seen.
        seen = true;
        pos += box_size;
        // Fewer than 8 bytes cannot hold another header, so a short tail ends the scan.
        if (size - pos < 8) return Mp4Error::no_moov();
    }
}

struct MovieHeader {
    std::optional<std::int64_t> creation;
    // This value stays when the box is too short to reach its timescale field.
    std::uint32_t timescale = 600;
    std::uint64_t duration = 0;
};

// A file whose "moov" has no "mvhd" is reported like one without "moov". Past the first 4 bytes a
// short box is no error: each field has its own length check and keeps its default.
Mp4Result<MovieHeader> read_movie_header(Bytes moov) {
    auto mvhd = mp4_find_child(moov, FourCc("mvhd"));
    if (!mvhd) return Mp4Error::no_moov();
    const Bytes p = *mvhd;
    if (p.size() < 4) return Mp4Error::truncated(FourCc("mvhd"), 0);
    MovieHeader h;
    std::uint64_t creation = 0;
    // Version 1 stores the times and the duration in 8 bytes instead of 4, which moves the
    // timescale from offset 12 to 20 and the duration from 16 to 24.
    if (p[0] == 1) {
        if (p.size() >= 12) creation = load_be<std::uint64_t>(&p[4]);
        if (p.size() >= 24) h.timescale = load_be<std::uint32_t>(&p[20]);
        if (p.size() >= 32) h.duration = load_be<std::uint64_t>(&p[24]);
    } else {
        if (p.size() >= 8) creation = load_be<std::uint32_t>(&p[4]);
        if (p.size() >= 16) h.timescale = load_be<std::uint32_t>(&p[12]);
        if (p.size() >= 20) h.duration = load_be<std::uint32_t>(&p[16]);
    }
    // A stored 0 means no date. The unsigned difference wraps for dates before 1970, and the cast
    // turns it into a negative number: 2082844799 gives -1.
    if (creation != 0) h.creation = static_cast<std::int64_t>(creation - kMp4EpochOffset);
    return h;
}

// Metadata is the kind that gpmf_extract accepts even when the codec is not "gpmd".
HandlerKind handler_kind(FourCc t) {
    if (t == FourCc("vide")) return HandlerKind::Video;
    if (t == FourCc("soun")) return HandlerKind::Audio;
    if (t == FourCc("tmcd")) return HandlerKind::Timecode;
    if (t == FourCc("meta")) return HandlerKind::Metadata;
    return HandlerKind::Other;
}

// Codec, picture size and configuration of the first sample entry; defaults when unusable.
void read_sample_description(Bytes stbl, Mp4Track& track) {
    auto stsd = mp4_find_child(stbl, FourCc("stsd"));
    if (!stsd) return;
    const Bytes p = *stsd;
    // Twelve bytes cover version and flags, the entry count and the size of the first entry.
    if (p.size() < 12 || load_be<std::uint32_t>(&p[4]) == 0) return;
    const std::uint32_t r = load_be<std::uint32_t>(&p[8]);
    // An entry must hold its own size and codec and end inside the box; otherwise the track keeps
    // its defaults.
    if (r < 8 || r > p.size() - 8) return;
    // The entry begins at its size field, so the offsets below count from there: the codec is at
    // 4.
    const Bytes entry = p.subspan(8, r);
    track.codec = FourCc::of(entry.subspan(4));
    std::optional<std::size_t> children;
    if (is_video_codec(track.codec)) {
        if (r > 35) {
            track.width = load_be<std::uint16_t>(&entry[32]);
            track.height = load_be<std::uint16_t>(&entry[34]);
        }
        // Child boxes follow the 86 fixed bytes of a video entry. One of exactly 86 bytes has no
        // children, and the walk below ends at once.
        if (r >= 86) children = 86;
    } else {
        // Entries of other codecs are read with the sound layout, where versions 1 and 2 add
        // fields and push the children from 36 to 52 or 72.
        const std::uint16_t version = r >= 18 ? load_be<std::uint16_t>(&entry[16]) : 0;
        if (version == 1) {
            if (r > 51) children = 52;
        } else if (version == 2) {
            if (r > 71) children = 72;
        } else if (r > 35) {
            children = 36;
        }
    }
    if (!children) return;
    const Bytes kids = entry.subspan(*children);
    std::size_t pos = 0;
    while (auto box = mp4_next_box(kids, pos)) {
        if (is_config_box(box->type)) {
            // Copied, because `box` views the "moov" buffer, which does not outlive
            // mp4_read_movie. The first configuration box wins.
            track.codec_config.emplace(box->payload.begin(), box->payload.end());
            return;
        }
    }
}

// Reads the media time of the first edit alone and ignores later ones. A track without an edit
// list, or with one too short, gives 0.
std::int64_t first_edit_media_time(Bytes trak) {
    auto edts = mp4_find_child(trak, FourCc("edts"));
    if (!edts) return 0;
    auto elst = mp4_find_child(*edts, FourCc("elst"));
    if (!elst) return 0;
    const Bytes p = *elst;
    if (p.size() < 8 || load_be<std::uint32_t>(&p[4]) == 0) return 0;
    // The edit starts at byte 8 with its duration, 8 bytes in version 1 and 4 otherwise, so the
    // media time is at 16 or 12. It is signed; the 32-bit form is cast to int32_t first so that
    // 0xFFFFFFFF widens to -1.
    if (p[0] == 1)
        return p.size() >= 24 ? static_cast<std::int64_t>(load_be<std::uint64_t>(&p[16])) : 0;
    return p.size() >= 16 ? static_cast<std::int32_t>(load_be<std::uint32_t>(&p[12])) : 0;
}

// Returns nothing when a box it needs is absent or too short. The caller then leaves this track
// out and still opens the movie.
std::optional<Mp4Track> read_track(Bytes trak, std::uint64_t file_size) {
    Mp4Track t;
    auto tkhd = mp4_find_child(trak, FourCc("tkhd"));
    if (!tkhd || tkhd->size() < 4) return std::nullopt;
    // Version 1 has two 8-byte times before the track id, version 0 two 4-byte ones, hence offset
    // 20 or 12.
    if ((*tkhd)[0] == 1) {
        if (tkhd->size() < 24) return std::nullopt;
        t.id = load_be<std::uint32_t>(&(*tkhd)[20]);
    } else {
        if (tkhd->size() < 16) return std::nullopt;
        t.id = load_be<std::uint32_t>(&(*tkhd)[12]);
    }
    auto mdia = mp4_find_child(trak, FourCc("mdia"));
    if (!mdia) return std::nullopt;
    auto mdhd = mp4_find_child(*mdia, FourCc("mdhd"));
    if (!mdhd || mdhd->size() < 4) return std::nullopt;
    const Bytes m = *mdhd;
    // Same two field layouts as in "mvhd", but a short box here rejects the track instead of
    // leaving defaults.
    if (m[0] == 1) {
        if (m.size() < 32) return std::nullopt;
        t.timescale = load_be<std::uint32_t>(&m[20]);
        t.duration = load_be<std::uint64_t>(&m[24]);
    } else {
        if (m.size() < 20) return std::nullopt;
        t.timescale = load_be<std::uint32_t>(&m[12]);
        t.duration = load_be<std::uint32_t>(&m[16]);
    }
    auto hdlr = mp4_find_child(*mdia, FourCc("hdlr"));
    if (!hdlr || hdlr->size() < 12) return std::nullopt;
    t.handler_type = FourCc::of(hdlr->subspan(8));
    t.handler = handler_kind(t.handler_type);
    // The name follows 24 fixed bytes. It is optional, so a box that ends there is still accepted.
    if (hdlr->size() > 24) t.handler_name = mp4_handler_name(hdlr->subspan(24));
    auto minf = mp4_find_child(*mdia, FourCc("minf"));
    if (!minf) return std::nullopt;
    auto stbl = mp4_find_child(*minf, FourCc("stbl"));
    if (!stbl) return std::nullopt;
    auto samples = mp4_sample_table(*stbl, file_size);
    // A track with an unusable sample table disappears without an error, so for a telemetry track
    // gpmf_extract goes on to report NoTelemetryTrack or picks a later match.
    if (!samples) return std::nullopt;
    t.samples = std::move(samples).value();
    // Neither this nor the edit list can reject the track; what they cannot read keeps its
    // default.
    read_sample_description(*stbl, t);
    t.first_edit_media_time = first_edit_media_time(trak);
    return t;
}

// Copies what it keeps, as the payloads are views into the "moov" buffer. When a named box occurs
// twice the last one wins, while unknown types are all kept in file order.
Mp4UserData read_user_data(Bytes udta) {
    Mp4UserData u;
    std::size_t pos = 0;
    while (auto box = mp4_next_box(udta, pos)) {
        const Bytes p = box->payload;
        if (box->type == FourCc("FIRM")) {
            u.firmware = mp4_box_text(p);
        } else if (box->type == FourCc("LENS")) {
            u.lens = mp4_box_text(p);
        } else if (box->type == FourCc("GPMF")) {
            u.gpmf.emplace(p.begin(), p.end());
        } else if (box->type == FourCc("free") || box->type == FourCc("skip")) {
        } else if (box->type == FourCc(0xA9, 'x', 'y', 'z')) {
            // Four bytes come before the text. A shorter payload gives an empty text, not an
            // absent one.
            u.location = p.size() < 4 ? std::string() : mp4_box_text(p.subspan(4));
        } else {
            u.other.emplace_back(box->type, std::vector<std::uint8_t>(p.begin(), p.end()));
        }
    }
    return u;
}

}  // namespace

// Bytes outside printable ASCII are written as hexadecimal, which keeps error messages readable:
// the bytes A9 78 79 7A show as \xa9xyz.
std::string fourcc_display(FourCc f) {
    std::string out;
    for (std::uint8_t b : f.bytes) {
        if (b >= 32 && b <= 126)
            out.push_back(static_cast<char>(b));
        else
            out += fmt::format("\\x{:02x}", b);
    }
    return out;
}

Mp4Error Mp4Error::io_error(std::string what) {
    Mp4Error e = of(Kind::Io);
    e.io = std::move(what);
    return e;
}
Mp4Error Mp4Error::invalid_size(FourCc box, std::uint64_t offset, std::uint64_t size) {
    Mp4Error e = of(Kind::InvalidSize);
    e.box = box, e.offset = offset, e.size = size;
    return e;
}
Mp4Error Mp4Error::truncated(FourCc box, std::uint64_t offset) {
    Mp4Error e = of(Kind::Truncated);
    e.box = box, e.offset = offset;
    return e;
}
Mp4Error Mp4Error::sample_table(const char* detail) {
    Mp4Error e = of(Kind::SampleTable);
    e.detail = detail;
    return e;
}

std::string display_mp4_format_error(const Mp4Error& e) {
    switch (e.kind) {
        case Mp4Error::Kind::Io:
            return "I/O error: " + e.io;
        case Mp4Error::Kind::NotMp4:
            return "not an MP4/MOV file";
        case Mp4Error::Kind::NoMoov:
            return "no 'moov' box found";
        case Mp4Error::Kind::InvalidSize:
            return fmt::format("box '{}' at offset {} declares invalid size {}",
                               fourcc_display(e.box), e.offset, e.size);
        case Mp4Error::Kind::Truncated:
            return fmt::format("box '{}' at offset {} is truncated", fourcc_display(e.box),
                               e.offset);
        case Mp4Error::Kind::SampleTable:
            return std::string("inconsistent sample table: ") + e.detail;
    }
    // Reached when `kind` matches none of the cases above, each of which returns.
    return {};
}

// ---- Mp4Reader

Mp4Result<Mp4Reader> Mp4Reader::open(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs that the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Mp4Error::io_error(std::strerror(errno));
    Mp4Reader r;
    r.fd_ = fd;
    return r;
}

// The reader keeps a view and copies nothing, so the caller must keep the bytes alive for as long
// as the reader is used.
Mp4Reader Mp4Reader::over_bytes(Bytes bytes) {
    Mp4Reader r;
    r.mem_ = bytes;
    return r;
}

Mp4Reader Mp4Reader::owning_bytes(std::vector<std::uint8_t> bytes) {
    Mp4Reader r;
    r.owned_ = std::move(bytes);
    // The view is set after the move, so that it points at the storage the reader now owns.
    r.mem_ = r.owned_;
    return r;
}

// The assignment closes this object's descriptor first, so `fd_` must already hold its negative
// default here.
Mp4Reader::Mp4Reader(Mp4Reader&& o) noexcept { *this = std::move(o); }

Mp4Reader& Mp4Reader::operator=(Mp4Reader&& o) noexcept {
    if (this == &o) return *this;
    close();
    // The source is left without a descriptor, so its destructor does not close the one taken
    // over.
    fd_ = std::exchange(o.fd_, -1);
    owned_ = std::move(o.owned_);  // a moved vector keeps its storage, so mem_ stays valid
    mem_ = std::exchange(o.mem_, {});
    buf_ = std::move(o.buf_);
    buf_start_ = o.buf_start_;
    // An emptied length stops the source from reading through the buffer it has just given away.
    buf_len_ = std::exchange(o.buf_len_, 0);
    pos_ = o.pos_;
    fetched_ = o.fetched_;
    return *this;
}

Mp4Reader::~Mp4Reader() { close(); }

// Can be called repeatedly: the descriptor is reset, so it is not closed twice.
void Mp4Reader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Mp4Result<std::uint64_t> Mp4Reader::size() {
    if (fd_ < 0) return std::uint64_t{mem_.size()};
    // This moves the descriptor's own offset, which does not matter because fetch() passes an
    // explicit offset to pread. The size is measured anew on each call.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return Mp4Error::io_error(std::strerror(errno));
    return static_cast<std::uint64_t>(end);
}

// Also drops the buffer, even when the new position lies inside it, so the next small read fetches
// again. Seeking past the end is no error here; a later read returns 0 bytes.
void Mp4Reader::seek(std::uint64_t pos) {
    pos_ = pos;
    buf_len_ = 0;
}

// Makes one unbuffered read at a given offset without touching `pos_`. It may return fewer bytes
// than asked for; 0 for a non-empty request means the end of the data.
Mp4Result<std::size_t> Mp4Reader::fetch(std::uint64_t at, std::span<std::uint8_t> out) {
    if (fd_ < 0) {
        if (at >= mem_.size()) return std::size_t{0};
        const std::size_t n = std::min<std::uint64_t>(out.size(), mem_.size() - at);
        std::memcpy(out.data(), mem_.data() + at, n);
        fetched_ += n;
        return n;
    }
    // Such an offset would turn negative in the cast below, so it is treated as lying past the
    // end.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::size_t{0};
    for (;;) {
        const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(at));
        if (n >= 0) {
            fetched_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        // A call interrupted by a signal is repeated; any other failure is returned with the
        // system's text.
        if (errno != EINTR) return Mp4Error::io_error(std::strerror(errno));
    }
}

// Loops until the request is filled or the data ends, so a count below the request means the end
// was reached. On an error the count is lost, though `pos_` has moved past the bytes already
// copied.
Mp4Result<std::size_t> Mp4Reader::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::span<std::uint8_t> rest = out.subspan(done);
        // The lower bound is tested first, which keeps the unsigned subtraction from wrapping.
        if (pos_ >= buf_start_ && pos_ - buf_start_ < buf_len_) {
            const std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
            const std::size_t n = std::min(rest.size(), buf_len_ - at);
            std::memcpy(rest.data(), buf_.get() + at, n);
            done += n, pos_ += n;
            continue;
        }
        // Memory needs no buffer; large reads go straight to the destination.
        if (fd_ < 0 || rest.size() >= kBufferSize) {
            // The buffer is bypassed and keeps its old range, which stays valid because
            // `buf_start_` is not changed.
            auto n = fetch(pos_, rest);
            if (!n) return std::move(n).error();
            if (*n == 0) break;
            done += *n, pos_ += *n;
            continue;
        }
        // Allocated at the first small read from a file, so readers over memory do without it.
        if (!buf_) buf_ = std::make_unique<std::uint8_t[]>(kBufferSize);
        auto n = fetch(pos_, std::span<std::uint8_t>(buf_.get(), kBufferSize));
        if (!n) return std::move(n).error();
        // The next turn of the loop copies from the buffer, which now starts exactly at `pos_`.
        buf_start_ = pos_;
        buf_len_ = *n;
        if (*n == 0) break;
    }
    return done;
}

// A short read becomes an I/O error. The part that was read is already in `out`, and the position
// has moved on.
std::optional<Mp4Error> Mp4Reader::read_exact(std::span<std::uint8_t> out) {
    auto n = read(out);
    if (!n) return std::move(n).error();
    if (*n < out.size()) return Mp4Error::io_error("unexpected end of file");
    return std::nullopt;
}

// ---- boxes in memory

std::optional<Mp4Box> mp4_next_box(Bytes parent, std::size_t& pos) {
    // `pos` is checked against the size before the subtraction, which would otherwise wrap.
    if (pos > parent.size() || parent.size() - pos < 8) return std::nullopt;
    const std::uint8_t* h = parent.data() + pos;
    const std::size_t left = parent.size() - pos;
    const std::uint32_t size32 = load_be<std::uint32_t>(h);
    std::uint64_t header = 8, size;
    if (size32 == 1) {
        if (left < 16) return std::nullopt;
        header = 16;
        size = load_be<std::uint64_t>(h + 8);
    } else if (size32 == 0) {
        size = left;
    } else {
        size = size32;
    }
    // A malformed box ends the walk without an error and leaves `pos` where it was. Callers
    // therefore see the boxes before it and none after.
    if (size < header || size > left) return std::nullopt;
    // The payload is a view into the parent. A size of 20 with the short header gives 12 payload
    // bytes and moves `pos` on by 20.
    Mp4Box box{FourCc(h[4], h[5], h[6], h[7]),
               parent.subspan(pos + header, static_cast<std::size_t>(size - header)), pos};
    pos += static_cast<std::size_t>(size);
    return box;
}

// Looks at direct children and returns the first match, so nested boxes are reached by one call
// per level. An empty payload is still a match.
std::optional<Bytes> mp4_find_child(Bytes parent, FourCc type) {
    std::size_t pos = 0;
    while (auto box = mp4_next_box(parent, pos))
        if (box->type == type) return box->payload;
    return std::nullopt;
}

// ---- movie

Mp4Result<Mp4Movie> mp4_open_path(const std::filesystem::path& path) {
    auto reader = Mp4Reader::open(path);
    if (!reader) return std::move(reader).error();
    return mp4_read_movie(std::move(reader).value());
}

Mp4Result<Mp4Movie> mp4_read_movie(Mp4Reader reader) {
    auto top = scan_top_level(reader);
    if (!top) return std::move(top).error();
    // A view into `top`, which dies with this function, so what goes into the movie has to be
    // copied out of it.
    const Bytes moov = top->moov;
    auto header = read_movie_header(moov);
    if (!header) return std::move(header).error();
    // Must come before the reader is moved into the movie below.
    auto file_size = reader.size();
    if (!file_size) return std::move(file_size).error();

    // The movie takes over the reader, so samples can be read later through `movie.file`.
    Mp4Movie movie(std::move(reader));
    movie.creation = header->creation;
    movie.timescale = header->timescale;
    movie.duration = header->duration;
    movie.major_brand = top->major_brand;
    std::size_t pos = 0;
    while (auto box = mp4_next_box(moov, pos)) {
        if (box->type != FourCc("trak")) continue;
        // An unreadable track is skipped, so the list can be shorter than the number of "trak"
        // boxes and an index into it is not a track id.
        if (auto track = read_track(box->payload, *file_size))
            movie.tracks.push_back(std::move(*track));
    }
    if (auto udta = mp4_find_child(moov, FourCc("udta"))) movie.user_data = read_user_data(*udta);
    return movie;
}

Mp4Result<Mp4CreationAndDuration> mp4_creation_and_duration(const std::filesystem::path& path) {
    auto reader = Mp4Reader::open(path);
    if (!reader) return std::move(reader).error();
    return mp4_creation_and_duration(*reader);
}

// Reads no tracks or sample tables, but still loads the whole "moov". The reader is borrowed and
// its position changes.
Mp4Result<Mp4CreationAndDuration> mp4_creation_and_duration(Mp4Reader& reader) {
    auto top = scan_top_level(reader);
    if (!top) return std::move(top).error();
    auto header = read_movie_header(top->moov);
    if (!header) return std::move(header).error();
    Mp4CreationAndDuration out;
    out.creation = header->creation;
    // With a timescale of 0 the duration keeps its default instead of being divided by zero.
    if (header->timescale != 0)
        out.duration_s =
            static_cast<double>(header->duration) / static_cast<double>(header->timescale);
    return out;
}

// `c` is the payload of the codec's configuration box. A payload too short for the byte needed, or
// an unknown codec, gives nothing.
std::optional<std::uint8_t> codec_bit_depth(FourCc codec, Bytes c) {
    if (codec == FourCc("vp09")) {
        if (c.size() <= 6) return std::nullopt;
        // The depth is in the upper four bits: 0xA2 gives 10. Values below 8 are rejected.
        const std::uint8_t d = c[6] >> 4;
        if (d >= 8) return d;
        return std::nullopt;
    }
    if (codec == FourCc("hev1") || codec == FourCc("hvc1")) {
        if (c.size() <= 17) return std::nullopt;
        // The low three bits hold the depth minus 8, so a value of 2 means 10 bits.
        return static_cast<std::uint8_t>((c[17] & 7) + 8);
    }
    if (codec == FourCc("av01")) {
        if (c.size() < 3) return std::nullopt;
        // Bit 0x40 marks more than 8 bits, and 0x20 then chooses between 12 and 10.
        if (!(c[2] & 0x40)) return std::uint8_t{8};
        return static_cast<std::uint8_t>(c[2] & 0x20 ? 12 : 10);
    }
    if (codec == FourCc("avc1") || codec == FourCc("avc3")) {
        if (c.size() < 2) return std::nullopt;
        // Judged from the profile byte alone: the three listed values give 10, any other gives 8.
        return static_cast<std::uint8_t>(c[1] == 110 || c[1] == 122 || c[1] == 244 ? 10 : 8);
    }
    return std::nullopt;
}

// ---- texts

std::string mp4_handler_name(Bytes range) {
    if (range.empty()) return {};
    const std::size_t n = range[0];
    // The name may be a counted string or a zero-terminated one. The bytes 03 61 62 63 are read as
    // "abc". In "SoundHandler" plus its zero, the first byte is 83, more than the 13 bytes
    // present, so it is not a count.
    if (n != 0 && n < range.size()) {
        const std::string_view counted = as_text(range.subspan(1, n));
        if (is_valid_utf8(counted)) {
            bool clean = true;
            for (char32_t c : CodePoints(counted))
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) clean = false;
            if (clean) return std::string(counted);
        }
    }
    return from_utf8_lossy(up_to_zero(range));
}

std::string mp4_box_text(Bytes payload) {
    // Cut at the first zero before trimming, so bytes after the terminator do not reach the text
    // and spaces just before it are removed.
    return std::string(trim(from_utf8_lossy(up_to_zero(payload))));
}
