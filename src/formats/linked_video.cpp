// Linked video: name and time look-ups in the QXR file's folder, GoPro channels, channel merge.
#include "formats/linked_video.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/bytes.hpp"
#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"

namespace fs = std::filesystem;

namespace {

// Finds the video that belongs to a recording and reads its times and telemetry. The look-up takes
// a file name from the link, then from the session's source text; when neither gives a name, it
// scores the folder's videos by how close their recording start lies to the link's start time.
// That scoring reads each candidate's movie header through a position-based reader, so the same
// box walk serves files and bytes in memory. GoPro channels are taken from a found video by a
// separate call, and the merge by name puts channels into a session.
constexpr std::uint64_t kMp4EpochOffsetS = 2082844800;

// fs::status follows symbolic links, so a link to a directory is refused and a dangling link
// counts as absent. Anything else that exists passes, not only plain files.
bool is_regular_entry(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::string utc_date_text(double start) {
    auto text = format_utc(start, "%Y-%m-%d %H:%M:%S UTC");
    if (text) return *text;
    // Fallback when the time cannot be formatted: the seconds with their fraction cut off, so
    // 1600000000.9 gives "1600000000".
    return std::to_string(static_cast<std::int64_t>(start));
}

TelemetryVideo make_video(const fs::path& found, std::optional<double> epoch,
                          const VideoLien* used_link) {
    TelemetryVideo v;
    v.start_utc = epoch;
    v.path = found;
    // The sign is turned: a link with rec_time_s of 2.5 gives an offset of -2.5 s. Without a link
    // or without that time the offset is 0. An explicit spherical flag in the link wins over the
    // guess from the "360" extension.
    v.offset_s = (used_link && used_link->rec_time_s) ? -*used_link->rec_time_s : 0.0;
    if (used_link && used_link->spherical)
        v.spherical = *used_link->spherical;
    else
        v.spherical = has_extension(found, "360");
    return v;
}

// Name search: the exact join first, then the first listed file equal under ASCII case folding.
std::optional<fs::path> find_by_name(const fs::path& dir, const std::string& name) {
    const fs::path direct = dir / fs::path(name);
    // An exact match returns before the folder is listed, so it wins over a name that differs only
    // in case.
    if (is_regular_entry(direct)) return direct;
    auto entries = list_dir(dir);
    if (!entries) return std::nullopt;
    for (const DirEntry& e : *entries) {
        if (e.is_dir) continue;
        const std::string file = e.path.filename().native();
        // ASCII case folding keeps the byte length, so names of different lengths cannot match and
        // are dropped before the comparison.
        if (!is_valid_utf8(file) || file.size() != name.size()) continue;
        if (!eq_ignore_ascii_case(file, name)) continue;
        if (is_regular_entry(e.path)) return e.path;
    }
    return std::nullopt;
}

std::optional<double> modification_time(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // Times before 1970 are treated as unknown rather than compared with a recording start.
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
}

// One box header at `pos` within [pos, end): its type, header length and total size.
struct BoxHead {
    std::array<std::uint8_t, 4> type{};
    // 8 bytes for the short form, 16 when a 64-bit size follows the type. The size counts the
    // header too, so the payload is size minus header.
    std::uint64_t header = 8;
    std::uint64_t size = 0;
};
std::optional<BoxHead> read_box_head(const VideoReadAt& read_at, std::uint64_t pos,
                                     std::uint64_t end) {
    // Needs pos <= end, since the unsigned subtraction would wrap otherwise; both walks keep to
    // this before calling.
    if (end - pos < 8) return std::nullopt;
    std::uint8_t h[16];
    // Asks for 16 bytes where they fit, so the long form needs no second read. A box near the end
    // may give only 8, which is enough for the short form.
    const std::size_t got = read_at(pos, std::span<std::uint8_t>(h, end - pos >= 16 ? 16 : 8));
    if (got < 8) return std::nullopt;
    BoxHead b;
    std::copy(h + 4, h + 8, b.type.begin());
    const std::uint32_t size32 = load_be<std::uint32_t>(h);
    // A 32-bit size of 1 means the real size is in the next 8 bytes; 0 means the box runs to the
    // end of its container.
    if (size32 == 1) {
        if (got < 16) return std::nullopt;
        b.header = 16;
        b.size = load_be<std::uint64_t>(h + 8);
    } else if (size32 == 0) {
        b.size = end - pos;
    } else {
        b.size = size32;
    }
    // Comparing with end - pos avoids computing pos + size, which could overflow. A box that
    // passes is at least as long as its header, so the walks move forward at each step and stay
    // inside the container.
    if (b.size < b.header || b.size > end - pos) return std::nullopt;
    return b;
}

bool is_type(const BoxHead& b, const char* t) {
    return b.type[0] == std::uint8_t(t[0]) && b.type[1] == std::uint8_t(t[1]) &&
           b.type[2] == std::uint8_t(t[2]) && b.type[3] == std::uint8_t(t[3]);
}

}  // namespace

// "C:\clips\run1.mp4" and "clips/run1.mp4" both give "run1.mp4"; a text without a separator is
// kept whole apart from the trimming.
std::string link_last_segment(std::string_view text) {
    const std::size_t sep = text.find_last_of("/\\");
    const std::string_view last = sep == std::string_view::npos ? text : text.substr(sep + 1);
    return std::string(trim(last));
}

Result<VideoTimes> read_video_times(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail("I/O error");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        ::close(fd);
        return fail("I/O error");
    }
    // pread takes the position with each call, so the walk can jump without a shared file offset.
    // The loop gathers partial reads; an error or the end of the file gives a short count, which
    // the box walk checks.
    const VideoReadAt read_at = [fd](std::uint64_t pos, std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(pos + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    // The reader holds the bare descriptor, so the walk must finish before the descriptor is
    // closed.
    auto t = read_video_times(static_cast<std::uint64_t>(st.st_size), read_at);
    ::close(fd);
    return t;
}

Result<VideoTimes> read_video_times(std::span<const std::uint8_t> bytes) {
    const VideoReadAt read_at = [bytes](std::uint64_t pos, std::span<std::uint8_t> out) {
        // Without this test, the subtraction below would wrap for a position past the end.
        if (pos >= bytes.size()) return std::size_t{0};
        const std::size_t n = std::min<std::uint64_t>(out.size(), bytes.size() - pos);
        std::memcpy(out.data(), bytes.data() + pos, n);
        return n;
    };
    return read_video_times(bytes.size(), read_at);
}

// Walks the top-level boxes to the first "moov", then that box's children to the first "mvhd".
// Both loops stop after 4096 boxes, which bounds the work on a file made of tiny boxes. A "moov"
// without a readable "mvhd" ends the search with the same error as no "moov" at all.
Result<VideoTimes> read_video_times(std::uint64_t file_size, const VideoReadAt& r) {
    const std::uint64_t file_end = file_size;
    std::uint64_t pos = 0;
    // Top-level boxes are skipped by seeking; only the headers are read.
    for (int guard = 0; guard < 4096; ++guard) {
        auto box = read_box_head(r, pos, file_end);
        if (!box) return fail("no 'moov' box found");
        if (is_type(*box, "moov")) {
            const std::uint64_t moov_end = pos + box->size;
            std::uint64_t child = pos + box->header;
            for (int g2 = 0; g2 < 4096 && child < moov_end; ++g2) {
                auto c = read_box_head(r, child, moov_end);
                if (!c) break;
                if (is_type(*c, "mvhd")) {
                    std::uint8_t p[32] = {};
                    const std::uint64_t payload = c->size - c->header;
                    // 32 bytes reach the end of the duration in the longer layout, whose last
                    // field read is at 24 to 31.
                    const std::size_t want = payload < 32 ? static_cast<std::size_t>(payload) : 32;
                    const std::size_t n = r(child + c->header, std::span<std::uint8_t>(p, want));
                    if (n < 4) return fail("box 'mvhd' is truncated");
                    std::uint64_t creation = 0, duration = 0;
                    std::uint32_t timescale = 600;
                    // Version 1 stores creation and duration in 64 bits, other versions in 32,
                    // which shifts the fields after them. Each field is taken only if the bytes
                    // read cover it; otherwise its default stays, so a short box can still give a
                    // result.
                    if (p[0] == 1) {
                        if (n >= 12) creation = load_be<std::uint64_t>(p + 4);
                        if (n >= 24) timescale = load_be<std::uint32_t>(p + 20);
                        if (n >= 32) duration = load_be<std::uint64_t>(p + 24);
                    } else {
                        if (n >= 8) creation = load_be<std::uint32_t>(p + 4);
                        if (n >= 16) timescale = load_be<std::uint32_t>(p + 12);
                        if (n >= 20) duration = load_be<std::uint32_t>(p + 16);
                    }
                    VideoTimes t;
                    // MP4 times count from 1904, so a stored 2082844810 becomes Unix second 10.
                    // Zero means not set and leaves the creation time absent.
                    if (creation != 0)
                        t.creation = static_cast<std::int64_t>(creation - kMp4EpochOffsetS);
                    // The duration is in timescale units: 90000 at 600 per second is 150 s. A
                    // timescale of 0 would divide by zero, so the duration stays 0.
                    if (timescale != 0)
                        t.duration_s =
                            static_cast<double>(duration) / static_cast<double>(timescale);
                    return t;
                }
                child += c->size;
                if (c->size == 0) break;
            }
            return fail("no 'moov' box found");
        }
        pos += box->size;
        if (box->size == 0 || pos >= file_end) return fail("no 'moov' box found");
    }
    return fail("no 'moov' box found");
}

LinkedVideoLookup resolve_linked_video(const QxrContents& contents, const fs::path& qxr_path) {
    fs::path dir = path_folder(qxr_path).value_or(fs::path());
    if (dir.empty()) dir = ".";
    const std::optional<double> epoch = contents.session.epoch_utc;

    const VideoLien* link = contents.video ? &*contents.video : nullptr;
    std::string name;
    bool link_used = false;
    if (link) {
        name = link_last_segment(link->file);
        // Remembers that the name came from the link, because only then do the link's time and
        // spherical flag apply to the file found.
        link_used = !name.empty();
    }
    if (name.empty()) {
        std::string from_source = link_last_segment(contents.source);
        const auto ext = path_extension(fs::path(from_source));
        // The source text may name something other than a video, so it serves as a name only with
        // one of these extensions.
        if (!from_source.empty() && ext &&
            (*ext == "avi" || *ext == "360" || *ext == "mov" || *ext == "mp4" || *ext == "lrv"))
            name = std::move(from_source);
    }
    if (!name.empty()) {
        // "." and ".." are not file names; refuse them so the join stays in `dir`.
        if (name == "." || name == "..") return LinkMissing{name};
        auto found = find_by_name(dir, name);
        // Once there is a name, a failed search ends here; the time search is not tried as a
        // second chance.
        if (!found) return LinkMissing{name};
        return make_video(*found, epoch, link_used ? link : nullptr);
    }

    // Written as a negated "greater than" so that a NaN start is refused as well.
    if (!link || !link->start_utc || !(*link->start_utc > 1500000000.0)) return LinkNone{};
    const double start = *link->start_utc;
    const std::string date = utc_date_text(start);
    auto entries = list_dir(dir);
    if (!entries) return LinkMissing{date};

    std::optional<fs::path> best;
    double best_score = 0.0;
    for (const DirEntry& e : *entries) {
        if (e.is_dir) continue;
        const auto ext = path_extension(e.path);
        if (!ext || (*ext != "360" && *ext != "mov" && *ext != "mp4")) continue;
        std::error_code ec;
        if (fs::is_directory(e.path, ec)) continue;
        auto times = read_video_times(e.path);
        // A candidate without a readable movie header is dropped even if its modification time
        // would fit, since the estimate below needs the duration.
        if (!times) continue;
        std::optional<double> score;
        if (times->creation) {
            const double d = std::fabs(static_cast<double>(*times->creation) - start);
            if (d <= 5.0) score = d;
        }
        if (auto mtime = modification_time(e.path)) {
            // Takes the modification time as the end of the recording. With a start of 1600000007,
            // a file modified at 1600000130 and lasting 120 s gives 1600000010, a score of 3. This
            // estimate is allowed 10 s against 5 s for the creation time, and the smaller
            // difference counts.
            const double d = std::fabs((*mtime - times->duration_s) - start);
            if (d <= 10.0 && (!score || d < *score)) score = d;
        }
        if (!score) continue;
        // The lowest score wins. Equal scores go to the smaller file name in byte order, so the
        // choice between them does not hang on the listing order.
        const bool better =
            !best || *score < best_score ||
            (*score == best_score && e.path.filename().native() < best->filename().native());
        if (better) {
            best = e.path;
            best_score = *score;
        }
    }
    if (!best) return LinkMissing{"tournée le " + date};
    return make_video(*best, epoch, link);
}

Result<std::vector<Channel>> linked_video_gopro_channels(const TelemetryVideo& video,
                                                         std::optional<double> session_epoch) {
    auto source = gopro_to_channels(video.path);
    if (!source) return fail(std::move(source).error());
    std::vector<Channel> channels = std::move(source->session.channels);
    prefix_gopro_channels(channels, video, session_epoch);
    return channels;
}

std::size_t replace_or_append_channels(SessionData& session, std::vector<Channel> channels) {
    const std::size_t n = channels.size();
    // The search also sees channels appended by earlier rounds, so duplicates in the input
    // collapse to the last one. A session with A, given A, B and B, ends with A and B, and the
    // result is still 3.
    for (Channel& c : channels) {
        bool replaced = false;
        for (Channel& existing : session.channels) {
            if (existing.name == c.name) {
                existing = std::move(c);
                replaced = true;
                // The channel has been moved from, so its name must not be compared again.
                break;
            }
        }
        if (!replaced) session.channels.push_back(std::move(c));
    }
    return n;
}

std::vector<UnitHint> collect_unit_hints(const std::vector<Channel>& channels) {
    std::vector<UnitHint> hints;
    for (const Channel& c : channels) {
        // Channels without a calibration or with an empty unit give no hint, so hints cannot be
        // matched to channels by index.
        if (!c.cal || c.cal->unit.empty()) continue;
        hints.push_back({c.name, c.cal->unit, c.cal->scale, c.cal->offset});
    }
    return hints;
}
