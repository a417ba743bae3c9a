// The workspace file: the root record (`LayoutConfig`) that keeps the tabs and their windows, the
// layout mode, the channel settings made in the program and the other per-workspace settings, its
// JSON form, where it lives, and its store, which writes it only when its text changed, through a
// temporary file, keeps the MapTiler key in the keyring and sets an unreadable file aside.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/aliases.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "session/channel_records.hpp"
#include "stockage/credentials.hpp"
#include "signal/fusion_records.hpp"
#include "windows/plot_records.hpp"
#include "workspace/lang_records.hpp"
#include "session/record_json.hpp"
#include "workspace/settings_file.hpp"
#include "workspace/tab_record.hpp"
#include "video/video_records.hpp"

// How the data windows of a tab are arranged. Written "Floating", "Tiles".
enum class LayoutMode : std::uint8_t { Floating, Tiles };

std::string_view variant_name(LayoutMode m);

// The mini-map window.
struct MinimapConfig {
    bool open = false;
    bool transparent = false;
    std::optional<std::array<float, 4>> rect;  // x, y, width, height, screen points

    friend bool operator==(const MinimapConfig&, const MinimapConfig&) = default;
};

// The root record of the workspace file. Initialisers are the values of absent keys; no key is
// required, so "{}" is a whole workspace.
struct LayoutConfig {
    std::vector<TabConfig> tabs;
    std::uint64_t active_tab = 0;
    LayoutMode mode = LayoutMode::Tiles;
    Lang lang = Lang::Fr;                // the language when written; never applied
    std::optional<std::string> theme;    // an older file's theme name: read, never written
    std::optional<FusionConfig> fusion;  // none: keep the current settings
    std::optional<VehicleConfig> vehicle;
    std::optional<VideoConfig> video;  // none: no video window
    std::vector<ChannelCalConfig> channel_cals;
    std::vector<ChannelFilterConfig> channel_filters;
    std::vector<VirtualChannelConfig> virtual_channels;
    std::string maptiler_key;  // an older file's key; always written ""
    bool channel_sort_az = false;
    std::optional<MinimapConfig> minimap;
    std::optional<AnalyseurConfig> analyseur_son;
    std::vector<std::string> pins;
    std::vector<AliasConfig> aliases;
    std::vector<GlossaryEntry> glossary;
    std::vector<WindowConfig>
        windows;            // older form of one tab's windows, read when `tabs` is empty
    bool map_open = false;  // older form of one tab's map flag, likewise

    friend bool operator==(const LayoutConfig&, const LayoutConfig&) = default;
};

// ---- JSON ----

// The mini-map object, keys in order `open`, `transparent`, `rect` (null when none).
void write_minimap_config(RecordWriter& w, const MinimapConfig& m);
// The root object, every key in the file's order. `maptiler_key` is always written "", `laps` as
// the default lap configuration, `theme` never; `windows` and `map_open` as held (the snapshot
// leaves them empty and false).
void write_layout_config(RecordWriter& w, const LayoutConfig& c);
// Compact for the automatic save, indented by two spaces for a user's export.
std::string serialize_layout(const LayoutConfig& c, json::Style style = json::Style::Compact);
// The same text written over `out` (cleared first, its capacity kept).
void serialize_layout(std::string& out, const LayoutConfig& c,
                      json::Style style = json::Style::Compact);

// Readers: an object (keys in any order, unknown keys skipped, a key given twice refused) or the
// array of the values in key order, `theme` fifth; `laps` is taken whatever it holds and
// dropped. Names match exactly ("Tiles", not "tiles"). Texts name "struct LayoutConfig" and
// "struct MinimapConfig".
Result<void> read_value(const json::Value& v, LayoutMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, MinimapConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, LayoutConfig& out, const json::Reader& r);
// Reads a whole file text; any fault (malformed JSON, trailing text, a value of the wrong form, a
// name that is no variant, a duplicate key) fails the whole text with the JSON reader's message.
Result<LayoutConfig> parse_layout(std::string_view text);

// ---- location and files ----

// The profile folder (USERPROFILE, else HOME) joined with ".pelmar_viewer_layout.json"; the
// relative "pelmar_layout.json" when neither is set.
std::filesystem::path layout_path();

// Reads a workspace file the user picked, never changing it: the record, or one text saying why
// it could not be read ("Disposition illisible ({path}) : {reason}").
Result<LayoutConfig> load_layout(const std::filesystem::path& path);
// The user's export: the record indented, through a temporary file renamed over the path. The
// MapTiler key is never written.
Result<void> save_layout(const LayoutConfig& c, const std::filesystem::path& path);

// The workspace file of one run (layout_path()): read after each opened file, written at the end
// of every frame whose workspace text changed. For the UI thread; texts for the status message
// collect in take_notes().
class WorkspaceStore {
  public:
    using Clock = SettingsWriter::Clock;

    WorkspaceStore(std::filesystem::path path, keyring::Keyring& keyring);

    const std::filesystem::path& path() const { return writer_.path(); }

    // The record of the file; none when there is no file. A file that exists but cannot be read
    // or parsed is set aside under its ".bad" name and reported; when it cannot be moved, the
    // file is never overwritten in this run (writes are kept and reported once).
    std::optional<LayoutConfig> load();

    // The automatic save of one frame: serialises `snapshot` compactly (the key slot empty) and
    // writes it only when the text differs from the last one handed to the file. A failed write is
    // reported and kept for poll() to try again: it does not count as written. `maptiler_key`
    // goes to the keyring whenever it differs from the one stored there last (empty: the entry
    // is erased).
    void autosave(const LayoutConfig& snapshot, std::string_view maptiler_key,
                  Clock::time_point now = Clock::now());
    // Once a frame: writes a kept text again when it is due (in the background: tells how the
    // last write went).
    void poll(Clock::time_point now = Clock::now());
    // Writes the file on a thread of its own from now on (SettingsWriter::write_in_background);
    // `written` is called there after each write. load() first waits for the newest text.
    void write_in_background(std::function<void()> written) {
        writer_.write_in_background(std::move(written));
    }

    // The MapTiler key the keyring holds, none when it holds none (read once at start).
    std::optional<std::string> load_maptiler_key();

    std::vector<StatusNote> take_notes();
    const SettingsWriter& writer() const { return writer_; }

  private:
    void note(std::optional<StatusNote> n);

    SettingsWriter writer_;
    MapTilerSecret key_;
    std::optional<std::string> stored_key_;  // what the keyring was last given or read from
    std::vector<StatusNote> notes_;
    std::string text_;  // the last frame's text, its buffer reused by the next
};
