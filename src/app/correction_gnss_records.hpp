// What the GNSS correction's proposal keeps in the application between frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The proposal's lines, composed again only when the language changes (or once emptied), and
// whether its window has found its place (emptied with the texts for each new proposal).
struct ProposalTexts {
    std::uint8_t lang = 0xff;
    std::vector<std::string> lines;  // the file's, the rover's, each base's, then the sentence
    bool placed = false;
};
