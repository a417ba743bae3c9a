// The formula function reference: its table, its search and its window.
#include "app/vchan_reference.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/style.hpp"
#include "widgets/input.hpp"
#include "widgets/paint.hpp"

namespace {

// Makes an owning copy, because a string_view cannot be joined with + to the other pieces of a
// title or label and has no c_str() for ImGui.
std::string s(std::string_view v) { return std::string(v); }

// Draws one run of text in its own font and colour. Each push is matched by a pop before the
// return; a missing one would carry the font, colour or wrapping over to the widgets drawn next.
void text_in(const platform::FontId& font, platform::Color32 colour, std::string_view text) {
    ImGui::PushFont(platform::font(font));
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(colour));
    // 0 wraps at the right edge of the window's content, so long descriptions follow a resize; a
    // negative value would turn wrapping off.
    ImGui::PushTextWrapPos(0.0f);
    // The end pointer is passed because a string_view need not end in a NUL. The unformatted call
    // also draws a "%" as it is, which the operator entry "+  -  *  /  %" relies on.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace

// Builds the table anew on each call. Its views point at string literals, which live as long as
// the program, so entries copied out of it stay valid after the table is gone. An entry is filled
// by position (name, French, English, example) and all four are of the same type, so swapped texts
// would compile without a warning.
std::vector<FormulaHelpSection> formula_help_sections() {
    // The recipes at the end leave the example empty because their name is already a whole
    // formula. A change in the number of sections or entries also has to be made in the count
    // given in the header.
    return {
        {"Référencer un canal",
         "Referencing a channel",
         {
             {"nom_canal", "Nom exact du canal (insensible à la casse).",
              "Exact channel name (case-insensitive).", "acc_x * 2"},
             {"[nom avec espaces]",
              "Entre crochets si le nom contient des espaces ou des symboles (fréquent en PDS).",
              "In brackets if the name has spaces or symbols (common in PDS).", "[Speed FL] * 3.6"},
         }},
        {"Constantes",
         "Constants",
         {
             {"pi", "π ≈ 3,14159265.", "π ≈ 3.14159265.", "sin(pi / 2)"},
             {"e", "Base du logarithme népérien ≈ 2,71828.",
              "Base of the natural logarithm ≈ 2.71828.", "ln(e)"},
             {"g", "Accélération de la pesanteur, 9,80665 m/s².", "Standard gravity, 9.80665 m/s².",
              "acc_x * g"},
             {"time (ou t)",
              "Temps courant, en secondes (base de temps du canal maître de la formule).",
              "Current time, in seconds (formula's master channel time base).",
              "sin(2 * pi * time)"},
         }},
        {"Opérateurs",
         "Operators",
         {
             {"+  -  *  /  %", "Addition, soustraction, multiplication, division, modulo.",
              "Addition, subtraction, multiplication, division, modulo.", "acc_x * 2 + 1"},
             {"^", "Puissance, associative à droite (2^3^2 = 2^9).",
              "Power, right-associative (2^3^2 = 2^9).", "v ^ 2"},
             {"- x", "Négation unaire.", "Unary negation.", "-acc_x"},
             {"<  <=  >  >=  ==  !=", "Comparaisons : renvoient 1 (vrai) ou 0 (faux).",
              "Comparisons: return 1 (true) or 0 (false).", "gps_speed_kmh > 100"},
             {"&&  ||  !", "ET, OU, NON logiques (0 = faux, tout le reste = vrai).",
              "Logical AND, OR, NOT (0 = false, anything else = true).",
              "gps_valid && (gps_hdop < 2)"},
         }},
        {"Fonctions mathématiques",
         "Math functions",
         {
             {"abs(x)", "Valeur absolue.", "Absolute value.", "abs(acc_y)"},
             {"sqrt(x)", "Racine carrée.", "Square root.", "sqrt(acc_x^2 + acc_y^2)"},
             {"exp(x)", "Exponentielle, eˣ.", "Exponential, eˣ.", "exp(-time / 5)"},
             {"ln(x)", "Logarithme népérien.", "Natural logarithm.", "ln(rpm)"},
             {"log10(x) / log(x)", "Logarithme décimal (les deux noms sont équivalents).",
              "Base-10 logarithm (both names are equivalent).", "log10(power_w)"},
             {"pow(a, b)", "a élevé à la puissance b (équivalent à a^b).",
              "a raised to the power b (equivalent to a^b).", "pow(v, 2)"},
             {"min(a, b) / max(a, b)", "Minimum / maximum des deux valeurs.",
              "Minimum / maximum of the two values.", "min(gps_speed_kmh, 200)"},
             {"floor(x) / ceil(x) / round(x)",
              "Arrondi vers le bas / vers le haut / au plus proche.",
              "Round down / up / to nearest.", "round(rpm / 100) * 100"},
             {"sign(x)", "Signe : -1, 0 ou 1.", "Sign: -1, 0, or 1.", "sign(acc_lat)"},
         }},
        {"Trigonométrie",
         "Trigonometry",
         {
             {"sin(x) / cos(x) / tan(x)", "Sinus, cosinus, tangente — angle x en radians.",
              "Sine, cosine, tangent — angle x in radians.", "sin(rad(fused_yaw))"},
             {"asin(x) / acos(x) / atan(x)",
              "Fonctions trigonométriques inverses, résultat en radians.",
              "Inverse trigonometric functions, result in radians.", "deg(atan(acc_y / acc_z))"},
             {"atan2(y, x)", "Angle (radians) du point (x, y), tient compte du quadrant.",
              "Angle (radians) of the point (x, y), quadrant-aware.", "deg(atan2(acc_y, acc_x))"},
             {"deg(x) / rad(x)", "Conversion radians → degrés / degrés → radians.",
              "Conversion radians → degrees / degrees → radians.", "deg(fused_roll_rad)"},
         }},
        {"Signal",
         "Signal",
         {
             {"deriv(x)", "Dérivée par rapport au temps (différence centrée), en unités/s.",
              "Time derivative (centered difference), in units/s.", "deriv(gps_speed_kmh / 3.6)"},
             {"integ(x)", "Intégrale cumulée depuis le début de la capture (méthode des trapèzes).",
              "Cumulative integral from the start of the capture (trapezoidal method).",
              "integ(fused_speed / 3.6)"},
             {"lag(x, dt) / lead(x, dt)",
              "Valeur de x il y a dt secondes / dans dt secondes (interpolée). Sert à recaler un "
              "capteur en retard ou à comparer à soi-même. Hors de la capture, la valeur est "
              "inconnue (NaN).",
              "Value of x dt seconds ago / dt seconds ahead (interpolated). Useful to realign a "
              "lagging sensor or compare a signal to itself. Outside the capture the value is "
              "unknown (NaN).",
              "gps_speed_kmh - lag(gps_speed_kmh, 0.5)"},
             {"mavg(x, dt)", "Moyenne glissante centrée sur dt secondes (lissage du bruit).",
              "Centred moving average over dt seconds (noise smoothing).", "mavg(acc_y, 0.2)"},
             {"lp(x, fc) / hp(x, fc)",
              "Passe-bas / passe-haut du premier ordre à la fréquence de coupure fc (Hz). Le "
              "passe-haut isole les variations rapides (vibrations).",
              "First-order low-pass / high-pass at cutoff frequency fc (Hz). The high-pass "
              "isolates fast variations (vibration).",
              "hp(acc_z, 5)"},
         }},
        {"Agrégats sur la série",
         "Series aggregates",
         {
             {"chavg(x)", "Moyenne de x sur toute la capture (valeur constante, pas une série).",
              "Mean of x over the whole capture (constant value, not a series).",
              "acc_z - chavg(acc_z)"},
             {"chmin(x) / chmax(x)", "Minimum / maximum de x sur toute la capture.",
              "Minimum / maximum of x over the whole capture.", "gps_alt - chmin(gps_alt)"},
             {"chstd(x)", "Écart-type de x sur toute la capture (dispersion).",
              "Standard deviation of x over the whole capture (spread).",
              "(acc_z - chavg(acc_z)) / chstd(acc_z)"},
         }},
        {"Conditionnelle",
         "Conditional",
         {
             {"if(condition, alors, sinon)",
              "Vaut « alors » si condition ≠ 0 (et non NaN), sinon « sinon ».",
              "Evaluates to “then” if condition ≠ 0 (and not NaN), else “else”.",
              "if(gps_valid > 0, gps_alt, 0/0)"},
             {"clamp(x, bas, haut)", "Borne x entre bas et haut (écrête les pointes de capteur).",
              "Clamps x between low and high (clips sensor spikes).",
              "clamp(gps_speed_kmh, 0, 320)"},
         }},
        {"Exemples utiles",
         "Useful recipes",
         {
             {"sqrt(acc_x^2 + acc_y^2)", "Accélération résultante dans le plan horizontal.",
              "Resultant acceleration in the horizontal plane.", ""},
             {"deriv(gps_speed_kmh / 3.6)",
              "Accélération longitudinale, dérivée de la vitesse GPS (m/s²).",
              "Longitudinal acceleration, from the GPS speed derivative (m/s²).", ""},
             {"integ(fused_speed / 3.6)",
              "Distance parcourue (m) : intégrale de la vitesse fusionnée.",
              "Distance traveled (m): integral of the fused speed.", ""},
             {"if(gps_valid > 0, gps_alt, 0/0)",
              "Masque (NaN) l'altitude GPS quand le fix est invalide.",
              "Blanks out (NaN) the GPS altitude when the fix is invalid.", ""},
             {"acc_z - chavg(acc_z)", "Retire l'offset moyen (biais) d'un canal.",
              "Removes a channel's mean offset (bias).", ""},
         }},
    };
}

// "  MAVG " becomes "mavg", and a search of spaces only becomes the empty query, which matches
// everything. Spaces inside the text stay, so the words are looked for as one run: "low-pass /
// high" finds the filter entry, "high low" does not.
std::string formula_help_query(std::string_view search) { return to_lower(trim(search)); }

// Both languages are searched whatever the interface shows, so "lissage" finds mavg in English
// too. Section titles are not passed in and so do not count: "trigonometry" matches no entry,
// although a section bears that title.
std::vector<FormulaHelpEntry> filter_formula_help(std::span<const FormulaHelpEntry> entries,
                                                  std::string_view query) {
    std::vector<FormulaHelpEntry> out;
    for (const FormulaHelpEntry& e : entries) {
        // The empty query is tested first, which spares the three lower-casings. Only the entry's
        // side is lower-cased here, so a query still holding capitals, such as "GPS", would find
        // nothing.
        const bool match = query.empty() || to_lower(e.name).find(query) != std::string::npos ||
                           to_lower(e.desc_fr).find(query) != std::string::npos ||
                           to_lower(e.desc_en).find(query) != std::string::npos;
        if (match) out.push_back(e);
    }
    return out;
}

// Runs on each drawn frame: the table is rebuilt, filtered section by section and drawn in its
// fixed order, with nothing cached between frames.
void formula_help_table(std::string_view query, platform::Color32 accent_colour) {
    const platform::Style& style = platform::style();
    const platform::FontId small = style.text_font(platform::TextStyle::small());
    const platform::FontId mono = style.text_font(platform::TextStyle::monospace());
    // Takes its size from the style's monospace font, so the entry names follow a change of that
    // text style.
    const platform::FontId mono_bold = widgets::mono_medium(mono.size);
    // Read before any colour is pushed here, so it is the window's ordinary text colour; text_in
    // pushes it again for headings and descriptions.
    const platform::Color32 text =
        platform::from_imgui_vec4(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    bool drew = false;
    for (const FormulaHelpSection& section : formula_help_sections()) {
        const std::vector<FormulaHelpEntry> entries = filter_formula_help(section.entries, query);
        // Skipped before anything is drawn, so a section without a match leaves no title or
        // separator behind.
        if (entries.empty()) continue;
        drew = true;
        // An empty item 8 units high, which sets the heading off from what is above it.
        ImGui::Dummy({0, 8});
        text_in(widgets::geist_semibold(14.0f), text, tr(section.title_fr, section.title_en));
        ImGui::Separator();
        for (const FormulaHelpEntry& e : entries) {
            text_in(mono_bold, accent_colour, e.name);
            text_in(small, text, tr(e.desc_fr, e.desc_en));
            // Without this test the recipes, whose example is empty, would each end in a lone
            // arrow.
            if (!e.example.empty())
                text_in(small, style.visuals.weak_text_color, "→ " + s(e.example));
            ImGui::Dummy({0, 6});
        }
    }
    // Reached only with a non-empty query, since each section of the table has at least one entry
    // and an empty query keeps them all.
    if (!drew) {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              platform::to_imgui_vec4(style.visuals.weak_text_color));
        ImGui::TextUnformatted(s(tr("Aucun résultat.", "No results.")).c_str());
        ImGui::PopStyleColor();
    }
}

// The field is drawn before the query is taken from it, so a typed character filters the table in
// the same frame.
void reference_window_body(VchanReferenceState& state) {
    // Gives the field an ImGui id scope of its own, so that it cannot share an id with a field the
    // same helper draws elsewhere in the window.
    ImGui::PushID("vchan_reference_search");
    text_field(state.search, tr("Rechercher (nom, mot-clé)…", "Search (name, keyword)…"));
    ImGui::PopID();
    ImGui::Separator();
    // The normalised text goes into a local and state.search is left alone; writing it back would
    // change the user's text while they type, for instance by removing a trailing space.
    const std::string query = formula_help_query(state.search);
    // A size of {0, 0} takes the room that is left, so only the table scrolls and the search row
    // stays in view. The table is skipped when ImGui reports the area as not visible.
    if (ImGui::BeginChild("##vchan_reference_table", {0, 0})) {
        formula_help_table(query, platform::Color32::rgb(109, 168, 242));
    }
    // EndChild has to be called even when BeginChild returned false, which is why it stands
    // outside the condition.
    ImGui::EndChild();
}

// The close button clears state.open through the pointer given to Begin; the next call then
// returns at once. The search text is untouched, so it is still there when the window opens again.
void vchan_reference_window(VchanReferenceState& state) {
    if (!state.open) return;
    // Applies only while ImGui holds no size for this window, so a size chosen by the user is not
    // overwritten on later frames.
    ImGui::SetNextWindowSize({560, 560}, ImGuiCond_FirstUseEver);
    // ImGui takes the window's identity from "###" onwards only. The visible title can therefore
    // change with the language while the window keeps its place and size.
    const std::string title = s(tr("Canaux virtuels — référence des fonctions",
                                   "Virtual channels — function reference")) +
                              "###vchan_reference";
    if (ImGui::Begin(title.c_str(), &state.open, ImGuiWindowFlags_NoCollapse))
        reference_window_body(state);
    // As with the child area, End must follow Begin whatever it returned; only the body depends on
    // the result.
    ImGui::End();
}
