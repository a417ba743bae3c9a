// The fusion dock: a side panel right of the channel list holding the three-step wizard that
// sets up the GNSS/INS fusion (mode and inputs, noise model, preview) over the application's
// FusionConfig, and the run it asks for, which goes on in the background while frames are drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/jobs.hpp"
#include "session/data.hpp"
#include "signal/fusion_records.hpp"

// The wizard's state the application keeps between frames (not saved in any file).
struct FusionWizard {
    std::uint8_t step = 0;  // 0 inputs, 1 noise, 2 preview; above 2 reads as 2
};

// The fusion running in the background and what it will replace.
struct FusionRun {
    std::optional<Job<std::vector<Channel>>> job;
    FusionMode mode = FusionMode::MonoAntenna;
};

// The rows of the inputs grid, in order: the field of the record and its label.
struct FusionInputRow {
    InputRef FusionConfig::*field;
    std::string_view fr, en;
};
std::span<const FusionInputRow> fusion_input_rows();

// One input row of the grid (label, channel list, multiplier): true when a change was committed
// ("—" or a channel picked always counts; the multiplier when its drag ends or it is typed).
bool fusion_input_row(const SessionData& session, std::string_view label, InputRef& input);
// The eleven rows, each drawn every frame; true when any row committed a change.
bool fusion_inputs_grid(const SessionData& session, FusionConfig& config);
// A collapsible section (closed until opened) titled `title` whose `body` is drawn while open;
// whether the body reported a change.
template <class Body>
bool fusion_section(std::string_view title, Body&& body);
bool fusion_section_header(std::string_view title);

// The pages and rows of the wizard; each returns whether a change was committed. The preview
// page returns whether "Compute fusion" was clicked.
bool fusion_inputs_page(const SessionData& session, FusionConfig& config);
bool fusion_noise_page(FusionConfig& config);
bool fusion_preview_page(const FusionConfig& config, const FusionRun& run);
// The step row and the navigation row over `wizard`.
void fusion_step_row(FusionWizard& wizard);
void fusion_nav_row(FusionWizard& wizard);
// What the dock's content asked for in one frame.
struct FusionDockActions {
    bool run = false;     // a change was committed or "Compute fusion" was clicked
    bool close = false;   // the close button of the title row
    bool cancel = false;  // "Cancel" while a run goes on
};
FusionDockActions fusion_dialog(const SessionData& session, FusionConfig& config,
                                FusionWizard& wizard, const FusionRun& run);

template <class Body>
bool fusion_section(std::string_view title, Body&& body) {
    if (!fusion_section_header(title)) return false;
    return body();
}
