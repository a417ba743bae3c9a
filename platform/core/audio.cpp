// Sound output through SDL2's audio subsystem.
#include "audio.hpp"

#include <SDL2/SDL.h>

#include <mutex>
#include <optional>
#include <utility>

#include "base/i18n.hpp"

namespace audio {

std::string_view sample_format_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32:
            return "f32";
        case SampleFormat::I16:
            return "i16";
        case SampleFormat::I32:
            return "i32";
        case SampleFormat::U16:
            return "u16";
        case SampleFormat::I8:
            return "i8";
        case SampleFormat::I24:
            return "i24";
        case SampleFormat::I64:
            return "i64";
        case SampleFormat::U8:
            return "u8";
        case SampleFormat::U32:
            return "u32";
        case SampleFormat::U64:
            return "u64";
        case SampleFormat::F64:
            return "f64";
    }
    // Reached only by a value outside the enumerators, since every one of them returns above.
    return "?";
}

// SdlStream::fill divides SDL's byte count by this, so no path may return 0, the fallback
// included.
std::size_t sample_bytes(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8:
        case SampleFormat::U8:
            return 1;
        case SampleFormat::I16:
        case SampleFormat::U16:
            return 2;
        case SampleFormat::I24:
            return 3;
        case SampleFormat::F32:
        case SampleFormat::I32:
        case SampleFormat::U32:
            return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64:
            return 8;
    }
    return 4;
}

std::string_view device_not_available_text() {
    return "The requested device is no longer available. For example, it has been unplugged.";
}
std::string_view stream_type_not_supported_text() {
    return "The requested stream type is not supported by the device.";
}
std::string backend_error_text(std::string_view detail) {
    return rfmt("A backend-specific error has occurred: {}", detail);
}
std::string_view stream_device_gone_text() {
    return "the device associated with the stream is no longer available";
}

namespace {

// Whether the audio subsystem started (once per process; events too, for device removal).
bool sdl_started() {
    // The outcome of the first call is kept: later calls return the same answer, and a failed
    // start is not tried again.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0 ||
                  SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    });
    return started;
}

// Reads the width, float flag and sign flag packed in SDL's format word and drops the byte order:
// AUDIO_S16LSB and AUDIO_S16MSB both give I16.
SampleFormat from_sdl(SDL_AudioFormat f) {
    const int bits = SDL_AUDIO_BITSIZE(f);
    // Tested before the sign because SDL's float format also carries the signed flag; AUDIO_F32
    // would otherwise come out as I32.
    if (SDL_AUDIO_ISFLOAT(f)) return bits == 64 ? SampleFormat::F64 : SampleFormat::F32;
    const bool is_signed = SDL_AUDIO_ISSIGNED(f);
    switch (bits) {
        case 8:
            return is_signed ? SampleFormat::I8 : SampleFormat::U8;
        case 16:
            return is_signed ? SampleFormat::I16 : SampleFormat::U16;
        case 24:
            return SampleFormat::I24;
        case 32:
            return is_signed ? SampleFormat::I32 : SampleFormat::U32;
        default:
            return is_signed ? SampleFormat::I64 : SampleFormat::U64;
    }
}

// The SYS constants are in the machine's byte order, so the data callback can write plain native
// values. I24, I64, U32, U64 and F64 give nullopt, which build_stream turns into an error.
std::optional<SDL_AudioFormat> to_sdl(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32:
            return AUDIO_F32SYS;
        case SampleFormat::I16:
            return AUDIO_S16SYS;
        case SampleFormat::I32:
            return AUDIO_S32SYS;
        case SampleFormat::U16:
            return AUDIO_U16SYS;
        case SampleFormat::I8:
            return AUDIO_S8;
        case SampleFormat::U8:
            return AUDIO_U8;
        default:
            return std::nullopt;
    }
}

OutputConfig config_of(const SDL_AudioSpec& s) {
    return {static_cast<std::uint16_t>(s.channels), static_cast<std::uint32_t>(s.freq),
            from_sdl(s.format)};
}

// SDL keeps only a last error per thread, so call this straight after the failing call, before
// another SDL call can replace the text.
std::string sdl_error() { return backend_error_text(SDL_GetError()); }

// Owns one SDL device. SDL holds `this` as user data for both the audio callback and the event
// watch, so the object must stay at one address while open; build_stream keeps it on the heap.
class SdlStream final : public OutputStream {
  public:
    SdlStream(DataCallback data, ErrorCallback error, std::size_t bytes_per_sample)
        : data_(std::move(data)), error_(std::move(error)), bytes_(bytes_per_sample) {}
    ~SdlStream() override {
        // Members outlive this body, so data_ and error_ still exist until the watch is removed
        // and the device closed. SDL finds the watch by the same function and pointer pair given
        // when it was added.
        if (watching_) SDL_DelEventWatch(&SdlStream::watch, this);
        // Closing waits for the audio thread to leave the callback.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    // Call once, before start(). Any failure leaves the object fit to destroy: the destructor
    // closes whatever device_ holds.
    Result<void> open(const OutputConfig& c, SDL_AudioFormat format) {
        SDL_AudioSpec want{};
        // The narrowing here and for the channels loses nothing because build_stream has checked
        // both ranges.
        want.freq = static_cast<int>(c.rate);
        want.format = format;
        want.channels = static_cast<Uint8>(c.channels);
        want.samples = 0;  // SDL's default for the rate
        want.callback = &SdlStream::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No change allowed: SDL converts, and the callback's length always matches its buffer.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return fail(sdl_error());
        if (have.freq != want.freq || have.channels != want.channels || have.format != format) {
            return fail(std::string(stream_type_not_supported_text()));
        }
        // Set only after the device is open, so watch() has a real id in device_ to compare with.
        watching_ = true;
        SDL_AddEventWatch(&SdlStream::watch, this);
        return ok();
    }

    Result<void> start() override {
        SDL_PauseAudioDevice(device_, 0);
        // SDL_PauseAudioDevice returns nothing, so the status is the only sign that the device
        // really runs.
        if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return fail(sdl_error());
        return ok();
    }

  private:
    static void SDLCALL fill(void* self, Uint8* stream, int len) {
        auto* s = static_cast<SdlStream*>(self);
        // The length arrives in bytes and leaves as samples, not frames: 4096 bytes of stereo F32
        // are 4096 / 4 = 1024 samples, or 512 frames.
        s->data_(stream, static_cast<std::size_t>(len) / s->bytes_);
    }
    static int SDLCALL watch(void* self, SDL_Event* e) {
        auto* s = static_cast<SdlStream*>(self);
        // For a removal, `which` is the id of an opened device, so the loss of another one is
        // ignored.
        if (e->type == SDL_AUDIODEVICEREMOVED && e->adevice.iscapture == 0 &&
            e->adevice.which == s->device_) {
            s->error_(std::string(stream_device_gone_text()));
        }
        // SDL ignores the result of an event watch; the event still reaches the queue.
        return 1;
    }

    DataCallback data_;
    ErrorCallback error_;
    std::size_t bytes_;
    // 0 is also SDL's failure value, so it means that nothing is open.
    SDL_AudioDeviceID device_ = 0;
    bool watching_ = false;
};

class SdlDevice final : public OutputDevice {
  public:
    Result<OutputConfig> default_config() override {
        SDL_AudioSpec device_format{};
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &device_format, 0) == 0) {
            // SDL allocates the name for the caller, who must free it even when only the format is
            // wanted.
            SDL_free(name);
            return config_of(device_format);
        }
        // Drivers without default information: the first listed device's format when it has one.
        if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceSpec(0, 0, &device_format) == 0 &&
            device_format.freq > 0 && device_format.channels > 0) {
            return config_of(device_format);
        }
        // Else what the default device grants to a usual request.
        SDL_AudioSpec want{};
        // With no callback set, this probe device needs no data source; it opens paused and is
        // closed without being started.
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID dev =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                    SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (dev == 0) return fail(sdl_error());
        SDL_CloseAudioDevice(dev);
        return config_of(have);
    }

    Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig& config,
                                                       DataCallback data,
                                                       ErrorCallback error) override {
        const auto format = to_sdl(config.format);
        // SDL takes the channels as 8 bits and the rate as an int: 256 channels would wrap to 0,
        // and a rate above 0x7fffffff would turn negative.
        if (!format || config.channels == 0 || config.channels > 255 || config.rate == 0 ||
            config.rate > 0x7fffffffu) {
            return fail(std::string(stream_type_not_supported_text()));
        }
        auto stream = std::make_unique<SdlStream>(std::move(data), std::move(error),
                                                  sample_bytes(config.format));
        // On failure the unique_ptr destroys the stream, which closes a device already opened.
        if (auto r = stream->open(config, *format); !r) return fail(r.error());
        return std::unique_ptr<OutputStream>(std::move(stream));
    }
};

class SdlOutput final : public AudioOutput {
  public:
    std::unique_ptr<OutputDevice> default_device() override {
        // Must come first: SDL can list devices only once its audio subsystem runs.
        if (!sdl_started()) return nullptr;
        // -1: the driver cannot list its devices, but its default may still open.
        if (SDL_GetNumAudioDevices(0) == 0) return nullptr;
        return std::make_unique<SdlDevice>();
    }
};

}  // namespace

AudioOutput& sdl_audio_output() {
    // Built on the first call and shared by all callers; SDL itself starts later, in
    // default_device().
    static SdlOutput output;
    return output;
}

}  // namespace audio
