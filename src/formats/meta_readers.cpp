// The metadata reader of each format: header reads that never fail.
#include "formats/meta_readers.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/motec.hpp"
#include "formats/qxr_records.hpp"
#include "formats/wintax.hpp"
#include "formats/zip.hpp"

namespace fs = std::filesystem;

namespace {

// Text between the first "<tag>" and the first "</tag>" after it, trimmed.
std::string tag_text(std::string_view xml, std::string_view tag) {
    // The match is exact and case-sensitive, so an opening tag that carries attributes is not
    // found. Entities in the text are returned undecoded.
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t a = xml.find(open);
    if (a == std::string_view::npos) return {};
    const std::size_t from = a + open.size();
    // Searching from the end of the opening tag ignores a closing tag that stands earlier and
    // keeps b - from from wrapping below zero.
    const std::size_t b = xml.find(close, from);
    if (b == std::string_view::npos) return {};
    return std::string(trim(xml.substr(from, b - from)));
}

// Value of the RunLapHeader entry "<Name>key</Name>" followed by "<Data>…</Data>".
std::string header_entry(std::string_view xml, std::string_view key) {
    const std::string marker = "<Name>" + std::string(key) + "</Name>";
    const std::size_t a = xml.find(marker);
    if (a == std::string_view::npos) return {};
    // Whitespace alone may separate the name from its data. Anything else gives an empty result,
    // so that the data of a later entry is not taken for this key.
    std::string_view rest = trim_start(xml.substr(a + marker.size()));
    constexpr std::string_view kData = "<Data>";
    if (!rest.starts_with(kData)) return {};
    rest.remove_prefix(kData.size());
    const std::size_t b = rest.find("</Data>");
    if (b == std::string_view::npos) return {};
    return std::string(trim(rest.substr(0, b)));
}

// The field is clipped to the bytes at hand: with a 500-byte head, offset 350 and width 64 are
// read whole, while offset 1508 gives an empty text.
std::string fixed_field(std::span<const std::uint8_t> head, std::size_t offset, std::size_t len) {
    if (offset >= head.size()) return {};
    std::span<const std::uint8_t> f = head.subspan(offset, std::min(len, head.size() - offset));
    // What follows the first zero byte is padding. A field without one is used at its full width.
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] == 0) {
            f = f.first(i);
            break;
        }
    return std::string(trim(latin1_to_string(f)));
}

// One of the run's XML files as the summary takes it: the file's bytes when they hold at most
// kMetaMemberLimit bytes of UTF-8, with ill-formed sequences replaced; empty when the file is
// missing, unreadable or longer.
std::string read_run_text(const fs::path& p) {
    // Asking for one byte above the limit tells a file of exactly kMetaMemberLimit bytes, which is
    // accepted, from a longer one, which is refused rather than cut.
    auto head = read_file_prefix(p, kMetaMemberLimit + 1);
    if (!head || head->size() > kMetaMemberLimit) return {};
    return from_utf8_lossy(std::span<const std::uint8_t>(*head));
}

// The summary of a WinTAX run in a zip. Only the directory and the three members are read, each
// inflated to at most kMetaMemberLimit bytes; a member over it counts as one that cannot be
// extracted. The texts are looked at where they were inflated.
FileMeta wintax_zip_meta(const ReadOnlyFile& file, const std::vector<ZipEntry>& entries) {
    // The vectors own the inflated bytes and the views point into them, so both must live until
    // wintax_file_meta has copied what it needs.
    std::vector<std::uint8_t> members[3];
    std::string_view texts[3];
    const std::string_view wanted[3] = {"runlapheader.xml", "session.xml", "car.xml"};
    for (int k = 0; k < 3; ++k) {
        for (const ZipEntry& e : entries) {
            std::string name = e.name;
            for (char& c : name)
                if (c == '\\') c = '/';
            if (!ascii_lower(name).ends_with(wanted[k])) continue;
            auto bytes = zip_extract_entry(file, e, kMetaMemberLimit);
            // Ill-formed UTF-8 leaves the text empty here, whereas read_run_text repairs it for a
            // run folder.
            if (bytes && is_valid_utf8(std::span<const std::uint8_t>(*bytes))) {
                members[k] = std::move(*bytes);
                // The view is taken from the vector in its final place, after the move.
                texts[k] = as_text(members[k]);
            }
            // The first entry with a matching name settles this text, even when its extraction
            // failed; later matches are not tried.
            break;
        }
    }
    return wintax_file_meta(texts[0], texts[1], texts[2]);
}

}  // namespace

// An empty text only empties the fields drawn from it, so a run with one XML missing still gets a
// partial summary.
FileMeta wintax_file_meta(std::string_view run_lap_header, std::string_view session_xml,
                          std::string_view car_xml) {
    FileMeta m;
    m.format = "WinTAX";
    m.circuit = tag_text(session_xml, "Track");
    m.voiture = tag_text(car_xml, "Name");
    m.pilote = tag_text(car_xml, "DriverName");
    const std::string run = header_entry(run_lap_header, "Run");
    const std::string name = tag_text(session_xml, "Name");
    // Run "12" and name "Test" give "Run 12 — Test", the escaped bytes being the UTF-8 em dash.
    // Without a run number the name stands alone, possibly empty.
    if (!run.empty() && !name.empty())
        m.session = "Run " + run + " \xE2\x80\x94 " + name;
    else if (!run.empty())
        m.session = "Run " + run;
    else
        m.session = name;
    m.date = header_entry(run_lap_header, "LapDate");
    return m;
}

FileMeta motec_file_meta(std::span<const std::uint8_t> head) {
    FileMeta m;
    m.format = "MoTeC";
    const std::string date = fixed_field(head, 94, 16);
    const std::string time = fixed_field(head, 126, 16);
    // The trim removes the joining space when the date or the time is empty.
    m.date = std::string(trim(date + " " + time));
    m.pilote = fixed_field(head, 158, 64);
    m.voiture = fixed_field(head, 222, 64);
    m.circuit = fixed_field(head, 350, 64);
    m.session = fixed_field(head, 1508, 64);
    return m;
}

std::string pds_header_date(std::span<const std::uint8_t> head) {
    // The last field read is the 16-bit minute at offset 34, which ends at byte 36.
    if (head.size() < 36) return {};
    const int year = le_at<std::uint16_t>(head, 24), month = le_at<std::uint16_t>(head, 26),
              day = le_at<std::uint16_t>(head, 30);
    const int hour = le_at<std::uint16_t>(head, 32), minute = le_at<std::uint16_t>(head, 34);
    if (year < 2000 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    return buf;
}

FileMeta qxr_file_meta(std::string_view meta_json) {
    FileMeta m;
    m.format = "QXR";
    auto doc = json::parse(meta_json);
    // Metadata that does not parse, or whose root is not an object, still yields the format.
    if (!doc || !doc->is_object()) return m;
    if (const json::Value* v = doc->find("infos")) {
        if (auto infos = session_info_from_value(*v)) {
            m.pilote = infos->pilote;
            m.circuit = infos->circuit;
            m.voiture = infos->voiture;
            m.session = infos->session;
            m.evenement = infos->evenement;
            m.date = infos->date;
            m.commentaire = infos->commentaire;
            m.autres = infos->autres;
        }
    }
    // The epoch keys serve only when "infos" gave no date.
    if (m.date.empty()) {
        for (std::string_view key : {"epoch_utc", "epoch_hint_utc"}) {
            const json::Value* v = doc->find(key);
            // A missing or non-numeric key passes the turn to the next one. The first numeric key
            // ends the search, even if its value is then rejected.
            if (!v || !v->is_number()) continue;
            const double s = std::trunc(v->as_double());
            // This bound must come before the cast: converting NaN, an infinity or a value outside
            // the 64-bit range to an integer is undefined. As an example, 86400.9 is truncated to
            // 86400 and gives "1970-01-02 00:00 UTC".
            if (std::isfinite(s) && std::fabs(s) < 1e15) {
                if (auto text = format_utc(static_cast<std::int64_t>(s), "%Y-%m-%d %H:%M UTC"))
                    m.date = *text;
            }
            break;
        }
    }
    return m;
}

FileMeta extension_summary(const fs::path& path) {
    FileMeta m;
    if (auto ext = path_extension(path)) m.format = ascii_upper(*ext);
    return m;
}

FileMeta motec_summary(const fs::path& path) {
    // The furthest field motec_file_meta reads ends at 1508 + 64 = 1572, within these 1,600 bytes.
    // A shorter head that passes the next check loses only the fields beyond its end.
    auto head = read_file_prefix(path, 1600);
    if (!head || head->size() < 484 || !motec_magic(*head)) return extension_summary(path);
    return motec_file_meta(*head);
}

FileMeta pds_summary(const fs::path& path) {
    auto head = read_file_prefix(path, 64);
    // Only a failed read falls back to the extension. A file that is merely too short keeps the
    // PDS format with an empty date.
    if (!head) return extension_summary(path);
    FileMeta m;
    m.format = "Cosworth PDS";
    m.date = pds_header_date(*head);
    return m;
}

FileMeta zip_summary(const fs::path& path) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return extension_summary(path);
    auto entries = zip_read_directory(*file);
    // The file stays open because the members are read from it after the directory. A directory
    // that cannot be read also ends in the "Pi Toolbox" case below.
    if (entries && is_wintax_directory(*entries)) return wintax_zip_meta(*file, *entries);
    FileMeta m;
    m.format = "Pi Toolbox";
    return m;
}

FileMeta wintax_ztx_summary(const fs::path&) { return FileMeta{.format = "WinTAX"}; }

FileMeta mat_summary(const fs::path&) { return FileMeta{.format = "Pi Toolbox"}; }

FileMeta column_file_summary(const fs::path& path) {
    FileMeta m = extension_summary(path);
    if (auto date = column_file_start_date(path)) m.date = *date;
    return m;
}

FileMeta qxr_summary(const fs::path& path) {
    auto meta = qxr_readers().read_meta(path);
    // An unreadable block ends here and unparsable JSON ends in qxr_file_meta, both with the same
    // result.
    if (!meta) return FileMeta{.format = "QXR"};
    return qxr_file_meta(*meta);
}

FileMeta wintax_folder_summary(const fs::path& folder) {
    // The three temporary strings live until the call returns, which is long enough for the views
    // passed. All three parameters have the same type, so a swapped order would compile and
    // silently empty or mix the fields.
    return wintax_file_meta(read_run_text(folder / "RunLapHeader.xml"),
                            read_run_text(folder / "Session.xml"),
                            read_run_text(folder / "Car.xml"));
}
