// Reader of WinTAX runs (a run folder, a .zip of one, or one standalone .ztx segment): the run
// header RunLapHeader.xml, the segment archives with their channel table dltable.t04 and .sar
// sample files, assembled end to end with every channel at its own native rate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/zip.hpp"
#include "session/data.hpp"

// One segment (lap) of a run, as the run header declares it.
struct WinTaxSegment {
    std::string folder;      // the segment's folder inside the run; its name in messages
    std::string lap_marker;  // may be empty
    double crono_time = 0;   // duration, s
    double start_time = 0;   // s since 1970 of the start; 0 when unknown
    double start_time_ns = 0;
    std::uint64_t lap_size = 0;  // bytes, as declared
    std::uint32_t abs = 0;       // absolute number, sort key of the run
    std::uint32_t lap = 0;       // lap number shown to the user
    std::uint32_t abs_free_count_start = 0;
    std::uint32_t abs_free_count_end = 0;
    bool present = false;  // the segment's archive exists in the run
};

// The channels of a run being assembled: parallel lists in order of first appearance, and an
// index by name so that a channel met again in a later segment is continued.
struct ChannelAccumulator {
    std::vector<std::string> names;
    std::vector<std::vector<double>> times;   // s on the run's axis
    std::vector<std::vector<double>> values;  // as stored
    std::unordered_map<std::string, std::size_t> index;

    // The slot of a channel, appended (with empty lists) when new.
    std::size_t slot(const std::string& name);
};

// Where a run's files are read from: its folder, or a ZIP archive (borrowed; the caller keeps
// the bytes alive) with the member-name text before "RunLapHeader.xml" ("" at the root).
struct RunFolder {
    std::filesystem::path path;
};
struct RunZip {
    Bytes archive;
    std::string prefix;
};
using RunSource = std::variant<RunFolder, RunZip>;

// Appends one segment archive's channels to the accumulator: the channel names of dltable.t04
// (big-endian table, channel section id 4), then each "{name}.sar" member (little-endian f64
// samples) at the rate deduced from its sample count and the segment's frame counters, placed
// from `start_offset` and cut at the segment's duration. Any error is fatal for the run (the
// accumulator may then hold part of the segment). Errors: the ZIP reader's texts, then "{} : {}
// absent." / "{}: {} missing.", "{} : en-tête tronqué." / "{}: truncated header.", "{} : taille
// déclarée {} ≠ taille réelle {} — fichier non reconnu." / "{}: declared size {} ≠ actual size
// {} — unrecognised file.", "{} : section des voies (id {}) absente." / "{}: channel section (id
// {}) not found.", "… section des voies hors du fichier." / "… channel section lies outside the
// file.", "… section des voies de {} o, non multiple de {}." / "… channel section is {} B, not a
// multiple of {}.", "{} : voie « {} » déclarée dans {} sans fichier {}." / "{}: channel “{}”
// declared in {} but {} is missing.", "Voie « {} » : durée de segment nulle." / "Channel “{}”:
// segment duration is zero.", and the two deduced-rate texts (below 1 Hz, not an integer).
Result<void> read_wintax_dltable(Bytes archive, const WinTaxSegment& segment,
                                 ChannelAccumulator& acc, double start_offset);

// The importer of the .ztx extension: a folder is read as a run folder; a file named *.ztx (any
// case) as one standalone segment; any other file as a zipped run. `source` is the path.
// Errors: "Ouverture impossible : {}" / "Cannot open file: {}", then those of the readers below.
Result<SessionData> read_wintax_ztx(const std::filesystem::path& path);

// One standalone segment archive: its counters come from the member index.seu (u32 LE start and
// end at offsets 4 and 8), its duration is (end − start) / 20 s, its folder is the file name of
// `path_text`. Errors: "{} absent du {}." / "{} missing from {}." (index.seu, cableData.ztx),
// "{} : compteur de trames illisible." / "{}: unreadable frame counter.", and those of
// read_wintax_dltable and wintax_run_to_dataset.
Result<SessionData> read_wintax_segment_file(Bytes file, std::string_view path_text);

// The importer of a .zip that holds a run: the first member whose name ends with
// "RunLapHeader.xml" (any ASCII case) gives the prefix of the run's members. Errors: the
// directory's, "Aucun {} : ce n'est pas un run WinTAX." / "No {} found: this is not a WinTAX
// run.", then those of read_wintax_laps.
Result<SessionData> read_wintax_zip(Bytes archive, std::string_view path_text);

// True when the archive's directory reads and a member name ends with "RunLapHeader.xml" in any
// ASCII case (at a character boundary).
bool is_wintax_zip(Bytes archive);
// The same test on a directory already read.
bool is_wintax_directory(const std::vector<ZipEntry>& directory);

// Reads the run header and every present segment, in the order of their absolute number, and
// builds the session. A declared segment whose archive is absent leaves a time gap and a warning;
// so does a segment whose <Path> is absolute or climbs out of the run ("..") — its archive is not
// looked up. Errors: the not-a-WinTAX-run text, "{} : bloc <Lap> sans <Path>." / "{}: <Lap> block
// without <Path>.", "{} : segment « {} » sans CronoTime exploitable." / "{}: segment “{}” has no
// usable CronoTime.", "{} : segment « {} » sans compteur de trames (AbsFreeCount*)." / "{}:
// segment “{}” has no frame counter (AbsFreeCount*).", "{} : aucun segment déclaré." / "{}: no
// segment declared.", "{}/{} illisible." / "{}/{} is unreadable.", and the segment reader's.
Result<SessionData> read_wintax_laps(const RunSource& source, std::string_view path_text);

// One file of the run by its name relative to the run: the bytes, none when it is absent (for a
// folder: missing or a folder), or "{} : {}" (path, system error) when it cannot be read; for a
// ZIP source the member named exactly prefix + name, with the ZIP reader's errors.
Result<std::optional<std::vector<std::uint8_t>>> read_run_file(const RunSource& source,
                                                               std::string_view name);

// The session of an assembled run: one channel per accumulator name with its own time base,
// `time` = [0, max(run_end, 1e-6)], `epoch_hint_utc` = the hint. Error: "Aucune voie exploitable
// dans ce run WinTAX." / "No usable channel in this WinTAX run." when there is no channel.
Result<SessionData> wintax_run_to_dataset(std::string_view path_text, ChannelAccumulator acc,
                                          std::optional<double> start_hint,
                                          std::vector<std::string> warnings, double run_end);
