// Reader of Cosworth PDS log files: the directory, the names table, the master data index of
// sample blocks, and the XML calibration records (`PcodeRecord`) with their `mathNode` trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "session/data.hpp"

// Sample encodings; the code is the `dataType` text's position in this list. The names table
// stores the code plus one.
enum class PdsSampleType : std::uint8_t { Byte, Int16, UInt16, Int32, UInt32, Single };

// Size in bytes of one sample of the type.
std::size_t pds_sample_size(PdsSampleType type);

// A calibration line: physical value = offset + scale × raw.
struct PdsCalibration {
    double scale = 1.0;
    double offset = 0.0;
    PdsSampleType type = PdsSampleType::UInt16;
};

// Key text (`keyInputTag` or `name` of a record) to its calibration; the first record in file
// order wins for a key.
using PdsCalibrationMap = std::unordered_map<std::string, PdsCalibration>;

// One node of a calibration tree. Values at input x: Const its value, Input x, Plus/Minus/Mult
// first op second, Neg − child, Unsupported NaN.
struct PdsMathNode {
    enum class Kind : std::uint8_t { Const, Input, Plus, Minus, Mult, Neg, Unsupported };
    Kind kind = Kind::Unsupported;
    double value = 0.0;  // Const only
    std::vector<PdsMathNode> children;
};

// Scans the bytes for "<PcodeRecord" … "</PcodeRecord>" records of at most 200000 bytes and
// registers each one's calibration under its `keyInputTag` and `name` values. Linear in the
// file's size however the tags are arranged. Never fails; no record gives an empty map.
PdsCalibrationMap build_pds_calibration_map(Bytes file);

// The text between `name="` (first occurrence, plain substring search) and the next `"`; none
// without the pattern or the closing quote.
std::optional<std::string_view> xml_attribute_value(std::string_view text, std::string_view name);

// Reads one element of a `mathNode` tree at `position` (anything before its `<` is skipped):
// the node and the position just past the element, or none when the text is cut or starts with
// a closing tag. Below depth 64 a node is read as Unsupported and the position is the text's end.
std::optional<std::pair<PdsMathNode, std::size_t>> parse_pds_math_node(std::string_view text,
                                                                       std::size_t position,
                                                                       int depth);
// True when no Unsupported node occurs in the tree.
bool pds_math_tree_supported(const PdsMathNode& node);
// The tree's value with every Input at x.
double eval_pds_math_tree(const PdsMathNode& node, double x);
// Position of the first '>' in the text.
std::optional<std::size_t> find_tag_close(std::string_view text);

// A fixed UTF-16LE field as text: the units before the first zero unit, unpaired surrogates as
// U+FFFD, surrounding Unicode white space removed.
std::string utf16_field_to_string(Bytes field);

// The header's start date and time read as UTC (Unix seconds, milliseconds as a fraction); none
// when the file is shorter than 40 bytes or a field is out of range.
std::optional<double> pds_start_time(Bytes file);

// Reads the PDS file at `path` whole; `source` is the path. Errors: the file's open and read
// texts, then the format's texts, the first one met.
Result<SessionData> read_pds(const std::filesystem::path& path);

// The same over the bytes of a whole file. Every channel has its own time base (seconds from the
// file's earliest block) and calibrated values, strictly increasing times; the session `time` is
// [0, max(1e-6, end)], `epoch_hint_utc` the header date. Damage inside the file drops data
// silently. Errors (French / English): "Unrecognised PDS file (magic ≠ 1).", "Table des noms
// (1/3) introuvable." (French only), "Master data index (1/1) not found.", "No usable logged
// channel in the PDS.", "No readable sample in the PDS.", and "Not enough memory to read this
// file." when an allocation fails.
Result<SessionData> read_pds(Bytes file, std::string source);
