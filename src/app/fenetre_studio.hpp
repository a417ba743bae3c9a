// The studio editor window: the bottom export strip, the side panel (saved layouts, export range,
// elements and their property editors) and the 16:9 canvas where elements are picked, moved,
// resized and aimed; and its frame in the application's update, around the save schedule.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "minimap.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/textures.hpp"
#include "studio/editeur.hpp"
#include "studio/studio_file.hpp"

class App;
struct SessionData;
struct VideoWindow;

// The canvas's copy of the video window's flat picture: uploaded once per new frame time.
struct StudioPreviewTexture {
    std::shared_ptr<void> texture;  // its pointer is the ImTextureID
    int width = 0, height = 0;
    double time = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t uploads = 0;  // pictures loaded into the texture so far
    platform::RgbaPixels pixels;
};

// The window's state beside StudioState, one per application, never saved.
struct StudioWindowState {
    StudioEditeur editeur;
    StudioPreviewTexture apercu;
    float largeur_panneau = 270.0f;  // the side panel's width, at least 96
    bool export_demande = false;     // raised by the export bar, taken by the update
    bool glisse = false;             // a drag on the canvas was under way last frame
    // The element list's texts and what they were made for, so that steady frames make none.
    std::vector<std::string> libelles;
    MiseEnPage libelles_de;
    std::uint8_t libelles_lang = 255;
    std::string titre_gpmf;  // the telemetry header's title, for its count and language
    std::size_t titre_gpmf_n = 0;
    std::uint8_t titre_gpmf_lang = 255;
    // The ticked laps' summary of this frame and the laps and ticks it was made from.
    LapRangeSummary resume;
    std::vector<Lap> resume_tours;
    std::set<std::size_t> resume_coches;
    bool resume_fait = false;
    // The map element's track outline and the dials' ranges, for the main session.
    OutlineCache contour;
};

// What the update hands the window each frame.
struct StudioInputs {
    const SessionData* session = nullptr;  // the active session
    bool is_360 = false;                   // the session's linked video is spherical
    const LapRangeSummary* laps = nullptr;
    const VideoWindow* video = nullptr;  // the session's linked video
    double time = 0.0;                   // the session time the preview shows
};

// The window's content: the three panels. Keys come from `keys` (Delete).
void studio_window(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                   platform::KeyQueue& keys);

// The window "Studio vidéo" / "Video studio" (id studio_video) with its close button; whether it
// is still open.
bool show_studio_window(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                        platform::KeyQueue& keys);

// The canvas content: every element of the layout placed on the canvas. Video elements show the
// video window's flat picture (grey with "video" without a window); data elements show their
// frame and their name (`labels`, one per element). The studio painter's element loop takes this
// place once it exists: this is the one call the canvas makes to draw the layout.
void paint_canvas_preview(const ZoneCanevas& canvas, const MiseEnPage& layout,
                          const std::vector<std::string>& labels, const VideoWindow* video,
                          StudioPreviewTexture& texture);

// The bottom strip's export bar: the place where the export dialog connects (Export button,
// progress, last message); it raises `start_request` when an export is asked for.
void studio_export_strip(StudioState& state, const LapRangeSummary& laps, bool& start_request);

// The property editors of one element: the frame grid, then the fields of its kind.
void element_properties(ElementPlan& element, const SessionData* session, bool is_360);
// A channel chooser: a combo of the session's channels, or a text field without a session.
void channel_combo(const char* id, std::string& canal, const SessionData* session);

// Opens the studio (Tools menu, palette): rereads the studio file unless the window is open.
void open_studio(App& app);
// The update's studio step: the ticked laps follow the lap count, the lap summary, the outline
// cache, the preview time and the video window's studio views; then the window inside the save
// schedule (`save` is save_studio_settings, a stand-in in tests). While closed, a pending change
// is saved and the video window needs no studio views.
void studio_window_frame(App& app, platform::KeyQueue& keys, StudioState::Clock::time_point now,
                         const std::function<void(StudioState&)>& save = save_studio_settings);
void studio_window_frame(App& app, platform::KeyQueue& keys);
