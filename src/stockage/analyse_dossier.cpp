// The folder analysis records and the links file.
#include "stockage/analyse_dossier.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "record_json.hpp"
#include "statut.hpp"
#include "stockage/stockage.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kSourceNames{"gps", "camera", "fichier"};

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
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Start of an element for the sort: an absent start counts as +∞.
std::int64_t start_key(const ElementDossier& e) {
    return total_order_key(e.debut_utc.value_or(std::numeric_limits<double>::infinity()));
}

std::vector<std::pair<fs::path, ElementDossier>> linked_videos(const fs::path& qxr_path) {
    const auto folder = path_folder(qxr_path);
    const auto file_name = path_file_name(qxr_path);
    if (!folder || !file_name) return {};
    auto bytes = read_file(*folder / std::string(kCorrespondancesFile));
    if (!bytes || !is_valid_utf8(std::span<const std::uint8_t>(*bytes))) return {};
    auto links = parse_correspondances(as_text(*bytes));
    if (!links) return {};
    const std::string name = from_utf8_lossy(*file_name);

    std::vector<const ElementDossier*> taken;
    for (const Lien& link : links->liens) {
        if (!eq_ignore_ascii_case(link.qxr, name)) continue;
        const auto video = std::find_if(links->videos.begin(), links->videos.end(),
                                        [&](const auto& v) { return v.fichier == link.video; });
        if (video != links->videos.end()) taken.push_back(&*video);
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [](const auto* a, const auto* b) { return start_key(*a) < start_key(*b); });

    std::vector<std::pair<fs::path, ElementDossier>> out;
    for (const ElementDossier* video : taken) {
        // A name from the file never leads out of the folder.
        if (!is_plain_file_name(video->fichier)) continue;
        fs::path path = *folder / video->fichier;
        struct stat st {};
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
        return linked_videos(qxr_path);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return {};
}
