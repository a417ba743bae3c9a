// The 3D-view recorder: the frame queue, the encoding thread with OpenH264 and the MP4 file.
#include "scene3d/recorder.hpp"
#include "scene3d/recorder_encoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "formats/mp4_boxes.hpp"

// ---- queue -----------------------------------------------------------------------------------

RecorderQueue::Push RecorderQueue::push(RecordedFrame&& frame) {
    // The frame is moved from only when it is queued, so after closed or full the caller still
    // holds its pixels. Nothing here waits for room: a slow encoder costs frames, not time in the
    // pushing thread.
    std::lock_guard lock(mutex_);
    if (!receiver_open_) return Push::closed;
    if (frames_.size() >= capacity_) return Push::full;
    frames_.push_back(std::move(frame));
    ready_.notify_one();
    return Push::sent;
}

// Frames already queued stay there and pop still hands them out. Waking the waiter matters: a
// consumer asleep on an empty queue would otherwise never see the flag.
void RecorderQueue::close_sender() {
    std::lock_guard lock(mutex_);
    sender_open_ = false;
    ready_.notify_all();
}

std::optional<RecordedFrame> RecorderQueue::pop() {
    std::unique_lock lock(mutex_);
    // The predicate covers both wake reasons and spurious wakeups. An empty queue after the wait
    // can therefore only mean that the sender closed, which is how the encoding loop ends after
    // draining the last frame.
    ready_.wait(lock, [&] { return !frames_.empty() || !sender_open_; });
    if (frames_.empty()) return std::nullopt;
    RecordedFrame f = std::move(frames_.front());
    frames_.pop_front();
    return f;
}

void RecorderQueue::close_receiver() {
    // Declared before the lock, so it is destroyed after the mutex is released: freeing the
    // leftover pixel buffers does not hold up a thread in push.
    std::deque<RecordedFrame> gone;
    std::lock_guard lock(mutex_);
    receiver_open_ = false;
    gone.swap(frames_);
}

// ---- picture conversion ----------------------------------------------------------------------

namespace {

// The negated test also catches NaN, which compares false with everything. Both limits come before
// the cast because converting an out-of-range float to an integer is undefined.
std::uint8_t clamp_byte(float v) {
    // Truncated toward zero, then limited to 0..255.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

// Fills one buffer with the full Y plane, then U and V at half width and half height. Width and
// height must be even, which record_frames checks first; buffers that are too small leave the
// output untouched. A 640x480 picture takes 460800 bytes.
void rgb_to_i420(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 std::span<std::uint8_t> out) {
    const std::size_t w = width, h = height;
    if (rgb.size() < w * h * 3 || out.size() < w * h * 3 / 2) return;
    std::uint8_t* y_plane = out.data();
    std::uint8_t* u_plane = y_plane + w * h;
    std::uint8_t* v_plane = u_plane + (w / 2) * (h / 2);
    for (std::size_t row = 0; row < h; ++row) {
        const std::uint8_t* p = rgb.data() + row * w * 3;
        std::uint8_t* y = y_plane + row * w;
        for (std::size_t x = 0; x < w; ++x, p += 3) {
            // Limited-range luma: black gives 16, and white gives 0.859375 * 255 + 16 = 235.14,
            // cut to 235.
            y[x] = clamp_byte(0.2578125f * p[0] + 0.50390625f * p[1] + 0.09765625f * p[2] + 16.0f);
        }
    }
    for (std::size_t row = 0; row < h / 2; ++row) {
        const std::uint8_t* a = rgb.data() + 2 * row * w * 3;
        const std::uint8_t* b = a + w * 3;
        // Each chroma sample averages a 2x2 block: a walks the upper row and b the lower one, two
        // pixels of 3 bytes at a time. The weights of each chroma sum to zero, so any grey gives
        // 128.
        for (std::size_t x = 0; x < w / 2; ++x, a += 6, b += 6) {
            const float r = static_cast<float>(a[0] + a[3] + b[0] + b[3]) / 4.0f;
            const float g = static_cast<float>(a[1] + a[4] + b[1] + b[4]) / 4.0f;
            const float bl = static_cast<float>(a[2] + a[5] + b[2] + b[5]) / 4.0f;
            u_plane[row * (w / 2) + x] =
                clamp_byte(-0.1484375f * r - 0.2890625f * g + 0.4375f * bl + 128.0f);
            v_plane[row * (w / 2) + x] =
                clamp_byte(0.4375f * r - 0.3671875f * g - 0.0703125f * bl + 128.0f);
        }
    }
}

// Splits on 3- and 4-byte start codes and returns views without them, so the input must outlive
// the result. 00 00 00 01 67 AA 00 00 01 68 gives {67 AA} and {68}. Bytes before the first code
// are dropped, and two adjacent codes give an empty unit, which callers have to skip.
std::vector<std::span<const std::uint8_t>> annexb_nal_units(std::span<const std::uint8_t> bytes) {
    std::vector<std::span<const std::uint8_t>> units;
    const std::size_t n = bytes.size();
    std::size_t start = n;  // first byte of the current unit; n while none began
    std::size_t i = 0;
    while (i + 3 <= n) {
        std::size_t code = 0;
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            code = 3;
        } else if (i + 4 <= n && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 &&
                   bytes[i + 3] == 1) {
            // Matching the longer code at its first zero keeps that zero from being counted as the
            // last byte of the preceding unit.
            code = 4;
        }
        if (code == 0) {
            ++i;
            continue;
        }
        if (start < n) units.push_back(bytes.subspan(start, i - start));
        i += code;
        start = i;
    }
    if (start < n) units.push_back(bytes.subspan(start));
    return units;
}

// The limit applies in either orientation: 2160x3840 passes like 3840x2160, while 3000x3000 fails
// because its smaller side exceeds 2160.
bool recorder_size_supported(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t big = std::max(width, height), small = std::min(width, height);
    return big <= 3840 && small <= 2160;
}

// ---- the file --------------------------------------------------------------------------------

namespace {

constexpr std::string_view kMaxResolution =
    "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical";

// The recording's file: written under a temporary name in the target's folder through an
// 8 KiB buffer; renamed over the target once complete, removed otherwise.
class MovieFile {
  public:
    // A temporary name still set means commit did not finish, so each early return in
    // record_frames removes the partial file and leaves the target as it was.
    ~MovieFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) {
            std::error_code ec;
            std::filesystem::remove(temp_, ec);
        }
    }

    Result<void> create(const std::filesystem::path& path) {
        target_ = path;
        // Under the name of the program's other temporary files, so that one a killed run
        // leaves is removed by the next write of that file.
        std::filesystem::path name;
        fd_ = create_temp_beside(path, name, 0644);
        if (fd_ < 0) {
            return fail(std::string(tr("Création du fichier : ", "Creating the file: ")) +
                        system_error_text(errno));
        }
        // Set only once the file exists, so after a failed creation the destructor has nothing to
        // remove.
        temp_ = name;
        ::fchmod(fd_, 0644);
        return {};
    }

    bool write(std::span<const std::uint8_t> bytes) {
        if (failed_) return false;
        // Buffered bytes go out first, which keeps the file in order. With 8000 bytes held, a
        // write of 300 exceeds the 192 left, so it flushes and then starts the buffer afresh; a
        // block of 8192 or more skips the buffer.
        if (bytes.size() > buffer_.size() - used_) {
            if (!flush()) return false;
            if (bytes.size() >= buffer_.size()) return raw_write(bytes);
        }
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        pos_ += bytes.size();
        return true;
    }

    bool flush() {
        if (failed_) return false;
        const std::size_t n = used_;
        used_ = 0;
        // pos_ already counts the buffered bytes and raw_write adds what it writes, so they are
        // taken off first to avoid counting them twice.
        pos_ -= n;
        return raw_write(std::span<const std::uint8_t>(buffer_.data(), n));
    }

    // Writes `bytes` at `offset`, before the buffered end.
    bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        // The flush puts everything up to the logical end on disk before patching. pwrite leaves
        // the descriptor's own offset alone, and pos_ is not changed either, so later appends
        // would still land at the end.
        if (failed_ || !flush()) return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return set_failed();
            done += static_cast<std::size_t>(w);
        }
        return true;
    }

    // Flushes, syncs and renames the temporary file over the target.
    bool commit() {
        if (!flush()) return false;
        // Synced before the rename, so the target name does not come to point at data that has yet
        // to reach the disk.
        if (::fsync(fd_) != 0) return set_failed();
        const int fd = fd_;
        // Cleared before the close, whatever its result, so that the destructor cannot close the
        // same number again.
        fd_ = -1;
        if (::close(fd) != 0) return set_failed();
        std::error_code ec;
        std::filesystem::rename(temp_, target_, ec);
        if (ec) {
            // The rename reports through ec rather than errno, so set_failed is not used here.
            // temp_ stays set and the destructor removes the file.
            error_ = ec.message();
            failed_ = true;
            return false;
        }
        temp_.clear();
        return true;
    }

    std::uint64_t position() const { return pos_; }
    const std::string& error() const { return error_; }

  private:
    // Loops because write may accept only part of the data, and retries when a signal interrupts
    // it. pos_ advances only after the whole block is out.
    bool raw_write(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return set_failed();
            done += static_cast<std::size_t>(w);
        }
        pos_ += bytes.size();
        return true;
    }
    bool set_failed() {
        // A write that returns 0 need not set errno, so EIO stands in to keep the message from
        // describing a success. failed_ is never reset: later writes then return false and the
        // first error text stays.
        error_ = system_error_text(errno == 0 ? EIO : errno);
        failed_ = true;
        return false;
    }

    int fd_ = -1;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t used_ = 0;
    // Logical end of the file, buffered bytes included; sample offsets are taken from it.
    std::uint64_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
};

// Runs only for encoders that make_encoder initialised, since a raw pointer is wrapped in Encoder
// after InitializeExt succeeds. The failure path there destroys the encoder itself.
struct EncoderDeleter {
    void operator()(ISVCEncoder* e) const {
        e->Uninitialize();
        WelsDestroySVCEncoder(e);
    }
};
using Encoder = std::unique_ptr<ISVCEncoder, EncoderDeleter>;

Result<Encoder> make_encoder(std::uint32_t width, std::uint32_t height) {
    ISVCEncoder* raw = nullptr;
    if (WelsCreateSVCEncoder(&raw) != 0 || raw == nullptr) {
        return fail("OpenH264 : WelsCreateSVCEncoder");
    }
    SEncParamExt p;
    recorder_encoder_settings(*raw, p, width, height);
    const int rv = raw->InitializeExt(&p);
    if (rv != cmResultSuccess) {
        WelsDestroySVCEncoder(raw);
        return fail(rfmt("OpenH264 : InitializeExt ({})", rv));
    }
    int format = videoFormatI420;
    raw->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return Encoder(raw);
}

// Encodes frames until the queue is closed and drained, appending each as one MP4 sample and
// noting its offset, size and sync state in track. The first usable frame fixes the picture size,
// and the file is created only once its SPS and PPS are known. Returns the number of samples
// written.
Result<std::uint64_t> record_frames(const std::filesystem::path& path, std::uint32_t frame_rate,
                                    RecorderQueue& queue) {
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    Encoder encoder;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> yuv, annexb, sample;
    MovieFile file;
    bool file_open = false;
    std::uint64_t mdat_at = 0;
    mp4::Track track;

    while (std::optional<RecordedFrame> frame = queue.pop()) {
        if (frame->width < 16 || frame->height < 16) continue;
        // Multiplied as size_t to avoid 32-bit overflow. Frames with an odd side or a wrong byte
        // count are skipped without ending the recording, since the conversion relies on both.
        if (frame->pixels.size() != std::size_t{frame->width} * frame->height * 3 ||
            frame->width % 2 != 0 || frame->height % 2 != 0) {
            continue;
        }
        if (!encoder) {
            if (!recorder_size_supported(frame->width, frame->height)) {
                return fail(std::string("encodage : ") + std::string(kMaxResolution));
            }
            auto made = make_encoder(frame->width, frame->height);
            if (!made) return fail(made.error());
            encoder = std::move(*made);
            width = frame->width;
            height = frame->height;
            yuv.resize(std::size_t{width} * height * 3 / 2);
        } else if (frame->width != width || frame->height != height) {
            // The encoder and the track are set up for one size, so frames that arrive after the
            // view is resized are left out.
            continue;
        }

        rgb_to_i420(frame->pixels, width, height, yuv);
        SSourcePicture pic;
        std::memset(&pic, 0, sizeof pic);
        pic.iPicWidth = static_cast<int>(width);
        pic.iPicHeight = static_cast<int>(height);
        pic.iColorFormat = videoFormatI420;
        pic.iStride[0] = static_cast<int>(width);
        pic.iStride[1] = pic.iStride[2] = static_cast<int>(width / 2);
        pic.pData[0] = yuv.data();
        // These offsets must match the plane layout that rgb_to_i420 writes: Y, then U, then V,
        // with no padding between rows.
        pic.pData[1] = yuv.data() + std::size_t{width} * height;
        pic.pData[2] = pic.pData[1] + std::size_t{width / 2} * (height / 2);
        pic.uiTimeStamp = 0;
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        const int rv = encoder->EncodeFrame(&pic, &info);
        if (rv != cmResultSuccess) return fail(rfmt("encodage : EncodeFrame ({})", rv));

        annexb.clear();
        // A layer's NAL units lie back to back in pBsBuf, start codes included, so the sum of
        // their lengths is the number of bytes to copy.
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            std::size_t bytes = 0;
            for (int n = 0; n < layer.iNalCount; ++n) {
                bytes += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
            }
            annexb.insert(annexb.end(), layer.pBsBuf, layer.pBsBuf + bytes);
        }
        // The units are views into annexb, which therefore must not change until the sample has
        // been built from them.
        const auto units = annexb_nal_units(annexb);

        if (!file_open) {
            // A skipped first frame carries no parameter sets, so the file waits for the next one
            // instead of failing.
            if (info.eFrameType == videoFrameTypeSkip && units.empty()) continue;
            std::span<const std::uint8_t> sps, pps;
            for (const auto& u : units) {
                if (u.empty()) continue;
                // The low five bits of a unit's first byte are its type: 7 is SPS, 8 is PPS, and 5
                // is a slice of an IDR picture.
                const int type = u[0] & 0x1F;
                if (type == 7 && sps.empty()) sps = u;
                if (type == 8 && pps.empty()) pps = u;
            }
            if (sps.empty() || pps.empty()) {
                return fail(std::string(tr("H.264 : SPS/PPS absents de la première frame.",
                                           "H.264: SPS/PPS missing from the first frame.")));
            }
            if (auto made = file.create(path); !made) return fail(made.error());
            file_open = true;
            mp4::Buf head;
            mp4::Buf ftyp_p;
            mp4::fourcc(ftyp_p, "isom"), mp4::u32(ftyp_p, 512);
            for (const char* brand : {"isom", "iso2", "avc1", "mp41"}) mp4::fourcc(ftyp_p, brand);
            head = mp4::box("ftyp", ftyp_p);
            // The mdat box starts right after ftyp. Its offset is kept because the size field
            // there is rewritten once the last sample is in.
            mdat_at = head.size();
            mp4::u32(head, 8), mp4::fourcc(head, "mdat");  // size set at the end
            if (!file.write(head)) return fail("MP4 : " + file.error());
            // The decoder configuration stores each length in 16 bits and takes profile and level
            // from SPS bytes 1 to 3, hence both limits.
            if (sps.size() < 4 || sps.size() > 0xFFFF || pps.size() > 0xFFFF) {
                return fail("MP4 piste : SPS/PPS");
            }
            track.movie_timescale = 1000;
            // With one tick per frame, the time scale is the frame rate itself: 90 samples at 30
            // last three seconds. Zero falls back to 30, as a time scale of zero has no meaning.
            track.media_timescale = frame_rate == 0 ? 30 : frame_rate;
            track.handler = "vide";
            track.handler_name = "VideoHandler";
            mp4::Buf vmhd_p;
            mp4::zeros(vmhd_p, 8);
            track.media_header = mp4::full_box("vmhd", 1, vmhd_p);
            track.sample_entry = mp4::avc1_entry(static_cast<std::uint16_t>(width),
                                                 static_cast<std::uint16_t>(height), sps, pps);
            track.width = width;
            track.height = height;
            track.all_sync = false;
        }

        sample.clear();
        bool sync = false;
        for (const auto& u : units) {
            if (u.empty()) continue;
            const int type = u[0] & 0x1F;
            // Parameter sets live in the sample entry, so they are left out of the samples.
            if (type == 7 || type == 8) continue;
            if (type == 5) sync = true;
            // MP4 samples carry a four-byte big-endian length where Annex B has a start code: a
            // 300-byte unit is preceded by 00 00 01 2C.
            append_be<std::uint32_t>(sample, static_cast<std::uint32_t>(u.size()));
            sample.insert(sample.end(), u.begin(), u.end());
        }
        // A frame the encoder chose to skip yields no units and adds no sample.
        if (sample.empty()) continue;
        const std::uint64_t at = file.position();
        // Offsets and the mdat size are stored in 32 bits. Checking the end of the sample before
        // writing it keeps the casts below, and the one for the mdat size, from wrapping.
        if (at + sample.size() > kMax32) {
            return fail(std::string(tr("MP4 échantillon : ", "MP4 sample: ")) +
                        std::string(tr("fichier de plus de 4 Gio", "file over 4 GiB")));
        }
        if (!file.write(sample)) {
            return fail(std::string(tr("MP4 échantillon : ", "MP4 sample: ")) + file.error());
        }
        track.offsets.push_back(static_cast<std::uint32_t>(at));
        track.sizes.push_back(static_cast<std::uint32_t>(sample.size()));
        track.durations.push_back(1);
        // Sync samples are numbered from 1, so the count after adding this sample is its own
        // number.
        if (sync) track.sync.push_back(static_cast<std::uint32_t>(track.sizes.size()));
    }

    if (!file_open) {
        return fail(std::string(tr("Aucune frame enregistrée.", "No frame recorded.")));
    }
    // Must be taken before moov is written, or the index would count as media data. The eight
    // header bytes are included, as a box size requires.
    const std::uint64_t mdat_size = file.position() - mdat_at;
    const mp4::Buf moov = mp4::movie_box(track);
    mp4::Buf size_field;
    mp4::u32(size_field, static_cast<std::uint32_t>(mdat_size));
    // The index comes last because its tables are complete only now. The mdat size is patched
    // before commit, so the target name only ever receives a finished file.
    if (!file.write(moov) || !file.write_at(mdat_at, size_field) || !file.commit()) {
        return fail("MP4 finalisation : " + file.error());
    }
    return std::uint64_t{track.sizes.size()};
}

}  // namespace

// Keeps exceptions inside the encoding thread by turning them into error results. The queue is
// closed on success and failure alike, after which push answers closed instead of filling a queue
// that nobody reads.
Result<std::uint64_t> record_3d_view(const std::filesystem::path& path, std::uint32_t frame_rate,
                                     RecorderQueue& queue) {
    Result<std::uint64_t> result = fail(std::string("thread d'encodage"));
    try {
        result = record_frames(path, frame_rate, queue);
    } catch (const std::bad_alloc&) {
        result = fail(
            std::string(tr("encodage : mémoire insuffisante", "encodage : not enough memory")));
    } catch (...) {
        result = fail(std::string("thread d'encodage"));
    }
    queue.close_receiver();
    return result;
}

// ---- the handle ------------------------------------------------------------------------------

Recorder start_3d_recording(const std::filesystem::path& path, std::uint32_t frame_rate) {
    Recorder r;
    r.frame_rate = frame_rate;
    r.started = std::chrono::steady_clock::now();
    try {
        r.sender = std::make_shared<RecorderQueue>(RECORDER_QUEUE_FRAMES);
        r.outcome = std::make_shared<std::optional<Result<std::uint64_t>>>();
        // The thread holds its own references to the queue and the outcome, so both stay valid
        // even if the Recorder is moved or drops its own.
        r.thread.emplace([queue = r.sender, outcome = r.outcome, path, frame_rate] {
            try {
                *outcome = record_3d_view(path, frame_rate, *queue);
            } catch (...) {
                // No result is stored in this case; stop_3d_recording finds the outcome empty and
                // reports an error.
                queue->close_receiver();
            }
        });
    } catch (...) {
        // Without a sender, push_recorder_frame just returns false. The failure is remembered and
        // reported by the first call to stop_3d_recording.
        r.thread.reset();
        r.sender.reset();
        r.thread_failed = true;
    }
    return r;
}

bool push_recorder_frame(Recorder& recorder, RecordedFrame&& frame) {
    if (!recorder.sender) return false;
    switch (recorder.sender->push(std::move(frame))) {
        case RecorderQueue::Push::sent:
            ++recorder.frames_sent;
            recorder.last_frame = std::chrono::steady_clock::now();
            return true;
        case RecorderQueue::Push::full:
            // Only a full queue counts as a drop. Frames offered after the encoder has ended are
            // refused without being counted.
            ++recorder.frames_dropped;
            return false;
        case RecorderQueue::Push::closed:
            return false;
    }
    return false;
}

Result<RecordingResult> stop_3d_recording(Recorder& recorder) {
    if (recorder.sender) {
        // Must come before the join: the encoding thread leaves its loop only once the sender is
        // closed, so joining first would wait forever.
        recorder.sender->close_sender();
        recorder.sender.reset();
    }
    if (recorder.thread_failed) {
        // Cleared so that the failure is reported once; a second stop then answers that the
        // recording has already stopped.
        recorder.thread_failed = false;
        return fail(std::string("thread d'encodage"));
    }
    if (!recorder.thread) return fail(std::string(tr("déjà arrêté", "already stopped")));
    std::thread t = std::move(*recorder.thread);
    recorder.thread.reset();
    if (t.joinable()) t.join();
    // Read only after the join, which makes the thread's write to the outcome visible here without
    // a lock.
    if (!recorder.outcome || !recorder.outcome->has_value()) {
        return fail(std::string("thread d'encodage"));
    }
    Result<std::uint64_t> done = std::move(**recorder.outcome);
    recorder.outcome.reset();
    if (!done) return fail(done.error());
    return RecordingResult{*done, recorder.frames_dropped};
}

std::string recording_result_text(const RecordingResult& result) {
    std::string text = trf("{} images enregistrées", "{} frames recorded", result.frames);
    if (result.dropped > 0) {
        text += trf(" · {} image(s) perdue(s)", " · {} frame(s) dropped", result.dropped);
    }
    return text;
}

void recorder_encoder_settings(ISVCEncoder& encoder, SEncParamExt& p, std::uint32_t width,
                               std::uint32_t height) {
    // The encoder's defaults are loaded first and the assignments below override them, so this
    // order must stay.
    std::memset(&p, 0, sizeof p);
    encoder.GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = static_cast<int>(width);
    p.iPicHeight = static_cast<int>(height);
    p.iTargetBitrate = 120000;
    p.iRCMode = RC_QUALITY_MODE;
    p.fMaxFrameRate = 0;
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = static_cast<int>(width);
    layer.iVideoHeight = static_cast<int>(height);
    layer.fFrameRate = 0;
    layer.iSpatialBitrate = 120000;
    layer.iMaxSpatialBitrate = 120000;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    p.iComplexityMode = MEDIUM_COMPLEXITY;
    // Zero asks for no periodic key frames. Later ones can still come from scene change detection,
    // which is why the track lists its sync samples one by one.
    p.uiIntraPeriod = 0;
    // Parameter set ids stay constant, which the file depends on: it stores only the first SPS and
    // PPS and drops any later ones.
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    // Lets the encoder return a frame without data, a case that record_frames handles both before
    // and after the file is open.
    p.bEnableFrameSkip = true;
    p.iMinQp = 0;
    p.iMaxQp = 51;
    p.bEnableLongTermReference = false;
    p.iLtrMarkPeriod = 30;
    p.iMultipleThreadIdc = 0;
    p.iLoopFilterDisableIdc = 0;
    p.bEnableDenoise = false;
    p.bEnableBackgroundDetection = true;
    p.bEnableAdaptiveQuant = true;
    p.bEnableSceneChangeDetect = true;
}
