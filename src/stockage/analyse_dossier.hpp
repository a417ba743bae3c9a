// The folder analysis: the dated recordings and videos of a folder and the links between them,
// the links file "correspondances.ostrale.json" that keeps them beside the files, the background
// scan that dates and pairs them, and the renaming of a pair with its companion files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "formats/folder_records.hpp"
#include "platform/core/dialogs.hpp"

// A recording and a video of the same folder, by their `fichier`.
struct Lien {
    std::string qxr;
    std::string video;

    friend bool operator==(const Lien&, const Lien&) = default;
};

// The scan result of a folder and the root of its links file.
struct Correspondances {
    std::uint32_t format = 1;
    std::vector<ElementDossier> qxr;     // in listing order
    std::vector<ElementDossier> videos;  // in listing order
    std::vector<Lien> liens;             // in pairing order

    friend bool operator==(const Correspondances&, const Correspondances&) = default;
};

// The links file's name.
inline constexpr std::string_view kCorrespondancesFile = "correspondances.ostrale.json";

// The file's text: one pretty JSON object (two-space indent) with the members format, qxr,
// videos, liens; each element with fichier, debut_utc, fin_utc (null when absent or not finite)
// and heure only when present; no line feed at the end.
std::string correspondances_text(const Correspondances& c);

// Reads the file's text: strict JSON, nesting up to 128 levels, the four members required,
// `fichier`, `qxr` and `video` required, optional times and source (missing or null), unknown
// keys skipped, a key given twice refused, records also as arrays of their values. Errors are the
// JSON reader's English texts.
Result<Correspondances> parse_correspondances(std::string_view text);

// Writes the links file into `folder`, replacing it as one step. Error: "Écriture de
// correspondances.ostrale.json impossible : {}" / "Cannot write correspondances.ostrale.json: {}"
// with the system's text.
Result<void> write_correspondances(const Correspondances& c, const std::filesystem::path& folder);

// The videos the links file beside an opened recording pairs with it: links whose `qxr` is the
// recording's name ignoring ASCII case, each giving the first video element of exactly its name,
// sorted by start (undated last, stable), kept only when the element's name is a plain file name
// and the file exists as a regular file. Empty when there is no readable, valid links file.
// Never fails.
std::vector<std::pair<std::filesystem::path, ElementDossier>> read_correspondances(
    const std::filesystem::path& qxr_path);

Result<void> read_value(const json::Value& v, SourceHeure& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ElementDossier& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Lien& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Correspondances& out, const json::Reader& r);

// ---- Folder scan and pairing ------------------------------------------------------------------

// Sent by the scan after each dated file.
struct AnalysisProgress {
    std::size_t done = 0;
    std::size_t total = 0;
};
// Sent once at the end of a job. `error` is set only when the job could not run (no thread, no
// memory); the lists are then empty.
struct AnalysisDone {
    Correspondances result;
    std::optional<std::string> error;
};
using AnalysisMessage = std::variant<AnalysisProgress, AnalysisDone>;

// One table row: a recording, a video, or both (a link).
struct AnalysisRow {
    std::optional<std::size_t> recording_index;
    std::optional<std::size_t> video_index;

    friend bool operator==(const AnalysisRow&, const AnalysisRow&) = default;
};

// The App's record behind the folder analysis.
struct FolderAnalysisState {
    std::optional<Receiver<AnalysisMessage>> receiver;  // while a job reports
    std::optional<std::filesystem::path> folder;        // of the last job started
    std::optional<Correspondances> result;              // the last result received
    std::uint64_t result_revision = 0;  // goes up at every change of `result`, by whoever makes it
    std::optional<std::string> message;                 // status line
    bool message_is_error = false;
    std::size_t done_count = 0;
    std::size_t total_count = 0;
    std::array<float, 4> column_widths{300.f, 300.f, 300.f,
                                       300.f};  // Start, Recording, Video, Rename
    bool window_open = false;
    // The window's table rows (analysis_rows of `result`) and the revision they were built for.
    std::vector<AnalysisRow> rows;
    std::optional<std::uint64_t> rows_revision;
};

// The request of the dialog that picks the folder to analyse: starting in the last analysed
// folder, else the open data file's folder, when that is an existing folder. The chosen folder
// goes to spawn_folder_analysis.
dialogs::OpenRequest analysis_folder_request(
    const FolderAnalysisState& state, const std::optional<std::filesystem::path>& open_data_file);

// Starts the scan of `folder` on a detached thread and makes its channel the one the state
// hears, dropping the previous job's (which runs on unheard). Resets `result`, `message` and the
// counts. A thread that cannot start leaves an AnalysisDone with empty lists and the error
// "Analyse du dossier impossible : {}" / "Cannot start the folder analysis: {}" in the channel;
// a job stopped by an exception (out of memory) ends with "Analyse du dossier interrompue." /
// "Folder analysis stopped.".
void spawn_folder_analysis(FolderAnalysisState& state, std::filesystem::path folder);

// The job's body: lists the folder, dates its recordings then its videos (one AnalysisProgress
// after each; failed sends ignored) and links every recording with every video whose spans
// overlap strictly. An unreadable folder gives three empty lists and no progress.
Correspondances scan_folder_pairs(const std::filesystem::path& folder,
                                  const Sender<AnalysisMessage>& tx);

// The folder's regular files (links followed), as full paths in the folder's order; unreadable
// entries skipped; empty for an unreadable folder.
std::vector<std::filesystem::path> folder_regular_files(const std::filesystem::path& folder);

// By extension, in any ASCII case: "qxr" for a recording, "mp4", "360", "mov" for a video. A name
// without a dot, a name whose only dot comes first and ".." have none.
bool is_recording_file(const std::filesystem::path& path);
bool is_video_file(const std::filesystem::path& path);

// A recording dated by its head: start and end from read_qxr_head (each may be absent), or its
// error text in `erreur`.
ElementDossier date_qxr_file(const std::filesystem::path& path);

// A video dated by the first fixed GPS9 sample (`gps`), else by a movie creation time above 1e9
// (`camera`), its end being start + duration; else by its modification time as the end
// (`fichier`); else undated. A file that is no readable MP4/MOV has the container's error text.
ElementDossier date_video_file(const std::filesystem::path& path);

// Adds one to `done` and sends Progress{done, total}; a failed send is ignored.
void report_progress(std::size_t& done, std::size_t total, const Sender<AnalysisMessage>& tx);

// Link rows (links whose two names are found, first match kept), then lone recordings, then lone
// videos, stably sorted by compare_rows.
std::vector<AnalysisRow> analysis_rows(const Correspondances& c);

// Row order: the recording's start (or, without a recording, the video's), then the video's
// start, absent values as +∞, both by IEEE 754 totalOrder.
bool compare_rows(const Correspondances& c, const AnalysisRow& a, const AnalysisRow& b);

// ---- Renaming of pairs -------------------------------------------------------------------------

// "2024-05-17_13h45m09" of an instant (fraction dropped; NaN as 0); none for a date that cannot
// be written.
std::optional<std::string> dated_file_name(double unix_seconds);

// Renames `folder`/`name` to the stem `new_stem` with its own extension, never over an existing
// file (the first free of T.ext, T_2.ext, T_3.ext …). With `companions`, the video's THM and LRV
// files (same stem, or the GoPro "GL" stem) and its view file (name + ".ostrale.json") follow,
// each only when its new name is free, silently otherwise. Gives the new name (`name` itself when
// the stem is already `new_stem`). Error: "« {} » non renommé (fichier ouvert ?) : {}" /
// "“{}” not renamed (file in use?): {}" with the system's text; the companions are then left.
Result<std::string> rename_pair_files(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view new_stem, bool companions);

// Every entry of the folder, files and folders, as full paths; empty when it cannot be listed.
std::vector<std::filesystem::path> list_folder_entries(const std::filesystem::path& folder);

// Replaces the name `old_name` by `new_name` in both lists and in every link.
void rename_in_correspondances(Correspondances& c, std::string_view old_name,
                               std::string_view new_name);

enum class RenameMode : std::uint8_t { SameName = 0, DatedName = 1 };

// One click on a rename button of the table.
struct RenameAction {
    std::optional<std::size_t> recording_index;
    std::optional<std::size_t> video_index;
    RenameMode mode = RenameMode::SameName;
};

// What a rename changes in the App beside the folder: the open data file (its path, the last
// file of the preferences, which are then saved) and the open video (its path and its marker).
class RenameHost {
  public:
    virtual ~RenameHost() = default;
    virtual std::optional<std::filesystem::path> open_data_file() const = 0;
    virtual void set_open_data_file(const std::string& path) = 0;
    virtual void set_last_file(const std::string& path) = 0;
    virtual void save_prefs() = 0;
    virtual std::optional<std::filesystem::path> open_video() const = 0;
    virtual void set_open_video(const std::string& path) = 0;
    virtual void reset_video_marker() = 0;
};

// Whether two paths name one file: asked of the file system when both exist (so that A.qxr and
// a.qxr stay two files where the file system tells them apart), else their absolute, lexically
// normal forms compared exactly.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Applies one rename to the state's folder and result: renames the action's files (the recording
// only for a dated name, then the video with its companions; the first error stops), replaces the
// names in the result, always rewrites the links file, sets the message ("old → new" joined with
// " · ", "Déjà à ce nom." / "Already named so.", or the error) and lets the open data file and
// video follow their new names (decided before renaming, with same_file). Nothing without a folder and result, without a start (dated
// name) or without a recording (same name).
void apply_rename_action(FolderAnalysisState& state, const RenameAction& action, RenameHost& host);
