// GPMF values: numbers by type letter, texts, units, and the decoding of a data entry into
// scaled samples. Big-endian; every read is bounded by the entry's bytes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorl-gpmf/klv.hpp"

// Bytes per element of a type letter; nothing for "?", "#", 0 and unknown letters.
std::optional<std::size_t> gpmf_element_width(std::uint8_t type);
// Whether the letter reads as a number (not "c", "F", "G", "U", "?", "#").
bool gpmf_is_number_type(std::uint8_t type);

// The first element of the bytes as a 64-bit float; nothing when the bytes are shorter than one
// element or the letter is not a number type. "q" is divided by 2^16 and "Q" by 2^32.
std::optional<double> gpmf_number(std::uint8_t type, Bytes bytes);
// Every element of the payload that reads as a number, in order.
std::vector<double> gpmf_numbers(const GpmfEntry& entry);
// "G": lower-case hexadecimal; otherwise UTF-8 with replacement, trailing U+0000 removed, trimmed.
std::string gpmf_text(const GpmfEntry& entry);
// "SIUN"/"UNIT": one text per structure, each by the text rule, a text that is not UTF-8 read as
// Latin-1 (the cameras' "m/s" 0xB2 is "m/s²"); none for structure size 0.
std::vector<std::string> gpmf_units(const GpmfEntry& entry);

// Decodes a data entry into samples, one per structure, each element divided by its "SCAL"
// number (one number scales all; a divisor of 0 leaves the value). `type_text` is the stream's
// "TYPE" (needed for "?"). Nothing for texts, identifiers and layouts that do not fit; a
// structure of 0 bytes holds no measurement and gives no sample.
std::optional<GpmfSampleList> decode_samples(const GpmfEntry& entry,
                                             std::optional<std::string_view> type_text,
                                             std::span<const double> scale);
