// The command palette (Ctrl+K): the list of every action, lap, open file and channel, rebuilt
// from the application in each frame the palette is open, and what choosing one of them does.
// The framework draws and filters the list; it hands back the position of the chosen entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "XeloFramework/src/appearance.hpp"
#include "platform/gui/keys.hpp"
#include "widgets/command_palette.hpp"

class App;
struct Channel;
struct CommandRow;
struct SessionData;

// What an entry does when chosen. The fixed actions are in list order.
enum class PaletteKind : std::uint8_t {
    OpenFile,
    BrowseFolder,
    DownloadF1,
    ImportVideo,
    CloseSession,
    MergeFiles,
    SaveQxr,
    QxrMetadata,
    SessionInformation,
    FolderAnalysis,
    VideoStudio,
    GpsMap,
    View3d,
    Render3d,
    TimeGraph,
    XyGraph,
    Circuits,
    LapsSplit,
    DistanceChannel,
    GpsAccelerations,
    GpsPositionMetres,
    EngineSpeedFromSound,
    EngineSpeedEstimator,
    DeltaTimeTrace,
    DeltaTimeByGps,
    VehicleProfile,
    VehicleChannels,
    CompareMode,
    SetTheme,
    ZoomCommand,
    OpenChannel,           // `index`: a channel of the main session
    GoToLap,               // `time`: the lap's start
    ToggleFileComparison,  // `file`: a compared file (none: the open one)
};

// One entry's action and its payload (only the field its kind reads is meaningful).
struct PaletteAction {
    PaletteKind kind = PaletteKind::OpenFile;
    std::size_t index = 0;
    double time = 0.0;
    std::optional<std::size_t> file;
    Theme theme{};
    std::string command;  // a framework zoom command id

    friend bool operator==(const PaletteAction&, const PaletteAction&) = default;
};

// The entries of one frame: command i and action i belong together.
struct PaletteList {
    std::vector<Command> commands;
    std::vector<PaletteAction> actions;
};

// Appends the pair; the command's id becomes its position in the list, in decimal.
void push_command(PaletteList& list, Command command, PaletteAction action);

// Whether the action is listed now: every one but the engine-speed estimator's, which asks for a
// video in the session. An action left out does nothing when run.
bool palette_action_ready(const App& app, PaletteKind kind);
// The menu command (commands.hpp) a fixed action runs, whose label, icon and act it takes; null
// for the actions of the palette's own.
const CommandRow* palette_command_row(PaletteKind kind);

// The list, in order: the fixed actions that are listed, the three UI-zoom commands ("Actions"),
// one entry per lap ("#"), the open file and each compared file ("@"), and each channel of the
// main session (search-only).
PaletteList palette_list(const App& app);

// The shortcut text of a channel's entry: its rate ("{:.2} Hz" below 1 Hz, "{:.0} Hz" from 1,
// nothing when unknown), two spaces and its unit, trailing blanks removed.
std::string channel_shortcut(const SessionData& session, const Channel& channel);

// Carries out one action at once: a menu command as its row does, whatever the state of the
// program (what it opens or starts decides whether anything happens).
void run_palette_action(App& app, const PaletteAction& action);

// The frame's palette step: Ctrl+K opens it (empty query, first row) or closes it; while open the
// list is built and shown, and the chosen entry's action is carried out, with the menu requests
// it left, in this frame.
void command_palette_frame(App& app, platform::KeyQueue& keys);
