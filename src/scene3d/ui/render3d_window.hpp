// The 3D Render window: an imported splat cloud or textured mesh placed on the earth, the session
// replayed inside it with an orbit camera, the track, the car and a heads-up display, and the
// view recorded as an MP4 file. The rules without a window are in render3d.hpp; the shell runs
// the window once a frame and shows its file dialogs (app/scene3d_windows.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/jobs.hpp"
#include "base/keyed_text.hpp"
#include "base/result.hpp"
#include "scene3d/mesh.hpp"
#include "platform/gui/kept_mesh.hpp"
#include "scene3d/recorder.hpp"
#include "scene3d/render3d.hpp"
#include "scene3d/splat.hpp"
#include "scene3d/splat_georef.hpp"
#include "scene3d/splat_ground.hpp"
#include "scene3d/splat_order.hpp"

struct ImDrawList;
struct MeshGpu;
struct SplatGpu;
namespace dialogs {
struct OpenRequest;
}

using SplatArrival = Result<std::shared_ptr<const SplatCloud>>;
using MeshArrival = Result<std::shared_ptr<const MeshModel>>;

// The pixels of the view read back at the end of a frame, for the recorder.
struct ViewCapture {
    bool wanted = false;  // a read-back is queued in this frame's draw list
    bool ready = false;   // `rgba` holds a picture not handed over yet
    std::vector<std::uint8_t> rgba;  // rows from the top
    std::uint32_t width = 0, height = 0;
};

// The window's state, one per application.
struct SplatWindow {
    SplatWindow() = default;
    SplatWindow(const SplatWindow&) = delete;
    SplatWindow& operator=(const SplatWindow&) = delete;
    // A recording still running is finished (its file written), never left to a thread that
    // outlives its owner.
    ~SplatWindow();

    bool open = false;
    std::shared_ptr<const SplatCloud> cloud;
    std::shared_ptr<const MeshModel> mesh;
    std::uint64_t mesh_version = 0;
    std::shared_ptr<const std::vector<float>> splat_data;
    std::uint64_t splat_data_version = 0;
    std::optional<Receiver<MeshArrival>> mesh_channel;
    std::optional<Receiver<SplatArrival>> splat_channel;
    std::optional<std::filesystem::path> model_path;  // the file of the model shown
    std::optional<std::filesystem::path> mesh_path, splat_path;  // files of the running loads
    std::optional<Recorder> recorder;
    std::string recorder_message;
    std::uint64_t budget = 300'000;
    float splat_size = 1.0f;
    bool follow = true;
    ReplayClock clock;
    KeyedText<double> speed_label;  // the speed combo box's closed text, for the speed
    bool hud = false;
    float smoothing = 0.5f;
    bool ground = true;
    std::optional<std::uint64_t> ground_generation;
    std::optional<ModelGroundGrid> ground_grid;
    // Changed by every rebuild of the path and of the ground grid: what the track's kept lines
    // are keyed on.
    std::uint64_t path_serial = 0, ground_serial = 0;
    // The track's lines as last drawn (their camera, path and ground in the key).
    platform::KeptMesh track_lines;

    // Georeference, calibration, load message and orbit target.
    GeoRefState geo;
    // The view.
    RenderPathState path;
    CarGlide car;
    double yaw = 0.6, pitch = 0.5, distance = 120;
    float frame_rate = 60;
    std::shared_ptr<MeshGpu> mesh_gpu;
    std::shared_ptr<SplatGpu> splat_gpu;
    bool no_gpu = false;
    bool no_gpu_pending = false;  // the status line is still to be said
    SplatOrderState order;
    std::shared_ptr<void> splat_texture;
    platform::KeptMesh splat_mesh;  // the processor drawing, as the toolkit's renderer takes it
    std::vector<Face3d> car_faces;
    FacePaintList face_scratch;
    ViewCapture capture;

    // How a load thread starts (tests put a fake): false when it could not start.
    std::function<bool(std::function<void()>)> spawn;
    // Whether the GPU render state exists (null: the window's own GL entry points).
    std::function<bool()> gpu_available;
};

// What a path chosen in a file dialog does to the window.
using SplatPathChosen = void (*)(SplatWindow& w, const std::filesystem::path& path);

// What the window asks of the shell: a file dialog, whose chosen path goes to `then` with the
// window as it is when the user picks one (at once when the dialog ends at once, else in a later
// frame).
struct SplatWindowShell {
    void* context = nullptr;
    void (*choose_path)(void* context, const dialogs::OpenRequest& request,
                        SplatPathChosen then) = nullptr;
};

// The text of a load thread that could not start.
std::string load_thread_error();

// Starts the load of a picked file: ".obj" in any case to the mesh loader, anything else to the
// splat loader; the running load of the same kind is replaced.
void start_model_load(SplatWindow& w, const std::filesystem::path& path);
// Takes what the load threads sent, without waiting. True while a load still runs.
bool poll_model_loads(SplatWindow& w);

// Paints a processor mesh into `list` in pieces of at most PAINT_CHUNK_VERTICES vertices, so
// that its 32-bit indices become the toolkit's 16-bit ones without narrowing; `pieces` keeps its
// storage between frames.
void paint_painter_mesh(ImDrawList& list, const PainterMesh& mesh, std::vector<MeshPiece>& pieces);
// The same with the mesh's pieces already cut (mesh_pieces).
void paint_mesh_pieces(ImDrawList& list, const PainterMesh& mesh,
                       std::span<const MeshPiece> pieces);
// Paints the processor drawing through `kept`, with the premultiplied blend, at the list's clip
// rectangle: its lists are copied into the kept mesh (on the scoped workers) only when the
// drawing changed, so a frame of a still camera adds one callback and uploads nothing.
void paint_splat_mesh(ImDrawList& list, const SplatMesh& mesh, platform::KeptMesh& kept);

// The combo box list of the budget.
void budget_menu(std::uint64_t& budget);
// The list of the axis convention combo box.
void axes_menu(GeoRef& g);
// The toolbar row; `shell` shows the file dialogs.
void splat_toolbar(const SplatWindowShell& shell, SplatWindow& w, double& cursor,
                   std::array<double, 2> range);
// Replay time, slider and end time.
void replay_time_bar(double& cursor, std::array<double, 2> range);
// The georeference row; `metadata_flag` set when metadata.xml placed the model in this frame.
void georef_panel(const SplatWindowShell& shell, SplatWindow& w, bool& metadata_flag);
// The two-point scale calibration row, while calibrating.
void scale_calibration(SplatWindow& w);
// The window's body.
void splat_window_view(const SplatWindowShell& shell, SplatWindow& w, const SessionData& session,
                       double& cursor);
// Arrivals, the window "3D Render" (id "splat_window", 720 × 540), then the sidecar save.
void show_splat_window(const SplatWindowShell& shell, SplatWindow& w, const SessionData* session,
                       double& cursor);

// Whether the window's replay runs.
bool splat_window_replaying(const SplatWindow& w);
