// Storage locations: the kinds' names, whether one is set, the JSON form; plain file names.
#include "gnss/storage_records.hpp"

#include <array>

namespace {

// The order must follow the numeric values of Protocole: protocole_name indexes this table by
// them, and read_value matches against the same names.
constexpr std::array<std::string_view, 4> kProtocoleNames{"Local", "Ftp", "Sftp", "Webdav"};

}  // namespace

std::string_view protocole_name(Protocole p) {
    return kProtocoleNames[static_cast<std::size_t>(p)];
}

void write_emplacement(RecordWriter& w, const Emplacement& e) {
    w.begin_object();
    w.key("protocole").string(protocole_name(e.protocole));
    w.key("hote").string(e.hote);
    w.key("port").u64(e.port);
    w.key("utilisateur").string(e.utilisateur);
    // Writes a constant, not e.mot_de_passe, so a record written and read back does not carry the
    // held value over.
    w.key("mot_de_passe").string("");
    w.key("chemin").string(e.chemin);
    w.key("https").boolean(e.https);
    w.end_object();
}

Result<void> read_value(const json::Value& v, Protocole& out, const json::Reader& r) {
    return read_unit_enum(v, out, "Protocole", kProtocoleNames, r);
}

Result<void> read_value(const json::Value& v, Emplacement& out, const json::Reader& r) {
    using E = Emplacement;
    static const std::array<json::Field<E>, 7> fields{
        json::field("protocole", &E::protocole, true),
        json::field("hote", &E::hote, true),
        json::field("port", &E::port, true),
        json::field("utilisateur", &E::utilisateur, true),
        json::field("mot_de_passe", &E::mot_de_passe, true),
        json::field("chemin", &E::chemin, true),
        json::field("https", &E::https, true),
    };
    // Filled apart from `out`, so a failed read leaves the caller's value untouched.
    E e;
    if (auto res = json::read_record<E>(v, e, "struct Emplacement", fields, r); !res) return res;
    out = std::move(e);
    return ok();
}

// A Local place is judged by its path, the others by their host: Sftp with a blank host and chemin
// "/data" gives false.
bool location_set(const Emplacement& e) {
    const std::string_view text = e.protocole == Protocole::Local ? e.chemin : e.hote;
    return text.find_first_not_of(" \t\n\r\v\f") != std::string_view::npos;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL in the set; without it the view would end after the
    // backslash. "a/b" is refused, "..a" passes.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
