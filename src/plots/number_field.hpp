// How the plot menus read and show typed numbers: a decimal comma and the minus sign U+2212 are
// read like a point and a hyphen-minus, so whatever the program shows in French can be typed
// back. The widgets themselves live with the UI.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A typed number: white space trimmed, "−" read as "-", "," as "."; then the plain decimal
// syntax (sign, digits, point, exponent). Only finite numbers are taken: "nan", "inf" and a
// number too large for a double give none, so the field keeps its value.
std::optional<double> parse_field_number(std::string_view text);

// The text a number box shows: six decimals with trailing zeros and a trailing point removed,
// "0" for a value that is not finite and for a lone "-"; point and hyphen-minus in both
// languages.
std::string format_field_number(double value);

// A drag field's number text: `formatted` (the toolkit's own text for the value) through the
// French number typography, followed by the suffix.
std::string drag_field_text(std::string formatted, std::string_view suffix);

// What a number box does with its text when it loses focus: the parsed number when it differs
// from `bound` (exact comparison), else none (unparsable text or the same value).
std::optional<double> commit_field_text(std::string_view text, double bound);
