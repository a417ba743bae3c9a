// Decode processes, the acceleration memory and the decode thread.
#include "video_decode.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <new>

#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "ffmpeg.hpp"
#include "process_settings.hpp"

namespace fs = std::filesystem;

namespace {

// Decodes a video through ffmpeg child processes, one for each shown track, and delivers time
// steps to the UI. `decode_thread` drives it: it tries the decode ways in turn until one yields a
// step, remembers that way in acceleration.txt, then loops over commands, the step waiting to be
// sent and new pictures. Each child has two reader threads, one cutting its output into pictures
// and one collecting its error text, and `poll_time_step` joins their results. Picture buffers
// come from a shared pool that takes them back for reuse.
constexpr std::size_t kPictureQueue = 8;

// An empty `hwaccel` means decoding without hardware options. An empty `scaler` means that any
// resizing is done by the plain scale filter, in main memory.
struct WayTable {
    DecodeWay way;
    std::string_view label, hwaccel, output_format, scaler;
};
// Rows must follow the values of DecodeWay, because `way_row` uses the value as the index. The
// labels are also what acceleration.txt stores, so changing one makes the entries saved under it
// unrecognised.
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

// The comparison is exact. An unknown label gives no way, and `acceleration_order` then keeps its
// default order.
std::optional<DecodeWay> decode_way_from_label(std::string_view label) {
    for (const WayTable& w : kWays)
        if (w.label == label) return w.way;
    return std::nullopt;
}

AccelPreference accel_preference() {
    const std::uint8_t v = video_accel_mode.load(std::memory_order_relaxed);
    // Values above 2 have no enumerator to stand for, so they read as Automatic.
    return v <= 2 ? static_cast<AccelPreference>(v) : AccelPreference::Automatic;
}

void set_decoder_error(SharedDecoderStatus& status, std::string text) {
    std::lock_guard lock(status.mutex);
    status.value.error = std::move(text);
}

namespace picture_pool {

namespace {
// Whichever limit is reached first applies. A 3840x2160 picture takes 12,441,600 bytes, so the 192
// MiB hold 16 of them, well short of 32 buffers.
constexpr std::size_t kKept = 32, kKeptBytes = std::size_t{192} << 20;
// `bytes` is the sum of the sizes in `buffers`; both change together under the mutex.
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
        // The size must match exactly, since a reader fills the whole vector as one picture. The
        // newest buffer is tried first, and it still holds its old picture.
        for (std::size_t i = p.size(); i-- > 0;) {
            if (p[i].size() != bytes) continue;
            std::vector<std::uint8_t> b = std::move(p[i]);
            p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
            pl.bytes -= b.size();
            return b;
        }
    }
    // Allocated after the lock is released, so other threads are not held up. This may throw when
    // memory runs out, which `read_pictures` turns into an error text.
    return std::vector<std::uint8_t>(bytes);
}

void give(std::vector<std::uint8_t>&& buffer) {
    if (buffer.empty() || buffer.size() > kKeptBytes) return;
    std::vector<std::uint8_t> evicted;  // the last one evicted is freed after the lock
    Pool& pl = pool();
    std::lock_guard lock(pl.mutex);
    auto& p = pl.buffers;
    // The oldest buffers go first until both limits leave room. With 16 buffers of 12,441,600
    // bytes held, one more would make 211,507,200 bytes against a limit of 201,326,592, so one is
    // dropped.
    while (!p.empty() && (p.size() >= kKept || pl.bytes + buffer.size() > kKeptBytes)) {
        pl.bytes -= p.front().size();
        evicted = std::move(p.front());
        p.erase(p.begin());
    }
    pl.bytes += buffer.size();
    p.push_back(std::move(buffer));  // never reallocates: room is reserved
}

void give(TimeStep&& step) {
    // Frames of hidden tracks carry no data, and the buffer version ignores empty vectors.
    for (DecodedFrame& f : step.frames) give(std::move(f.data));
}

}  // namespace picture_pool

// ---- acceleration.txt --------------------------------------------------------------------------

std::string decode_format_text(const DecodeJob& job) {
    // For codec "hvc1", 3840x2160, two tracks and 10 bits this gives "hvc1 3840x2160/2 10b". The
    // text is part of the key in acceleration.txt, so another layout would orphan the saved
    // entries.
    return rfmt("{} {}x{}/{} {}b", job.codec, job.source_width, job.source_height,
                job.tracks.size(), unsigned{job.bit_depth});
}

std::string acceleration_key(std::string_view format) { return "ffmpeg | " + std::string(format); }

// Reads one "key=label" pair a line, split at the first '='. Lines that do not fit are skipped
// without an error. Repeated keys are all kept, and `label_for` returns the first.
std::vector<std::pair<std::string, std::string>> parse_acceleration_text(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        // Keys built by `acceleration_key` contain this separator, so other lines are left out. As
        // `remember` rewrites the file from the parsed entries, such lines disappear at the next
        // save.
        if (key.find(" | ") == std::string_view::npos) continue;
        out.emplace_back(std::string(trim(key)), std::string(trim(line.substr(eq + 1))));
    }
    return out;
}

AccelerationMemory::AccelerationMemory(std::optional<fs::path> path) : path_(std::move(path)) {}

// Callers hold `mutex_`. The flag is set before reading, so a missing file is looked for once and
// not at each query.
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

// True means that the file was replaced. False covers an unchanged label, a memory without a path
// and a failed write; in the last two cases the new label still serves for as long as this object
// lives.
bool AccelerationMemory::remember(std::string_view format, std::string_view label) {
    std::lock_guard lock(mutex_);
    load();
    const std::string key = acceleration_key(format);
    for (const auto& [k, l] : entries_)
        if (k == key) {
            // Nothing to save: opening videos of the same format again does not rewrite the file.
            if (l == label) return false;
            break;
        }
    // Removes every entry with this key, repeated ones included, before the new one goes at the
    // end.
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
    // Built at the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static AccelerationMemory memory(acceleration_file_path());
    return memory;
}

std::optional<std::string> read_acceleration_memory(std::string_view format) {
    return acceleration_memory().label_for(format);
}

std::vector<DecodeWay> acceleration_order(const DecodeJob& job, AccelerationMemory& memory,
                                          AccelPreference preference) {
    // With a reduced size, the two ways that have a hardware scaler come first: they shrink the
    // picture before copying it to main memory, while D3d11 copies it whole and scales afterwards.
    // The processor comes last as the fallback.
    std::vector<DecodeWay> order = job.decode_size
                                       ? std::vector{DecodeWay::Nvdec, DecodeWay::QuickSync,
                                                     DecodeWay::D3d11, DecodeWay::Processor}
                                       : std::vector{DecodeWay::D3d11, DecodeWay::Nvdec,
                                                     DecodeWay::QuickSync, DecodeWay::Processor};
    const auto to_front = [&](DecodeWay w) {
        auto it = std::find(order.begin(), order.end(), w);
        // Moves one way to the front and keeps the others in order: remembering Intel Quick Sync
        // at full size gives QuickSync, D3d11, Nvdec, Processor.
        if (it != order.end()) std::rotate(order.begin(), it, it + 1);
    };
    if (auto label = memory.label_for(decode_format_text(job)))
        if (auto way = decode_way_from_label(*label)) to_front(*way);
    // Applied last, so the user's preference overrides the remembered way.
    return apply_accel_choice(static_cast<std::uint8_t>(preference), std::move(order));
}

// Choice 1 puts D3d11 first and keeps the others as fallbacks; choice 2 leaves the processor
// alone, with no fallback; other values return the order unchanged.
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
                                std::optional<PictureSize> size) {
    // Deeper pictures leave the hardware as p010 and are then reduced to 8-bit nv12, since the
    // readers count on nv12 sizes. The p010 text ends with a comma and the nv12 text does not,
    // which is why the pieces are joined differently below.
    const bool deep = bit_depth > 8;
    const std::string scale = size ? rfmt("scale={}:{}", size->first, size->second) : "";
    const std::string download = deep ? "hwdownload,format=p010," : "hwdownload,format=nv12";
    switch (way) {
        case DecodeWay::D3d11:
            // For 10 bits at 1920x960 the result is
            // "hwdownload,format=p010,scale=1920:960,format=nv12".
            if (!size) return deep ? download + "format=nv12" : download;
            return deep ? download + scale + ",format=nv12" : download + "," + scale;
        case DecodeWay::Nvdec:
        case DecodeWay::QuickSync: {
            // Scaling comes before the download here: 8 bits at 1920x960 through NVDEC gives
            // "scale_cuda=1920:960,hwdownload,format=nv12".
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
                                          double fps, double time, std::uint8_t bit_depth) {
    std::vector<std::string> a{"-nostdin", "-loglevel", "error"};
    const WayTable& w = way_row(way);
    // The output format keeps decoded pictures in hardware memory, which is what the hwdownload
    // step of the filter chain expects. The processor has neither.
    if (!w.hwaccel.empty()) {
        a.insert(a.end(), {"-hwaccel", std::string(w.hwaccel), "-hwaccel_output_format",
                           std::string(w.output_format)});
    }
    // Placed before -i, this seeks in the input, so output starts near the wanted time without
    // decoding everything before it. The position in the argument list matters.
    if (time > 0) a.insert(a.end(), {"-ss", six_decimals(time)});
    a.insert(a.end(), {"-i", input, "-map", rfmt("0:{}", track), "-vf",
                       decode_filter_chain(way, bit_depth, decode_size)});
    // As an output option this fixes a constant frame rate, on which `read_pictures` relies when
    // it derives a picture's time from its number.
    if (fps > 0) a.insert(a.end(), {"-r", six_decimals(fps)});
    a.insert(a.end(), {"-f", "rawvideo", "-"});
    return a;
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

// Gives nothing until the error reader has called `finish`, so that a text still growing is not
// taken for the whole message.
std::optional<std::string> ChildErrorText::final_text() {
    std::lock_guard lock(mutex);
    if (!done) return std::nullopt;
    return text;
}

DecodeProcess& DecodeProcess::operator=(DecodeProcess&& o) noexcept {
    if (this != &o) {
        // The process held so far is ended and its readers joined before its members are
        // overwritten; assigning over a joinable std::thread would terminate the program.
        stop();
        child = std::move(o.child);
        pictures = std::move(o.pictures);
        error = std::move(o.error);
        ended = o.ended;
        picture_reader = std::move(o.picture_reader);
        error_reader = std::move(o.error_reader);
    }
    return *this;
}

void DecodeProcess::stop() {
    // The child first: its end closes the pipes' writing side, so both readers reach the end of
    // their pipe; closing the picture channel frees a reader waiting for room.
    child.kill_and_wait();
    pictures.close();
    // The joinable tests allow for a reader that did not start, as when creating a thread failed,
    // and for a second stop.
    if (picture_reader.joinable()) picture_reader.join();
    if (error_reader.joinable()) error_reader.join();
}

namespace {

// Runs on its own thread and owns its end of the pipe and of the channel. Returning drops both:
// the receiver sees the channel disconnected, and a child still writing finds its pipe closed.
void read_pictures(process::Pipe pipe, BoundedSender<DecodedFrame> tx,
                   std::shared_ptr<ChildErrorText> error, std::size_t bytes, double start,
                   double fps, PictureSize size, YuvMatrix matrix) {
    try {
        for (std::uint64_t n = 0;; ++n) {
            DecodedFrame f;
            f.data = picture_pool::take(bytes);
            std::size_t got = 0;
            // A pipe read may return part of a picture, so reading goes on until exactly `bytes`
            // have arrived.
            while (got < bytes) {
                auto r = pipe.read(std::span(f.data).subspan(got));
                if (!r || *r == 0) {  // end of output or a read error; a partial picture is
                    picture_pool::give(std::move(f.data));  // dropped
                    return;
                }
                got += *r;
            }
            f.number = n;
            // Raw video carries no timestamps, so the time is computed: starting at 12 s at 25
            // frames a second, picture 50 is at 14 s. Without a known rate, 30 is assumed.
            f.time = start + static_cast<double>(n) / (fps > 0 ? fps : 30.0);
            f.width = size.first, f.height = size.second;
            f.matrix = matrix;
            // Waits while the channel is full; the pipe then fills and the child pauses, which
            // bounds the memory used. False means that the receiver is closed.
            if (!tx.send(std::move(f))) return;
        }
    } catch (const std::bad_alloc&) {
        // Appended without marking the text complete: that is left to `read_errors`, so the
        // message is seen once the child's error output has ended too.
        error->append(out_of_memory_text());
    } catch (const std::length_error&) {
        error->append(out_of_memory_text());
    }
}

void read_errors(process::Pipe pipe, std::shared_ptr<ChildErrorText> error) {
    std::string text;
    try {
        std::uint8_t buf[4096];
        for (;;) {
            auto r = pipe.read(buf);
            if (!r || *r == 0) break;
            text.append(reinterpret_cast<const char*>(buf), *r);
        }
    } catch (const std::bad_alloc&) {
        text = out_of_memory_text();
    }
    // Reached after a normal end, a read error or a lack of memory alike. Without it
    // `poll_time_step` would wait for the final text and not count the process as ended.
    error->finish(text);
}

}  // namespace

Result<DecodeProcess> ffmpeg_decode_command(const fs::path& ffmpeg, const fs::path& file,
                                            std::size_t track, DecodeWay way,
                                            std::optional<PictureSize> decode_size,
                                            std::uint32_t source_width, std::uint32_t source_height,
                                            double fps, double time, std::uint8_t bit_depth,
                                            std::size_t capacity, YuvMatrix matrix) {
    const auto could_not_start = [](const std::string& why) {
        return fail(trf("ffmpeg n'a pas pu démarrer : {}", "ffmpeg could not start: {}", why));
    };
    auto input = ffmpeg_input(file);
    if (!input) return could_not_start(input.error());
    process::Command c{ffmpeg,
                       decode_arguments(*input, track, way, decode_size, fps, time, bit_depth)};
    auto child = process::spawn(c);
    if (!child) return could_not_start(child.error());
    const PictureSize size = decode_size.value_or(PictureSize{source_width, source_height});
    // An nv12 picture takes one and a half bytes a pixel: 1920x960 makes 2,764,800 bytes. The
    // first factor is widened so that the product is not computed in 32 bits.
    const std::size_t bytes = std::size_t{size.first} * size.second * 3 / 2;
    // Asks for room for one picture, up to 1 MiB, so that a large picture crosses in fewer reads.
    child->out().set_capacity(std::min<std::size_t>(bytes, std::size_t{1} << 20));

    DecodeProcess p;
    p.child = std::move(*child);
    auto [tx, rx] = make_bounded_channel<DecodedFrame>(capacity);
    p.pictures = std::move(rx);
    try {
        p.picture_reader = std::thread(read_pictures, std::move(p.child.out()), std::move(tx),
                                       p.error, bytes, time, fps, size, matrix);
        p.error_reader = std::thread(read_errors, std::move(p.child.err()), p.error);
    } catch (const std::system_error& e) {
        return could_not_start(e.what());  // p's destructor kills the child and joins
    }
    return p;
}

// Also true with no process at all, so an attempt without tracks fails at once instead of waiting
// for the deadline.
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
        // A track beyond the end of the flags counts as shown.
        if (p < shown_tracks.size() && !shown_tracks[p]) continue;
        auto proc = ffmpeg_decode_command(job.ffmpeg, job.file, job.tracks[p], way, job.decode_size,
                                          job.source_width, job.source_height, job.fps, time,
                                          job.bit_depth, kPictureQueue, job.matrix);
        if (!proc) return fail(proc.error());  // a's destructor stops those already started
        a.processes.push_back(std::move(*proc));
        // Records which track this process serves, since hidden tracks make process and track
        // indices differ: showing the second of two tracks gives one process with position 1.
        a.positions.push_back(p);
    }
    a.waiting.resize(a.processes.size());
    return a;
}

// Takes at most one picture from each process without waiting, and returns a step once every
// process has one. Pictures are paired by order of arrival: the n-th of one track goes with the
// n-th of the other, which works because all the processes start at the same time and rate.
PollResult poll_time_step(DecodeAttempt& a) {
    for (std::size_t i = 0; i < a.processes.size(); ++i) {
        // This track is ahead; its picture is kept until the others catch up.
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
            // An error text ends the attempt even if pictures came before it. Without text the
            // process has simply reached its end, and polling goes on.
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    if (a.waiting.empty() ||
        std::any_of(a.waiting.begin(), a.waiting.end(), [](const auto& w) { return !w; }))
        return PollNothing{};
    TimeStep step;
    step.frames.resize(std::max(a.track_count, std::size_t{1}));
    const DecodedFrame& first = *a.waiting.front();
    // Places of hidden tracks get the same time and number with no data, so a reader of the first
    // frame's time, such as `poll_frames`, finds a valid one whichever tracks are shown.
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

namespace {

using std::chrono::milliseconds;

// What is being decoded now. Steps are sent with this generation, which lets the UI drop those
// that precede its last seek.
struct ThreadState {
    std::vector<bool> shown;
    double time = 0.0;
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

// Tries one way until its first step: the step, or the message that abandons the way.
std::variant<TimeStep, std::string> first_step(DecodeAttempt& attempt, const ThreadState& s,
                                               const DecodeTiming& timing) {
    const VideoInstant deadline = timing.now() + timing.first_picture_deadline;
    for (;;) {
        if (timing.now() >= deadline)
            return std::string(tr("aucune image en 20 s", "no frame within 20 s"));
        PollResult r = poll_time_step(attempt);
        if (auto* step = std::get_if<TimeStep>(&r)) return std::move(*step);
        if (auto* text = std::get_if<std::string>(&r)) return std::move(*text);
        // The children finished without a picture or a message, for example when the start lies
        // past the last frame.
        if (attempt.all_ended())
            return french_minus(trf("Aucune image à {:.1} s.", "No frame at {:.1} s.", s.time));
        std::this_thread::sleep_for(milliseconds(5));
    }
}

void run_decode(DecodeThreadArgs& a) {
    const DecodeJob& job = a.job;
    AccelerationMemory& memory = a.memory ? *a.memory : acceleration_memory();
    const AccelPreference preference = a.preference.value_or(accel_preference());
    ThreadState s{std::vector<bool>(job.track_count, true), a.start_time, 0};

    // Commands already waiting replace the starting point.
    while (auto m = a.commands.try_recv()) {
        // An empty message is the stop message that `DecodeCommands` sends when dropped.
        if (!*m) return;
        // Each command replaces the one before: waiting seeks to 5, 7 and 9 s start the decoding
        // at 9 s.
        apply(s, std::move(**m));
    }

    std::optional<DecodeWay> way;
    std::optional<DecodeAttempt> attempt;
    std::optional<TimeStep> pending;
    std::optional<std::string> last_error;
    // A way counts as working once it has delivered a step, not merely when its processes start. A
    // failed attempt is stopped before the next begins, and the last failure is the one reported.
    for (DecodeWay w : acceleration_order(job, memory, preference)) {
        auto started = start_decode_process(job, w, s.shown, s.time);
        std::string message;
        if (started) {
            auto r = first_step(*started, s, a.timing);
            if (auto* step = std::get_if<TimeStep>(&r)) {
                way = w;
                attempt = std::move(*started);
                // This step has already left the children's channels, so it is kept for the main
                // loop to send; otherwise the first picture would be lost.
                pending = std::move(*step);
                break;
            }
            message = std::get<std::string>(std::move(r));
            started->stop();
        } else {
            message = started.error();
        }
        last_error = rfmt("{} : {}", decode_way_label(w), message);
    }
    if (!way) {
        set_decoder_error(*a.status,
                          last_error ? trf("Décodage impossible. Dernier essai — {}",
                                           "Cannot decode. Last attempt — {}", *last_error)
                                     : std::string(tr("Décodage impossible.", "Cannot decode.")));
        repaint(a);
        return;
    }
    const std::string label(decode_way_label(*way));
    {
        std::lock_guard lock(a.status->mutex);
        a.status->value.label = label;
        a.status->value.decoding = true;
        a.status->value.error.reset();
    }
    // Saved after a proven success, so the next video of this format tries this way first.
    memory.remember(decode_format_text(job), label);
    // The way found again in a fresh order by its label; the processor when it is gone.
    const auto order = acceleration_order(job, memory, preference);
    if (std::find(order.begin(), order.end(), *way) == order.end()) way = DecodeWay::Processor;

    // Each round does one thing, in order of urgency: obey a command, deliver the waiting step, or
    // look for a new one. A seek thus overtakes pictures not yet delivered.
    for (;;) {
        if (auto m = a.commands.try_recv()) {
            if (!*m) break;
            // This step belongs to the position being left; sent after `apply` it would carry the
            // new generation and pass for an answer to the seek.
            pending.reset();
            apply(s, std::move(**m));
            auto restarted = start_decode_process(job, *way, s.shown, s.time);
            if (!restarted) {
                set_decoder_error(*a.status, restarted.error());
                repaint(a);
                break;
            }
            // The old processes are stopped after the new ones have started, so both sets exist
            // for a moment. The way stays the one chosen at the opening.
            attempt->stop();
            attempt = std::move(*restarted);
            continue;
        }
        if (a.commands.disconnected()) break;
        if (pending) {
            GenerationStep g{std::move(*pending), s.generation};
            // Does not wait for room, so a full channel cannot delay a seek or a stop. When full,
            // the step is moved back into `pending` and tried again 3 ms later.
            const TrySend sent = a.steps.try_send(g);
            if (sent == TrySend::Closed) break;
            if (sent == TrySend::Sent) {
                pending.reset();
                repaint(a);
            } else {
                pending = std::move(g.step);
                std::this_thread::sleep_for(milliseconds(3));
            }
            continue;
        }
        PollResult r = poll_time_step(*attempt);
        if (auto* step = std::get_if<TimeStep>(&r)) {
            pending = std::move(*step);
        } else if (auto* text = std::get_if<std::string>(&r)) {
            set_decoder_error(*a.status, std::move(*text));
            repaint(a);
            break;
        } else {
            // At the end of the video the thread stays alive, as a seek back may still come; it
            // then looks for commands every 30 ms instead of every 2.
            std::this_thread::sleep_for(milliseconds(attempt->all_ended() ? 30 : 2));
        }
    }
    attempt->stop();
}

}  // namespace

// Takes its arguments by value, so the thread owns its ends of the channels until it returns.
// Memory errors are caught here because an exception leaving a thread's function would terminate
// the program; they reach the UI through the status.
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
