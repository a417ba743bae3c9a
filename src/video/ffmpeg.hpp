// The outside program ffmpeg: where its executable is (found once per process), how a file is
// named on its command line, and which architectures the program, the ffmpeg file (from its PE
// or ELF header) and the machine are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

// The name of a PE machine value: 0x014C "x86", 0x8664 "x64", 0xAA64 "ARM64", any other "?".
std::string_view pe_machine_name(std::uint16_t machine);

// The architecture this program was built for, in the names above.
std::string_view program_architecture();

// What find_ffmpeg looks at, taken from the process by find_ffmpeg(); an empty variable counts
// as set (only an absent one is skipped).
struct FfmpegSearch {
    std::optional<std::string> xelo_ffmpeg;        // XELO_FFMPEG
    std::optional<std::string> vorl_ffmpeg;        // VORL_FFMPEG
    std::optional<std::filesystem::path> program;  // this program's own executable
    std::optional<std::string> path;               // PATH
    std::optional<std::string> localappdata;       // LOCALAPPDATA
};

// The ffmpeg executable, tried in order: XELO_FFMPEG, VORL_FFMPEG, "ffmpeg/ffmpeg",
// "ffmpeg/bin/ffmpeg" and "ffmpeg" in the program folder, "vendor/ffmpeg/{arch}/ffmpeg" then
// "vendor/ffmpeg/ffmpeg" in the program folder and up to three of its ancestors (nearest first;
// {arch} is the build's architecture in lower case), each PATH folder, then the package folder
// LOCALAPPDATA/Microsoft/WinGet/Packages searched four levels deep. A candidate counts when it
// is an existing regular file (links followed); it is returned as built. A vendor candidate also
// needs it and every folder from the climbed ancestor down to it to belong to root or to us and
// to be writable by nobody else. Absent when none is found.
std::optional<std::filesystem::path> find_ffmpeg(const FfmpegSearch& search);
// The same over this process's environment and executable path.
std::optional<std::filesystem::path> find_ffmpeg();

// The process-wide ffmpeg executable: find_ffmpeg() on the first call (concurrent first callers
// wait for it), the stored answer afterwards. Never recomputed.
const std::optional<std::filesystem::path>& ffmpeg_path();

// A bounded walk: the first regular file named `name` (byte for byte) in `folder`, in listing
// order, else in its sub-folders one after the other with depth − 1. Depth 0, or a folder that
// cannot be listed, gives absent.
std::optional<std::filesystem::path> search_ffmpeg_in_dir(const std::filesystem::path& folder,
                                                          std::string_view name, int depth);

// The PE machine value of an image, from its first 1024 bytes: needs "MZ", at least 64 bytes, a
// header offset o (32-bit little-endian at 60) with o + 5 < n, and "PE\0\0" at o; the machine is
// the 16-bit little-endian value at o + 4. Absent otherwise (or when the file cannot be read).
std::optional<std::uint16_t> pe_machine_of(std::span<const std::uint8_t> head);
std::optional<std::uint16_t> pe_machine_of(const std::filesystem::path& path);

// The ELF machine of an executable, as the PE machine value of the same architecture, from its
// first bytes: needs "\x7fELF", a class byte of 1 or 2, a data byte of 1 (little-endian) or 2
// (big-endian) and at least 20 bytes; e_machine (16 bits at 18, in the file's byte order) 3
// gives 0x014C, 62 gives 0x8664, 183 gives 0xAA64 and any other 0 (named "?"). Absent otherwise
// (or when the file cannot be read).
std::optional<std::uint16_t> elf_machine_of(std::span<const std::uint8_t> head);
// The machine of a PE image or, failing that, of an ELF executable (in PE values).
std::optional<std::uint16_t> executable_machine_of(const std::filesystem::path& path);

// The ffmpeg file's architecture when it differs from the program's (run emulated): absent when
// ffmpeg is not given or found, when its machine cannot be read, or when it matches this build.
std::optional<std::string> ffmpeg_architecture(const std::optional<std::filesystem::path>& ffmpeg);
// Of the process's one ffmpeg (ffmpeg_path), read once and kept.
std::optional<std::string> ffmpeg_architecture();

// The machine's own architecture when the program runs emulated: PROCESSOR_ARCHITEW6432 upper-
// cased in ASCII when it is set, valid UTF-8, not empty and differs from PROCESSOR_ARCHITECTURE
// (likewise upper-cased); absent otherwise. Reads the environment at each call.
std::optional<std::string> machine_architecture();

struct ArchitectureReport {
    std::optional<std::string> host;  // machine_architecture()
    std::optional<std::filesystem::path> ffmpeg;
    std::string program;                     // program_architecture()
    std::optional<std::string> ffmpeg_arch;  // the PE or ELF machine's name, this build's included
};
ArchitectureReport architecture_report(const std::optional<std::filesystem::path>& ffmpeg);
ArchitectureReport architecture_report();

// How a file is named to ffmpeg: "file:" and its absolute path, so that no name is read as
// another protocol ("concat:a|b", "http:…") and a name starting with "-" is no option. Error:
// the system's description when the current folder is needed and unavailable.
Result<std::string> ffmpeg_input(const std::filesystem::path& path);
