#include "i18n.hpp"

std::string french_minus(std::string text) { return text; }
