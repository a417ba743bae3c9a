// The studio's records (layouts of elements over the exported picture, export settings, the
// telemetry channel list), their file studio.json, and the schedule that writes it while the
// studio window is open.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

enum class StyleCompteur : std::uint8_t { analogique, numerique };
enum class Definition : std::uint8_t { hd720, hd, trois_k, quatre_k };
enum class Codec : std::uint8_t { h264, hevc };
enum class Encodeur : std::uint8_t { carte, processeur };
enum class Plage : std::uint8_t { film, tours };

// The kinds of element content (Contenu::Video … below).
// The video; the angles cut a view from a 360-degree source (degrees).
struct ContenuVideo {
    float lacet = 0;
    float tangage = 0;
    float champ = 0;
    friend bool operator==(const ContenuVideo&, const ContenuVideo&) = default;
};
// A dial or big digits bound to one channel; `min`/`max` none: taken from the channel.
struct ContenuCompteur {
    std::string canal;
    StyleCompteur style = StyleCompteur::analogique;
    std::string libelle;
    std::optional<double> min;
    std::optional<double> max;
    std::uint8_t decimales = 0;
    friend bool operator==(const ContenuCompteur&, const ContenuCompteur&) = default;
};
// A G-G diagram of two acceleration channels (g), `g_max` at its edge.
struct ContenuGg {
    std::string lateral;
    std::string longitudinal;
    double g_max = 1.5;
    friend bool operator==(const ContenuGg&, const ContenuGg&) = default;
};
// The track map.
struct ContenuPlan {
    friend bool operator==(const ContenuPlan&, const ContenuPlan&) = default;
};

// What an element shows. The kinds are declared in the order of their "type" names.
struct Contenu {
    using Video = ContenuVideo;
    using Compteur = ContenuCompteur;
    using Gg = ContenuGg;
    using Plan = ContenuPlan;

    std::variant<Video, Compteur, Gg, Plan> kind;
    friend bool operator==(const Contenu&, const Contenu&) = default;
};

// One element: its rectangle x, y, width, height as fractions of the picture from the top left.
struct ElementPlan {
    std::array<float, 4> cadre{0, 0, 1, 1};
    Contenu contenu;
    friend bool operator==(const ElementPlan&, const ElementPlan&) = default;
};

// One layout: a name (empty for a default layout) and its elements in drawing order.
struct MiseEnPage {
    std::string nom;
    std::vector<ElementPlan> elements;
    friend bool operator==(const MiseEnPage&, const MiseEnPage&) = default;
};

struct ReglagesExport {
    Definition definition = Definition::hd;
    Codec codec = Codec::h264;
    Encodeur encodeur = Encodeur::carte;
    Plage plage = Plage::tours;
    std::uint32_t debit_mbps = 0;  // 0: the definition's default
    friend bool operator==(const ReglagesExport&, const ReglagesExport&) = default;
};

// The root of the studio file.
struct Bibliotheque {
    std::optional<MiseEnPage> courante;
    std::vector<MiseEnPage> enregistrees;
    ReglagesExport export_;  // "export" in the file
    std::vector<std::string> canaux_gpmf;
    friend bool operator==(const Bibliotheque&, const Bibliotheque&) = default;
};

// The output picture, label and default bit rate of a definition.
struct DefinitionInfo {
    std::uint32_t width;
    std::uint32_t height;
    std::string_view label;
    std::uint32_t default_mbps;
};
DefinitionInfo definition_info(Definition d);

// The studio's part of the application, for the UI thread.
struct StudioState {
    using Clock = std::chrono::steady_clock;
    Bibliotheque bibliotheque;
    MiseEnPage mise_en_page;
    std::string nom_saisi;
    std::optional<Clock::time_point> modifie_depuis;
    bool fenetre_ouverte = false;
    // The studio file could not be read when the library was loaded: it is set aside under a
    // ".bad" name before a save replaces it.
    bool fichier_illisible = false;
    // What the save schedule compares after the window is drawn, copied as it was before: kept
    // between frames, so that a steady frame copies over the room of the last one.
    struct Avant {
        MiseEnPage mise_en_page;
        ReglagesExport export_;
        std::vector<std::string> canaux_gpmf;
    } avant;
};

// Keeps the frame inside the picture: width and height to [0.03, 1], then x to [0, 1 − w] and
// y to [0, 1 − h].
void clamp_element_frame(ElementPlan& element);

// The studio file as text: two-space indents, one member or element a line, no final line break.
std::string studio_json_text(const Bibliotheque& b);
// Reads a studio file's text. Errors are the JSON layer's texts (English); every float must be
// finite in its own width, integers whole and in range, enumerations spelled as written.
Result<Bibliotheque> parse_studio_json(std::string_view text);

// PROFILE/.ostrale/studio.json with PROFILE from USERPROFILE, else HOME; none without either.
std::optional<std::filesystem::path> studio_json_path();

// A studio file as read: the library (the default one on any failure) and whether a file was
// there but could not be read or parsed.
struct StudioFileRead {
    Bibliotheque bibliotheque;
    bool illisible = false;
};
StudioFileRead read_studio_file(const std::filesystem::path& path);
// The library of the user's studio file; the default library on any failure.
Bibliotheque read_studio_json();

// Writes the whole file through a temporary file renamed over it (mode 0600, folders created
// 0700). When `set_aside_first` is set the existing file is first renamed to its ".bad" name and
// the flag cleared; while that rename fails nothing is written. Failures are dropped.
void write_studio_file(const std::filesystem::path& path, const Bibliotheque& b,
                       bool& set_aside_first);
// The same at studio_json_path(); without a profile folder nothing is written.
void write_studio_json(const Bibliotheque& b, bool& set_aside_first);

// Stores the working layout as `courante`, writes the file and clears `modifie_depuis`.
void save_studio_settings(StudioState& state);

// One frame of the save schedule around the studio window. `draw_window` draws the window and
// returns whether it is still open; `save` is save_studio_settings (a stand-in in tests). A run
// of changes is saved once, more than a second after its last change, or when the window closes.
void run_studio_save_schedule(StudioState& state, StudioState::Clock::time_point now,
                              const std::function<bool()>& draw_window,
                              const std::function<void(StudioState&)>& save = save_studio_settings);
