// The GNSS correction settings record and its JSON form.
#include "gnss/gnss_settings.hpp"

#include <array>

void write_reglages_gnss(RecordWriter& w, const ReglagesGnss& g) {
    w.begin_object();
    w.key("rover");
    write_emplacement(w, g.rover);
    w.key("base");
    write_emplacement(w, g.base);
    w.key("correction_auto").boolean(g.correction_auto);
    w.key("enregistrer_auto").boolean(g.enregistrer_auto);
    w.key("ppk").boolean(g.ppk);
    // JSON has no form for NaN or infinity. The replacement is read from a default record, so it
    // follows the initialiser in the header.
    w.key("lissage_s").f64(finite_or(g.lissage_s, ReglagesGnss{}.lissage_s));
    w.end_object();
}

Result<void> read_value(const json::Value& v, ReglagesGnss& out, const json::Reader& r) {
    using G = ReglagesGnss;
    // The order here is also the order of the array form, so it must stay the same as in
    // write_reglages_gnss. The table is built once, on the first call.
    static const std::array<json::Field<G>, 6> fields{
        json::field("rover", &G::rover, true),
        json::field("base", &G::base, true),
        json::field("correction_auto", &G::correction_auto, true),
        json::field("enregistrer_auto", &G::enregistrer_auto, true),
        json::field("ppk", &G::ppk, true),
        json::field("lissage_s", &G::lissage_s, true),
    };
    // Read into a local record first, so a failure halfway leaves `out` as it was.
    G g;
    if (auto res = json::read_record<G>(v, g, "struct Reglages", fields, r); !res) return res;
    out = std::move(g);
    return ok();
}

Result<std::optional<ReglagesGnss>> deserialize_gnss_reglages(const json::Value& v,
                                                              const json::Reader& r) {
    std::optional<ReglagesGnss> g;
    // The optional lets null be told apart from an object with all defaults.
    if (auto res = json::read_value(v, g, r); !res) return fail(res.error());
    return g;
}
