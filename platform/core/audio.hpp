// Sound output: the system's default output device, its configuration and an output stream fed
// by a data callback on the library's own audio thread. `AudioOutput` is the interface the
// program uses; `sdl_audio_output()` is the system's, through SDL2's audio subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace audio {

// Sample formats a device may have; the program plays four of them (F32, I16, I32, U16).
enum class SampleFormat : std::uint8_t { F32, I16, I32, U16, I8, I24, I64, U8, U32, U64, F64 };

// The short name: "f32", "i16", "i32", "u16", "i8", "i24", "i64", "u8", "u32", "u64", "f64".
std::string_view sample_format_name(SampleFormat f);
// Bytes of one sample (3 for I24).
std::size_t sample_bytes(SampleFormat f);

struct OutputConfig {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;  // frames per second
    SampleFormat format = SampleFormat::F32;
};

// Called on the audio thread for each device buffer: `samples` interleaved samples of the
// stream's format at `data`, to be written in full.
using DataCallback = std::function<void(void* data, std::size_t samples)>;
// Called (on any thread) with the library's text when the stream fails while running.
using ErrorCallback = std::function<void(std::string text)>;

// A built stream; destroying it stops the device and waits for its callback to return.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // Starts the callbacks. Error: the library's text.
    virtual Result<void> start() = 0;
};

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    // The device's own configuration. Error: the library's text.
    virtual Result<OutputConfig> default_config() = 0;
    // A stream of that configuration with the library's default buffer size, not started.
    // Error: the library's text.
    virtual Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig& config,
                                                               DataCallback data,
                                                               ErrorCallback error) = 0;
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // The system's default output device; null when there is none.
    virtual std::unique_ptr<OutputDevice> default_device() = 0;
};

// The process-wide output through SDL2 (its audio subsystem started on first use). The default
// configuration is SDL's default device information when the driver gives it, else the first
// listed device's when it is not zero, else what SDL grants to a default device opened asking
// 48000 Hz, 2 channels, float. Streams are opened with exactly the configuration asked (SDL
// converts), and a removed device reaches the error callback.
AudioOutput& sdl_audio_output();

// Texts of the sound-output library that reach the user.
std::string_view device_not_available_text();  // "The requested device is no longer available…"
std::string_view stream_type_not_supported_text();
std::string backend_error_text(std::string_view detail);  // "A backend-specific error has…"
std::string_view stream_device_gone_text();  // "the device associated with the stream is…"

}  // namespace audio
