// The folder analysis records, the links file, the folder scan and the renaming of pairs.
#include "stockage/analyse_dossier.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/core/dialogs.hpp"
#include "qxr/qxr.hpp"
#include "session/record_json.hpp"
#include "base/paths.hpp"
#include "stockage/time_labels.hpp"
#include "stockage/stockage.hpp"
#include "vorl-gpmf/lib.hpp"
#include "vorl-mp4/boxes.hpp"

namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of SourceHeure when writing and handed to read_unit_enum when
// reading, so the order of the names must follow the enumerators.
constexpr std::array<std::string_view, 3> kSourceNames{"gps", "camera", "fichier"};

// The `heure` key is left out when the source is unknown. `erreur` is neither written here nor
// read back, so the reason a file could not be dated lasts only as long as the record in memory.
void write_element(RecordWriter& w, const ElementDossier& e) {
    w.begin_object();
    w.key("fichier").string(e.fichier);
    w.key("debut_utc");
    write_optional(w, e.debut_utc);
    w.key("fin_utc");
    write_optional(w, e.fin_utc);
    if (e.heure) w.key("heure").string(kSourceNames[static_cast<std::size_t>(*e.heure)]);
    w.end_object();
}

void write_elements(RecordWriter& w, const std::vector<ElementDossier>& elements) {
    w.begin_array();
    for (const ElementDossier& e : elements) write_element(w, e);
    w.end_array();
}

// The IEEE 754 totalOrder of doubles as a signed integer order.
std::int64_t total_order_key(double d) {
    auto bits = std::bit_cast<std::int64_t>(d);
    // For a negative number the shifted sign gives a mask of all bits but the sign, which reverses
    // the order of the magnitudes; other numbers are unchanged. Raw, the bits of -2.0 would
    // compare above those of -1.0; flipped, they compare below. Even NaN gets a fixed place, so
    // the sorts have a consistent order to work with.
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Start of an element for the sort: an absent start counts as +∞.
std::int64_t start_key(const ElementDossier& e) {
    return total_order_key(e.debut_utc.value_or(std::numeric_limits<double>::infinity()));
}

// The videos linked to one recording, ordered by start, each with its full path. A missing,
// unreadable or malformed links file gives an empty list, as does a path without a folder or a
// file name.
std::vector<std::pair<fs::path, ElementDossier>> linked_videos(const fs::path& qxr_path) {
    const auto folder = path_folder(qxr_path);
    const auto file_name = path_file_name(qxr_path);
    if (!folder || !file_name) return {};
    const fs::path links_file = *folder / std::string(kCorrespondancesFile);
    remove_stale_temps(links_file);
    auto bytes = read_file(links_file);
    if (!bytes || !is_valid_utf8(std::span<const std::uint8_t>(*bytes))) return {};
    auto links = parse_correspondances(as_text(*bytes));
    if (!links) return {};
    const std::string name = from_utf8_lossy(*file_name);

    // Pointers into links->videos, which is not modified while they are in use.
    std::vector<const ElementDossier*> taken;
    for (const Lien& link : links->liens) {
        // The recording's name is matched without regard to ASCII case, while the link's video
        // name must match its record exactly.
        if (!eq_ignore_ascii_case(link.qxr, name)) continue;
        const auto video = std::find_if(links->videos.begin(), links->videos.end(),
                                        [&](const auto& v) { return v.fichier == link.video; });
        // A link to a video that has no record in the file is passed over.
        if (video != links->videos.end()) taken.push_back(&*video);
    }
    // Stable, so videos with equal starts, or with none, stay in the order of the links.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const auto* a, const auto* b) { return start_key(*a) < start_key(*b); });

    std::vector<std::pair<fs::path, ElementDossier>> out;
    for (const ElementDossier* video : taken) {
        // A name from the file never leads out of the folder.
        if (!is_plain_file_name(video->fichier)) continue;
        fs::path path = *folder / video->fichier;
        struct stat st {};
        // Files removed or renamed since the links were written are dropped here. stat follows
        // symbolic links, so a link to a regular file is accepted.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.emplace_back(std::move(path), *video);
    }
    return out;
}

}  // namespace

Result<void> read_value(const json::Value& v, SourceHeure& out, const json::Reader& r) {
    return read_unit_enum(v, out, "SourceHeure", kSourceNames, r);
}

Result<void> read_value(const json::Value& v, ElementDossier& out, const json::Reader& r) {
    using E = ElementDossier;
    static const std::array<json::Field<E>, 4> fields{
        json::field("fichier", &E::fichier),
        json::field("debut_utc", &E::debut_utc),
        json::field("fin_utc", &E::fin_utc),
        json::field("heure", &E::heure),
    };
    // Read into a local record and moved out only on success, so a failed read leaves `out`
    // unchanged. The readers of Lien and Correspondances do the same.
    E e;
    if (auto res = json::read_record<E>(v, e, "struct Element", fields, r); !res) return res;
    out = std::move(e);
    return ok();
}

Result<void> read_value(const json::Value& v, Lien& out, const json::Reader& r) {
    static const std::array<json::Field<Lien>, 2> fields{
        json::field("qxr", &Lien::qxr),
        json::field("video", &Lien::video),
    };
    Lien l;
    if (auto res = json::read_record<Lien>(v, l, "struct Lien", fields, r); !res) return res;
    out = std::move(l);
    return ok();
}

Result<void> read_value(const json::Value& v, Correspondances& out, const json::Reader& r) {
    using C = Correspondances;
    static const std::array<json::Field<C>, 4> fields{
        json::field("format", &C::format),
        json::field("qxr", &C::qxr),
        json::field("videos", &C::videos),
        json::field("liens", &C::liens),
    };
    C c;
    if (auto res = json::read_record<C>(v, c, "struct Correspondances", fields, r); !res)
        return res;
    out = std::move(c);
    return ok();
}

// The keys written here and in write_element are those the read_value functions look up, so a key
// renamed on one side must be renamed on the other.
std::string correspondances_text(const Correspondances& c) {
    std::string out;
    RecordWriter w(out, json::Style::Pretty);
    w.begin_object();
    w.key("format").u64(c.format);
    w.key("qxr");
    write_elements(w, c.qxr);
    w.key("videos");
    write_elements(w, c.videos);
    w.key("liens").begin_array();
    for (const Lien& l : c.liens) {
        w.begin_object();
        w.key("qxr").string(l.qxr);
        w.key("video").string(l.video);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

Result<Correspondances> parse_correspondances(std::string_view text) {
    return json::from_text<Correspondances>(text);
}

// The file is rebuilt whole from `c`; nothing is merged with what the folder already holds.
Result<void> write_correspondances(const Correspondances& c, const fs::path& folder) {
    const std::string text = correspondances_text(c);
    if (auto written = replace_file(folder / std::string(kCorrespondancesFile), text); !written) {
        return fail(trf("Écriture de {} impossible : {}", "Cannot write {}: {}",
                        kCorrespondancesFile, system_part(written.error())));
    }
    return ok();
}

std::vector<std::pair<fs::path, ElementDossier>> read_correspondances(const fs::path& qxr_path) {
    // A links file too large for memory counts as no links file.
    try {
        // Only the two exceptions of an oversized allocation are absorbed; others pass on to the
        // caller.
        return linked_videos(qxr_path);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return {};
}

// ---- Folder scan and pairing ------------------------------------------------------------------

namespace {

std::string element_name(const fs::path& path) {
    const auto name = path_file_name(path);
    return name ? from_utf8_lossy(*name) : std::string();
}

bool has_one_of(const fs::path& path, std::initializer_list<std::string_view> extensions) {
    const auto ext = path_extension(path);
    return ext && std::find(extensions.begin(), extensions.end(), *ext) != extensions.end();
}

// The start of a video by its GPS clock: the first GPS9 (else GPS5) stream's first sample with a
// fix and a UTC time, minus its time in the video.
std::optional<double> gps_start(const fs::path& path) {
    auto telemetry = gpmf_read_file(path);
    if (!telemetry) return std::nullopt;
    const GpmfSeries* stream = nullptr;
    for (const FourCc key : {FourCc("GPS9"), FourCc("GPS5")}) {
        const auto& series = telemetry->series;
        const auto it = std::find_if(series.begin(), series.end(),
                                     [&](const GpmfSeries& s) { return s.key == key; });
        if (it != series.end()) {
            stream = &*it;
            break;
        }
    }
    if (!stream) return std::nullopt;
    for (const GpsSample& g : gpmf_gps_samples(*stream)) {
        // Samples without a fix or a UTC time are passed over, as a camera may record for a while
        // before it finds its position.
        if (g.fix < 2 || !g.utc) continue;
        // The sample's UTC less its offset in the video is the time of the first frame: a fix at
        // 1700000012.5 that lies 12.5 s into the video gives 1700000000.
        const double start = *g.utc - g.time;
        // The first usable sample decides alone: if its start is not finite or falls before
        // September 2001 (1e9 s after 1970), the search ends and the caller turns to the next
        // source of time.
        if (std::isfinite(start) && start > 1e9) return start;
        return std::nullopt;
    }
    return std::nullopt;
}

Correspondances empty_result() { return Correspondances{}; }

}  // namespace

std::vector<fs::path> folder_regular_files(const fs::path& folder) {
    std::vector<fs::path> out = list_folder_entries(folder);
    // Regular files only: a FIFO or device named like a video would block the reader.
    std::erase_if(out, [](const fs::path& path) {
        // stat rather than lstat, so a symbolic link counts as what it points to; a dangling link
        // or a file that cannot be examined is left out.
        struct stat st {};
        return ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
    });
    return out;
}

bool is_recording_file(const fs::path& path) { return has_one_of(path, {"qxr"}); }

bool is_video_file(const fs::path& path) { return has_one_of(path, {"mp4", "360", "mov"}); }

// An element is returned in either case. A recording whose head cannot be read keeps its name and
// the error but no times, so it is listed yet cannot be paired.
ElementDossier date_qxr_file(const fs::path& path) {
    ElementDossier e;
    e.fichier = element_name(path);
    if (auto head = read_qxr_head(path)) {
        e.debut_utc = head->first_utc;
        e.fin_utc = head->last_utc;
    } else {
        e.erreur = head.error();
    }
    return e;
}

// Dates a video by the first source that answers: its GPS clock, the creation time in the MP4,
// then the file's modification time. `heure` records which one was used, and the end is the start
// plus the duration.
ElementDossier date_video_file(const fs::path& path) {
    ElementDossier e;
    e.fichier = element_name(path);
    const auto movie = mp4_creation_and_duration(path);
    // The duration is needed to place the end whatever the source of the start, so a file without
    // a readable one gets no times at all.
    if (!movie) {
        e.erreur = display_mp4_format_error(movie.error());
        return e;
    }
    const double d = movie->duration_s;
    if (const auto start = gps_start(path)) {
        e.debut_utc = *start;
        e.heure = SourceHeure::gps;
    } else if (movie->creation && *movie->creation > 1'000'000'000) {
        e.debut_utc = static_cast<double>(*movie->creation);
        e.heure = SourceHeure::camera;
    } else {
        // The modification time is taken as the moment the recording ended. A file modified at
        // 1700000600 with a duration of 600 s is given the start 1700000000.
        struct stat st {};
        // Without a usable modification time the element is returned with neither times nor an
        // error, and the pairing passes over it.
        if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return e;
        const double end =
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
        e.debut_utc = end - d;
        e.heure = SourceHeure::fichier;
    }
    // Each branch that reaches this line has set the start.
    e.fin_utc = *e.debut_utc + d;
    return e;
}

// Counts the file before sending, so the message gives the number of files finished and the last
// one reads total of total. The result of the send is ignored: a scan goes on even if nobody
// listens any more.
void report_progress(std::size_t& done, std::size_t total, const Sender<AnalysisMessage>& tx) {
    ++done;
    (void)tx.send(AnalysisProgress{done, total});
}

// Runs on the analysis thread: dates the recordings, then the videos, reporting after each file,
// and links each recording to the videos that overlap it in time. Nothing is written to the links
// file here; the result is returned to the caller.
Correspondances scan_folder_pairs(const fs::path& folder, const Sender<AnalysisMessage>& tx) {
    remove_stale_temps(folder / std::string(kCorrespondancesFile));
    std::vector<fs::path> paths = folder_regular_files(folder);
    // A directory lists its entries in no particular order; sorting makes the records and links
    // come out the same on each scan of the same files.
    std::stable_sort(paths.begin(), paths.end());
    // Pointers into `paths`, which must not grow or be reordered from here on.
    std::vector<const fs::path*> recordings, videos;
    for (const fs::path& p : paths) {
        if (is_recording_file(p)) recordings.push_back(&p);
        if (is_video_file(p)) videos.push_back(&p);
    }
    Correspondances c;
    const std::size_t total = recordings.size() + videos.size();
    std::size_t done = 0;
    for (const fs::path* p : recordings) {
        ElementDossier e = date_qxr_file(*p);
        report_progress(done, total, tx);
        c.qxr.push_back(std::move(e));
    }
    for (const fs::path* p : videos) {
        ElementDossier e = date_video_file(*p);
        report_progress(done, total, tx);
        c.videos.push_back(std::move(e));
    }
    // Two files are linked when the later start lies strictly before the earlier end. A recording
    // from 100 to 200 is linked to a video from 150 to 260 (150 < 200) but not to one from 200 to
    // 300. One recording may be linked to several videos, and one video to several recordings.
    for (const ElementDossier& r : c.qxr) {
        if (!r.debut_utc || !r.fin_utc) continue;
        for (const ElementDossier& v : c.videos) {
            if (!v.debut_utc || !v.fin_utc) continue;
            // fmax and fmin take the other operand when one is NaN.
            if (std::fmax(*r.debut_utc, *v.debut_utc) < std::fmin(*r.fin_utc, *v.fin_utc))
                c.liens.push_back(Lien{r.fichier, v.fichier});
        }
    }
    return c;
}

// Starts the scan on its own thread and resets the state for it. Each call makes a new channel, so
// messages of an earlier scan that is still running cannot mix with those of the new one.
void spawn_folder_analysis(FolderAnalysisState& state, fs::path folder) {
    auto [tx, rx] = make_channel<AnalysisMessage>();
    try {
        // The detached thread works on its own copies of the sender and the folder and does not
        // touch the state. The folder is copied because the original is moved into the state
        // below, and `tx` stays here to report a thread that cannot start.
        std::thread([sender = tx, folder]() mutable {
            // An exception leaving a thread's function would end the program, so whatever is
            // thrown becomes a final message with an empty result.
            try {
                Correspondances result = scan_folder_pairs(folder, sender);
                (void)sender.send(AnalysisDone{std::move(result), std::nullopt});
            } catch (...) {
                (void)sender.send(
                    AnalysisDone{empty_result(), std::string(tr("Analyse du dossier interrompue.",
                                                                "Folder analysis stopped."))});
            }
        }).detach();
    } catch (const std::system_error& e) {
        (void)tx.send(
            AnalysisDone{empty_result(), trf("Analyse du dossier impossible : {}",
                                             "Cannot start the folder analysis: {}", e.what())});
    }
    // Also reached when the thread could not start: the failure message already waits in the
    // channel and is received like the end of a scan.
    state.folder = std::move(folder);
    state.result.reset();
    // The earlier result has just been dropped, so the revision changes for anything that compares
    // it.
    ++state.result_revision;
    state.receiver = std::move(rx);
    state.done_count = 0;
    state.total_count = 0;
    state.message.reset();
}

dialogs::OpenRequest analysis_folder_request(const FolderAnalysisState& state,
                                             const std::optional<fs::path>& open_data_file) {
    // The folder analysed last comes first, then the folder of the open data file.
    std::optional<fs::path> start = state.folder;
    if (!start && open_data_file) start = path_folder(*open_data_file);
    dialogs::OpenRequest request;
    request.title = tr("Dossier à analyser", "Folder to analyse");
    request.folder = true;
    std::error_code ec;
    // The overload with an error code does not throw. A folder that no longer exists is left out
    // of the request.
    if (start && !start->empty() && fs::is_directory(*start, ec)) request.start_folder = start;
    return request;
}

namespace {

// The first key of a row, then the second, as totalOrder integers.
std::pair<std::int64_t, std::int64_t> row_keys(const Correspondances& c, const AnalysisRow& row) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const ElementDossier* rec = row.recording_index ? &c.qxr[*row.recording_index] : nullptr;
    const ElementDossier* vid = row.video_index ? &c.videos[*row.video_index] : nullptr;
    const double first =
        rec ? rec->debut_utc.value_or(inf) : (vid ? vid->debut_utc.value_or(inf) : inf);
    const double second = vid ? vid->debut_utc.value_or(inf) : inf;
    return {total_order_key(first), total_order_key(second)};
}

// The position of the first element of each name: an open-addressing table built in one
// allocation, as the table's rows are rebuilt every frame.
class NameIndex {
  public:
    // The capacity is a power of two, so a mask can replace the modulo, and at least twice the
    // number of elements, so an empty slot remains to end each probe. Nine elements need 18 slots
    // and get 32.
    explicit NameIndex(const std::vector<ElementDossier>& elements) : elements_(elements) {
        std::size_t capacity = 16;
        while (capacity < 2 * elements.size()) capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, kEmpty);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // A colliding name moves to the next slot, wrapping at the end, until it meets an
            // empty slot or its own name.
            std::size_t s = std::hash<std::string_view>{}(elements[i].fichier) & mask_;
            while (slots_[s] != kEmpty && elements_[slots_[s]].fichier != elements[i].fichier)
                s = (s + 1) & mask_;
            if (slots_[s] == kEmpty) slots_[s] = i;  // a repeated name keeps its first position
        }
    }
    // Follows the same probe sequence as the constructor and gives up at the first empty slot. The
    // comparison is exact, case included.
    std::optional<std::size_t> find(std::string_view name) const {
        for (std::size_t s = std::hash<std::string_view>{}(name)&mask_; slots_[s] != kEmpty;
             s = (s + 1) & mask_)
            if (elements_[slots_[s]].fichier == name) return slots_[s];
        return std::nullopt;
    }

  private:
    static constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
    // A reference, not a copy: the elements must outlive the index and keep their names and
    // positions while it is in use.
    const std::vector<ElementDossier>& elements_;
    std::vector<std::size_t> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

// Compares the keys alone, so two rows with equal keys are not less than each other either way;
// analysis_rows settles such ties by position.
bool compare_rows(const Correspondances& c, const AnalysisRow& a, const AnalysisRow& b) {
    return row_keys(c, a) < row_keys(c, b);
}

// One row for each link whose two names are known, then one for each recording or video that no
// such link used. A file with several links therefore appears in several rows, and a file without
// any still appears once.
std::vector<AnalysisRow> analysis_rows(const Correspondances& c) {
    std::vector<AnalysisRow> rows;
    // An upper bound: a link adds at most one row, and so does an unlinked element.
    rows.reserve(c.liens.size() + c.qxr.size() + c.videos.size());
    std::vector<char> recording_used(c.qxr.size()), video_used(c.videos.size());
    const NameIndex recordings(c.qxr), videos(c.videos);
    for (const Lien& link : c.liens) {
        const auto r = recordings.find(link.qxr);
        const auto v = videos.find(link.video);
        // A link that names an unknown file is skipped without marking the other side as used, so
        // the known file still gets a row of its own.
        if (!r || !v) continue;
        rows.push_back(AnalysisRow{*r, *v});
        recording_used[*r] = true;
        video_used[*v] = true;
    }
    for (std::size_t i = 0; i < c.qxr.size(); ++i)
        if (!recording_used[i]) rows.push_back(AnalysisRow{i, std::nullopt});
    for (std::size_t i = 0; i < c.videos.size(); ++i)
        if (!video_used[i]) rows.push_back(AnalysisRow{std::nullopt, i});
    // Keys computed once: the table rebuilds the rows every frame.
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::size_t>> keyed;
    keyed.reserve(rows.size());
    // row_keys runs once per row instead of at each comparison of the sort.
    for (std::size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(row_keys(c, rows[i]), i);
    // The position breaks ties: the order of equal keys is kept.
    std::sort(keyed.begin(), keyed.end());
    std::vector<AnalysisRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& k : keyed) sorted.push_back(rows[k.second]);
    return sorted;
}

// ---- Renaming of pairs -------------------------------------------------------------------------

std::optional<std::string> dated_file_name(double unix_seconds) {
    std::int64_t s = 0;
    // Converting a double outside the range of int64 is undefined, so the ends are tested first.
    // The limit is 2^63 because a double holds it exactly, which it cannot do for the largest
    // int64.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Floor rather than truncation, so times before 1970 also round towards the past: 1.9 gives 1
    // and -0.5 gives -1.
    const double f = std::floor(unix_seconds);
    if (std::isnan(f)) {
        s = 0;
    } else if (f >= kLimit) {
        s = std::numeric_limits<std::int64_t>::max();
    } else if (f < -kLimit) {
        s = std::numeric_limits<std::int64_t>::min();
    } else {
        s = static_cast<std::int64_t>(f);
    }
    // Zero gives 1970-01-01_00h00m00, a name without colons. Fractions of a second are gone, so
    // two files may ask for the same name; rename_pair_files then adds a counter.
    return format_utc(s, "%Y-%m-%d_%Hh%Mm%S");
}

// The full paths of the entries in the order the system gives them, subfolders included. A folder
// that cannot be opened gives an empty list, the same as an empty folder.
std::vector<fs::path> list_folder_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") out.push_back(folder / name);
    }
    ::closedir(dir);
    return out;
}

namespace {

// The extension of a file name as text: after the last dot, empty without one (or when the only
// dot comes first, as the stem keeps such a name whole).
std::string extension_text(std::string_view name) {
    // The case is kept: "clip.MP4" gives "MP4". Both ".hidden" and "clip." give an empty text.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return from_utf8_lossy(name.substr(dot + 1));
}

// "GL" and positions 3 to 8 of a GoPro stem "G?dddddd".
std::optional<std::string> gopro_low_res_stem(std::string_view stem) {
    // GX010042 gives GL010042. The stem must be exactly eight bytes long and start with a capital
    // G.
    if (stem.size() != 8 || stem[0] != 'G') return std::nullopt;
    // Keeps a multi-byte character from standing for the free second position; the positions after
    // it must be digits.
    for (std::size_t i = 1; i < 8; ++i)
        if (static_cast<unsigned char>(stem[i]) >= 0x80) return std::nullopt;
    for (std::size_t i = 2; i < 8; ++i)
        if (stem[i] < '0' || stem[i] > '9') return std::nullopt;
    return "GL" + std::string(stem.substr(2));
}

// Decides how the companion is renamed: SameStem takes the new stem and keeps its own extension,
// ViewFile takes the whole new name of the main file followed by its fixed suffix.
enum class CompanionKind : std::uint8_t { SameStem, ViewFile };
struct Companion {
    fs::path path;
    CompanionKind kind;
    std::string extension;  // SameStem: its own extension text
};

std::vector<Companion> find_companions(const fs::path& folder, std::string_view name,
                                       std::string_view stem) {
    const auto low_res = gopro_low_res_stem(stem);
    // Built on the full name, extension included: for "clip.mp4" the view file is
    // "clip.mp4.ostrale.json".
    const std::string view_name = std::string(name) + ".ostrale.json";
    std::vector<Companion> out;
    for (fs::path& entry : list_folder_entries(folder)) {
        const std::string entry_name = element_name(entry);
        const std::string entry_stem = file_stem_text(entry_name);
        std::string ext = extension_text(entry_name);
        const bool three = ext.size() == 3 &&
                           (eq_ignore_ascii_case(ext, "thm") || eq_ignore_ascii_case(ext, "lrv"));
        // Thumbnails and low-resolution copies are matched by stem without regard to ASCII case,
        // either on the video's own stem or on its GL form: for GX010042.MP4 both GX010042.THM and
        // GL010042.LRV are found.
        if (three && (eq_ignore_ascii_case(entry_stem, stem) ||
                      (low_res && eq_ignore_ascii_case(entry_stem, *low_res)))) {
            out.push_back(Companion{std::move(entry), CompanionKind::SameStem, std::move(ext)});
        } else if (eq_ignore_ascii_case(entry_name, view_name)) {
            out.push_back(Companion{std::move(entry), CompanionKind::ViewFile, {}});
        }
    }
    return out;
}

// Follows symbolic links, and any failure of stat reads as absent.
bool exists_followed(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Renames without ever replacing a file: 0, or the error number (EEXIST when the target exists).
int rename_no_replace(const fs::path& from, const fs::path& to) {
    // With RENAME_NOREPLACE the kernel checks the target and renames in one step, so a file
    // created at the last moment is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Saved at once, because later calls may change errno. EINVAL and ENOSYS mean that the file
    // system or the kernel lacks the flag; any other error is final.
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // File systems without the flag: checked just before.
    if (exists_followed(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Counter 1 gives the bare name and higher ones a suffix: "run.mp4", then "run_2.mp4", then
// "run_3.mp4". Without an extension no dot is added.
std::string candidate_name(std::string_view stem, std::uint64_t counter, std::string_view ext) {
    std::string out(stem);
    if (counter >= 2) out += "_" + std::to_string(counter);
    if (!ext.empty()) {
        out += '.';
        out += ext;
    }
    return out;
}

}  // namespace

// Renames one file within its folder and returns the name it really received, which may carry a
// counter. The main file goes first, so if it cannot be renamed its companions keep their names
// too.
Result<std::string> rename_pair_files(const fs::path& folder, std::string_view name,
                                      std::string_view new_stem, bool companions) {
    const std::string stem = file_stem_text(name);
    // Nothing is touched when the stem is already the wanted one, and the companions are left as
    // they are. Without this the file would find its own name taken and receive the suffix _2.
    if (stem == new_stem) return std::string(name);
    const std::string ext = extension_text(name);
    std::vector<Companion> found;
    if (companions) found = find_companions(folder, name, stem);

    std::uint64_t counter = 1;
    std::string target;
    for (;;) {
        target = candidate_name(new_stem, counter, ext);
        // Advanced before the checks, so each `continue` tries a new name.
        ++counter;
        if (exists_followed(folder / target)) continue;
        const int err = rename_no_replace(folder / std::string(name), folder / target);
        if (err == 0) break;
        // Taken between the check and the rename: the next name.
        if (err == EEXIST) continue;
        return fail(trf("\xC2\xAB {} \xC2\xBB non renomm\xC3\xA9 (fichier ouvert ?) : {}",
                        "\xE2\x80\x9C{}\xE2\x80\x9D not renamed (file in use?): {}", name,
                        system_error_text(err)));
    }

    // The companions follow the name finally taken, counter included. If the video became
    // "run_2.mp4", its LRV file becomes "run_2.LRV" and its view file "run_2.mp4.ostrale.json".
    const std::string target_stem = file_stem_text(target);
    for (const Companion& c : found) {
        const std::string new_name = c.kind == CompanionKind::SameStem
                                         ? target_stem + "." + c.extension
                                         : target + ".ostrale.json";
        // A companion whose new name is taken keeps its own.
        (void)rename_no_replace(c.path, folder / new_name);
    }
    return target;
}

// The records and the links are changed together, since analysis_rows joins them by name. The two
// names must not be views of strings inside `c`, as the assignments overwrite those.
void rename_in_correspondances(Correspondances& c, std::string_view old_name,
                               std::string_view new_name) {
    for (auto* list : {&c.qxr, &c.videos})
        for (ElementDossier& e : *list)
            if (e.fichier == old_name) e.fichier = new_name;
    for (Lien& l : c.liens) {
        if (l.qxr == old_name) l.qxr = new_name;
        if (l.video == old_name) l.video = new_name;
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    if (fs::exists(a, ea) && fs::exists(b, eb)) {
        std::error_code ec;
        // Asks the file system, so two different paths to one file, through a symbolic link for
        // example, are recognised as the same.
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    // Used when either file is missing or the comparison failed: the paths are made absolute and
    // reduced as text, so that "/a/./b/../c" equals "/a/c". Links are not resolved in this case.
    auto normal = [](const fs::path& p) {
        std::error_code ec;
        fs::path full = fs::absolute(p, ec);
        return (ec ? p : full).lexically_normal();
    };
    return normal(a) == normal(b);
}

// Renames the files of one table row, then brings the records, the links file, the message and the
// host's open files into line. It returns without any change or message when there is no result,
// or when the row has nothing to take the name from.
void apply_rename_action(FolderAnalysisState& state, const RenameAction& action, RenameHost& host) {
    if (!state.folder || !state.result) return;
    const fs::path& folder = *state.folder;
    Correspondances& result = *state.result;
    // An index past the end of the list counts as no recording; the video below is treated the
    // same way.
    const ElementDossier* recording =
        action.recording_index && *action.recording_index < result.qxr.size()
            ? &result.qxr[*action.recording_index]
            : nullptr;
    const ElementDossier* video = action.video_index && *action.video_index < result.videos.size()
                                      ? &result.videos[*action.video_index]
                                      : nullptr;
    std::string stem;
    if (action.mode == RenameMode::DatedName) {
        // The recording's start is preferred, and the video's is used only without it, so both
        // files of a pair receive the same dated stem.
        std::optional<double> instant;
        if (recording && recording->debut_utc)
            instant = recording->debut_utc;
        else if (video && video->debut_utc)
            instant = video->debut_utc;
        if (!instant) return;
        auto dated = dated_file_name(*instant);
        if (!dated) return;
        stem = std::move(*dated);
    } else {
        // In the other mode the video takes the recording's stem, so a recording is required and
        // is not renamed itself.
        if (!recording) return;
        stem = file_stem_text(recording->fichier);
    }

    struct Slot {
        std::string name;
        bool companions;
    };
    // The slots hold copies of the names, because the records they come from are rewritten further
    // down. Companions are looked for only beside the video.
    std::vector<Slot> slots;
    if (action.mode == RenameMode::DatedName && recording)
        slots.push_back(Slot{recording->fichier, false});
    if (video) slots.push_back(Slot{video->fichier, true});

    // Whether the open data file and the open video are the files about to be renamed is asked
    // now, while they still exist under their old names.
    const std::optional<fs::path> data_file = host.open_data_file();
    const std::optional<fs::path> open_video = host.open_video();
    struct Change {
        std::string old_name;
        std::string new_name;
        bool is_data_file;
        bool is_video;
    };
    std::vector<Change> changes;
    std::optional<std::string> rename_error;
    // Stops at the first failure. Files already renamed stay in `changes`, so the records below
    // still follow them.
    for (const Slot& slot : slots) {
        const fs::path old_path = folder / slot.name;
        const bool is_data_file = data_file && same_file(*data_file, old_path);
        const bool is_video = open_video && same_file(*open_video, old_path);
        auto renamed = rename_pair_files(folder, slot.name, stem, slot.companions);
        if (!renamed) {
            rename_error = renamed.error();
            break;
        }
        // A file that already had the wanted stem comes back with its own name and is not counted
        // as a change.
        if (*renamed != slot.name)
            changes.push_back(Change{slot.name, std::move(*renamed), is_data_file, is_video});
    }
    for (const Change& c : changes) rename_in_correspondances(result, c.old_name, c.new_name);
    if (!changes.empty()) ++state.result_revision;
    // Written even when a rename failed or nothing changed, so that the links file holds the names
    // now in memory.
    const auto written = write_correspondances(result, folder);

    // One message is kept: a failed rename comes before a failed write, and either one hides the
    // list of names changed.
    if (rename_error) {
        state.message = std::move(*rename_error);
        state.message_is_error = true;
    } else if (!written) {
        state.message = written.error();
        state.message_is_error = true;
    } else if (!changes.empty()) {
        std::string text;
        for (const Change& c : changes) {
            if (!text.empty()) text += " \xC2\xB7 ";
            text += c.old_name + " \xE2\x86\x92 " + c.new_name;
        }
        state.message = std::move(text);
        state.message_is_error = false;
    } else {
        state.message = std::string(tr("D\xC3\xA9j\xC3\xA0 \xC3\xA0 ce nom.", "Already named so."));
        state.message_is_error = false;
    }

    // Runs whatever the message says, because these files have already moved and the host still
    // holds their old paths.
    for (const Change& c : changes) {
        const std::string new_path = path_text(folder / c.new_name);
        if (c.is_data_file) {
            // The remembered last file moves with the open one, and the preferences are saved
            // after both are set.
            host.set_open_data_file(new_path);
            host.set_last_file(new_path);
            host.save_prefs();
        }
        if (c.is_video) {
            host.set_open_video(new_path);
            host.reset_video_marker();
        }
    }
}
