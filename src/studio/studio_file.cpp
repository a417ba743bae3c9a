// The studio file: its JSON form, reading, writing, and the save schedule.
#include "studio/studio_file.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/files.hpp"
#include "base/json.hpp"
#include "session/record_json.hpp"

namespace {

// Position in a table is the enumerator's numeric value, so a table and its enum must be reordered
// together. The file holds the names, not the numbers.
constexpr std::array<std::string_view, 2> kStyleNames{"analogique", "numerique"};
constexpr std::array<std::string_view, 4> kDefinitionNames{"hd720", "hd", "trois_k", "quatre_k"};
constexpr std::array<std::string_view, 2> kCodecNames{"h264", "hevc"};
constexpr std::array<std::string_view, 2> kEncodeurNames{"carte", "processeur"};
constexpr std::array<std::string_view, 2> kPlageNames{"film", "tours"};
// Shared by both directions: the writer indexes it with the variant index of Contenu::kind, the
// reader with the case labels of read_value for Contenu. Its order must stay that of the variant's
// alternatives.
constexpr std::array<std::string_view, 4> kKindNames{"video", "compteur", "gg", "plan"};

template <class E, std::size_t N>
std::string_view name_of(E e, const std::array<std::string_view, N>& names) {
    // A value outside the table is written as the first name, which avoids reading past the array.
    const auto i = static_cast<std::size_t>(e);
    return names[i < N ? i : 0];
}

// An enumeration written as its name; only a string of one of the names is taken.
template <class E, std::size_t N>
Result<void> read_name(const json::Value& v, E& out, std::string_view enum_name,
                       const std::array<std::string_view, N>& names, const json::Reader& r) {
    if (!v.is_string()) return r.invalid_type(v, "enum " + std::string(enum_name));
    return json::read_unit_enum(v, out, enum_name, names, r);
}

// A 32-bit float: any JSON number whose value is finite once narrowed (1e39 is not).
Result<void> read_f32(const json::Value& v, float& out, const json::Reader& r) {
    if (!v.is_number()) return r.invalid_type(v, "f32");
    const float f = static_cast<float>(v.as_double());
    // Checked after the narrowing, not before, because a finite double can still overflow a float.
    if (!std::isfinite(f)) return r.invalid_value(v, "a finite f32");
    out = f;
    return ok();
}

// Takes exactly four numbers. Their range is not checked, so [0.9, 0, 2, 1] is accepted as it
// stands; bounding a frame is the work of clamp_element_frame.
Result<void> read_cadre(const json::Value& v, std::array<float, 4>& out, const json::Reader& r) {
    if (!v.is_array()) return r.invalid_type(v, "an array of length 4");
    const json::Array& a = v.as_array();
    if (a.size() != 4) {
        return r.error(
            v, "invalid length " + std::to_string(a.size()) + ", expected an array of length 4");
    }
    // Filled aside, so that a bad third number does not leave `out` half changed.
    std::array<float, 4> read{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (auto res = read_f32(a[i], read[i], r); !res) return res;
    }
    out = read;
    return ok();
}

// Run by the record readers ahead of read_record, so that a value of another JSON type is refused
// under the record's own name.
Result<void> read_object_only(const json::Value& v, std::string_view name, const json::Reader& r) {
    if (!v.is_object()) return r.invalid_type(v, name);
    return ok();
}

}  // namespace

// The record readers, found by the JSON layer through their argument types.
Result<void> read_value(const json::Value& v, StyleCompteur& out, const json::Reader& r) {
    return read_name(v, out, "StyleCompteur", kStyleNames, r);
}
Result<void> read_value(const json::Value& v, Definition& out, const json::Reader& r) {
    return read_name(v, out, "Definition", kDefinitionNames, r);
}
Result<void> read_value(const json::Value& v, Codec& out, const json::Reader& r) {
    return read_name(v, out, "Codec", kCodecNames, r);
}
Result<void> read_value(const json::Value& v, Encodeur& out, const json::Reader& r) {
    return read_name(v, out, "Encodeur", kEncodeurNames, r);
}
Result<void> read_value(const json::Value& v, Plage& out, const json::Reader& r) {
    return read_name(v, out, "Plage", kPlageNames, r);
}

// Reads the same object twice: first the `type` member picks the alternative, then read_record
// goes over `v` again with that alternative's field table.
Result<void> read_value(const json::Value& v, Contenu& out, const json::Reader& r) {
    if (auto res = read_object_only(v, "struct Contenu", r); !res) return res;
    const json::Value* type = v.find("type");
    if (!type) return r.error(v, "missing field `type`");
    std::size_t kind = 0;
    // Here the "enumeration" is a plain std::size_t, so the result is the name's place in
    // kKindNames: "gg" gives 2, the case that reads a Gg.
    if (auto res = read_name(*type, kind, "Contenu", kKindNames, r); !res) return res;
    switch (kind) {
        case 0: {
            using V = Contenu::Video;
            // Built on the first call and shared by later ones; the table holds names, member
            // pointers and readers, no data of a particular record.
            static const std::array<json::Field<V>, 3> fields{
                field_with("lacet", &V::lacet, read_f32, false),
                field_with("tangage", &V::tangage, read_f32, false),
                field_with("champ", &V::champ, read_f32, false),
            };
            V video;
            if (auto res = json::read_record<V>(v, video, "struct Video", fields, r); !res) {
                return res;
            }
            // Assigned after the whole record has been read, so on an error `out` keeps the kind
            // it had.
            out.kind = video;
            return ok();
        }
        case 1: {
            using C = Contenu::Compteur;
            static const std::array<json::Field<C>, 6> fields{
                json::field("canal", &C::canal),
                json::field("style", &C::style, true),
                json::field("libelle", &C::libelle, true),
                json::field("min", &C::min),
                json::field("max", &C::max),
                json::field("decimales", &C::decimales, true),
            };
            C compteur;
            if (auto res = json::read_record<C>(v, compteur, "struct Compteur", fields, r); !res) {
                return res;
            }
            out.kind = std::move(compteur);
            return ok();
        }
        case 2: {
            using G = Contenu::Gg;
            static const std::array<json::Field<G>, 3> fields{
                json::field("lateral", &G::lateral),
                json::field("longitudinal", &G::longitudinal),
                json::field("g_max", &G::g_max, true),
            };
            G gg;
            if (auto res = json::read_record<G>(v, gg, "struct Gg", fields, r); !res) return res;
            out.kind = std::move(gg);
            return ok();
        }
        // Index 3, "plan": it has no fields, so read_record is not called and other members of the
        // object are not looked at here.
        default:
            out.kind = Contenu::Plan{};
            return ok();
    }
}

Result<void> read_value(const json::Value& v, ElementPlan& out, const json::Reader& r) {
    if (auto res = read_object_only(v, "struct ElementPlan", r); !res) return res;
    using E = ElementPlan;
    static const std::array<json::Field<E>, 2> fields{
        field_with("cadre", &E::cadre, read_cadre, false),
        json::field("contenu", &E::contenu),
    };
    E e;
    if (auto res = json::read_record<E>(v, e, "struct ElementPlan", fields, r); !res) return res;
    // The record is built in a local and moved out at the end; a failure in either field leaves
    // `out` as it was. The readers below follow the same pattern.
    out = std::move(e);
    return ok();
}

Result<void> read_value(const json::Value& v, MiseEnPage& out, const json::Reader& r) {
    if (auto res = read_object_only(v, "struct MiseEnPage", r); !res) return res;
    using M = MiseEnPage;
    static const std::array<json::Field<M>, 2> fields{
        json::field("nom", &M::nom),
        json::field("elements", &M::elements, true),
    };
    M m;
    if (auto res = json::read_record<M>(v, m, "struct MiseEnPage", fields, r); !res) return res;
    out = std::move(m);
    return ok();
}

Result<void> read_value(const json::Value& v, ReglagesExport& out, const json::Reader& r) {
    if (auto res = read_object_only(v, "struct ReglagesExport", r); !res) return res;
    using X = ReglagesExport;
    static const std::array<json::Field<X>, 5> fields{
        json::field("definition", &X::definition, true), json::field("codec", &X::codec, true),
        json::field("encodeur", &X::encodeur, true),     json::field("plage", &X::plage, true),
        json::field("debit_mbps", &X::debit_mbps, true),
    };
    X x;
    if (auto res = json::read_record<X>(v, x, "struct ReglagesExport", fields, r); !res) {
        return res;
    }
    out = x;
    return ok();
}

// Reads the root. The nested layouts, elements and contents are reached through the read_value
// overloads above, so one bad value deep in a layout fails the whole library.
Result<void> read_value(const json::Value& v, Bibliotheque& out, const json::Reader& r) {
    if (auto res = read_object_only(v, "struct Bibliotheque", r); !res) return res;
    using B = Bibliotheque;
    static const std::array<json::Field<B>, 4> fields{
        json::field("courante", &B::courante),
        json::field("enregistrees", &B::enregistrees, true),
        json::field("export", &B::export_, true),
        json::field("canaux_gpmf", &B::canaux_gpmf, true),
    };
    B b;
    if (auto res = json::read_record<B>(v, b, "struct Bibliotheque", fields, r); !res) return res;
    out = std::move(b);
    return ok();
}

// `hd` breaks out of the switch to share the last return, which also serves a value outside the
// enumeration. Leaving out a default label lets a compiler warn when a new enumerator has no case.
DefinitionInfo definition_info(Definition d) {
    switch (d) {
        case Definition::hd720:
            return {1280, 720, "720p", 10};
        case Definition::trois_k:
            return {2880, 1620, "3K", 35};
        case Definition::quatre_k:
            return {3840, 2160, "4K", 50};
        case Definition::hd:
            break;
    }
    return {1920, 1080, "HD", 20};
}

// The bindings are references, so the assignments change the element itself. Size comes before
// position because the limits of x and y depend on it: {0.9, 0, 0.5, 0.01} becomes w 0.5, h 0.03,
// then x = min(0.9, 1 - 0.5) = 0.5. With w and h at most 1 the upper limits cannot fall below 0,
// which std::clamp requires.
void clamp_element_frame(ElementPlan& element) {
    auto& [x, y, w, h] = element.cadre;
    w = std::clamp(w, 0.03f, 1.0f);
    h = std::clamp(h, 0.03f, 1.0f);
    x = std::clamp(x, 0.0f, 1.0f - w);
    y = std::clamp(y, 0.0f, 1.0f - h);
}

namespace {

// JSON has no NaN or infinity, so those are written as null, just like an absent bound. The caller
// must have written the key first.
void write_optional_f64(RecordWriter& w, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) {
        w.f64(*v);
    } else {
        w.null();
    }
}

// Writes one layout as a complete object, so it serves both for `courante` and for the items of
// `enregistrees`. The keys must match the field tables of the readers above, and a new field has
// to be added on both sides.
void write_layout(RecordWriter& w, const MiseEnPage& m) {
    w.begin_object();
    w.key("nom").string(m.nom);
    w.key("elements").begin_array();
    for (const ElementPlan& e : m.elements) {
        w.begin_object();
        w.key("cadre").begin_array();
        // read_f32 refuses a number that is not finite, so one written here would make the whole
        // file unreadable at the next start.
        for (const float f : e.cadre) w.f32(finite_or(f, 0.0f));
        w.end_array();
        w.key("contenu").begin_object();
        const std::size_t kind = e.contenu.kind.index();
        w.key("type").string(kKindNames[kind]);
        // A Plan matches none of these branches and is written with its type alone: {"type":
        // "plan"}.
        if (const auto* v = std::get_if<Contenu::Video>(&e.contenu.kind)) {
            w.key("lacet").f32(finite_or(v->lacet, 0.0f));
            w.key("tangage").f32(finite_or(v->tangage, 0.0f));
            w.key("champ").f32(finite_or(v->champ, 100.0f));
        } else if (const auto* c = std::get_if<Contenu::Compteur>(&e.contenu.kind)) {
            w.key("canal").string(c->canal);
            w.key("style").string(name_of(c->style, kStyleNames));
            w.key("libelle").string(c->libelle);
            w.key("min");
            write_optional_f64(w, c->min);
            w.key("max");
            write_optional_f64(w, c->max);
            w.key("decimales").u64(c->decimales);
        } else if (const auto* g = std::get_if<Contenu::Gg>(&e.contenu.kind)) {
            w.key("lateral").string(g->lateral);
            w.key("longitudinal").string(g->longitudinal);
            w.key("g_max").f64(finite_or(g->g_max, 1.5));
        }
        w.end_object();
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace

// Builds the text in memory before a file is touched. Begin and end calls must pair up, and every
// key must be followed by exactly one value, which is why an absent `courante` is written as null.
std::string studio_json_text(const Bibliotheque& b) {
    std::string out;
    RecordWriter w(out, json::Style::Pretty);
    w.begin_object();
    w.key("courante");
    if (b.courante) {
        write_layout(w, *b.courante);
    } else {
        w.null();
    }
    w.key("enregistrees").begin_array();
    for (const MiseEnPage& m : b.enregistrees) write_layout(w, m);
    w.end_array();
    w.key("export").begin_object();
    w.key("definition").string(name_of(b.export_.definition, kDefinitionNames));
    w.key("codec").string(name_of(b.export_.codec, kCodecNames));
    w.key("encodeur").string(name_of(b.export_.encodeur, kEncodeurNames));
    w.key("plage").string(name_of(b.export_.plage, kPlageNames));
    w.key("debit_mbps").u64(b.export_.debit_mbps);
    w.end_object();
    w.key("canaux_gpmf").begin_array();
    for (const std::string& name : b.canaux_gpmf) w.string(name);
    w.end_array();
    w.end_object();
    return out;
}

// Works in two stages, text to tree and then tree to records. The error of whichever stage fails
// is passed on, and no partly read library is returned.
Result<Bibliotheque> parse_studio_json(std::string_view text) {
    json::ParseOptions options;
    // A key given twice makes the parse fail instead of one of the two values being picked
    // silently.
    options.duplicates = json::Duplicates::Refuse;
    auto tree = json::parse(text, options);
    if (!tree) return fail(tree.error());
    Bibliotheque b;
    const json::Reader reader(json::Mode::Text);
    if (auto res = read_value(*tree, b, reader); !res) return fail(res.error());
    return b;
}

std::optional<std::filesystem::path> studio_json_path() {
    auto profile = profile_dir();
    if (!profile) return std::nullopt;
    return *profile / ".ostrale" / "studio.json";
}

// Has three outcomes: no file gives the default library with `illisible` false; a file that cannot
// be read or parsed gives the default library with `illisible` true; otherwise the library read.
// The first two must stay apart, because the flag decides whether a later save sets the old file
// aside.
StudioFileRead read_studio_file(const std::filesystem::path& path) {
    remove_stale_temps(path);
    try {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        // Other status errors, such as a refused permission, go on to read_file, whose failure
        // marks the file as unreadable rather than missing.
        if (status.type() == std::filesystem::file_type::not_found) return {};
        auto bytes = read_file(path);
        if (!bytes) return StudioFileRead{{}, true};
        auto b = parse_studio_json(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!b) return StudioFileRead{{}, true};
        return StudioFileRead{std::move(*b), false};
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the file's content, so it counts as unread and
        // is kept aside before a save replaces it.
        return StudioFileRead{{}, true};
    }
}

// Drops the `illisible` flag; a caller that needs it for a later save has to use read_studio_file.
Bibliotheque read_studio_json() {
    auto path = studio_json_path();
    if (!path) return {};
    return read_studio_file(*path).bibliotheque;
}

void write_studio_file(const std::filesystem::path& path, const Bibliotheque& b,
                       bool& set_aside_first) {
    // The result is ignored: without the folder the write below fails too, and that failure is
    // dropped as well.
    if (path.has_parent_path()) (void)ensure_dir(path.parent_path(), 0700);
    if (set_aside_first) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // something to set aside.
        const bool there = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
        if (there && !set_aside_bad_file(path)) return;  // never replace the unread file
        // Reached when the old file has been renamed or when there was none. After a failed rename
        // the flag stays set, and the next save tries again.
        set_aside_first = false;
    }
    (void)replace_file(path, studio_json_text(b), kPrivateFileMode);
}

void write_studio_json(const Bibliotheque& b, bool& set_aside_first) {
    auto path = studio_json_path();
    if (!path) return;
    write_studio_file(*path, b, set_aside_first);
}

// The working layout is copied in before the write, because the file is made from `bibliotheque`
// alone. The change mark is cleared whether or not the write succeeded, so a failed write is not
// repeated until another change.
void save_studio_settings(StudioState& state) {
    state.bibliotheque.courante = state.mise_en_page;
    write_studio_json(state.bibliotheque, state.fichier_illisible);
    state.modifie_depuis.reset();
}

// Expects `save` to clear `modifie_depuis`, as save_studio_settings does; otherwise it would be
// called again on each later frame.
void run_studio_save_schedule(StudioState& state, StudioState::Clock::time_point now,
                              const std::function<bool()>& draw_window,
                              const std::function<void(StudioState&)>& save) {
    if (!state.fenetre_ouverte) {
        // Saves a change still pending when the window was closed from elsewhere, without waiting
        // out the delay.
        if (state.modifie_depuis) save(state);
        return;
    }
    StudioState::Avant& before = state.avant;
    // The copy must be taken before draw_window, which may edit the state. Assigning into the kept
    // members lets their strings and vectors reuse memory.
    before.mise_en_page = state.mise_en_page;
    before.export_ = state.bibliotheque.export_;
    before.canaux_gpmf = state.bibliotheque.canaux_gpmf;
    state.fenetre_ouverte = draw_window();
    // These three parts are what starts the timer; a change to `enregistrees` alone does not.
    if (state.mise_en_page != before.mise_en_page || state.bibliotheque.export_ != before.export_ ||
        state.bibliotheque.canaux_gpmf != before.canaux_gpmf) {
        // Each further change restarts the delay: with changes at 0.0 s and 0.6 s, the save falls
        // on the first frame later than 1.6 s.
        state.modifie_depuis = now;
    }
    if (!state.modifie_depuis) return;
    const float waited = std::chrono::duration<float>(now - *state.modifie_depuis).count();
    // On the frame of a change `waited` is 0, so nothing is written while a value is being
    // dragged. Closing the window saves in the same frame.
    if (waited > 1.0f || !state.fenetre_ouverte) save(state);
}
