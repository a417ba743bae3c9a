// What the channel list pane keeps in the application between frames: its rows and their texts,
// and what they were made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "session/session.hpp"

// One row of the list: a group header (key, count, collapsed) or a channel (its index).
struct ChannelListRow {
    enum class Kind : std::uint8_t { Header, Channel };
    Kind kind = Kind::Channel;
    std::string key;  // "★" for the pinned group
    std::uint64_t count = 0;
    bool collapsed = false;
    std::size_t channel = 0;
    friend bool operator==(const ChannelListRow&, const ChannelListRow&) = default;
};

// What the list shows, kept between frames: the matches, the rows and each row's text are made
// again only when the session (its identity or a rebinding of its channels), the search, the
// order, the pins, the folded groups or the language change; the rates come from a cache that
// outlives a new search. A steady frame of the list builds no text.
struct ChannelListKept {
    bool valid = false;
    std::uint64_t session_id = 0;
    std::uint64_t values_version = 0;
    std::uint64_t generation = 0;  // raised at each change of the two above
    std::string search;
    bool sort_az = false;
    std::set<std::string> pins;
    std::set<std::string> collapsed;
    std::uint8_t lang = 0;
    std::vector<std::size_t> list;
    std::vector<ChannelListRow> rows;
    std::vector<std::string> texts;  // per row: a header's text, a channel's rate and unit
    SampleRateCache rates;
};
