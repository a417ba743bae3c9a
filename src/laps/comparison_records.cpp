/*
 * Gives the shown name of a path, else its whole text.
 */
#include "laps/comparison_records.hpp"

#include <filesystem>

#include "base/paths.hpp"

std::string compared_file_name(const std::string& path) {
    if (auto name = path_file_name(std::filesystem::path(path))) return *name;
    return path;
}
