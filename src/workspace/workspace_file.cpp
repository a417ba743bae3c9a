// The workspace file: JSON form, location, reading and writing.
#include "workspace/workspace_file.hpp"

#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "laps/laps.hpp"

namespace {

// The order matters: variant_name() picks the text by position, 0 for Floating and 1 for Tiles.
// The LayoutMode reader is given this same table, so the names written and the names accepted
// cannot drift apart.
constexpr std::array<std::string_view, 2> kLayoutModeNames{"Floating", "Tiles"};

// `laps` is always written as the default lap settings and never taken back.
Result<void> skip_laps(const json::Value&, LayoutConfig&, const json::Reader&) { return ok(); }

// An empty list still gets its key, with an empty array and not null. `write` puts out one whole
// element, and the elements keep the order of `items`.
template <class T, class WriteFn>
void write_list(RecordWriter& w, std::string_view key, const std::vector<T>& items, WriteFn write) {
    w.key(key).begin_array();
    for (const T& item : items) write(w, item);
    w.end_array();
}

// The key is written even when there is no value, with null in its place, so the set and order of
// keys in the file do not depend on what the workspace holds.
template <class T, class WriteFn>
void write_nullable(RecordWriter& w, std::string_view key, const std::optional<T>& v,
                    WriteFn write) {
    w.key(key);
    if (v) {
        write(w, *v);
    } else {
        w.null();
    }
}

}  // namespace

// Every value other than Floating gives "Tiles", so even a value outside the enum stays within the
// two-entry table.
std::string_view variant_name(LayoutMode m) {
    return kLayoutModeNames[m == LayoutMode::Floating ? 0 : 1];
}

// ---- JSON ----

void write_minimap_config(RecordWriter& w, const MinimapConfig& m) {
    w.begin_object();
    w.key("open").boolean(m.open);
    w.key("transparent").boolean(m.transparent);
    w.key("rect");
    write_rect(w, m.rect);
    w.end_object();
}

// The calls below fix the key order, and the reader's field table follows it for the array form:
// 20 keys are written here and 21 fields are listed there, the extra one being `theme`, in fifth
// place. A key added or moved here has to be added or moved there too.
void write_layout_config(RecordWriter& w, const LayoutConfig& c) {
    w.begin_object();
    write_list(w, "tabs", c.tabs, write_tab_config);
    w.key("active_tab").u64(c.active_tab);
    w.key("mode").string(variant_name(c.mode));
    w.key("lang").string(lang_name(c.lang));
    write_nullable(w, "fusion", c.fusion, write_fusion_config);
    write_nullable(w, "vehicle", c.vehicle, write_vehicle_config);
    write_nullable(w, "video", c.video, write_video_config);
    write_list(w, "channel_cals", c.channel_cals, write_channel_cal_config);
    write_list(w, "channel_filters", c.channel_filters, write_channel_filter_config);
    write_list(w, "virtual_channels", c.virtual_channels, write_virtual_channel_config);
    // The key itself lives in the keyring; the slot stays for older readers.
    w.key("maptiler_key").string("");
    // Built on the first call and kept: this function runs for each frame's automatic save, and
    // the default lap settings do not change between calls.
    static const json::Value kDefaultLaps = lap_config_to_value(LapConfig{});
    w.key("laps").tree(kDefaultLaps);
    w.key("channel_sort_az").boolean(c.channel_sort_az);
    write_nullable(w, "minimap", c.minimap, write_minimap_config);
    write_nullable(w, "analyseur_son", c.analyseur_son, write_analyseur_config);
    // Pins are bare strings with no record writer of their own to hand to write_list, so the array
    // is written out here.
    w.key("pins").begin_array();
    for (const std::string& pin : c.pins) w.string(pin);
    w.end_array();
    write_list(w, "aliases", c.aliases, write_alias_config);
    write_list(w, "glossary", c.glossary, write_glossary_entry);
    write_list(w, "windows", c.windows, write_window_config);
    w.key("map_open").boolean(c.map_open);
    w.end_object();
}

std::string serialize_layout(const LayoutConfig& c, json::Style style) {
    std::string out;
    serialize_layout(out, c, style);
    return out;
}

void serialize_layout(std::string& out, const LayoutConfig& c, json::Style style) {
    out.clear();
    RecordWriter w(out, style);
    write_layout_config(w, c);
}

Result<void> read_value(const json::Value& v, LayoutMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "LayoutMode", kLayoutModeNames, r);
}

Result<void> read_value(const json::Value& v, MinimapConfig& out, const json::Reader& r) {
    using M = MinimapConfig;
    static const std::array<json::Field<M>, 3> fields{
        json::field("open", &M::open, true),
        json::field("transparent", &M::transparent, true),
        field_with("rect", &M::rect, read_rect, true),
    };
    // Read into a local record first, so that a failure part way leaves `out` as the caller had
    // it.
    M m;
    if (auto res = json::read_record<M>(v, m, "struct MinimapConfig", fields, r); !res) return res;
    out = m;
    return ok();
}

Result<void> read_value(const json::Value& v, LayoutConfig& out, const json::Reader& r) {
    using L = LayoutConfig;
    // In the order of the array form: the keys in writing order, with `theme` after `lang`.
    static const std::array<json::Field<L>, 21> fields{
        json::field("tabs", &L::tabs, true),
        json::field("active_tab", &L::active_tab, true),
        json::field("mode", &L::mode, true),
        json::field("lang", &L::lang, true),
        json::field("theme", &L::theme),
        json::field("fusion", &L::fusion),
        json::field("vehicle", &L::vehicle),
        json::field("video", &L::video),
        json::field("channel_cals", &L::channel_cals, true),
        json::field("channel_filters", &L::channel_filters, true),
        json::field("virtual_channels", &L::virtual_channels, true),
        json::field("maptiler_key", &L::maptiler_key, true),
        json::Field<L>{"laps", skip_laps, true},
        json::field("channel_sort_az", &L::channel_sort_az, true),
        json::field("minimap", &L::minimap),
        json::field("analyseur_son", &L::analyseur_son),
        json::field("pins", &L::pins, true),
        json::field("aliases", &L::aliases, true),
        json::field("glossary", &L::glossary, true),
        json::field("windows", &L::windows, true),
        json::field("map_open", &L::map_open, true),
    };
    // Starts from the initialisers, which absent keys leave in place: "{}" gives no tabs, active
    // tab 0 and the Tiles mode. `out` is replaced only once the whole record has been read, so a
    // refused file never leaves a half-filled layout.
    L c;
    if (auto res = json::read_record<L>(v, c, "struct LayoutConfig", fields, r); !res) return res;
    out = std::move(c);
    return ok();
}

Result<LayoutConfig> parse_layout(std::string_view text) {
    return json::from_text<LayoutConfig>(text);
}

// ---- location and files ----

std::filesystem::path layout_path() {
    if (auto profile = profile_dir()) return *profile / ".pelmar_viewer_layout.json";
    return "pelmar_layout.json";
}

Result<LayoutConfig> load_layout(const std::filesystem::path& path) {
    // Shared by the two ways to fail, reading the file and parsing its text, so both reach the
    // user in one form. The path is converted lossily because a file name need not be valid UTF-8.
    const auto why = [&](std::string_view reason) {
        return fail(trf("Disposition illisible ({}) : {}", "Unreadable workspace ({}): {}",
                        from_utf8_lossy(path.native()), reason));
    };
    auto text = read_text_file(path);
    if (!text) return why(text.error());
    auto parsed = parse_layout(*text);
    if (!parsed) return why(parsed.error());
    return parsed;
}

Result<void> save_layout(const LayoutConfig& c, const std::filesystem::path& path) {
    // The serialised text is a temporary that lives until the end of this statement, so the view
    // on it holds for the whole call. It must not be stored for later use.
    return replace_file(path, std::string_view(serialize_layout(c, json::Style::Pretty)));
}

WorkspaceStore::WorkspaceStore(std::filesystem::path path, keyring::Keyring& keyring)
    : writer_(std::move(path), kWorkspaceName), key_(keyring) {}

// Takes an empty note and drops it, so callers can pass on the result of each operation without
// testing it.
void WorkspaceStore::note(std::optional<StatusNote> n) {
    if (n) notes_.push_back(std::move(*n));
}

// Leaves an empty list behind, so each note is handed out once.
std::vector<StatusNote> WorkspaceStore::take_notes() { return std::exchange(notes_, {}); }

std::optional<LayoutConfig> WorkspaceStore::load() {
    // What was handed to a background write is read back, not the file before it.
    note(writer_.flush(Clock::now()));
    std::optional<StatusNote> n;
    std::optional<LayoutConfig> c = load_settings_file(writer_, kWorkspaceName, &parse_layout, n);
    note(std::move(n));
    return c;
}

std::optional<std::string> WorkspaceStore::load_maptiler_key() {
    std::optional<StatusNote> n;
    std::optional<std::string> key = key_.load(n);
    note(std::move(n));
    // No stored key is remembered as "", which differs from never having asked: after this call,
    // an autosave with an empty key finds nothing changed and leaves the keyring alone.
    stored_key_ = key.value_or("");
    return key;
}

void WorkspaceStore::autosave(const LayoutConfig& snapshot, std::string_view maptiler_key,
                              Clock::time_point now) {
    // Without an earlier load_maptiler_key() nothing is known of the keyring, so the first
    // autosave hands over the key even when it is empty.
    if (!stored_key_ || *stored_key_ != maptiler_key) {
        note(key_.save(maptiler_key));
        // Recorded whatever save() reported, so a keyring that refuses is not asked again, with a
        // new note, on every frame; the next attempt comes when the key changes.
        stored_key_ = std::string(maptiler_key);
    }
    // Into the buffer kept from the last frame: the text is built every frame, its storage once.
    serialize_layout(text_, snapshot, json::Style::Compact);
    // The key slot in the text is always "", so a change of key alone goes to the keyring above
    // and then stops here without touching the file.
    if (text_ == writer_.latest_text()) return;
    note(writer_.write(text_, now));
}

// Needed even on frames where nothing changed: autosave() deals only with new text, while a kept
// text gets its next attempt from here.
void WorkspaceStore::poll(Clock::time_point now) { note(writer_.poll(now)); }
