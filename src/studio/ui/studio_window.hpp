// The studio editor window: the bottom export strip, the side panel (saved layouts, export range,
// elements and their property editors) and the 16:9 canvas where elements are picked, moved,
// resized and aimed. The shell runs it in the application's update, around the save schedule
// (app/studio_windows.hpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "studio/outline_cache.hpp"
#include "base/keyed_text.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/textures.hpp"
#include "studio/editor.hpp"
#include "studio/ui/export_panel.hpp"
#include "studio/studio_file.hpp"
#include "studio/studio_paint.hpp"

struct SessionData;
struct VideoWindow;


// The window's state beside StudioState, one per application, never saved.
struct StudioWindowState {
    StudioEditeur editeur;
    float largeur_panneau = 270.0f;  // the side panel's width, at least 96
    bool glisse = false;             // a drag on the canvas was under way last frame
    // The element list's texts and what they were made for, so that steady frames make none.
    std::vector<std::string> libelles;
    MiseEnPage libelles_de;
    std::uint8_t libelles_lang = 255;
    // The telemetry header's title, for its count and language.
    KeyedText<std::pair<std::size_t, std::uint8_t>> titre_gpmf;
    // The export state the panels edit when the window is drawn without the application's.
    StudioExportState sans_export;
    // The map element's track outline and the dials' ranges, for the main session.
    OutlineCache contour;
};

// What the update hands the window each frame.
struct StudioInputs {
    const SessionData* session = nullptr;  // the active session
    bool is_360 = false;                   // the session's linked video is spherical
    // The export's state: ticked laps and their summary, channel filter, job and messages.
    StudioExportState* exports = nullptr;
    VideoWindow* video = nullptr;  // the session's linked video (its studio preview texture)
    const SessionData* main_session = nullptr;  // painted; the active session when none
    double time = 0.0;                   // the session time the preview shows
};

// The window's content: the three panels. Keys come from `keys` (Delete).
void studio_window(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                   platform::KeyQueue& keys);

// The window "Studio vidéo" / "Video studio" (id studio_video) with its close button; whether it
// is still open.
bool show_studio_window(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                        platform::KeyQueue& keys);

// The canvas content: the studio painter's preview loop (studio_preview) over the canvas, video
// elements from the video window's picture and its one studio preview texture.
void paint_canvas_preview(const ZoneCanevas& canvas, const MiseEnPage& layout,
                          const StudioPaintContext& context, VideoWindow* video);

// The bottom strip's export bar (export_dialog): Export with its summary, or Cancel and the
// progress while an export runs, then the last message; Export raises `exports.requested`.
void studio_export_strip(const StudioState& state, bool has_video, StudioExportState& exports);

// The property editors of one element: the frame grid, then the fields of its kind.
void element_properties(ElementPlan& element, const SessionData* session, bool is_360);
// A channel chooser: a combo of the session's channels, or a text field without a session.
void channel_combo(const char* id, std::string& canal, const SessionData* session);
