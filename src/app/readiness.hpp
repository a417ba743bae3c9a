// Whether what an entry opens or starts (its window, dialog or job) exists in this build, and
// when it does not, the hover text that says so. The menus, the palette and the request rows all
// ask here, so that an entry is greyed in one place and acts everywhere else.
#pragma once

#include <cstdint>
#include <string_view>

#include "windows/plot_records.hpp"

// What an entry needs: the window, dialog or job that carries it out.
enum class Owner : std::uint8_t {
    ImportSettingsWindow,
    QxrSave,
    QxrMetadataViewer,
    FolderBrowser,
    LapCuts,  // the derived session of the kept laps
    Quit,
    MergeDialog,
    SessionInfoWindow,
    LapsWindow,
    SplitMode,
    CircuitsWindow,
    ComputedChannels,  // distance, GPS accelerations and position, delta time
    VehicleDynamics,   // the vehicle-dynamics channels
    GeoreferenceWindow,
    VirtualChannelsWindow,
    FunctionReference,
    GnssCorrectionWindow,  // corrects the GPS track on a base station
    OptionsWindow,
    Appearance,  // theme, language, interface scale, video decoding
    Layout,      // the arrangement, the lap bar, saving and loading a layout
    CloseSessionDialog,
    VehicleDialog,
    HelpMenu,
    AliasesWindow,
    GlossaryWindow,
    MapWindow,  // the GPS map
    FolderAnalysisWindow,
    F1Window,
    VideoTelemetryImport,  // a camera's video and telemetry attached to the session
    ElevationMenu,         // the terrain altitude download
    CircuitThumbnail,      // the mini-map
    RoverDataWindow,       // lists, receives and aligns with the rover data folder
    RoverUpload,
    FusionWindow,          // the fusion dock
    EngineSpeedMenu,       // the sound analyser's engine-speed rows
    EngineSpeedEstimator,  // its window
    VideoView,
    EngineSpeedEstimate,  // the update's run of the estimate into RPM_VIDEO
    VideoStudio,
    View3d,
    Render3d,
    Count,  // the number of owners: stays last
};

// Usable now, or greyed with `hover` (always a text when not ready).
struct Readiness {
    bool ready = true;
    std::string_view hover;  // in the current language; empty when ready
};

Readiness readiness(Owner owner);
// A plot window kind: ready when this binary draws it (its row of window_kinds.hpp).
Readiness readiness(PlotKind kind);

// The hover text of an entry whose window or job is not in this build.
std::string_view not_built_text();
// Whether an entry that works on the open file can act: ready with a session, else greyed with
// "Ouvrez d'abord un fichier." / "Open a file first.".
Readiness session_readiness(bool has_session);
