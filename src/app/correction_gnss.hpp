// The application side of the GNSS correction: the correction's save into the QXR file, the
// "GNSS measurements found" proposal that pre-fills the correction window, the automatic job's
// polling and the application of its result, and its progress chip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/correction_gnss_records.hpp"
#include "gnss/correction_auto.hpp"
#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "gnss/rtcm.hpp"
#include "gnss/rtk_window.hpp"

class App;

// The channels whose name begins with "gps_rtk_" (case-sensitive), in the session's order.
std::vector<Channel> rtk_channels_of(std::span<const Channel> channels);

// The altitude channel's name: the first of "gps_alt", "GPS_Alt" and "altitude" some channel
// bears exactly; empty when none does.
std::string_view auto_altitude_channel(const SessionData& session);

// Whether two paths name the same file: the same file on disk while both exist, else equal
// component by component.
bool same_session_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes the gps_rtk_* channels and the correction's description into the session's QXR file
// when it is one still on disk (then sends it back where it came from), else offers the save-as
// dialog. The outcome of an in-place save is the window's save status.
void save_gnss_correction(App& app);

// Opens the correction window on the own-box base with the proposal's first base file and its
// rover file, the previous results cleared.
void prefill_rtk_window(RtkWindowState& state, const RtcmScan* base, const RtcmScan* rover);

// Takes the automatic job's waiting messages (without waiting) and applies its final one.
// True while the job still runs.
bool poll_gnss_auto_job(App& app);

// The status text of a finished alignment or PPK run.
std::string alignment_applied_text(std::span<const std::string> bases, const ErreurBase& e);
std::string ppk_applied_text(std::span<const std::string> bases, const PpkResult& p);

// Applies a finished automatic correction to the main session (its channels, the window's
// description and the status message) and saves it when the settings ask for it; a failed save
// adds its own text to the status message, as an error, after the correction's.
void apply_auto_correction(App& app, const AutoDone& done);

// Where a new window of `size` goes in `area` so as to cover none of the `taken` rectangles:
// the first of the area's corners (top right, bottom right, bottom left, top left, each `margin`
// inside) that overlaps none, else the one that overlaps them least.
ImVec2 free_window_position(const platform::Rect& area, ImVec2 size,
                            std::span<const platform::Rect> taken, float margin);

// The proposal's body; the click of its buttons.
enum class ProposalAnswer : std::uint8_t { None, Correct, Later };
ProposalAnswer gnss_proposal_body(const std::filesystem::path& file, const RtcmFiles& files,
                                  ProposalTexts& texts);

// The frame's GNSS steps: the correction window with its channels and save, the proposal, the
// automatic job's polling and its chip.
void gnss_correction_frame(App& app);
