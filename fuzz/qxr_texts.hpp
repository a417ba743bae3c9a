// The error texts the QXR readers may give, for the fuzz targets to check that a failure is one of
// them and nothing else.
#pragma once

#include <cstdlib>
#include <string_view>

#include "base/i18n.hpp"

namespace qxr_fuzz {

inline bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
inline bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// True when `text` is one of the readers' texts in the current language.
inline bool known_error(std::string_view text) {
    static constexpr std::string_view kExact[2][9] = {
        {"Fichier QXR non reconnu (magic).", "Méta QXR tronquée.",
         "Taille de méta QXR incohérente.", "Blob tronqué.", "Taille de blob QXR incohérente.",
         "Blob de valeurs tronqué.", "Fichier QXR tronqué.",
         "Axe de temps du dataset marqué « partagé ».", "Axe de temps QXR trop long."},
        {"Unrecognised QXR file (magic).", "Truncated QXR metadata.",
         "Inconsistent QXR metadata size.", "Truncated blob.", "Inconsistent QXR blob size.",
         "Truncated value blob.", "Truncated QXR file.", "Dataset time axis marked as “shared”.",
         "QXR time axis too long."},
    };
    static constexpr std::string_view kPrefix[2][4] = {
        {"Fichier QXR de format ",
         "Méta QXR illisible : ", "Décompression QXR échouée : ", "Méta QXR : "},
        {"QXR file of format ",
         "Unreadable QXR metadata: ", "QXR inflate failed: ", "QXR metadata: "},
    };
    const int l = english() ? 1 : 0;
    for (std::string_view e : kExact[l]) {
        if (text == e) return true;
    }
    for (std::string_view p : kPrefix[l]) {
        if (starts_with(text, p) && text.size() > p.size()) return true;
    }
    if (l == 0)
        return starts_with(text, "Canal ") && ends_with(text, " : temps/valeurs désalignés.");
    return starts_with(text, "Channel ") && ends_with(text, ": time and values are misaligned.");
}

// Stops the run (a crash the fuzzer reports) when the condition does not hold.
inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace qxr_fuzz
