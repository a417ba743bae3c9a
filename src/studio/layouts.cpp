// Opening the studio, the named-layout operations and the default layout.
#include "studio/layouts.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/session.hpp"

// The working layout outlives a close and reopen, since only an empty one is filled, while the
// library and its unreadable flag are overwritten at each opening. Without a path, the
// default-built read result takes their place.
void load_studio_state(StudioState& state, const SessionData* session) {
    if (state.fenetre_ouverte) return;
    auto path = studio_json_path();
    StudioFileRead read;
    if (path) read = read_studio_file(*path);
    state.bibliotheque = std::move(read.bibliotheque);
    state.fichier_illisible = read.illisible;
    if (state.mise_en_page.elements.empty()) {
        const auto& courante = state.bibliotheque.courante;
        if (courante && !courante->elements.empty()) {
            state.mise_en_page = *courante;
        } else {
            state.mise_en_page = default_studio_layout(session);
        }
    }
    state.fenetre_ouverte = true;
}

// The size test comes first, so b[i] stays in range. Only A to Z are folded: "Piste" equals
// "PISTE", but "Été" and "été" stay two names because the bytes of É are compared as they are.
bool layout_names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void save_layout_as(std::vector<MiseEnPage>& saved, std::string_view name,
                    const MiseEnPage& working) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty()) return;
    // The copy is taken before the list is touched, so `working` may itself be an element of
    // `saved`.
    MiseEnPage copy = working;
    copy.nom = std::string(trimmed);
    auto same = std::find_if(saved.begin(), saved.end(), [&](const MiseEnPage& m) {
        return layout_names_equal(m.nom, trimmed);
    });
    if (same != saved.end()) {
        *same = std::move(copy);
    } else {
        saved.push_back(std::move(copy));
    }
    // The sort runs on pairs, so each lower-case key is built once and not at each comparison.
    // Until the last loop puts them back, the entries of `saved` are moved-from.
    std::vector<std::pair<std::string, MiseEnPage>> keyed;
    keyed.reserve(saved.size());
    for (MiseEnPage& m : saved) {
        // The key must be read before the layout is moved, as the move takes the name with it.
        std::string key = to_lower(m.nom);
        keyed.emplace_back(std::move(key), std::move(m));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) saved[i] = std::move(keyed[i].second);
}

// `name` is compared untrimmed, so " A" does not match a layout saved as "A". It must not view a
// name held in `saved`, because erase_if moves elements while later ones are still being compared.
void delete_layout(std::vector<MiseEnPage>& saved, std::string_view name) {
    std::erase_if(saved, [&](const MiseEnPage& m) { return layout_names_equal(m.nom, name); });
}

namespace {

// The order of `names` is the order of preference. The result is the name the session resolves to,
// which may differ from the one asked for.
std::optional<std::string> first_found(const SessionData& session,
                                       std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (auto full = resolve_channel_name(session, name)) return full;
    }
    return std::nullopt;
}

ElementPlan element(std::array<float, 4> cadre, Contenu::Video v) {
    return ElementPlan{cadre, Contenu{v}};
}

}  // namespace

MiseEnPage default_studio_layout(const SessionData* session) {
    std::string speed = "gps_speed_kmh";
    std::optional<std::string> engine;
    std::string lateral = "gps_a_lat";
    std::string longitudinal = "gps_a_long";
    if (session) {
        if (auto found = first_found(
                *session, {"gps_speed_kmh", "fus_speed_kmh", "speed_kmh", "GoPro:gps_speed_kmh"})) {
            speed = std::move(*found);
        }
        engine = first_found(*session, {"rpm", "RPM", "engine_rpm", "nmot", "n_mot", "RPM_VIDEO"});
        // A pair counts only when both channels resolve, so the two axes come from one source:
        // with fus_glat but no fus_glon, the search goes on to the gps pair.
        constexpr std::array<std::pair<std::string_view, std::string_view>, 3> pairs{{
            {"fus_glat", "fus_glon"},
            {"gps_a_lat", "gps_a_long"},
            {"acc_y", "acc_x"},
        }};
        for (const auto& [lat, lon] : pairs) {
            auto a = resolve_channel_name(*session, lat);
            auto b = resolve_channel_name(*session, lon);
            if (a && b) {
                lateral = std::move(*a);
                longitudinal = std::move(*b);
                break;
            }
        }
    }
    // Squares on a 16:9 picture, 0.2 of the width wide, 0.02 of the width and 0.03 of the height
    // from the edges, in 32-bit arithmetic.
    constexpr float side_w = 0.2f;
    // On 1920 × 1080, 0.2 of the width and 0.35555556 of the height are both 384 pixels.
    constexpr float side_h = 0.35555556f;
    constexpr float right_x = 1.0f - 0.02f - side_w;
    constexpr float bottom_y = 1.0f - 0.03f - side_h;

    MiseEnPage m;
    // Elements are painted in list order, so the video has to come first or it would cover the
    // others.
    m.elements.push_back(element({0, 0, 1, 1}, Contenu::Video{0, 0, 100}));
    Contenu::Compteur dial;
    dial.canal = std::move(speed);
    dial.libelle = tr("Vitesse", "Speed");
    dial.min = 0.0;
    m.elements.push_back(ElementPlan{{0.02f, bottom_y, side_w, side_h}, Contenu{std::move(dial)}});
    if (engine) {
        Contenu::Compteur digits;
        digits.canal = std::move(*engine);
        digits.style = StyleCompteur::numerique;
        digits.libelle = tr("Régime", "Engine speed");
        // The dial ends at 0.02 + 0.2 = 0.22, which leaves a gap of 0.02 before this box; both end
        // at 0.97 of the height.
        m.elements.push_back(ElementPlan{{0.24f, 0.85f, 0.14f, 0.12f}, Contenu{std::move(digits)}});
    }
    m.elements.push_back(
        ElementPlan{{right_x, bottom_y, side_w, side_h},
                    Contenu{Contenu::Gg{std::move(lateral), std::move(longitudinal), 1.5}}});
    m.elements.push_back(ElementPlan{{right_x, 0.03f, side_w, side_h}, Contenu{Contenu::Plan{}}});
    return m;
}
