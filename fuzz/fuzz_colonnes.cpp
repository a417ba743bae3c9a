// Fuzz target of the column text importer: any text is split into lines, its settings are
// guessed, and the lines are imported with them; the import gives a session or a text, and a
// session's channels never hold more values than its time base has times. The raw bytes are also
// imported whole, at once and cut into pieces: both give the same session or the same text
// (inputs up to 64 KiB).
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "formats/import_colonnes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = from_utf8_lossy(std::span<const std::uint8_t>(data, size));
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(text)) lines.emplace_back(line);
    const ReglagesColonnes settings = guess_column_settings(lines);
    if (auto session = reimport_column_file(lines, settings)) {
        for (const Channel& c : session->channels) {
            if (!c.time && c.values.size() > session->time.size()) std::abort();
        }
    }

    // The fuzzer's inputs are small; the replay's large fixtures are left to the first check.
    if (size > 65536) return 0;
    const Bytes bytes(data, size);
    const auto whole = import_column_bytes(bytes, settings, "f", ColumnSplit{1, 0, 1});
    const auto cut = import_column_bytes(bytes, settings, "f", ColumnSplit{2 + size % 5, 0, 2});
    if (whole.has_value() != cut.has_value()) std::abort();
    if (!whole) {
        if (whole.error() != cut.error()) std::abort();
        return 0;
    }
    const auto same = [](std::span<const double> a, std::span<const double> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
                return false;
        }
        return true;
    };
    if (!same(whole->time, cut->time) || whole->warnings != cut->warnings ||
        whole->channels.size() != cut->channels.size())
        std::abort();
    for (std::size_t k = 0; k < whole->channels.size(); ++k) {
        const Channel& a = whole->channels[k];
        const Channel& b = cut->channels[k];
        if (a.name != b.name || a.labels != b.labels || !same(a.values, b.values)) std::abort();
    }
    return 0;
}
