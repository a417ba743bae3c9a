// Decode processes, the acceleration memory and the decode thread.
#include "video/video_decode.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <deque>
#include <exception>
#include <new>

#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "video/ffmpeg.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPictureQueue = 8;

struct WayTable {
    DecodeWay way;
    std::string_view label, hwaccel, output_format, scaler;
};
constexpr WayTable kWays[] = {
    {DecodeWay::D3d11, "Direct3D 11", "d3d11va", "d3d11", ""},
    {DecodeWay::Nvdec, "NVDEC", "cuda", "cuda", "scale_cuda"},
    {DecodeWay::QuickSync, "Intel Quick Sync", "qsv", "qsv", "scale_qsv"},
    {DecodeWay::Processor, "processeur", "", "", ""},
};
const WayTable& way_row(DecodeWay w) { return kWays[static_cast<std::size_t>(w)]; }

std::string six_decimals(double v) { return rfmt("{:.6}", v); }

}  // namespace

std::string_view decode_way_label(DecodeWay way) { return way_row(way).label; }

std::optional<DecodeWay> decode_way_from_label(std::string_view label) {
    for (const WayTable& w : kWays)
        if (w.label == label) return w.way;
    return std::nullopt;
}

AccelPreference accel_preference() {
    const std::uint8_t v = video_accel_mode.load(std::memory_order_relaxed);
    return v <= 2 ? static_cast<AccelPreference>(v) : AccelPreference::Automatic;
}

void set_decoder_error(SharedDecoderStatus& status, std::string text) {
    std::lock_guard lock(status.mutex);
    status.value.error = std::move(text);
}

namespace picture_pool {

namespace {
constexpr std::size_t kKept = 32, kKeptBytes = std::size_t{192} << 20;
struct Pool {
    std::mutex mutex;
    std::size_t bytes = 0;
    std::vector<std::vector<std::uint8_t>> buffers;
};
// Never destroyed: the readers of a video that is still closing may use it while the program
// exits.
Pool& pool() {
    static Pool* p = [] {
        auto* q = new Pool;
        q->buffers.reserve(kKept + 1);
        return q;
    }();
    return *p;
}
}  // namespace

std::vector<std::uint8_t> take(std::size_t bytes) {
    {
        Pool& pl = pool();
        std::lock_guard lock(pl.mutex);
        auto& p = pl.buffers;
        for (std::size_t i = p.size(); i-- > 0;) {
            if (p[i].size() != bytes) continue;
            std::vector<std::uint8_t> b = std::move(p[i]);
            p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
            pl.bytes -= b.size();
            return b;
        }
    }
    return std::vector<std::uint8_t>(bytes);
}

void give(std::vector<std::uint8_t>&& buffer) {
    if (buffer.empty() || buffer.size() > kKeptBytes) return;
    std::vector<std::uint8_t> evicted;  // the last one evicted is freed after the lock
    Pool& pl = pool();
    std::lock_guard lock(pl.mutex);
    auto& p = pl.buffers;
    while (!p.empty() && (p.size() >= kKept || pl.bytes + buffer.size() > kKeptBytes)) {
        pl.bytes -= p.front().size();
        evicted = std::move(p.front());
        p.erase(p.begin());
    }
    pl.bytes += buffer.size();
    p.push_back(std::move(buffer));  // never reallocates: room is reserved
}

void give(TimeStep&& step) {
    for (DecodedFrame& f : step.frames) give(std::move(f.data));
}

}  // namespace picture_pool

// ---- acceleration.txt --------------------------------------------------------------------------

std::string decode_format_text(const DecodeJob& job) {
    return rfmt("{} {}x{}/{} {}b", job.codec, job.source_width, job.source_height,
                job.tracks.size(), unsigned{job.bit_depth});
}

std::string acceleration_key(std::string_view format) { return "ffmpeg | " + std::string(format); }

std::vector<std::pair<std::string, std::string>> parse_acceleration_text(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        if (key.find(" | ") == std::string_view::npos) continue;
        out.emplace_back(std::string(trim(key)), std::string(trim(line.substr(eq + 1))));
    }
    return out;
}

AccelerationMemory::AccelerationMemory(std::optional<fs::path> path) : path_(std::move(path)) {}

void AccelerationMemory::load() {
    if (loaded_) return;
    loaded_ = true;
    if (!path_) return;
    auto text = read_text_file(*path_);  // missing, unreadable or not UTF-8: no memory
    if (text) entries_ = parse_acceleration_text(*text);
}

std::optional<std::string> AccelerationMemory::label_for(std::string_view format) {
    std::lock_guard lock(mutex_);
    load();
    const std::string key = acceleration_key(format);
    for (const auto& [k, label] : entries_)
        if (k == key) return label;
    return std::nullopt;
}

bool AccelerationMemory::remember(std::string_view format, std::string_view label) {
    std::lock_guard lock(mutex_);
    load();
    const std::string key = acceleration_key(format);
    for (const auto& [k, l] : entries_)
        if (k == key) {
            if (l == label) return false;
            break;
        }
    std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
    entries_.emplace_back(key, std::string(label));
    if (!path_) return false;
    std::string text;
    for (const auto& [k, l] : entries_) text += k + "=" + l + "\n";
    if (!ensure_dir(path_->parent_path(), 0700)) return false;
    return static_cast<bool>(replace_file(*path_, std::string_view(text), kPrivateFileMode));
}

std::optional<fs::path> acceleration_file_path() {
    auto dir = ostrale_local_dir();
    if (!dir) return std::nullopt;
    return *dir / "acceleration.txt";
}

AccelerationMemory& acceleration_memory() {
    // Never destroyed: a decode thread is detached and may still be choosing its way while the
    // program exits, after the destructors of function statics have run.
    static AccelerationMemory* memory = new AccelerationMemory(acceleration_file_path());
    return *memory;
}

std::optional<std::string> read_acceleration_memory(std::string_view format) {
    return acceleration_memory().label_for(format);
}

std::vector<DecodeWay> acceleration_order(const DecodeJob& job, AccelerationMemory& memory,
                                          AccelPreference preference) {
    std::vector<DecodeWay> order = job.decode_size
                                       ? std::vector{DecodeWay::Nvdec, DecodeWay::QuickSync,
                                                     DecodeWay::D3d11, DecodeWay::Processor}
                                       : std::vector{DecodeWay::D3d11, DecodeWay::Nvdec,
                                                     DecodeWay::QuickSync, DecodeWay::Processor};
    const auto to_front = [&](DecodeWay w) {
        auto it = std::find(order.begin(), order.end(), w);
        if (it != order.end()) std::rotate(order.begin(), it, it + 1);
    };
    if (auto label = memory.label_for(decode_format_text(job)))
        if (auto way = decode_way_from_label(*label)) to_front(*way);
    return apply_accel_choice(static_cast<std::uint8_t>(preference), std::move(order));
}

std::vector<DecodeWay> apply_accel_choice(std::uint8_t choice, std::vector<DecodeWay> order) {
    if (choice == 1) {
        std::erase(order, DecodeWay::D3d11);
        order.insert(order.begin(), DecodeWay::D3d11);
    } else if (choice == 2) {
        order = {DecodeWay::Processor};
    }
    return order;
}

std::vector<DecodeWay> acceleration_order(const DecodeJob& job) {
    return acceleration_order(job, acceleration_memory(), accel_preference());
}

// ---- ffmpeg children ---------------------------------------------------------------------------

std::string decode_filter_chain(DecodeWay way, std::uint8_t bit_depth,
                                std::optional<PictureSize> size, DecodedPixels pixels) {
    if (pixels == DecodedPixels::Yuv420p) {
        if (way == DecodeWay::Processor) {
            return size ? rfmt("format=yuv420p,scale={}:{}", size->first, size->second)
                        : "format=yuv420p";
        }
        return decode_filter_chain(way, bit_depth, size, DecodedPixels::Nv12) + ",format=yuv420p";
    }
    const bool deep = bit_depth > 8;
    const std::string scale = size ? rfmt("scale={}:{}", size->first, size->second) : "";
    const std::string download = deep ? "hwdownload,format=p010," : "hwdownload,format=nv12";
    switch (way) {
        case DecodeWay::D3d11:
            if (!size) return deep ? download + "format=nv12" : download;
            return deep ? download + scale + ",format=nv12" : download + "," + scale;
        case DecodeWay::Nvdec:
        case DecodeWay::QuickSync: {
            const std::string pre =
                size ? rfmt("{}={}:{},", way_row(way).scaler, size->first, size->second) : "";
            return pre + (deep ? download + "format=nv12" : download);
        }
        case DecodeWay::Processor:
            return size ? "format=nv12," + scale : "format=nv12";
    }
    return "format=nv12";
}

std::vector<std::string> decode_arguments(const std::string& input, std::size_t track,
                                          DecodeWay way, std::optional<PictureSize> decode_size,
                                          double fps, double time, std::uint8_t bit_depth,
                                          FrameLabels labels, DecodedPixels pixels) {
    const bool presentation = labels == FrameLabels::Presentation;
    std::vector<std::string> a{"-nostdin", "-loglevel", presentation ? "level+info" : "error"};
    if (presentation) a.emplace_back("-nostats");
    const WayTable& w = way_row(way);
    if (!w.hwaccel.empty()) {
        a.insert(a.end(), {"-hwaccel", std::string(w.hwaccel), "-hwaccel_output_format",
                           std::string(w.output_format)});
    }
    // The frames keep their own times, counted from the clip's start.
    if (presentation) a.insert(a.end(), {"-copyts", "-start_at_zero"});
    if (time > 0) a.insert(a.end(), {"-ss", six_decimals(time)});
    std::string chain = decode_filter_chain(way, bit_depth, decode_size, pixels);
    if (presentation) chain += ",showinfo=checksum=0";
    a.insert(a.end(), {"-i", input, "-map", rfmt("0:{}", track), "-vf", std::move(chain)});
    if (presentation) {
        a.insert(a.end(), {"-fps_mode", "passthrough"});
    } else if (fps > 0) {
        a.insert(a.end(), {"-r", six_decimals(fps)});
    }
    a.insert(a.end(), {"-f", "rawvideo", "-"});
    return a;
}

namespace {

// The level named by a bracketed prefix of a "level+…" log line, or none.
bool is_level(std::string_view t) {
    for (std::string_view l :
         {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug", "trace"})
        if (t == l) return true;
    return false;
}

// The integer at the start of `t` after spaces, or none.
std::optional<std::int64_t> leading_integer(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end == t.data()) return std::nullopt;
    return v;
}

// The number after `key` in `line`, or none.
std::optional<std::int64_t> integer_after(std::string_view line, std::string_view key) {
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return leading_integer(line.substr(at + key.size()));
}

}  // namespace

DecodeLogLine read_decode_log_line(std::string_view line) {
    DecodeLogLine out;
    // The leading bracketed groups: the logging context ("[h264 @ 0x…]") and the level tag.
    std::string_view level;
    std::string kept;
    std::size_t pos = 0;
    while (pos < line.size() && line[pos] == '[') {
        const std::size_t close = line.find(']', pos);
        if (close == std::string_view::npos) break;
        const std::string_view token = line.substr(pos + 1, close - pos - 1);
        std::size_t next = close + 1;
        if (next < line.size() && line[next] == ' ') ++next;
        if (is_level(token)) {
            level = token;
        } else {
            kept.append(line.substr(pos, next - pos));
        }
        pos = next;
    }
    const std::string_view message = line.substr(pos);
    if (level.empty() || level == "error" || level == "fatal" || level == "panic") {
        if (trim(line).empty()) return out;
        out.kind = DecodeLogLine::Kind::Error;
        out.text = kept + std::string(message);
        return out;
    }
    if (kept.find("Parsed_showinfo_") == std::string::npos) return out;
    if (message.rfind("config in time_base:", 0) == 0) {
        const std::string_view rest = message.substr(20);
        const auto num = leading_integer(rest);
        const std::size_t slash = rest.find('/');
        const auto den = slash == std::string_view::npos ? std::nullopt
                                                         : leading_integer(rest.substr(slash + 1));
        if (num && den && *num > 0 && *den > 0) {
            out.kind = DecodeLogLine::Kind::TimeBase;
            out.num = *num;
            out.den = *den;
        }
        return out;
    }
    if (message.rfind("n:", 0) != 0 || message.find(" pts:") == std::string_view::npos) return out;
    const auto n = leading_integer(message.substr(2));
    if (!n || *n < 0) return out;
    out.kind = DecodeLogLine::Kind::Frame;
    out.n = static_cast<std::uint64_t>(*n);
    out.pts = integer_after(message, " pts:");
    const std::size_t at = message.find("pts_time:");
    if (at != std::string_view::npos) {
        const std::string_view t = message.substr(at + 9);
        double v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc() && end != t.data() && std::isfinite(v)) out.pts_time = v;
    }
    return out;
}

void ChildErrorText::append(std::string_view more) {
    std::lock_guard lock(mutex);
    text.append(more);
}

void ChildErrorText::finish(std::string_view more) {
    std::lock_guard lock(mutex);
    text.append(more);
    done = true;
}

std::optional<std::string> ChildErrorText::final_text() {
    std::lock_guard lock(mutex);
    if (!done) return std::nullopt;
    return text;
}

DecodeProcess& DecodeProcess::operator=(DecodeProcess&& o) noexcept {
    if (this != &o) {
        stop();
        child = std::move(o.child);
        pictures = std::move(o.pictures);
        error = std::move(o.error);
        ended = o.ended;
        wake = std::move(o.wake);
        picture_reader = std::move(o.picture_reader);
        error_reader = std::move(o.error_reader);
    }
    return *this;
}

void DecodeProcess::stop() {
    // The child's group first, so that no program of it writes on; then the readers leave their
    // pipes, even one still held open by a program that left the group, and closing the picture
    // channel frees a reader waiting for room.
    child.kill_and_wait();
    if (wake) wake->raise();
    pictures.close();
    if (picture_reader.joinable()) picture_reader.join();
    if (error_reader.joinable()) error_reader.join();
}

namespace {

// Waits until `fd` can be read (or has ended): true; false once the wake is raised.
bool wait_readable(int fd, const process::Wake& wake) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake.event_fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return true;  // the read that follows reports the pipe's state
        }
        if (p[1].revents != 0) return false;
        if (p[0].revents != 0) return true;
    }
}

// Reads pictures of `bytes` bytes from the pipe until its end, numbered from 0 and labelled by
// `label(n)`, and sends them; ends early when the receiver has gone. `wait()` runs before each
// read and returns true once the pipe can be read (or has ended), false to stop reading.
template <class Wait, class Label>
void send_pictures(process::Pipe& pipe, BoundedSender<DecodedFrame>& tx, std::size_t bytes,
                   PictureSize size, YuvMatrix matrix, const Wait& wait, const Label& label) {
    for (std::uint64_t n = 0;; ++n) {
        DecodedFrame f;
        f.data = picture_pool::take(bytes);
        std::size_t got = 0;
        while (got < bytes) {
            const bool readable = wait();
            auto r = readable ? pipe.read(std::span(f.data).subspan(got))
                              : Result<std::size_t>(std::size_t{0});
            if (!r || *r == 0) {  // stopped, end of output or a read error; a partial picture
                picture_pool::give(std::move(f.data));  // is dropped
                return;
            }
            got += *r;
        }
        f.number = n;
        f.time = label(n);
        f.width = size.first, f.height = size.second;
        f.matrix = matrix;
        if (!tx.send(std::move(f))) return;
    }
}

double rate_label(double start, double fps, std::uint64_t n) {
    return start + static_cast<double>(n) / (fps > 0 ? fps : 30.0);
}

void read_pictures(process::Pipe pipe, BoundedSender<DecodedFrame> tx,
                   std::shared_ptr<ChildErrorText> error, std::shared_ptr<process::Wake> wake,
                   std::size_t bytes, double start, double fps, PictureSize size,
                   YuvMatrix matrix) {
    try {
        send_pictures(
            pipe, tx, bytes, size, matrix, [&] { return wait_readable(pipe.fd(), *wake); },
            [&](std::uint64_t n) { return rate_label(start, fps, n); });
    } catch (const std::bad_alloc&) {
        error->append(out_of_memory_text());
    } catch (const std::length_error&) {
        error->append(out_of_memory_text());
    }
}

void read_errors(process::Pipe pipe, std::shared_ptr<ChildErrorText> error,
                 std::shared_ptr<process::Wake> wake) {
    std::string text;
    try {
        std::uint8_t buf[4096];
        while (wait_readable(pipe.fd(), *wake)) {
            auto r = pipe.read(buf);
            if (!r || *r == 0) break;
            text.append(reinterpret_cast<const char*>(buf), *r);
        }
    } catch (const std::bad_alloc&) {
        text = out_of_memory_text();
    }
    error->finish(text);
}

// The error output of a process labelled by presentation time, read as far as it goes: the
// frames' times by their position, and the error lines, which make the error text.
class PresentationLog {
  public:
    PresentationLog(process::Pipe pipe, const process::Wake& wake)
        : pipe_(std::move(pipe)), wake_(wake) {}

    // Reads what the output holds now without waiting (everything, with `wait`, up to its end);
    // stops once the wake is raised.
    void read(bool wait) {
        std::uint8_t buf[4096];
        while (pipe_.is_open()) {
            pollfd p[2] = {{pipe_.fd(), POLLIN, 0}, {wake_.event_fd(), POLLIN, 0}};
            const int ready = ::poll(p, 2, wait ? -1 : 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || p[1].revents != 0) return;
            auto r = pipe_.read(buf);
            if (!r || *r == 0) {
                pipe_.close();
                if (!pending_.empty()) take_line(pending_);
                pending_.clear();
                return;
            }
            pending_.append(reinterpret_cast<const char*>(buf), *r);
            std::size_t from = 0;
            for (std::size_t nl; (nl = pending_.find('\n', from)) != std::string::npos;
                 from = nl + 1)
                take_line(std::string_view(pending_).substr(from, nl - from));
            pending_.erase(0, from);
        }
    }
    // The time reported for picture n (dropping those before it); none when it was not given.
    std::optional<double> time_of(std::uint64_t n) {
        while (!times_.empty() && first_ < n) times_.pop_front(), ++first_;
        if (n < first_) return std::nullopt;
        if (n - first_ >= times_.size()) return std::nullopt;
        return times_[static_cast<std::size_t>(n - first_)];
    }
    std::string& text() { return text_; }
    // The error output's descriptor; -1 once it has ended.
    int fd() const { return pipe_.is_open() ? pipe_.fd() : -1; }

  private:
    void take_line(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const DecodeLogLine l = read_decode_log_line(line);
        if (l.kind == DecodeLogLine::Kind::TimeBase) {
            base_ = {l.num, l.den};
        } else if (l.kind == DecodeLogLine::Kind::Frame) {
            if (l.n < first_) return;
            // A frame line missing (never seen so far) leaves its place empty.
            if (l.n - first_ >= kMaxAhead) return;
            const auto at = static_cast<std::size_t>(l.n - first_);
            if (times_.size() <= at) times_.resize(at + 1);
            if (base_ && l.pts)
                times_[at] = static_cast<double>(*l.pts) * static_cast<double>(base_->first) /
                             static_cast<double>(base_->second);
            else
                times_[at] = l.pts_time;
        } else if (l.kind == DecodeLogLine::Kind::Error) {
            text_.append(l.text).push_back('\n');
        }
    }

    // Frames reported ahead of their pictures are few (the pictures in the pipe); a number far
    // beyond is not kept.
    static constexpr std::uint64_t kMaxAhead = 4096;
    process::Pipe pipe_;
    const process::Wake& wake_;
    std::string pending_, text_;
    std::optional<std::pair<std::int64_t, std::int64_t>> base_;
    std::deque<std::optional<double>> times_;
    std::uint64_t first_ = 0;  // the frame number of times_.front()
};

// Both outputs of a process labelled by presentation time. ffmpeg writes a frame's time to its
// error output before it writes the frame: once a picture is whole, what the error output holds
// already has its time. A picture without one is labelled at the rate from the start. While
// waiting for pictures the error output is read too, so that a child writing much of it never
// waits for us.
void read_presentation(process::Pipe out, process::Pipe err, BoundedSender<DecodedFrame> tx,
                       std::shared_ptr<ChildErrorText> error, std::shared_ptr<process::Wake> wake,
                       std::size_t bytes, double start, double fps, PictureSize size,
                       YuvMatrix matrix) {
    PresentationLog log(std::move(err), *wake);
    const auto wait = [&] {
        for (;;) {
            // An ended error output has descriptor -1, which poll() passes over.
            pollfd p[3] = {
                {out.fd(), POLLIN, 0}, {wake->event_fd(), POLLIN, 0}, {log.fd(), POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return true;  // the read that follows reports the pipe's state
            }
            if (p[1].revents != 0) return false;
            if (p[2].revents != 0) log.read(false);
            if (p[0].revents != 0) return true;
        }
    };
    try {
        send_pictures(out, tx, bytes, size, matrix, wait, [&](std::uint64_t n) {
            log.read(false);
            return log.time_of(n).value_or(rate_label(start, fps, n));
        });
        log.read(true);
    } catch (const std::bad_alloc&) {
        log.text() = out_of_memory_text();
    } catch (const std::length_error&) {
        log.text() = out_of_memory_text();
    }
    error->finish(log.text());
}

}  // namespace

Result<DecodeProcess> ffmpeg_decode_command(const fs::path& ffmpeg, const fs::path& file,
                                            std::size_t track, DecodeWay way,
                                            std::optional<PictureSize> decode_size,
                                            std::uint32_t source_width, std::uint32_t source_height,
                                            double fps, double time, std::uint8_t bit_depth,
                                            std::size_t capacity, YuvMatrix matrix,
                                            FrameLabels labels, DecodedPixels pixels) {
    const auto could_not_start = [](const std::string& why) {
        return fail(trf("ffmpeg n'a pas pu démarrer : {}", "ffmpeg could not start: {}", why));
    };
    auto input = ffmpeg_input(file);
    if (!input) return could_not_start(input.error());
    process::Command c{
        ffmpeg,
        decode_arguments(*input, track, way, decode_size, fps, time, bit_depth, labels, pixels)};
    // A wrapper named as ffmpeg ends with its real program.
    c.own_group = true;
    auto wake = std::make_shared<process::Wake>();
    if (!wake->valid()) return could_not_start(system_error_text(errno));
    auto child = process::spawn(c);
    if (!child) return could_not_start(child.error());
    const PictureSize size = decode_size.value_or(PictureSize{source_width, source_height});
    const std::size_t bytes = std::size_t{size.first} * size.second * 3 / 2;
    child->out().set_capacity(std::min<std::size_t>(bytes, std::size_t{1} << 20));

    DecodeProcess p;
    p.child = std::move(*child);
    p.wake = wake;
    auto [tx, rx] = make_bounded_channel<DecodedFrame>(capacity);
    p.pictures = std::move(rx);
    try {
        if (labels == FrameLabels::Presentation) {
            p.picture_reader =
                std::thread(read_presentation, std::move(p.child.out()), std::move(p.child.err()),
                            std::move(tx), p.error, wake, bytes, time, fps, size, matrix);
        } else {
            p.picture_reader = std::thread(read_pictures, std::move(p.child.out()), std::move(tx),
                                           p.error, wake, bytes, time, fps, size, matrix);
            p.error_reader = std::thread(read_errors, std::move(p.child.err()), p.error, wake);
        }
    } catch (const std::system_error& e) {
        return could_not_start(e.what());  // p's destructor kills the child and joins
    }
    return p;
}

bool DecodeAttempt::all_ended() const {
    return std::all_of(processes.begin(), processes.end(),
                       [](const DecodeProcess& p) { return p.ended; });
}

void DecodeAttempt::stop() {
    for (DecodeProcess& p : processes) p.stop();
}

Result<DecodeAttempt> start_decode_process(const DecodeJob& job, DecodeWay way,
                                           const std::vector<bool>& shown_tracks, double time) {
    DecodeAttempt a;
    a.track_count = job.track_count;
    for (std::size_t p = 0; p < job.tracks.size(); ++p) {
        if (p < shown_tracks.size() && !shown_tracks[p]) continue;
        auto proc = ffmpeg_decode_command(job.ffmpeg, job.file, job.tracks[p], way, job.decode_size,
                                          job.source_width, job.source_height, job.fps, time,
                                          job.bit_depth, kPictureQueue, job.matrix, job.labels);
        if (!proc) return fail(proc.error());  // a's destructor stops those already started
        a.processes.push_back(std::move(*proc));
        a.positions.push_back(p);
    }
    a.waiting.resize(a.processes.size());
    return a;
}

PollResult poll_time_step(DecodeAttempt& a) {
    for (std::size_t i = 0; i < a.processes.size(); ++i) {
        if (a.waiting[i]) continue;
        DecodeProcess& p = a.processes[i];
        if (auto f = p.pictures.try_recv()) {
            a.waiting[i] = std::move(*f);
        } else if (p.pictures.disconnected()) {
            // The error reader appends once the child's error output has ended, which may come
            // a little after the pictures: the process counts as ended only then.
            auto text = p.error->final_text();
            if (!text) continue;
            p.ended = true;
            const std::string_view trimmed = trim(*text);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    if (a.waiting.empty() ||
        std::any_of(a.waiting.begin(), a.waiting.end(), [](const auto& w) { return !w; }))
        return PollNothing{};
    TimeStep step;
    step.frames.resize(std::max(a.track_count, std::size_t{1}));
    const DecodedFrame& first = *a.waiting.front();
    for (DecodedFrame& f : step.frames) f.time = first.time, f.number = first.number;
    for (std::size_t i = 0; i < a.waiting.size(); ++i) {
        if (a.positions[i] < step.frames.size())
            step.frames[a.positions[i]] = std::move(*a.waiting[i]);
        a.waiting[i].reset();
    }
    step.time = step.frames[a.positions.front()].time;
    return step;
}

// ---- the decode thread -------------------------------------------------------------------------

double decode_start_for(double target, double fps) {
    const double frame = 1.0 / (fps > 0 ? fps : 30.0);
    return target > 2.0 * frame ? target - 2.0 * frame : 0.0;
}

double earlier_decode_start(double start, double target) {
    const double back = std::max(1.0, 4.0 * (target - start));
    return target > back ? target - back : 0.0;
}

namespace {

using std::chrono::milliseconds;

struct ThreadState {
    std::vector<bool> shown;
    double time = 0.0;  // the time asked: the frame on screen then goes out first
    std::uint64_t generation = 0;
};

void apply(ThreadState& s, DecodeCommand c) {
    s.shown = std::move(c.shown_tracks);
    s.time = c.time;
    s.generation = c.generation;
}

void repaint(const DecodeThreadArgs& a) {
    if (a.repaint) a.repaint();
}

// The steps of one start of decoding on their way out. Until the step on screen at the target
// is known, each step at or before the target replaces the one held back; the first step after
// the target sends the one held (when there is one) and itself, and from then on every step
// goes. Steps of frames before the target never go out.
struct Cover {
    double target = 0.0;
    bool settled = false;
    bool any = false;  // this start gave a step
    std::optional<TimeStep> held;

    void take(TimeStep step, std::deque<TimeStep>& out) {
        any = true;
        if (settled) {
            out.push_back(std::move(step));
        } else if (step.time <= target + kFrameTimeTolerance) {
            if (held) picture_pool::give(std::move(*held));
            held = std::move(step);
        } else {
            if (held) out.push_back(std::move(*held));
            held.reset();
            out.push_back(std::move(step));
            settled = true;
        }
    }
    // The end of the clip: the step held is the one on screen at the target.
    void ended(std::deque<TimeStep>& out) {
        if (settled || !held) return;
        out.push_back(std::move(*held));
        held.reset();
        settled = true;
    }
    void drop() {
        if (held) picture_pool::give(std::move(*held));
        held.reset();
    }
};

void drop_all(std::deque<TimeStep>& steps) {
    for (TimeStep& s : steps) picture_pool::give(std::move(s));
    steps.clear();
}

// Every process ended without giving a picture.
struct NoPicture {};

// Tries one way until its first step: the step, the message that abandons the way, or none
// came at all.
std::variant<TimeStep, std::string, NoPicture> first_step(DecodeAttempt& attempt,
                                                          const DecodeTiming& timing) {
    const VideoInstant deadline = timing.now() + timing.first_picture_deadline;
    for (;;) {
        if (timing.now() >= deadline)
            return std::string(tr("aucune image en 20 s", "no frame within 20 s"));
        PollResult r = poll_time_step(attempt);
        if (auto* step = std::get_if<TimeStep>(&r)) return std::move(*step);
        if (auto* text = std::get_if<std::string>(&r)) return std::move(*text);
        if (attempt.all_ended()) return NoPicture{};
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// A way that gave a step: the attempt, where it started and the step.
struct FoundWay {
    DecodeWay way;
    DecodeAttempt attempt;
    double start = 0.0;
    TimeStep step;
};

// Tries one way at the state's time, going back from a start that gives no picture; the found
// way, or the message that abandons it.
std::variant<FoundWay, std::string> try_way(const DecodeJob& job, DecodeWay way,
                                            const ThreadState& s, const DecodeTiming& timing) {
    for (double start = decode_start_for(s.time, job.fps);;
         start = earlier_decode_start(start, s.time)) {
        auto started = start_decode_process(job, way, s.shown, start);
        if (!started) return started.error();
        auto r = first_step(*started, timing);
        if (auto* step = std::get_if<TimeStep>(&r))
            return FoundWay{way, std::move(*started), start, std::move(*step)};
        started->stop();
        if (auto* text = std::get_if<std::string>(&r)) return std::move(*text);
        if (!(start > 0))
            return french_minus(trf("Aucune image à {:.1} s.", "No frame at {:.1} s.", s.time));
    }
}

void run_decode(DecodeThreadArgs& a) {
    const DecodeJob& job = a.job;
    AccelerationMemory& memory = a.memory ? *a.memory : acceleration_memory();
    const AccelPreference preference = a.preference.value_or(accel_preference());
    ThreadState s{std::vector<bool>(job.track_count, true), a.start_time, 0};

    // Commands already waiting replace the starting point.
    while (auto m = a.commands.try_recv()) {
        if (!*m) return;
        apply(s, std::move(**m));
    }

    std::optional<FoundWay> found;
    std::optional<std::string> last_error;
    for (DecodeWay w : acceleration_order(job, memory, preference)) {
        auto r = try_way(job, w, s, a.timing);
        if (auto* f = std::get_if<FoundWay>(&r)) {
            found = std::move(*f);
            break;
        }
        last_error = rfmt("{} : {}", decode_way_label(w), std::get<std::string>(r));
    }
    if (!found) {
        set_decoder_error(*a.status,
                          last_error ? trf("Décodage impossible. Dernier essai — {}",
                                           "Cannot decode. Last attempt — {}", *last_error)
                                     : std::string(tr("Décodage impossible.", "Cannot decode.")));
        repaint(a);
        return;
    }
    DecodeWay way = found->way;
    const std::string label(decode_way_label(way));
    {
        std::lock_guard lock(a.status->mutex);
        a.status->value.label = label;
        a.status->value.decoding = true;
        a.status->value.error.reset();
    }
    memory.remember(decode_format_text(job), label);
    // The way found again in a fresh order by its label; the processor when it is gone.
    const auto order = acceleration_order(job, memory, preference);
    if (std::find(order.begin(), order.end(), way) == order.end()) way = DecodeWay::Processor;

    DecodeAttempt attempt = std::move(found->attempt);
    double start = found->start;
    Cover cover{s.time};
    std::deque<TimeStep> out;  // at most two: the step on screen at the target and the next
    cover.take(std::move(found->step), out);
    found.reset();
    // Restarts the decoding at `from` for the state's time; false (the status set) on failure.
    const auto restart = [&](double from) {
        auto restarted = start_decode_process(job, way, s.shown, from);
        if (!restarted) {
            set_decoder_error(*a.status, restarted.error());
            repaint(a);
            return false;
        }
        attempt.stop();
        attempt = std::move(*restarted);
        start = from;
        return true;
    };

    for (;;) {
        if (auto m = a.commands.try_recv()) {
            if (!*m) break;
            drop_all(out);
            cover.drop();
            apply(s, std::move(**m));
            cover = Cover{s.time};
            if (!restart(decode_start_for(s.time, job.fps))) break;
            continue;
        }
        if (a.commands.disconnected()) break;
        if (!out.empty()) {
            GenerationStep g{std::move(out.front()), s.generation};
            const TrySend sent = a.steps.try_send(g);
            if (sent == TrySend::Closed) break;
            if (sent == TrySend::Sent) {
                out.pop_front();
                repaint(a);
            } else {
                out.front() = std::move(g.step);
                std::this_thread::sleep_for(milliseconds(3));
            }
            continue;
        }
        PollResult r = poll_time_step(attempt);
        if (auto* step = std::get_if<TimeStep>(&r)) {
            cover.take(std::move(*step), out);
        } else if (auto* text = std::get_if<std::string>(&r)) {
            set_decoder_error(*a.status, std::move(*text));
            repaint(a);
            break;
        } else if (attempt.all_ended()) {
            cover.ended(out);
            // Nothing at all from this start: the time lies past the last frame; go back.
            if (!cover.any && start > 0) {
                if (!restart(earlier_decode_start(start, s.time))) break;
                continue;
            }
            std::this_thread::sleep_for(milliseconds(30));
        } else {
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    drop_all(out);
    cover.drop();
    attempt.stop();
}

}  // namespace

void decode_thread(DecodeThreadArgs args) {
    pthread_setname_np(pthread_self(), "ostrale-video");
    try {
        run_decode(args);
    } catch (const std::bad_alloc&) {
        set_decoder_error(*args.status, out_of_memory_text());
        repaint(args);
    } catch (const std::length_error&) {
        set_decoder_error(*args.status, out_of_memory_text());
        repaint(args);
    }
}
