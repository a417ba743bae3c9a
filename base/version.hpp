// The program's build number, shown as four digits ("0311") in the title bar, the About window
// and the files the program writes.
#pragma once

#include <string_view>

inline constexpr int kBuildNumber = 311;
inline constexpr std::string_view kBuildText = "0311";
