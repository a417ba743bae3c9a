// Fuzz target of the PDS reader: any bytes give a session or one error text; every channel's
// times strictly increase and pair with its values. The calibration scan is also compared with
// a record-by-record reading on small inputs, and the element reader is run on the bytes as text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "formats/pds.hpp"

namespace {

// Runs one input through three stages, and a refusal by read_pds does not stop the later two. The
// session is checked for its shape; then, on small inputs, build_pds_calibration_map must give the
// same keys and calibrations as plain_map; last, the math-node parser starts at the first byte. A
// broken rule aborts through check, which the fuzzer records as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Each record decoded and searched from its own start.
PdsCalibrationMap plain_map(std::string_view text) {
    PdsCalibrationMap map;
    constexpr std::string_view open = "<PcodeRecord", close = "</PcodeRecord>";
    for (std::size_t s = text.find(open); s != std::string_view::npos;
         s = text.find(open, s + open.size())) {
        if (text.size() - s < close.size()) continue;
        const std::size_t c = text.find(close, s);
        // The length includes the closing tag: s = 10 and c = 100 give 100 + 14 - 10 = 104. A
        // record over 200000 bytes is skipped whole, not cut.
        if (c == std::string_view::npos || c + close.size() - s > 200000) continue;
        const std::string rec = from_utf8_lossy(text.substr(s, c + close.size() - s));
        PdsCalibration cal;
        const auto type = xml_attribute_value(rec, "dataType");
        const std::string_view names[] = {"Byte", "Int16", "UInt16", "Int32", "UInt32", "Single"};
        for (std::size_t i = 0; i < 6; ++i) {
            // The index in names becomes the enum value, so the list must stay in PdsSampleType's
            // order; an unlisted dataType keeps the default type.
            if (type == names[i]) cal.type = static_cast<PdsSampleType>(i);
        }
        if (const std::size_t m = rec.find("<mathNode"); m != std::string::npos) {
            auto tree = parse_pds_math_node(rec, m, 0);
            if (tree && pds_math_tree_supported(tree->first)) {
                // Two evaluations give the line: 0.5x + 3 yields f0 = 3 and f1 = 3.5, hence scale
                // 0.5 and offset 3. A non-finite result keeps the default scale and offset.
                const double f0 = eval_pds_math_tree(tree->first, 0.0);
                const double f1 = eval_pds_math_tree(tree->first, 1.0);
                if (std::isfinite(f0) && std::isfinite(f1)) cal = {f1 - f0, f0, cal.type};
            }
        }
        for (const char* attr : {"keyInputTag", "name"}) {
            // try_emplace keeps the first calibration stored under a key, so a later duplicate
            // changes nothing.
            if (auto v = xml_attribute_value(rec, attr)) map.try_emplace(std::string(*v), cal);
        }
    }
    return map;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    auto s = read_pds(bytes, "fuzz.pds");
    if (!s) {
        check(!s.error().empty());
    } else {
        check(!s->channels.empty());
        check(s->time.size() == 2 && s->time[0] == 0.0 && s->time[1] >= 1e-6);
        for (const Channel& c : s->channels) {
            check(!c.name.empty() && !c.values.empty());
            check(c.time.has_value() && c.time->size() == c.values.size());
            for (std::size_t i = 1; i < c.time->size(); ++i) check((*c.time)[i] > (*c.time)[i - 1]);
        }
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size <= 8192) {
        const auto map = build_pds_calibration_map(bytes);
        const auto want = plain_map(text);
        // Equal sizes, with every wanted key found below, prove that the key sets match without a
        // reverse loop.
        check(map.size() == want.size());
        for (const auto& [key, w] : want) {
            auto it = map.find(key);
            check(it != map.end() && same(it->second.scale, w.scale) &&
                  same(it->second.offset, w.offset) && it->second.type == w.type);
        }
    }
    if (auto tree = parse_pds_math_node(text, 0, 0)) {
        check(tree->second <= text.size());
        if (pds_math_tree_supported(tree->first)) (void)eval_pds_math_tree(tree->first, 1.0);
    }
    return 0;
}
