// Reader of Pi Toolbox MATLAB exports: MAT-file level 5 (little-endian, plain or compressed
// elements), alone or as the first .mat member of a .zip. Each channel is one numeric variable of
// two columns (or two rows), times then values, kept at its own rate.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/zip.hpp"

// One usable variable: its name and its two columns (or rows), of equal length.
struct MatVariable {
    std::string name;
    std::vector<double> times;
    std::vector<double> values;
    bool complex = false;  // the matrix has an imaginary part, which is not read
};

// The importer of the .mat extension: reads the file, then parse_mat_v5 and mat_to_dataset.
// Errors: "Ouverture impossible : {}" / "Cannot open file: {}", then those of the two steps.
Result<SessionData> read_mat_file(const std::filesystem::path& path);
Result<SessionData> read_mat_file(Bytes file, std::string_view path_text);

// The importer of a .zip that holds no WinTAX run: the first member whose name ends with ".mat"
// (any ASCII case) is read, and only that one. Errors: the file's open text, "Aucun fichier .mat
// lisible dans ce zip." / "No readable .mat file in this zip." (also for a damaged directory), the
// member's extraction error, then those of parse_mat_v5 and mat_to_dataset.
Result<SessionData> read_mat_in_zip(const std::filesystem::path& path);
Result<SessionData> read_mat_in_zip(Bytes archive, std::string_view path_text);

// The usable variables of a MAT v5 file, in file order. Elements are walked from offset 128;
// matrices (type 14) and compressed elements (type 15, the first inner matrix) are read, the
// rest skipped; a damaged compressed element is skipped, and the walk stops at an element that
// passes the end of the file. A compressed element's successor follows its data directly unless
// zero padding fills up to the next 8-byte boundary (MATLAB writes no padding there).
// Errors: "Fichier MAT tronqué." / "Truncated MAT file.", "Fichier MAT non reconnu (pas
// little-endian v5)." / "Unrecognised MAT file (not little-endian v5).", "Élément compressé du
// fichier MAT trop volumineux (plus de {} Mo une fois décompressé)." / "Compressed element of the
// MAT file too large (over {} MB once inflated)." (more than `inflate_limit` bytes), "Aucun canal
// exploitable dans le fichier MAT." / "No usable channel in the MAT file.".
Result<std::vector<MatVariable>> parse_mat_v5(Bytes file,
                                              std::size_t inflate_limit = kInflateLimit);

// One matrix element's data (after its tag): array flags (numeric classes 6 to 15), dimensions,
// name, real part (miINT8 … miUINT32, miSINGLE, miDOUBLE, miINT64, miUINT64; 64-bit integers
// rounded to the nearest double). A complex matrix gives its real part. Usable when it has exactly
// two dimensions R × C with R·C real elements, C = 2 (columns: times, then values) or else R = 2
// (rows: even positions, odd positions), and a name; none otherwise.
std::optional<MatVariable> read_mat_matrix(Bytes data);

// The session of a file's variables: times shifted so that the earliest first time (NaN ignored)
// is 0; per variable, only samples whose shifted time is finite and above the last kept one. A
// complex variable that gives a channel adds the warning "« {} » est complexe : seule sa partie
// réelle est lue." / "“{}” is complex: only its real part is read." with its name.
// Errors: "Aucun échantillon horodaté dans le fichier MAT." / "No time-stamped sample in the MAT
// file.", "Aucun canal exploitable dans le fichier MAT." / "No usable channel in the MAT file.".
Result<SessionData> mat_to_dataset(std::string_view path_text, std::vector<MatVariable> variables);
