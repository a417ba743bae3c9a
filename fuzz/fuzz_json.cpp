// Fuzz target of the JSON layer: any bytes either parse or fail with a text; a parsed tree
// written compact or pretty reads back equal; sorting, duplicate refusal and the record readers
// never crash and agree with one another.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace {

// Feeds one input through the JSON layer by several routes and aborts where two of them disagree.
// The plain parse into a tree comes first: if it fails, the typed reader must fail too and the run
// ends. If it succeeds, that tree is the reference for the write-and-reparse, sorting and
// duplicate checks, and last for reading a Rec both from the text and from the tree. Rec and Scale
// give the record readers numbers, text, optionals, a list, a raw value and an enum with a payload
// to fill.
struct Scale {
    double scale = 0;
    double offset = 0;
};

struct Rec {
    std::uint32_t format = 0;
    std::string source;
    std::optional<double> epoch;
    std::size_t enc = 0;
    Scale scale;
    std::vector<double> values;
    std::optional<json::Value> extra;
};

Result<void> read_scale(const json::Value& v, Scale& out, const json::Reader& r) {
    static const json::Field<Scale> fields[] = {
        json::field("scale", &Scale::scale),
        json::field("offset", &Scale::offset),
    };
    return json::read_record(v, out, "struct variant Enc::U8", fields, r);
}

Result<void> read_enc(const json::Value& v, Rec& out, const json::Reader& r) {
    // Built on each call, unlike the static field tables, because the U8 lambda captures this
    // call's out; a static table would keep referring to the first record. U8 alone carries a
    // payload, which lands in out.scale.
    const json::Variant variants[] = {
        {"U8",
         [&](const json::Value& p, const json::Reader& rr) { return read_scale(p, out.scale, rr); },
         "struct variant"},
        {"F32", nullptr, {}},
        {"Shared", nullptr, {}},
    };
    auto i = json::read_enum(v, "Enc", variants, r);
    if (!i) return fail(i.error());
    out.enc = *i;
    return ok();
}

Result<void> read_value(const json::Value& v, Rec& out, const json::Reader& r) {
    static const json::Field<Rec> fields[] = {
        json::field("format", &Rec::format),       json::field("source", &Rec::source, true),
        json::field("epoch", &Rec::epoch),         json::Field<Rec>{"enc", read_enc, false},
        json::field("values", &Rec::values, true), json::field("extra", &Rec::extra),
    };
    return json::read_record(v, out, "struct Rec", fields, r);
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = json::parse(text);
    if (!tree) {
        check(!tree.error().empty());
        check(!json::from_text<Rec>(text));
        return 0;
    }
    for (const auto style : {json::Style::Compact, json::Style::Pretty}) {
        const std::string written = json::write(*tree, style);
        auto back = json::parse(written);
        check(back.has_value() && *back == *tree);
    }

    // Sorted on a copy, so that from_tree below still gets the keys in their parsed order.
    json::Value sorted = *tree;
    json::sort_keys(sorted);
    json::ParseOptions sort;
    sort.sort_keys = true;
    auto sorted_at_parse = json::parse(text, sort);
    check(sorted_at_parse.has_value() && *sorted_at_parse == sorted);

    json::ParseOptions refuse;
    refuse.duplicates = json::Duplicates::Refuse;
    auto refused = json::parse(text, refuse);
    // The same text already parsed under the default options, so a repeated key is the only new
    // ground for failure. rfind at position 0 makes this a prefix test.
    check(refused.has_value() || refused.error().rfind("duplicate field `", 0) == 0);

    // Text and tree mode differ in their words, never in what they accept.
    auto from_text = json::from_text<Rec>(text);
    auto from_tree = json::from_tree<Rec>(*tree);
    check(from_text.has_value() == from_tree.has_value());
    return 0;
}
