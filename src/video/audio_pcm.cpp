// Sound extraction through ffmpeg.
#include "video/audio_pcm.hpp"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "base/bytes.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "video/ffmpeg.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr std::size_t kOutputChunk = 65536;
constexpr std::size_t kDiagnosticChunk = 8192;
constexpr std::size_t kPipeCapacity = 1 << 20;
constexpr std::chrono::milliseconds kRefill{2};
constexpr std::size_t kTailLines = 8;
constexpr float kProgressStep = 0.02f;

std::string does_not_decode(std::string_view detail) {
    return trf("le son ne se décode pas : {}", "the sound does not decode: {}", detail);
}

}  // namespace

Result<process::Command> pcm_detail::pcm_command(const std::optional<fs::path>& ffmpeg,
                                                 const fs::path& path, std::uint16_t channels,
                                                 std::uint32_t rate, std::string_view format,
                                                 double start_s) {
    if (!ffmpeg)
        return fail(
            std::string(tr("ffmpeg introuvable : pas de son", "ffmpeg not found: no sound")));
    auto input = ffmpeg_input(path);
    if (!input) return fail(does_not_decode(input.error()));
    process::Command c;
    c.program = *ffmpeg;
    c.args = {"-hide_banner", "-nostats", "-nostdin"};
    const bool seek = start_s > 0.0;
    if (seek) {
        c.args.push_back("-ss");
        c.args.push_back(rfmt("{:.3}", start_s));
    }
    c.args.insert(c.args.end(),
                  {"-i", std::move(input).value(), "-map", "0:a:0", "-vn", "-sn", "-dn"});
    if (!seek) c.args.insert(c.args.end(), {"-af", "aresample=async=1:first_pts=0"});
    c.args.insert(c.args.end(), {"-ac", std::to_string(channels), "-ar", std::to_string(rate), "-f",
                                 std::string(format), "pipe:1"});
    c.out = process::Output::Pipe;
    c.err = process::Output::Pipe;
    // A wrapper named as ffmpeg ends with its real program.
    c.own_group = true;
    return c;
}

Result<process::Command> ffmpeg_pcm_command(const fs::path& path, std::uint16_t channels,
                                            std::uint32_t rate, std::string_view format,
                                            double start_s) {
    return pcm_detail::pcm_command(ffmpeg_path(), path, channels, rate, format, start_s);
}

void pcm_detail::append_samples(std::vector<std::int16_t>& samples,
                                std::optional<std::uint8_t>& carry,
                                std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return;
    if (carry) {
        const std::uint8_t pair[2] = {*carry, chunk[0]};
        samples.push_back(load_le<std::int16_t>(pair));
        carry.reset();
        chunk = chunk.subspan(1);
    }
    const std::size_t n = chunk.size() / 2, at = samples.size();
    samples.resize(at + n);
    decode_le<std::int16_t>(chunk, std::span(samples).subspan(at));
    if (chunk.size() % 2 != 0) carry = chunk.back();
}

std::optional<float> pcm_detail::progress_step(std::size_t samples, double duration,
                                               float& last_sent) {
    if (!(duration > 0.0)) return std::nullopt;
    const float p = static_cast<float>(static_cast<double>(samples) / kRate / duration);
    if (!(p - last_sent >= kProgressStep)) return std::nullopt;
    last_sent = p;
    return std::min(p, 1.0f);
}

std::string pcm_detail::read_diagnostics(process::Pipe pipe, const Sender<double>& durations,
                                         const process::Wake& wake) {
    std::deque<std::string> tail;
    std::string line;
    std::vector<std::uint8_t> buf(kDiagnosticChunk);
    // Takes one finished line; false ends the reading (a line that is not UTF-8).
    auto take = [&]() {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!is_valid_utf8(line)) return false;
        if (auto d = parse_duration_line(line)) durations.send(*d);
        if (tail.size() == kTailLines) tail.pop_front();
        tail.push_back(std::move(line));
        line.clear();
        return true;
    };
    bool going = true;
    while (going) {
        auto got = pipe.read(buf, wake, process::OnWake::Drain);
        if (!got || *got == 0) {
            if (got && !line.empty()) take();
            break;
        }
        for (std::size_t i = 0; i < *got && going; ++i) {
            if (buf[i] == '\n') {
                going = take();
            } else {
                line += static_cast<char>(buf[i]);
            }
        }
    }
    pipe.close();
    std::string out;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (i > 0) out += '\n';
        out += tail[i];
    }
    return out;
}

Result<AudioPcm> pcm_detail::extract_pcm(const std::optional<fs::path>& ffmpeg,
                                         const fs::path& path, const Sender<PcmMessage>& tx,
                                         const ChunkReader& read) {
    TRY(command, pcm_command(ffmpeg, path, 1, kRate, "s16le", 0.0));
    auto started = process::spawn(command);
    if (!started) return fail(does_not_decode(started.error()));
    process::Child child = std::move(started).value();
    // The readers leave their pipes at the child's end (taking what the pipes hold then), even
    // while a program that left its group still holds them open.
    process::Wake wake;
    wake.watch(child);
    // ffmpeg writes each decoded packet (about a kilobyte) at once; a reader woken for every one
    // slows it by a quarter. With room for about 24 s of samples in the pipe, a drained pipe is
    // left to fill for a moment before the next read.
    const bool paced = child.out().set_capacity(kPipeCapacity);

    auto [duration_tx, duration_rx] = make_channel<double>();
    std::string tail;
    std::thread diagnostics;
    try {
        diagnostics = std::thread(
            [&tail, &wake, pipe = std::move(child.err()), dtx = std::move(duration_tx)]() mutable {
                try {
                    tail = read_diagnostics(std::move(pipe), dtx, wake);
                } catch (...) {
                    tail.clear();
                }
            });
    } catch (const std::system_error&) {
        // No reader: the pipe went with the closure, so ffmpeg's diagnostics go nowhere and
        // cannot fill a pipe nobody reads.
    }
    // On every way out the child is ended (killed unless it ended by itself) before the reader
    // is joined: the reader stops at the end of ffmpeg's standard error.
    struct Ending {
        process::Child& child;
        process::Wake& wake;
        std::thread& reader;
        ~Ending() {
            child.kill_and_wait();
            wake.raise();
            if (reader.joinable()) reader.join();
        }
    } ending{child, wake, diagnostics};

    AudioPcm pcm;
    pcm.path = path;
    pcm.start_s = 0.0;
    pcm.rate = kRate;
    std::optional<std::uint8_t> carry;
    std::optional<double> duration;
    float last_sent = 0.0f;
    std::vector<std::uint8_t> buf(kOutputChunk);
    for (;;) {
        auto got = read(child, wake, buf);
        if (!got) return fail(got.error());
        if (*got == 0) break;
        append_samples(pcm.samples, carry, std::span<const std::uint8_t>(buf).first(*got));
        if (!duration) duration = duration_rx.try_recv();
        if (duration) {
            if (auto p = progress_step(pcm.samples.size(), *duration, last_sent)) {
                tx.send(PcmMessage{PcmMessage::Progress{*p}});
            }
        }
        if (paced && *got < buf.size()) std::this_thread::sleep_for(kRefill);
    }
    auto code = child.wait();
    if (!code) return fail(code.error());
    wake.raise();
    if (diagnostics.joinable()) diagnostics.join();
    if (!pcm.samples.empty()) return pcm;
    if (*code != 0 && !tail.empty()) return fail(does_not_decode(tail));
    return fail(std::string(tr("pas de son dans cette vidéo", "no sound in this video")));
}

Result<AudioPcm> extract_pcm(const fs::path& path, const Sender<PcmMessage>& tx) {
    return pcm_detail::extract_pcm(
        ffmpeg_path(), path, tx,
        [](process::Child& c, const process::Wake& w, std::span<std::uint8_t> b) {
            return c.out().read(b, w, process::OnWake::Drain);
        });
}

Receiver<PcmMessage> pcm_detail::spawn_extraction(PcmRun run) {
    auto [tx, rx] = make_channel<PcmMessage>();
    auto body = [run = std::move(run), tx = std::move(tx)] {
        pthread_setname_np(pthread_self(), "audio-pcm");
        // Whatever happens, the run ends with Done or Failed.
        try {
            auto r = run(tx);
            if (r) {
                tx.send(PcmMessage{PcmMessage::Done{std::move(r).value()}});
            } else {
                tx.send(PcmMessage{PcmMessage::Failed{r.error()}});
            }
        } catch (const std::bad_alloc&) {
            try {
                tx.send(PcmMessage{PcmMessage::Failed{out_of_memory_text()}});
            } catch (...) {
            }
        } catch (...) {
            try {
                tx.send(
                    PcmMessage{PcmMessage::Failed{internal_error_text(std::current_exception())}});
            } catch (...) {
                // Out of memory even for the text: the requester sees the channel close.
            }
        }
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (...) {
        // The thread did not start; its sender went with it, so the channel is disconnected.
    }
    return std::move(rx);
}

Receiver<PcmMessage> spawn_pcm_extraction(const fs::path& path) {
    try {
        return pcm_detail::spawn_extraction([path = fs::path(path)](const Sender<PcmMessage>& tx) {
            return extract_pcm(path, tx);
        });
    } catch (...) {
        // Out of memory before the thread: a channel with no sender is a disconnected one.
        return make_channel<PcmMessage>().second;
    }
}

std::optional<std::vector<double>> pcm_window(const AudioPcm& pcm, std::size_t n, double t) {
    const double c = std::round((t - pcm.start_s) * static_cast<double>(pcm.rate));
    // Beyond ±2⁶² no window can fit anyway.
    if (!(std::fabs(c) < 0x1p62)) return std::nullopt;
    const std::int64_t first = static_cast<std::int64_t>(c) - static_cast<std::int64_t>(n / 2);
    if (first < 0) return std::nullopt;
    const auto start = static_cast<std::uint64_t>(first);
    const std::uint64_t size = pcm.samples.size();
    if (start > size || n > size - start) return std::nullopt;
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = pcm.samples[start + i] / 32768.0;
    return out;
}

std::optional<double> parse_duration_line(std::string_view line) {
    constexpr std::string_view kKey = "Duration:";
    line = trim_start(line);
    if (!line.starts_with(kKey)) return std::nullopt;
    line.remove_prefix(kKey.size());
    line = trim(line.substr(0, line.find(',')));
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = line.find(':');
        if ((i < 2) == (colon == std::string_view::npos)) return std::nullopt;
        auto v = parse_f64(line.substr(0, colon));
        if (!v) return std::nullopt;
        parts[i] = *v;
        if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
    }
    const double s = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
    if (!std::isfinite(s)) return std::nullopt;
    return s;
}
