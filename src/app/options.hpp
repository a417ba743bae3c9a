// The options window (the mouse-wheel zoom factors, the rover and base storage locations with
// their connection tests, the automatic GNSS correction) and the small MapTiler key window.
// Every change is saved to the preferences in the frame it is made; there is no OK button.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/options_records.hpp"
#include "base/jobs.hpp"
#include "stockage/emplacement.hpp"
#include "platform/core/dialogs.hpp"
#include "gnss/gnss_settings.hpp"
#include "stockage/storage_probe.hpp"

class App;

// Shows a folder dialog for the request and hands the chosen folder to `then`, at once or in a
// later frame (nothing on a cancel).
using AskFolder = std::function<void(const dialogs::OpenRequest& request,
                                     std::function<void(const std::filesystem::path&)> then)>;

// A wheel factor as it is stored: within 1.01 and 2; a value that is not finite gives 1.1.
double clamp_wheel_factor(double v);
// "avant × 1.10, arrière × 0.91" / "forward × 1.10, back × 0.91".
std::string wheel_preview(double factor);
// The port the editor shows: the location's, or its kind's default while it is 0.
std::uint16_t shown_port(const Emplacement& e);
// The test button acts: no test of that location runs and its main text (the server, or the
// folder for a local one) is not blank.
bool test_enabled(const Emplacement& e, const StorageTestState& state);
// Starts a test on a copy of the location, dropping any earlier one and clearing the last
// result; `accepted` is a host key the user accepted, recorded before the listing.
void start_storage_test(const Emplacement& e, StorageTestState& state,
                        std::optional<HostKeyOffer> accepted = std::nullopt);
// Takes the result when it has come, without waiting. True while the test still runs.
bool poll_storage_test(StorageTestState& state);
// The text of a last result: "Connexion réussie : {} fichiers." / "Connected: {} files.", a
// failure's text, or for an unknown host key "Clé d'hôte inconnue pour {}:{} ({}) : {}" /
// "Unknown host key for {}:{} ({}): {}" with the key type and its SHA256 fingerprint.
std::string storage_test_text(const StorageTestOutcome& outcome);

// The sections, inside an open window; each ORs into `changed` (the storage section returns it).
void wheel_zoom_section(bool& changed, double& map_factor, double& graph_factor);
bool storage_settings_section(ReglagesGnss& settings, std::array<StorageTestState, 2>& tests,
                              const AskFolder& ask_folder);
// The rows of one location inside the caller's two-column grid. A folder picked with "Choisir…"
// becomes the location's path later, through `ask_folder`, and clears its last result; `e` and
// `state` must outlive the dialog.
void emplacement_editor(bool& changed, Emplacement& e, StorageTestState& state,
                        const AskFolder& ask_folder);

// Every frame while App.dialogs.options_open: the window "Options" (identifier "options"); a
// change clamps and stores both wheel factors, then saves the preferences.
void options_window(App& app);
// Every frame: turns a pending request into the open flag, then while open shows the window
// "Clé MapTiler" / "MapTiler key" editing the application's key.
void maptiler_key_window(App& app);
