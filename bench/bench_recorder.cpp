// The 3D view's recorder: record_3d_view's frames per second at 1280×720 and 1920×1080 (the RGB
// frames converted, encoded and written) next to OpenH264 alone on the same pictures already in
// I420, and the RGB→I420 step alone in Mpixel/s (to set beside libswscale through
// `ffmpeg -benchmark`, rgb24 to yuv420p, `-f null -`).
#include <benchmark/benchmark.h>
#include <wels/codec_api.h>

#include <cstring>
#include <vector>

#include "bench_support.hpp"
#include "scene3d/recorder.hpp"
#include "scene3d/recorder_encoder.hpp"

namespace {

// Frames per iteration; both fps counters multiply it by the iteration count, so each must handle
// exactly this many frames per pass.
constexpr int kFrames = 30;

// A moving picture: two gradients sliding by a few pixels per frame, and a bright square.
RecordedFrame picture(std::uint32_t w, std::uint32_t h, int t) {
    RecordedFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &f.pixels[(std::size_t{y} * w + x) * 3];
            // The casts keep the low 8 bits, so the gradients wrap: x = 250 at t = 10 gives 280,
            // stored as 24.
            p[0] = static_cast<std::uint8_t>(x + 3 * t);
            p[1] = static_cast<std::uint8_t>(y + 2 * t);
            p[2] = static_cast<std::uint8_t>((x ^ y) >> 2);
            // The square moves 4 pixels right per frame: columns 100 to 299 at t = 0, 216 to 415
            // at t = 29, inside both benchmarked sizes.
            const bool square = x >= 100u + 4 * t && x < 300u + 4 * t && y >= 100 && y < 300;
            if (square) p[0] = p[1] = p[2] = 250;
        }
    }
    return f;
}

std::vector<RecordedFrame> pictures(std::uint32_t w, std::uint32_t h) {
    std::vector<RecordedFrame> out;
    for (int t = 0; t < kFrames; ++t) out.push_back(picture(w, h, t));
    return out;
}

void BM_Record3dView(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    const auto frames = pictures(w, h);
    bench_support::Scratch scratch("ostrale_bench_recorder_");
    const auto path = scratch.dir / "out.mp4";
    for (auto _ : state) {
        state.PauseTiming();
        // Nothing takes frames out while they are pushed, so the queue has room for all 30, with
        // one slot to spare.
        RecorderQueue queue(kFrames + 1);
        for (const RecordedFrame& f : frames) {
            // The push consumes its frame, so a copy goes in and the source pictures stay intact
            // for the next iteration.
            RecordedFrame copy = f;
            (void)queue.push(std::move(copy));
        }
        // Closed before the recording starts: record_3d_view runs on this same thread, which could
        // not mark the end of the frames during the call.
        queue.close_sender();
        state.ResumeTiming();
        auto done = record_3d_view(path, 30, queue);
        if (!done) state.SkipWithError(done.error().c_str());
    }
    // The rate divides by measured time, without the paused queue filling: 30 frames in 0.5 s per
    // iteration give 60.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Record3dView)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The encoder with the recorder's settings on pictures already in I420.
void BM_OpenH264Alone(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    std::vector<std::vector<std::uint8_t>> yuv;
    for (const RecordedFrame& f : pictures(w, h)) {
        // A full-size luma plane plus two quarter-size chroma planes: 1280×720 takes 921600 + 2 ×
        // 230400 = 1382400 bytes.
        yuv.emplace_back(std::size_t{w} * h * 3 / 2);
        rgb_to_i420(f.pixels, w, h, yuv.back());
    }
    for (auto _ : state) {
        // Each iteration encodes a new stream, so creating, setting up and destroying the encoder
        // count in the time.
        ISVCEncoder* enc = nullptr;
        WelsCreateSVCEncoder(&enc);
        SEncParamExt p;
        recorder_encoder_settings(*enc, p, w, h);
        enc->InitializeExt(&p);
        int format = videoFormatI420;
        enc->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        std::size_t bytes = 0;
        for (auto& frame : yuv) {
            SSourcePicture pic;
            // Zeroed first because only some fields are set below; the timestamp therefore stays 0
            // for every frame.
            std::memset(&pic, 0, sizeof pic);
            pic.iPicWidth = static_cast<int>(w);
            pic.iPicHeight = static_cast<int>(h);
            pic.iColorFormat = videoFormatI420;
            pic.iStride[0] = static_cast<int>(w);
            pic.iStride[1] = pic.iStride[2] = static_cast<int>(w / 2);
            pic.pData[0] = frame.data();
            // The planes lie back to back in one buffer: at 1280×720, U starts at byte 921600 and
            // V at 1152000.
            pic.pData[1] = frame.data() + std::size_t{w} * h;
            pic.pData[2] = pic.pData[1] + std::size_t{w / 2} * (h / 2);
            SFrameBSInfo info;
            std::memset(&info, 0, sizeof info);
            enc->EncodeFrame(&pic, &info);
            bytes += static_cast<std::size_t>(info.iFrameSizeInBytes);
        }
        benchmark::DoNotOptimize(bytes);
        enc->Uninitialize();
        WelsDestroySVCEncoder(enc);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenH264Alone)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_RgbToI420(benchmark::State& state) {
    const std::uint32_t w = 1920, h = 1080;
    const RecordedFrame f = picture(w, h, 0);
    // Allocated once outside the loop, so the timing covers the conversion alone.
    std::vector<std::uint8_t> out(std::size_t{w} * h * 3 / 2);
    for (auto _ : state) {
        rgb_to_i420(f.pixels, w, h, out);
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration converts 2.0736 Mpixel, so 1 ms per iteration reads as 2073.6.
    state.counters["Mpixel/s"] =
        benchmark::Counter(1e-6 * w * h * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RgbToI420)->Unit(benchmark::kMillisecond);

}  // namespace
