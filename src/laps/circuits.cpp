// The circuit library: its JSON form, the file circuits.json, and look-up by name.
#include "laps/circuits.hpp"

#include <utility>

#include "base/files.hpp"
#include "base/text.hpp"
#include "session/record_json.hpp"

namespace {

using Bbox = std::array<double, 4>;

// Numbers of the library read as the lap settings read theirs: a number, or null for a value
// that was not finite when written.
template <std::size_t I>
json::Field<Bbox> bbox_field() {
    // The field has no name because the four numbers are told apart by position. The index is a
    // template parameter, so the lambda needs no capture.
    return json::Field<Bbox>{"", [](const json::Value& v, Bbox& b, const json::Reader& r) {
                                 return json::read_number_or_nan(v, b[I], r);
                             }};
}

Result<void> read_bbox(const json::Value& v, Bbox& out, const json::Reader& r) {
    static const std::array<json::Field<Bbox>, 4> fields{bbox_field<0>(), bbox_field<1>(),
                                                         bbox_field<2>(), bbox_field<3>()};
    // Read into a local first: on an error `out` keeps its former value. The read_value functions
    // below do the same.
    Bbox b{};
    if (auto res = json::read_tuple<Bbox>(v, b, "an array of length 4", fields, r); !res)
        return res;
    out = b;
    return ok();
}

json::Field<GeoTransform> number_field(std::string_view name, double GeoTransform::*member) {
    // The last argument marks whether the key may be missing; with false, a geo-reference lacking
    // one of its four numbers is an error.
    return field_with(name, member, json::read_number_or_nan, false);
}

json::Value georef_to_value(const GeoTransform& g) {
    return json::object(
        {{"lat0", g.lat0}, {"lon0", g.lon0}, {"rot_deg", g.rot_deg}, {"scale", g.scale}});
}

json::Value circuit_to_value(const Circuit& c) {
    json::Array splits;
    splits.reserve(c.splits.size());
    // The array keeps the order of the split lines, which is their drawn order and comes back
    // unchanged on reading.
    for (const Seg& s : c.splits) splits.push_back(seg_to_value(s));
    return json::object({
        {"name", c.name},
        {"bbox", json::Value(json::Array(c.bbox.begin(), c.bbox.end()))},
        {"finish", c.finish ? seg_to_value(*c.finish) : json::Value()},
        {"splits", json::Value(std::move(splits))},
        {"georef", c.georef ? georef_to_value(*c.georef) : json::Value()},
    });
}

// The key names are compared by: trimmed of Unicode white space, then lower-cased.
std::string name_key(std::string_view name) { return to_lower(trim(name)); }

}  // namespace

// ---- JSON form ---------------------------------------------------------------------------------

json::Value circuit_library_to_value(const Library& library) {
    json::Array list;
    list.reserve(library.circuits.size());
    for (const Circuit& c : library.circuits) list.push_back(circuit_to_value(c));
    return json::object({{"circuits", json::Value(std::move(list))}});
}

std::string circuit_library_to_json(const Library& library) {
    return json::write(circuit_library_to_value(library), json::Style::Pretty);
}

Result<void> read_value(const json::Value& v, GeoTransform& out, const json::Reader& r) {
    static const std::array<json::Field<GeoTransform>, 4> fields{
        number_field("lat0", &GeoTransform::lat0),
        number_field("lon0", &GeoTransform::lon0),
        number_field("rot_deg", &GeoTransform::rot_deg),
        number_field("scale", &GeoTransform::scale),
    };
    // Starts from the member defaults, not from what `out` held, so nothing of an earlier value
    // can mix into the one read.
    GeoTransform g;
    if (auto res = json::read_record<GeoTransform>(v, g, "struct GeoTransform", fields, r); !res)
        return res;
    out = g;
    return ok();
}

Result<void> read_value(const json::Value& v, Circuit& out, const json::Reader& r) {
    static const std::array<json::Field<Circuit>, 5> fields{
        json::field("name", &Circuit::name),
        field_with("bbox", &Circuit::bbox, read_bbox, false),
        json::field("finish", &Circuit::finish),
        json::field("splits", &Circuit::splits, true),
        json::field("georef", &Circuit::georef),
    };
    Circuit c;
    if (auto res = json::read_record<Circuit>(v, c, "struct Circuit", fields, r); !res) return res;
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, Library& out, const json::Reader& r) {
    static const std::array<json::Field<Library>, 1> fields{
        json::field("circuits", &Library::circuits, true),
    };
    Library lib;
    // A circuit that fails to read fails the whole library: no partial list is handed out.
    if (auto res = json::read_record<Library>(v, lib, "struct Library", fields, r); !res)
        return res;
    out = std::move(lib);
    return ok();
}

Result<Library> circuit_library_from_json(std::string_view text) {
    return json::from_text<Library>(text);
}

// ---- Look-up -----------------------------------------------------------------------------------

std::optional<std::filesystem::path> circuit_library_path() {
    auto profile = profile_dir();
    // No profile folder means no path, which turns a CircuitStore built from it into one that
    // neither reads nor writes.
    if (!profile) return std::nullopt;
    return *profile / ".ostrale" / "circuits.json";
}

std::optional<std::size_t> find_circuit_by_name(const Library& library, std::string_view name) {
    const std::string key = name_key(name);
    // Without this test a blank name would match the first circuit whose own name is blank.
    if (key.empty()) return std::nullopt;
    // Scans in library order, so the first of several equal names wins: " Monza " finds "monza".
    for (std::size_t i = 0; i < library.circuits.size(); ++i) {
        if (name_key(library.circuits[i].name) == key) return i;
    }
    return std::nullopt;
}

void save_circuit_to_library(Library& library, Circuit circuit) {
    // The look-up is finished before the circuit is moved from. A match also takes over the new
    // spelling of the name, while a circuit with a blank name matches nothing and is appended each
    // time.
    if (const auto i = find_circuit_by_name(library, circuit.name)) {
        library.circuits[*i] = std::move(circuit);
    } else {
        library.circuits.push_back(std::move(circuit));
    }
}

// ---- The file ----------------------------------------------------------------------------------

CircuitStore::CircuitStore(std::optional<std::filesystem::path> path) {
    // Without a path `writer_` stays empty, and the methods that load, save or poll return at
    // once.
    if (path) writer_.emplace(std::move(*path), kCircuitsName);
}

void CircuitStore::note(std::optional<StatusNote> n) {
    // Takes an optional so that the result of a write can be passed straight in; none means there
    // is nothing to report.
    if (n) notes_.push_back(std::move(*n));
}

// Hands the notes over and leaves the list empty, so each is delivered once.
std::vector<StatusNote> CircuitStore::take_notes() { return std::exchange(notes_, {}); }

Library CircuitStore::load_circuit_library() {
    if (!writer_) return {};
    // The next save writes the library whole: a file that did not load goes aside first.
    std::optional<StatusNote> n;
    // Must run before the first save. The writer is passed along so that setting aside a bad file
    // and the later writes go through the same object.
    std::optional<Library> lib =
        load_settings_file(*writer_, kCircuitsName, &circuit_library_from_json, n);
    note(std::move(n));
    // A missing file and an unreadable one both end as an empty library; only the notes can tell
    // them apart.
    return lib ? std::move(*lib) : Library{};
}

void CircuitStore::make_folder() const {
    // A failure here shows as the write's own failure.
    (void)ensure_dir(writer_->path().parent_path(), 0700);
}

void CircuitStore::save_circuit_library(const Library& library, Clock::time_point now) {
    if (!writer_) return;
    // Done at every save, so a folder removed during the run is created again.
    if (!writer_->held()) make_folder();
    note(writer_->write(circuit_library_to_json(library), now));
}

void CircuitStore::poll(Clock::time_point now) {
    // Most of the work is skipped here: with no kept text, a frame makes no file system call.
    if (!writer_ || !writer_->pending()) return;
    if (!writer_->held()) make_folder();
    note(writer_->poll(now));
}
