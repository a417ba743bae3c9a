// The studio export's run: a thread of its own that probes the source, copies its sound and
// telemetry, writes the re-timed telemetry track, starts the encoder and the decoders, draws every
// frame through a frame renderer and pipes it raw (yuv420p) to the encoder, then puts the result at the
// chosen path. The UI thread starts it, reads its messages without waiting and may cancel it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "studio/export_picture.hpp"
#include "studio/studio_file.hpp"
#include "video/video_decode.hpp"
#include "vorl-proj/eac.hpp"

// Everything the export thread reads, copied on the UI thread; the thread owns it.
struct ExportRequest {
    std::filesystem::path source;           // the session's linked video
    std::optional<double> video_epoch_utc;  // UTC of the source's time 0
    double video_offset_s = 0.0;
    std::optional<SessionData> session;  // the main session as loaded (never the lap-cut one)
    std::filesystem::path ffmpeg;
    std::filesystem::path output;
    MiseEnPage layout;
    std::vector<std::array<double, 2>> track_outline;  // (latitude, longitude), degrees
    std::optional<std::pair<std::string, std::string>> position_channels;
    std::map<std::string, std::pair<double, double>> channel_ranges;
    std::vector<std::string> gpmf_channels;
    ReglagesExport settings;  // `plage` is not read here
    // The portion in source-video time; the whole video is 0 to the largest finite double.
    double start_s = 0.0;
    double end_s = std::numeric_limits<double>::max();
    Quatf orientation{1.0f, 0.0f, 0.0f, 0.0f};  // of a 360-degree source; identity otherwise
    // How long a decoder may go without delivering a frame before the export gives up.
    std::chrono::milliseconds frame_timeout{60000};
    // Where the graphics card's render nodes are looked for ("renderD*", first in name order).
    std::filesystem::path render_nodes = "/dev/dri";
};

// ---- the frame renderer seam --------------------------------------------------------------------
//
// The export draws every frame through an ExportFrameRenderer made once per run, for the output
// size W × H, by the factory handed to start_studio_export. The factory also gets the request,
// which outlives the renderer, so the renderer may keep references to its layout, outline, ranges,
// session and position channels. `render` draws the layout over the source picture at the given
// session time and leaves exactly yuv420p_bytes(W, H) bytes of yuv420p (limited range, the Y
// plane, then the U plane, then the V plane, rows from the top, no gap) in `yuv_out`, reusing its
// storage; it may take the picture's buffers for it (the export gives back whatever the picture
// holds afterwards). Its error text ends the export as it stands. A factory error ends the export
// before the first frame. The renderer is made, used and destroyed on the export thread only.
// The export renders on its own thread, between the thread that reads the decoders and the one
// that feeds the encoder, a few frames apart through bounded queues. A flat source of even size
// comes as a PlanarPicture, one of odd size as a FlatPicture.
//
// Before the first picture the export calls `prepare` once a run with the first frame's session
// time, while its decoders start: a renderer readies there what its first frame would otherwise
// make on the way (the fonts' atlas at the sizes the layout draws), so that the first frame comes
// as quickly as the next ones. It draws nothing and leaves every frame as it would be without it;
// its error text ends the export as `render`'s does.
class ExportFrameRenderer {
  public:
    virtual ~ExportFrameRenderer() = default;
    virtual Result<void> prepare(double /*session_time_s*/) { return ok(); }
    virtual Result<void> render(ExportPicture& picture, double session_time_s,
                                std::vector<std::uint8_t>& yuv_out) = 0;
};
using ExportRendererFactory = std::function<Result<std::unique_ptr<ExportFrameRenderer>>(
    std::uint32_t width, std::uint32_t height, const ExportRequest& request)>;

// What the export thread sends back.
struct ExportProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
struct ExportFinished {
    std::optional<std::filesystem::path> output;  // the written file on success
    std::string error;                            // the failure's text otherwise
};
// A remark of the running export, sent once when it arises (the processor used in place of the
// graphics card, channels left out of the telemetry): the studio shows it with the outcome and in
// the status bar.
struct ExportNotice {
    std::string text;
};
using ExportMessage = std::variant<ExportProgress, ExportFinished, ExportNotice>;

// The cancel flag: 0 runs, anything else asks the thread to stop between frames.
using ExportCancelFlag = std::shared_ptr<std::atomic<std::uint8_t>>;

// A running export as the UI thread holds it. Dropping it sets the cancel flag, so a replaced or
// abandoned export stops writing at its next frame (its thread still cleans up after itself).
class ExportJob {
  public:
    ExportJob(Receiver<ExportMessage> messages, ExportCancelFlag cancel)
        : messages_(std::move(messages)), cancel_(std::move(cancel)) {}
    ExportJob(ExportJob&&) noexcept = default;
    ExportJob& operator=(ExportJob&& o) noexcept;
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;
    ~ExportJob() { cancel(); }

    Receiver<ExportMessage>& messages() { return messages_; }
    void cancel();
    bool cancelled() const;

  private:
    Receiver<ExportMessage> messages_;
    ExportCancelFlag cancel_;
};

// Moves the request and the sending end into a new thread running studio_export_thread and
// returns at once. Error: the system's text when the thread cannot be made.
Result<ExportJob> start_studio_export(ExportRequest request, ExportRendererFactory renderers);

// The thread's body: runs studio_export, which leaves nothing at the output path unless it
// succeeded (an earlier file there is replaced only then), removes its temporary files on every
// way out, and sends ExportFinished last. Any exception ends in ExportFinished with a text.
void studio_export_thread(ExportRequest request, ExportRendererFactory renderers,
                          Sender<ExportMessage> sender, ExportCancelFlag cancel);

// The whole export; sends ExportProgress itself. The output path, or the failure's text.
Result<std::filesystem::path> studio_export(const ExportRequest& request,
                                            const ExportRendererFactory& renderers,
                                            const Sender<ExportMessage>& sender,
                                            const std::atomic<std::uint8_t>& cancel);

// One decoder of the export, as next_decoded_frame reads it.
struct ExportDecoder {
    DecodeProcess process;
    bool finished = false;
};
// The decoder's next frame, waiting at most `timeout`: the frame; none once the decoder has
// ended (marked finished); its collected error text, trimmed, when it ended with one; "Le
// décodage ne rend plus d'image." / "Decoding stopped delivering frames." on time-out.
Result<std::optional<DecodedFrame>> next_decoded_frame(ExportDecoder& decoder,
                                                       std::chrono::milliseconds timeout);

// The first "renderD*" entry of `folder` in name order; none when there is none.
std::optional<std::filesystem::path> first_render_node(const std::filesystem::path& folder);

// Whether ffmpeg's VAAPI encoder for `codec` opens on the render node `device` and takes a frame
// (vaapi_probe_args, at most `timeout`). Asked once per program, node and codec; the answer is
// kept for the run of the program.
bool vaapi_encoder_available(const std::filesystem::path& ffmpeg, const std::string& device,
                             Codec codec, std::chrono::milliseconds timeout);

// The last export's message as the studio shows it: "Exporté : {}" / "Exported: {}" without
// the error flag, or the failure's text with it; and the notices the run sent.
struct ExportOutcome {
    std::string text;
    bool error = false;
    std::vector<std::string> notes;
    bool operator==(const ExportOutcome&) const = default;
};
ExportOutcome export_outcome(const ExportFinished& finished);
// The message on one line: the first line of the text, then the first line of each note, joined
// with " · ".
std::string export_outcome_line(const ExportOutcome& outcome);
// The whole message: the text, then each note on a line of its own.
std::string export_outcome_full(const ExportOutcome& outcome);

// The factory the application uses until a frame renderer is wired in: every run fails with
// "Rendu des images d'export indisponible." / "Export frame rendering unavailable.".
ExportRendererFactory unavailable_export_renderer();
