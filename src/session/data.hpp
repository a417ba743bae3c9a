// The in-memory recording: `SessionData` and its `Channel`s, the channel calibration record
// `ChannelCal`, the session information block `Infos`, and their JSON forms.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/dsp.hpp"
#include "session/time_base.hpp"

// A manual calibration and unit: the displayed value is value * scale + offset, in `unit`.
struct ChannelCal {
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;  // may be empty

    friend bool operator==(const ChannelCal&, const ChannelCal&) = default;
};

// One channel of a recording. Values are stored as imported, never calibrated or filtered in
// place; NaN marks a missing sample. Values pair with the time base (own `time`, else the
// session's) index by index; readers stop at the shorter of the two. Channels of one rate share
// one `TimeBase` buffer.
struct Channel {
    Filter filter;                       // applied by readers after the calibration
    std::string name;                    // not unique; "prefix:name" for added sources
    std::vector<double> values;          // text channel: index into `labels`
    std::optional<TimeBase> time;        // own time base (s, non-decreasing); none: session's
    std::optional<ChannelCal> cal;       // none: stored value shown as is, without unit
    std::optional<std::string> formula;  // virtual channels only
    std::optional<std::vector<std::string>> labels;  // text channels only (memory only)
    bool computed = false;                           // added by upsert_computed_channel
    // The unit a computed channel was made with: {1, 0, own_unit} is its own calibration, the one
    // a reset of the user's calibrations gives back. Empty for the other channels.
    std::string own_unit;
};

// One loaded recording.
struct SessionData {
    std::optional<double> epoch_utc;       // Unix seconds of time 0, when known
    std::optional<double> epoch_hint_utc;  // header start date of unknown zone, read as UTC
    std::string source;                    // where the data came from (a file's path)
    TimeBase time;                         // common time base, seconds, non-decreasing
    std::vector<Channel> channels;         // importer's order, derived channels after
    std::vector<std::string> warnings;     // import remarks, joined by " · " for the status bar
};

// The time base a channel's values pair with: its own, else the session's.
std::span<const double> channel_time(const SessionData& session, const Channel& channel);
// Makes equal time bases (bit for bit: the session's and the channels' own) hold one buffer, the
// first met in channel order after the session's. Returns how many buffers were let go.
std::size_t share_equal_time_bases(SessionData& session);
// How many distinct time buffers the session holds (its own and its channels'), empty ones
// not counted.
std::size_t distinct_time_buffers(const SessionData& session);
// How many (time, value) pairs a channel has: the shorter of its values and its time base.
std::size_t paired_length(const SessionData& session, const Channel& channel);

// The displayed value of one stored sample: value * scale + offset when `cal` is present, else
// the value unchanged.
double displayed_value(const Channel& channel, double value);
// Every stored value, displayed (a copy).
std::vector<double> displayed_values(const Channel& channel);
// The unit shown with the channel: the calibration's unit, empty without calibration.
std::string_view channel_unit(const Channel& channel);
// The text a text channel shows for a value: the label at the value truncated toward zero; empty
// for NaN, for an index outside `labels` and for a channel without labels.
std::string_view label_text(const Channel& channel, double value);

// ChannelCal in JSON: {"scale":…,"offset":…,"unit":"…"}, the three keys always written.
// Read from an object or from [scale, offset] / [scale, offset, unit]; `scale` and `offset` are
// required, `unit` defaults to empty (null refused).
void channel_cal_to_json(const ChannelCal& cal, std::string& out);
json::Value channel_cal_to_value(const ChannelCal& cal);
Result<ChannelCal> channel_cal_from_json(std::string_view text);
Result<ChannelCal> channel_cal_from_value(const json::Value& v);
Result<void> read_value(const json::Value& v, ChannelCal& out, const json::Reader& r);

// A free field of the session information block.
struct ChampLibre {
    std::string nom;
    std::string valeur;

    friend bool operator==(const ChampLibre&, const ChampLibre&) = default;
};

// The session information block typed by the user. An empty text means "not given".
struct Infos {
    std::string pilote;
    std::string circuit;
    std::string voiture;
    std::string session;
    std::string evenement;
    std::string date;  // as typed, never parsed
    std::string commentaire;
    std::vector<ChampLibre> autres;

    friend bool operator==(const Infos&, const Infos&) = default;
};

// Appends the compact JSON object of the block: empty texts and an empty `autres` are left
// out, keys in field order; each free field is written {"nom":…,"valeur":…}. Cannot fail.
void session_info_to_json(const Infos& infos, std::string& out);
// The same object as a tree, its members in ascending key order (and `nom`, `valeur`).
json::Value session_info_to_value(const Infos& infos);
// Reads a block from JSON text (errors end with the position) or from a parsed tree. Keys in any
// order, unknown keys skipped, missing ones empty; also an array of up to eight values in field
// order. Errors are the JSON reader's texts ("duplicate field `pilote`", "… expected struct
// Infos", …).
Result<Infos> session_info_from_json(std::string_view text);
Result<Infos> session_info_from_value(const json::Value& v);
Result<void> read_value(const json::Value& v, Infos& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ChampLibre& out, const json::Reader& r);
