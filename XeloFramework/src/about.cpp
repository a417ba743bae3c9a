/*
 * Draws the body of the About window as a column of ImGui items and manages the texture of its
 * logo. The text helpers measure first, take up their space with hover_only and paint only when
 * the item is visible, so clipping does not change the layout. A file-wide flag, set through a
 * scope object, decides whether they centre. The licence list scrolls in a child window whose
 * height is computed beforehand, so the measuring and drawing code must agree. The logo slot
 * shares a flag with its ImGui context, which tells it whether the texture can still be freed.
 */
#include "about.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/i18n.hpp"
#include "platform/gui/context_memory.hpp"
#include "platform/gui/style.hpp"
#include "theme.hpp"
#include "widgets/hyperlink.hpp"
#include "widgets/paint.hpp"
#include "window_options.hpp"

using platform::Color32;
using widgets::TextFont;

namespace {

constexpr float LICENCES_MAX_HEIGHT = 150.0f;
// Also stands in for the picture's size while the slot is empty, so the card keeps its height when
// no logo could be loaded.
const ImVec2 LOGO_BOX{260.0f, 57.0f};

// ---- labels ----

// Items drawn while this is set are centred in the available width.
bool centred_layout = false;

// Saves the earlier value instead of clearing the flag at the end, so scopes can nest. A copy
// would restore the flag a second time, hence the deleted copy operations.
class Centred {
  public:
    Centred() : previous_(centred_layout) { centred_layout = true; }
    ~Centred() { centred_layout = previous_; }
    Centred(const Centred&) = delete;
    Centred& operator=(const Centred&) = delete;

  private:
    bool previous_;
};

// A tone picks both colour and weight: Strong and StrongWeak use the semibold font, Weak and
// StrongWeak the weak colour.
enum class Tone { Plain, Strong, Weak, StrongWeak };

// Read from the current style at each call, so a theme change shows at once. With the visuals
// built in theme.cpp, Strong and Plain both resolve to palette entry 19 and differ only in weight.
Color32 colour_of(Tone tone) {
    const platform::Visuals& v = platform::style().visuals;
    switch (tone) {
        case Tone::Strong:
            return v.widgets.active.fg_stroke.color;
        case Tone::Weak:
        case Tone::StrongWeak:
            return v.weak_text_color;
        case Tone::Plain:
            break;
    }
    return v.widgets.noninteractive.fg_stroke.color;
}

// Keeps the size of the current font and changes the weight alone, so line heights are the same
// for each tone.
TextFont font_of(Tone tone) {
    const TextFont body = TextFont::current();
    if (tone == Tone::Strong || tone == Tone::StrongWeak) {
        return TextFont::of(widgets::geist_semibold(body.size));
    }
    return body;
}

// Adds to the item spacing ImGui has already put after the last item; inside licences_section that
// spacing is zero and the gap is exactly `h`.
void space(float h) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h); }

// Moves the cursor so that an item `width` wide is centred, in a centred layout.
void place(float width) {
    if (!centred_layout) return;
    const float avail = ImGui::GetContentRegionAvail().x;
    // An item wider than the space stays at the left edge instead of moving out of it. With 300
    // points available and a width of 121, the shift is floor(89.5) = 89.
    if (avail > width)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail - width) * 0.5f));
}

// Draws one line without wrapping. A given `colour` replaces the tone's colour, but the weight
// still comes from the tone.
void label(std::string_view text, Tone tone, std::optional<Color32> colour = std::nullopt) {
    const TextFont f = font_of(tone);
    const ImVec2 size = widgets::measure(f, text);
    // Has to run before hover_only, which lays the item out at the cursor.
    place(size.x);
    platform::Rect r;
    bool visible = false;
    widgets::hover_only(size, r, visible);
    if (visible) {
        widgets::paint_text(ImGui::GetWindowDrawList(), f, r.min, colour.value_or(colour_of(tone)),
                            text);
    }
}

// The lines of `text` wrapped at `width` points, as ImGui wraps text.
std::vector<std::string_view> wrap_lines(const TextFont& f, std::string_view text, float width) {
    // The views point into `text` and copy nothing, so the text must outlive them. Empty text
    // gives no lines.
    std::vector<std::string_view> lines;
    if (f.font == nullptr) return lines;
    // ImGui's wrap function takes a scale relative to the font's own size, not a size in points:
    // 13 points on a font of size 26 gives 0.5.
    const float scale = f.size / f.font->FontSize;
    const char* s = text.data();
    const char* end = s + text.size();
    while (s < end) {
        const char* e = f.font->CalcWordWrapPositionA(scale, s, end, std::max(width, 1.0f));
        // Without this branch `s` would not advance and the loop would not end. The decoder
        // returns the character's length in bytes, and at least one byte is consumed.
        if (e == s) {
            // A word wider than the line: it stands alone, cut after its first character.
            unsigned int c = 0;
            e = s + std::max(1, ImTextCharFromUtf8(&c, s, end));
        }
        // Trailing blanks leave the view but not the scan, which goes on from `e`; otherwise they
        // would count in the measured width and push a centred line to the left.
        const char* line_end = e;
        while (line_end > s && (line_end[-1] == ' ' || line_end[-1] == '\t')) --line_end;
        lines.emplace_back(s, static_cast<std::size_t>(line_end - s));
        s = e;
        while (s < end && (*s == ' ' || *s == '\t')) ++s;
        if (s < end && *s == '\n') ++s;
    }
    return lines;
}

// Uses the same wrapping and line step as wrapped(), so both agree for equal font, text and width.
float wrapped_height(const TextFont& f, std::string_view text, float width) {
    return static_cast<float>(wrap_lines(f, text, width).size()) * f.size;
}

// A label that wraps at the available width; each line centred in a centred layout.
void wrapped(std::string_view text, Tone tone, std::optional<Color32> colour = std::nullopt) {
    const TextFont f = font_of(tone);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const std::vector<std::string_view> lines = wrap_lines(f, text, width);
    platform::Rect r;
    bool visible = false;
    // The item spans the full width, so place() is not needed; centring happens line by line
    // below. Three lines at 13 points take 39 points.
    widgets::hover_only({width, static_cast<float>(lines.size()) * f.size}, r, visible);
    if (!visible) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Color32 c = colour.value_or(colour_of(tone));
    float y = r.min.y;
    for (std::string_view line : lines) {
        float x = r.min.x;
        if (centred_layout) x += std::floor((width - widgets::measure(f, line).x) * 0.5f);
        widgets::paint_text(list, f, {x, y}, c, line);
        y += f.size;
    }
}

void link(std::string_view text, std::string_view url) {
    // Measured in the current font, so the centring holds only while hyperlink draws in that font.
    place(widgets::measure(TextFont::current(), text).x);
    hyperlink(text, url);
}

// ---- licence list ----

float row_height() { return platform::style().spacing.interact_size.y; }

void licence_row(std::string_view name, std::string_view licence) {
    const TextFont f = TextFont::current();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float h = row_height();
    platform::Rect r;
    bool visible = false;
    widgets::hover_only({width, h}, r, visible);
    if (!visible) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Centres the text in the row on a whole coordinate: a 24-point row at y = 100 with a 13-point
    // font puts the text at floor(105.5) = 105.
    const float y = std::floor(r.min.y + (h - f.size) * 0.5f);
    const float name_w = widgets::paint_text(list, f, {r.min.x, y}, colour_of(Tone::Plain), name);
    widgets::paint_text(list, f, {r.min.x + name_w + ImGui::GetStyle().ItemSpacing.x, y},
                        colour_of(Tone::Weak), licence);
}

// Shared by licences_height and licences_section, so the text measured is the text drawn, in
// either language.
std::string_view licence_note() {
    return tr(
        "Le texte intégral de chaque licence accompagne le composant concerné, dans le "
        "dossier d'installation.",
        "The full text of each licence travels with the component it covers, in the "
        "installation folder.");
}

// The height licences_section takes at `width`.
float licences_height(const AboutInfo& info, float width) {
    // Adds up what licences_section draws, term by term, and must change with it. With a 13-point
    // body, 24-point rows, four components, no services and a two-line note: 13 + 96 + 6 + 26 =
    // 141. Two services add 6 + 13 + 48, giving 208, which the caller cuts to 150.
    const TextFont body = TextFont::current();
    const float row = row_height();
    float h = body.size + row * static_cast<float>(info.components.size());
    if (!info.services.empty()) {
        h += 6.0f + body.size + row * static_cast<float>(info.services.size());
    }
    return h + 6.0f + wrapped_height(body, licence_note(), width);
}

// ---- logo ----

// Lives in the context's memory: tells the logo slots when their context has gone.
struct ContextLife {
    // The slots hold this pointer too, so the flag can still be read after the context's memory is
    // gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ContextLife() = default;
    ContextLife(ContextLife&&) noexcept = default;
    ContextLife& operator=(ContextLife&&) noexcept = default;
    // A moved-from object has a null pointer and must not report the context as gone, hence the
    // test.
    ~ContextLife() {
        if (alive) *alive = false;
    }
};

// Gives the flag of the current context, created at the first request. Slots receive it as const
// and can only read it.
std::shared_ptr<const bool> context_alive() {
    static const platform::MemoryId ID = platform::memory_id(LOGO_TEXTURE_NAME);
    return platform::context_memory()
        .get_or_insert_with<ContextLife>(ID, [] { return ContextLife{}; })
        .alive;
}

void logo_card(AboutLogo& logo) {
    logo.ensure_loaded();
    ImVec2 shown = LOGO_BOX;
    if (!logo.empty()) {
        const ImVec2 px = logo.pixel_size();
        // The smaller ratio fits both sides and keeps the proportions. For 600 × 132 pixels the
        // ratios are about 0.433 and 0.432, so the logo is shown at about 259 × 57 points.
        const float k = std::min(LOGO_BOX.x / px.x, LOGO_BOX.y / px.y);
        shown = {px.x * k, px.y * k};
    }
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    platform::Rect r;
    bool visible = false;
    widgets::hover_only({width, 10.0f + shown.y + 10.0f}, r, visible);
    if (!visible) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // A fixed light colour, not a palette entry, so the card looks the same under dark themes.
    widgets::paint_frame(list, r, {Color32::rgb(247, 247, 248), {}, 8.0f});
    if (logo.empty()) return;
    const float inner_w = width - 24.0f;
    const ImVec2 min{std::floor(r.min.x + 12.0f + (inner_w - shown.x) * 0.5f), r.min.y + 10.0f};
    list->AddImage(logo.texture(), min, {min.x + shown.x, min.y + shown.y}, {0, 0}, {1, 1},
                   widgets::scoped(Color32::rgb(255, 255, 255)));
}

}  // namespace

// ---- the logo slot ----

AboutLogo& AboutLogo::operator=(AboutLogo&& other) noexcept {
    // Without this test a self-move would free the texture in reset() and lose it.
    if (this == &other) return *this;
    reset();
    // Emptying `other` leaves one owner: its destructor then finds no texture to destroy.
    texture_ = std::exchange(other.texture_, ImTextureID{});
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    context_ = std::exchange(other.context_, nullptr);
    backend_ = std::exchange(other.backend_, nullptr);
    context_alive_ = std::move(other.context_alive_);
    other.context_alive_.reset();
    return *this;
}

void AboutLogo::ensure_loaded() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (ctx == nullptr) return;
    platform::TextureBackend* backend = &platform::texture_backend();
    // The pointer comparison alone is not enough, since a new context may be allocated at the
    // address of a destroyed one; the flag tells them apart.
    if (!empty() && context_ == ctx && backend_ == backend && context_alive_ && *context_alive_) {
        return;
    }
    // From here on the slot is empty, and it stays so if decoding or texture creation fails. The
    // next call then tries again.
    reset();
    std::optional<platform::IconImage> image = decode_window_icon(gravolinte_logo_png());
    if (!image) return;
    platform::RgbaPixels pixels{image->width, image->height, std::move(image->rgba)};
    const ImTextureID texture = backend->create(pixels);
    // A zero handle is what empty() tests for, so it counts as failure and the fields are filled
    // only after this point.
    if (texture == ImTextureID{}) return;
    texture_ = texture;
    width_ = pixels.width;
    height_ = pixels.height;
    context_ = ctx;
    backend_ = backend;
    context_alive_ = context_alive();
}

void AboutLogo::reset() {
    // The flag is tested before `context_` is used, because that pointer dangles once the context
    // is gone. On an empty slot only the clearing below runs.
    if (!empty() && context_alive_ && *context_alive_) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        // The backend is looked up and used with the slot's own context current; the caller's
        // context is put back afterwards.
        ImGui::SetCurrentContext(context_);
        // A backend installed since then dropped its textures already.
        if (&platform::texture_backend() == backend_) backend_->destroy(texture_);
        ImGui::SetCurrentContext(previous);
    }
    texture_ = ImTextureID{};
    width_ = height_ = 0;
    context_ = nullptr;
    backend_ = nullptr;
    context_alive_.reset();
}

// ---- the body ----

void rights_notice(const AboutInfo& info) {
    // Alignment is left to the caller: about_sections wraps this call in a Centred scope, and
    // without one the lines start at the left.
    label(info.rights, Tone::Strong);
    label(tr("Tous droits réservés.", "All rights reserved."), Tone::Weak);
    space(2.0f);
    link(info.link_text, info.link_url);
}

void licences_section(const AboutInfo& info) {
    // Zero vertical spacing makes the item heights add up to licences_height. The horizontal
    // spacing is kept because licence_row uses it between name and licence.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
    label(tr("Livré avec l'application", "Shipped with the application"), Tone::StrongWeak);
    for (const auto& [name, licence] : info.components) licence_row(name, licence);
    if (!info.services.empty()) {
        space(6.0f);
        label(tr("Services et données consultés en ligne", "Services and data used online"),
              Tone::StrongWeak);
        for (const auto& [name, terms] : info.services) licence_row(name, terms);
    }
    space(6.0f);
    wrapped(licence_note(), Tone::Weak);
    ImGui::PopStyleVar();
}

void sister_product_note() {
    wrapped(tr("Gravolinte, du même éditeur, est le carnet de bord numérique des équipes de "
               "course : préparer les séances, noter les réglages et partager les comptes rendus.",
               "Gravolinte, from the same publisher, is the digital logbook of race teams: plan "
               "sessions, record set-ups and share debriefs."),
            Tone::Plain);
    space(4.0f);
    link("gravolinte.example", GRAVOLINTE_URL);
}

void about_sections(AboutLogo& logo, const AboutInfo& info) {
    {
        // The braces end the centring before the separator; without them the paragraphs below
        // would be centred too.
        const Centred centred;
        rights_notice(info);
    }
    space(10.0f);
    ImGui::Separator();
    space(8.0f);
    wrapped(tr("Logiciel expérimental, en cours de développement",
               "Experimental software, under development"),
            Tone::Strong, current_palette()[29]);
    space(3.0f);
    wrapped(tr("Il n'est destiné ni à un environnement de production, ni à un usage critique. Son "
               "utilisation se fait aux risques de l'utilisateur : aucune garantie n'est donnée, "
               "ni sur son fonctionnement, ni sur l'exactitude de ce qu'il affiche ou exporte. "
               "Vérifiez toute valeur avant d'en tirer une décision technique.",
               "It is intended neither for production nor for safety-critical use. You use it at "
               "your own risk: no warranty is given, either that it works or that what it shows "
               "or exports is correct. Check any value before making an engineering decision "
               "from it."),
            Tone::Plain);
    space(10.0f);
    ImGui::Separator();
    space(8.0f);
    label("Licences", Tone::Strong);
    space(4.0f);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Rounded up so that a fractional height does not leave the content slightly taller than its
    // window and make it scroll.
    const float height = std::ceil(std::min(LICENCES_MAX_HEIGHT, licences_height(info, width)));
    if (ImGui::BeginChild("xelo_about_licences", {0.0f, height}, false)) licences_section(info);
    // ImGui requires EndChild whatever BeginChild returned; only the content depends on the
    // result.
    ImGui::EndChild();
    space(10.0f);
    ImGui::Separator();
    space(8.0f);
    logo_card(logo);
    space(6.0f);
    {
        const Centred centred;
        sister_product_note();
    }
}
