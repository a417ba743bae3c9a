// The in-memory recording: read helpers of its channels and the JSON forms of ChannelCal and
// Infos.
#include "session/data.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

// Gives readers the times, displayed values, units and labels of a recording's channels, and
// converts ChannelCal and Infos to and from JSON. Calibration is applied on the way out, so the
// stored values stay as imported. share_equal_time_bases is the one helper here that changes a
// session: it replaces equal time buffers by a shared one, and distinct_time_buffers counts the
// buffers in use. Spans and string views returned here point into the session or channel and must
// not outlive that data.
std::span<const double> channel_time(const SessionData& session, const Channel& channel) {
    // An own time base wins even when it is empty: the channel then has no pairs and does not fall
    // back to the session's times.
    if (channel.time) return *channel.time;
    return session.time;
}

// One pass, session first: the first buffer met with given contents is kept, and later equal ones
// are replaced by it. With session time A and three channels holding a separate copy of A, then B,
// then a separate copy of B, two are replaced and 2 is returned.
std::size_t share_equal_time_bases(SessionData& session) {
    // Candidates are grouped by length and end points; only those are compared in full.
    struct Key {
        std::size_t n;
        // End points are kept as bit patterns so that key equality agrees with memcmp: 0.0 and
        // -0.0 differ, while a NaN matches the same NaN.
        std::uint64_t first, last;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            // `last` is multiplied before the XOR because a one-sample base has first equal to
            // last; a plain XOR would cancel them and leave only the length.
            return std::hash<std::uint64_t>()(k.first ^ (k.last * 0x9E3779B97F4A7C15ull) ^ k.n);
        }
    };
    std::unordered_map<Key, std::vector<TimeBase>, Hash> kept;
    std::size_t dropped = 0;
    auto share = [&](TimeBase& t) {
        // front() and back() below need at least one sample.
        if (t.empty()) return;
        const Key key{t.size(), std::bit_cast<std::uint64_t>(t.front()),
                      std::bit_cast<std::uint64_t>(t.back())};
        auto& group = kept[key];
        for (const TimeBase& k : group) {
            // Already on the kept buffer: nothing to compare or count, so a second run on the same
            // session returns 0.
            if (k.shares(t)) return;
            // Equal keys guarantee equal lengths, so this byte count fits both buffers.
            if (std::memcmp(k.data(), t.data(), t.size() * sizeof(double)) == 0) {
                t = k;
                ++dropped;
                return;
            }
        }
        group.push_back(t);
    };
    share(session.time);
    for (Channel& c : session.channels) {
        if (c.time) share(*c.time);
    }
    return dropped;
}

std::size_t distinct_time_buffers(const SessionData& session) {
    // Counts buffers by identity, not by contents: two equal bases in separate buffers count as 2
    // until share_equal_time_bases has joined them.
    std::unordered_set<const void*> seen;
    if (!session.time.empty()) seen.insert(session.time.buffer_id());
    for (const Channel& c : session.channels) {
        if (c.time && !c.time->empty()) seen.insert(c.time->buffer_id());
    }
    return seen.size();
}

std::size_t paired_length(const SessionData& session, const Channel& channel) {
    // For example, 100 values against 98 times give 98 pairs; the last two values have no time.
    return std::min(channel.values.size(), channel_time(session, channel).size());
}

double displayed_value(const Channel& channel, double value) {
    if (!channel.cal) return value;
    // With scale 0.5 and offset 10, a stored 40 is displayed as 30. A NaN sample stays NaN.
    return value * channel.cal->scale + channel.cal->offset;
}

std::vector<double> displayed_values(const Channel& channel) {
    if (!channel.cal) return channel.values;
    std::vector<double> out(channel.values.size());
    const double scale = channel.cal->scale;
    const double offset = channel.cal->offset;
    // Must stay the same formula as displayed_value, or a single sample and the whole series would
    // show different numbers. The channel's filter is not applied here.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = channel.values[i] * scale + offset;
    return out;
}

std::string_view channel_unit(const Channel& channel) {
    if (!channel.cal) return {};
    return channel.cal->unit;
}

std::string_view label_text(const Channel& channel, double value) {
    if (!channel.labels) return {};
    const auto& labels = *channel.labels;
    // Truncation toward zero lands inside [0, size) exactly when -1 < value < size; checking the
    // float first keeps the conversion defined for NaN, infinities and huge values.
    if (!(value > -1.0) || !(value < static_cast<double>(labels.size()))) return {};
    // With three labels, 2.9 picks index 2 and -0.5 picks index 0, while 3.0 has already returned
    // empty.
    return labels[static_cast<std::size_t>(value)];
}

// --- ChannelCal JSON
// ------------------------------------------------------------------------------

json::Value channel_cal_to_value(const ChannelCal& cal) {
    return json::object({{"scale", cal.scale}, {"offset", cal.offset}, {"unit", cal.unit}});
}

// Appends to `out` and keeps what it holds. The keys are fixed text written by hand; `unit` goes
// through write_string because it may need escaping.
void channel_cal_to_json(const ChannelCal& cal, std::string& out) {
    out += "{\"scale\":";
    json::write_f64(out, cal.scale);
    out += ",\"offset\":";
    json::write_f64(out, cal.offset);
    out += ",\"unit\":";
    json::write_string(out, cal.unit);
    out += '}';
}

Result<void> read_value(const json::Value& v, ChannelCal& out, const json::Reader& r) {
    // The order also serves the array form: [2, 5] means scale 2 and offset 5.
    static const std::array<json::Field<ChannelCal>, 3> fields{
        json::field("scale", &ChannelCal::scale),
        json::field("offset", &ChannelCal::offset),
        json::field("unit", &ChannelCal::unit, true),
    };
    ChannelCal cal;
    auto done = json::read_record<ChannelCal>(v, cal, "struct ChannelCal", fields, r);
    if (!done) return done;
    out = std::move(cal);
    return ok();
}

Result<ChannelCal> channel_cal_from_json(std::string_view text) {
    return json::from_text<ChannelCal>(text);
}

Result<ChannelCal> channel_cal_from_value(const json::Value& v) {
    return json::from_tree<ChannelCal>(v);
}

// --- Infos JSON
// -----------------------------------------------------------------------------------

namespace {

// Ties a JSON key to its member so that both writers can loop over the texts. A new text in Infos
// needs an entry in kInfosTexts, in kSorted and in the field table of its read_value.
struct InfosText {
    std::string_view key;
    std::string Infos::*member;
};

// Field order: the written order and the order of the array form.
constexpr std::array<InfosText, 7> kInfosTexts{{
    {"pilote", &Infos::pilote},
    {"circuit", &Infos::circuit},
    {"voiture", &Infos::voiture},
    {"session", &Infos::session},
    {"evenement", &Infos::evenement},
    {"date", &Infos::date},
    {"commentaire", &Infos::commentaire},
}};

}  // namespace

void session_info_to_json(const Infos& infos, std::string& out) {
    out += '{';
    // Empty texts are skipped, so whichever member is written first must go without a comma. With
    // only `circuit` and `date` filled, the comma comes before `date` alone.
    bool first = true;
    auto key = [&](std::string_view k) {
        if (!first) out += ',';
        first = false;
        json::write_string(out, k);
        out += ':';
    };
    for (const auto& t : kInfosTexts) {
        const std::string& text = infos.*t.member;
        if (text.empty()) continue;
        key(t.key);
        json::write_string(out, text);
    }
    if (!infos.autres.empty()) {
        key("autres");
        out += '[';
        // Free fields are not filtered: one with an empty `nom` or `valeur` is still written and
        // keeps its place.
        for (std::size_t i = 0; i < infos.autres.size(); ++i) {
            if (i > 0) out += ',';
            out += "{\"nom\":";
            json::write_string(out, infos.autres[i].nom);
            out += ",\"valeur\":";
            json::write_string(out, infos.autres[i].valeur);
            out += '}';
        }
        out += ']';
    }
    out += '}';
}

json::Value session_info_to_value(const Infos& infos) {
    // Members in ascending key order, as the parsed document keeps them.
    json::Value obj{json::Object{}};
    // `autres` sorts before `circuit`, so it is set before the texts.
    if (!infos.autres.empty()) {
        json::Array list;
        list.reserve(infos.autres.size());
        for (const auto& c : infos.autres) {
            list.push_back(json::object({{"nom", c.nom}, {"valeur", c.valeur}}));
        }
        obj.set("autres", json::Value(std::move(list)));
    }
    static constexpr std::array<std::string_view, 7> kSorted{
        "circuit", "commentaire", "date", "evenement", "pilote", "session", "voiture"};
    for (std::string_view k : kSorted) {
        // The result is used without a check, which holds because kSorted and kInfosTexts list the
        // same seven keys.
        const auto it = std::find_if(kInfosTexts.begin(), kInfosTexts.end(),
                                     [&](const InfosText& t) { return t.key == k; });
        const std::string& text = infos.*(it->member);
        if (!text.empty()) obj.set(k, json::Value(text));
    }
    return obj;
}

Result<void> read_value(const json::Value& v, ChampLibre& out, const json::Reader& r) {
    static const std::array<json::Field<ChampLibre>, 2> fields{
        json::field("nom", &ChampLibre::nom, true),
        json::field("valeur", &ChampLibre::valeur, true),
    };
    ChampLibre c;
    auto done = json::read_record<ChampLibre>(v, c, "struct ChampLibre", fields, r);
    if (!done) return done;
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, Infos& out, const json::Reader& r) {
    // The texts follow the order of kInfosTexts with `autres` last, as the array form needs. All
    // are optional because the writers leave out empty members; an empty object reads as an empty
    // block.
    static const std::array<json::Field<Infos>, 8> fields{
        json::field("pilote", &Infos::pilote, true),
        json::field("circuit", &Infos::circuit, true),
        json::field("voiture", &Infos::voiture, true),
        json::field("session", &Infos::session, true),
        json::field("evenement", &Infos::evenement, true),
        json::field("date", &Infos::date, true),
        json::field("commentaire", &Infos::commentaire, true),
        json::field("autres", &Infos::autres, true),
    };
    // Starting from an empty block means a missing key clears the old text in `out` instead of
    // keeping it.
    Infos infos;
    auto done = json::read_record<Infos>(v, infos, "struct Infos", fields, r);
    if (!done) return done;
    out = std::move(infos);
    return ok();
}

Result<Infos> session_info_from_json(std::string_view text) { return json::from_text<Infos>(text); }

Result<Infos> session_info_from_value(const json::Value& v) { return json::from_tree<Infos>(v); }
