// The preferences file: JSON form, reading with its fallbacks, writing, and taking values into use.
#include "workspace/prefs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/files.hpp"
#include "windows/plot_records.hpp"
#include "workspace/workspace_file.hpp"

namespace {

// Converts the preferences to and from JSON, and manages their file through `PrefsStore`. Loading
// first flushes any write still in hand, parses the file, lets the keyring side complete
// `donnees`, and converts the old `theme` field; if no preferences result, defaults and the
// workspace's look take over. Saving passes `donnees` to the keyring side, then hands the
// serialized text to the writer, which `poll` must keep driving. Messages from all these steps
// collect in `notes_` until `take_notes` empties it. This table's order must match `VideoAccel`,
// because its indexes are cast to and from that type.
constexpr std::array<std::string_view, 3> kVideoAccelTexts{"auto", "carte", "processeur"};

// `buttons`: a ButtonStyle name, or a boolean from older files (true: Hairline).
Result<void> read_buttons(const json::Value& v, bool& out, const json::Reader& r) {
    if (v.is_bool()) {
        out = v.as_bool();
        return ok();
    }
    ButtonStyle style = ButtonStyle::Filled;
    if (auto res = read_value(v, style, r); !res) return res;
    out = style == ButtonStyle::Hairline;
    return ok();
}

// `historique_infos`: an object of field name → list of texts; a name given twice is refused.
Result<void> read_history(const json::Value& v,
                          std::map<std::string, std::vector<std::string>>& out,
                          const json::Reader& r) {
    if (!v.is_object()) return r.invalid_type(v, "a map");
    // Entries gather in a local map, so a failure midway leaves `out` as it was.
    std::map<std::string, std::vector<std::string>> read;
    for (const json::Member& m : v.as_object()) {
        if (read.contains(m.key)) return json::detail::duplicate_field(r, m);
        std::vector<std::string> texts;
        if (auto res = json::read_value(m.value, texts, r); !res) return res;
        read.emplace(m.key, std::move(texts));
    }
    out = std::move(read);
    return ok();
}

}  // namespace

std::string_view video_accel_text(VideoAccel a) {
    const auto i = static_cast<std::size_t>(a);
    // A value outside the table is written as "auto" rather than read past its end.
    return kVideoAccelTexts[i < kVideoAccelTexts.size() ? i : 0];
}

std::optional<VideoAccel> parse_video_accel(std::string_view text) {
    for (std::size_t i = 0; i < kVideoAccelTexts.size(); ++i) {
        if (text == kVideoAccelTexts[i]) return static_cast<VideoAccel>(i);
    }
    return std::nullopt;
}

std::optional<Theme> theme_from_legacy_text(std::string_view text) {
    return Theme::from_name(text);
}

std::string_view theme_variant_name(Theme theme) {
    const std::string_view name = theme.name();
    // A theme without a name is written as Paper, so the file never receives an empty theme name.
    return name.empty() ? Theme(Theme::Paper).name() : name;
}

// ---- JSON ----

void write_settings(RecordWriter& w, const Settings& s) {
    w.begin_object();
    w.key("theme").string(theme_variant_name(s.theme));
    // JSON cannot represent NaN or infinity, hence a fallback for each number written.
    w.key("font_size").f32(finite_or(s.font_size, 13.0f));
    w.key("buttons").string(variant_name(s.buttons ? ButtonStyle::Hairline : ButtonStyle::Filled));
    w.key("scale").f32(finite_or(s.scale, 1.0f));
    w.end_object();
}

Result<void> read_value(const json::Value& v, Theme& out, const json::Reader& r) {
    Theme::Value value = Theme::Paper;
    if (auto res = read_unit_enum(v, value, "Theme", kThemeNames, r); !res) return res;
    out = Theme(value);
    return ok();
}

Result<void> read_value(const json::Value& v, Settings& out, const json::Reader& r) {
    using S = Settings;
    static const std::array<json::Field<S>, 4> fields{
        json::field("theme", &S::theme, true),
        json::field("font_size", &S::font_size, true),
        field_with("buttons", &S::buttons, read_buttons, true),
        json::field("scale", &S::scale, true),
    };
    // Filled separately and copied only on success, so a bad record cannot leave `out` half
    // changed.
    S s;
    if (auto res = json::read_record<S>(v, s, "struct Settings", fields, r); !res) return res;
    out = s;
    return ok();
}

std::string serialize_prefs(const Prefs& p) {
    std::string out;
    RecordWriter w(out, json::Style::Pretty);
    w.begin_object();
    w.key("appearance");
    write_settings(w, p.appearance);
    w.key("lang").string(lang_name(p.lang));
    w.key("last_file");
    write_optional(w, p.last_file);
    w.key("vbo_utc_offset_h").f64(finite_or(p.vbo_utc_offset_h, 0.0));
    w.key("hide_about_on_startup").boolean(p.hide_about_on_startup);
    // An unset `lap0` is written as null, whereas the optional settings further down leave out
    // their key altogether.
    w.key("lap0");
    if (p.lap0) {
        w.tree(lap0_config_to_value(*p.lap0));
    } else {
        w.null();
    }
    if (!p.analyse_colonnes.empty()) {
        w.key("analyse_colonnes").begin_array();
        for (const float width : p.analyse_colonnes) w.f32(finite_or(width, 300.0f));
        w.end_array();
    }
    if (p.accel_ffmpeg) w.key("accel_ffmpeg").string(*p.accel_ffmpeg);
    if (p.molette_carte) {
        w.key("molette_carte");
        write_optional(w, p.molette_carte);
    }
    if (p.molette_graphe) {
        w.key("molette_graphe");
        write_optional(w, p.molette_graphe);
    }
    if (!p.historique_infos.empty()) {
        w.key("historique_infos").begin_object();
        for (const auto& [field, texts] : p.historique_infos) {
            w.key(field).begin_array();
            for (const std::string& t : texts) w.string(t);
            w.end_array();
        }
        w.end_object();
    }
    if (p.donnees) {
        w.key("donnees");
        write_reglages_gnss(w, *p.donnees);
    }
    w.end_object();
    return out;
}

// The top-level `theme` is accepted here but `serialize_prefs` never writes it;
// `resolve_legacy_theme` moves its value into `appearance`.
Result<Prefs> parse_prefs(std::string_view text) {
    using P = Prefs;
    static const std::array<json::Field<P>, 13> fields{
        json::field("appearance", &P::appearance, true),
        json::field("theme", &P::theme),
        json::field("lang", &P::lang, true),
        json::field("last_file", &P::last_file),
        json::field("vbo_utc_offset_h", &P::vbo_utc_offset_h, true),
        json::field("hide_about_on_startup", &P::hide_about_on_startup, true),
        json::field("lap0", &P::lap0),
        json::field("analyse_colonnes", &P::analyse_colonnes, true),
        json::field("accel_ffmpeg", &P::accel_ffmpeg),
        json::field("molette_carte", &P::molette_carte),
        json::field("molette_graphe", &P::molette_graphe),
        field_with("historique_infos", &P::historique_infos, read_history, true),
        json::field("donnees", &P::donnees),
    };
    auto tree = json::parse(text);
    if (!tree) return fail(tree.error());
    P p;
    const json::Reader reader(json::Mode::Text);
    if (auto res = json::read_record<P>(*tree, p, "struct Prefs", fields, reader); !res) {
        return fail(res.error());
    }
    return p;
}

void resolve_legacy_theme(Prefs& p) {
    // The old theme counts only while `appearance` is still the default, so a customised
    // appearance wins. An unknown old name gives Night.
    if (p.theme && p.appearance == kDefaultAppearance) {
        p.appearance.theme = theme_from_legacy_text(*p.theme).value_or(Theme::Night);
    }
    // Cleared in either case, so a second call changes nothing.
    p.theme.reset();
}

// ---- location and use ----

std::filesystem::path prefs_path() {
    if (auto profile = profile_dir()) return *profile / ".pelmar_viewer_prefs.json";
    // Without a profile directory the path is relative, so the file depends on the process's
    // current directory.
    return "pelmar_prefs.json";
}

double wheel_factor(std::optional<double> stored) {
    // This test must come first: NaN fails both comparisons below and would be returned as the
    // factor. Finite values are clamped, so 1.005 gives 1.01 and 3.0 gives 2.0.
    if (!stored || !std::isfinite(*stored)) return 1.1;
    if (*stored < 1.01) return 1.01;
    if (*stored > 2.0) return 2.0;
    return *stored;
}

std::array<float, 4> analysis_column_widths(std::span<const float> stored) {
    std::array<float, 4> widths{300.0f, 300.0f, 300.0f, 300.0f};
    // Stops at the shorter of the two lists: missing widths keep 300 and extra ones are ignored.
    // Stored widths of 120 and 40 give 120, 300, 300, 300, since 40 is under the minimum.
    for (std::size_t i = 0; i < widths.size() && i < stored.size(); ++i) {
        if (std::isfinite(stored[i]) && stored[i] >= 60.0f) widths[i] = stored[i];
    }
    return widths;
}

VideoAccel video_accel_choice(const std::optional<std::string>& stored) {
    if (!stored) return VideoAccel::Auto;
    // Unrecognised text counts as no choice and gives Auto, not an error.
    return parse_video_accel(*stored).value_or(VideoAccel::Auto);
}

std::optional<WorkspaceLook> workspace_file_look(const std::filesystem::path& path) {
    auto layout = load_layout(path);
    // The load error is dropped; the caller only learns that no look is available.
    if (!layout) return std::nullopt;
    return WorkspaceLook{layout->lang, std::move(layout->theme)};
}

std::optional<WorkspaceLook> workspace_file_look() { return workspace_file_look(layout_path()); }

// ---- the file ----

PrefsStore::PrefsStore(std::filesystem::path path, keyring::Keyring& keyring)
    : writer_(std::move(path), kPrefsName), secrets_(keyring) {}

void PrefsStore::note(std::optional<StatusNote> n) {
    if (n) notes_.push_back(std::move(*n));
}

void PrefsStore::note_once(std::optional<StatusNote> n) {
    if (!n) return;
    // Compared by text with everything reported by earlier loads. `take_notes` does not clear
    // `load_notes_`, so repeated loads do not repeat a message.
    if (std::find(load_notes_.begin(), load_notes_.end(), n->text) != load_notes_.end()) return;
    load_notes_.push_back(n->text);
    notes_.push_back(std::move(*n));
}

std::vector<StatusNote> PrefsStore::take_notes() { return std::exchange(notes_, {}); }

Prefs PrefsStore::load_prefs(const WorkspaceLookFn& workspace_look) {
    // What was handed to a background write is read back, not the file before it.
    note(writer_.flush(Clock::now()));
    std::optional<StatusNote> aside;
    std::optional<Prefs> parsed = load_settings_file(writer_, kPrefsName, &parse_prefs, aside);
    if (parsed) {
        Prefs p = std::move(*parsed);
        // Runs before the preferences are returned, so callers receive `donnees` with whatever the
        // keyring side supplied.
        if (p.donnees) note_once(secrets_.fill(*p.donnees));
        resolve_legacy_theme(p);
        return p;
    }
    note_once(std::move(aside));
    Prefs p;
    // The callback may be empty. With no callback or no look, the language and theme keep their
    // defaults.
    if (workspace_look) {
        if (const std::optional<WorkspaceLook> look = workspace_look()) {
            p.lang = look->lang;
            // Once a look exists, Night replaces the default theme, and stays if the workspace
            // names no theme or an unknown one.
            p.appearance.theme = Theme::Night;
            if (look->theme) {
                p.appearance.theme = theme_from_legacy_text(*look->theme).value_or(Theme::Night);
            }
        }
    }
    return p;
}

void PrefsStore::write_prefs(const Prefs& prefs, Clock::time_point now) {
    // With `donnees` unset, default settings are passed, so the keyring side is called on every
    // write.
    note(secrets_.save(prefs.donnees.value_or(ReglagesGnss{})));
    note(writer_.write(serialize_prefs(prefs), now));
}

void PrefsStore::poll(Clock::time_point now) { note(writer_.poll(now)); }
