// Fuzz target of the column text importer: any text is split into lines, its settings are
// guessed, and the lines are imported with them; the import gives a session or a text, and a
// session's channels never hold more values than its time base has times.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "import_colonnes.hpp"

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
    return 0;
}
