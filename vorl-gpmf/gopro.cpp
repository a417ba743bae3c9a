// GoPro global metadata.
#include "vorl-gpmf/gopro.hpp"

#include <fmt/format.h>

#include <cmath>

namespace {

using Devices = std::vector<GpmfDevice>;

// The pointer borrows from the device, so it holds only while the attribute list stays unchanged.
const GpmfAttribute* find_in(const GpmfDevice& d, FourCc key) {
    for (const GpmfAttribute& a : d.attributes)
        if (a.key == key) return &a;
    return nullptr;
}

const GpmfAttribute* find(const Devices& devices, FourCc key) {
    for (const GpmfDevice& d : devices)
        if (auto a = find_in(d, key)) return a;
    return nullptr;
}

std::string text_of(const GpmfAttribute* a) { return a ? gpmf_attribute_text(*a) : std::string(); }

// The fallback also covers an attribute that holds text, since its number list is empty.
double first_or(const GpmfAttribute* a, double fallback) {
    return a && !a->numbers.empty() ? a->numbers[0] : fallback;
}

// A number as this program writes it in texts: shortest round trip; `whole_dot` adds ".0" to
// whole numbers, as in lists.
std::string number_text(double v, bool whole_dot) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The bound keeps the cast inside the range of long long. Whole numbers below it print without
    // an exponent, so 5 gives "5" or "5.0", and -0.0 loses its sign.
    if (v == std::trunc(v) && std::fabs(v) < 1e16)
        return fmt::format("{}{}", static_cast<long long>(v), whole_dot ? ".0" : "");
    return fmt::format("{}", v);
}

// The first four characters of a text, padded with spaces.
std::string four_chars(const std::string& text) {
    std::string out;
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < 4) {
        std::size_t len = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they stay with their lead byte
        // and count as one character together. This keeps a multi-byte character from being cut in
        // half.
        while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
            ++len;
        out.append(text, i, len);
        i += len, ++chars;
    }
    for (; chars < 4; ++chars) out.push_back(' ');
    return out;
}

// Expects the padded result of four_chars, hence the trailing spaces in "EAC " and "ERP ". The
// match is case-sensitive, and an empty text, padded to four spaces, gives Other.
ProjectionKind projection_kind(const std::string& c) {
    if (c == "EACO") return ProjectionKind::EacOverlap;
    if (c == "EAC " || c == "EAC0") return ProjectionKind::Eac;
    if (c == "EQUI" || c == "ERP ") return ProjectionKind::Equirectangular;
    if (c == "FISH" || c == "FSFB") return ProjectionKind::Fisheye;
    return ProjectionKind::Other;
}

// Writes only the slots that have a number and leaves the rest at their defaults: one number 30
// turns vfps {0, 1} into {30, 1}. Surplus numbers are ignored.
template <std::size_t N>
void fill_u32(std::array<std::uint32_t, N>& out, const GpmfAttribute* a) {
    if (!a) return;
    for (std::size_t i = 0; i < N && i < a->numbers.size(); ++i)
        out[i] = gpmf_to_u32(a->numbers[i]);
}

}  // namespace

std::string gpmf_attribute_text(const GpmfAttribute& a) {
    if (a.text) return *a.text;
    if (a.numbers.size() == 1) return number_text(a.numbers[0], false);
    std::string out = "[";
    for (std::size_t i = 0; i < a.numbers.size(); ++i) {
        if (i) out += ", ";
        out += number_text(a.numbers[i], true);
    }
    return out + "]";
}

// Parses all devices first, then answers each field by searching them. The lookups return pointers
// into m.devices, so that vector must not change once they begin.
GoProMetadata gopro_metadata(Bytes bytes) {
    GoProMetadata m;
    for (std::size_t off : find_devc_offsets(bytes)) {
        GpmfCursor c{bytes, off};
        // A container that parse_klv rejects is left out, and the loop goes on with the next
        // offset.
        if (auto e = next_klv_entry(c))
            if (auto d = parse_klv(*e)) m.devices.push_back(std::move(*d));
    }
    const Devices& ds = m.devices;
    m.model = text_of(find(ds, FourCc("MINF")));
    m.firmware = text_of(find(ds, FourCc("FMWR")));
    m.serial = text_of(find(ds, FourCc("CASN")));
    m.lens_info = text_of(find(ds, FourCc("LINF")));
    m.rfrm = text_of(find(ds, FourCc("RFRM")));
    if (auto a360 = find(ds, FourCc("A360"))) m.is_360 = gpmf_attribute_text(*a360) == "Y";

    // Only "PRJT" decides whether there is a projection. The other keys are searched across all
    // devices, so they may come from a different device than the code does.
    if (auto prjt = find(ds, FourCc("PRJT"))) {
        ProjectionInfo p;
        p.code = four_chars(gpmf_attribute_text(*prjt));
        p.kind = projection_kind(p.code);
        fill_u32(p.pmod, find(ds, FourCc("PMOD")));
        fill_u32(p.vres, find(ds, FourCc("VRES")));
        fill_u32(p.vfps, find(ds, FourCc("VFPS")));
        p.srot = first_or(find(ds, FourCc("SROT")), 0.0);
        p.soff = gpmf_to_u32(first_or(find(ds, FourCc("SOFF")), 0.0));
        m.projection = p;
    }

    for (const GpmfDevice& d : ds) {
        // A device without a four-letter id compares unequal too and is skipped.
        if (d.id_fourcc != FourCc("GEOC")) continue;
        GeocCalibration g;
        const FourCc shift[] = {FourCc("SHFX"), FourCc("SHFY"), FourCc("SHFZ")};
        const FourCc angle[] = {FourCc("ANGX"), FourCc("ANGY"), FourCc("ANGZ")};
        for (int i = 0; i < 3; ++i) {
            // Looks in this device alone, so the same key elsewhere cannot leak into the
            // calibration.
            g.shift[i] = first_or(find_in(d, shift[i]), 0.0);
            g.angle[i] = first_or(find_in(d, angle[i]), 0.0);
        }
        g.cal_width = gpmf_to_u32(first_or(find_in(d, FourCc("CALW")), 0.0));
        g.cal_height = gpmf_to_u32(first_or(find_in(d, FourCc("CALH")), 0.0));
        g.cap_width = gpmf_to_u32(first_or(find_in(d, FourCc("CAPW")), 0.0));
        g.cap_height = gpmf_to_u32(first_or(find_in(d, FourCc("CAPH")), 0.0));
        // A missing scale becomes 1, the neutral factor, where the other missing values become 0.
        g.scale_h = first_or(find_in(d, FourCc("SCLH")), 1.0);
        g.scale_v = first_or(find_in(d, FourCc("SCLV")), 1.0);
        m.geoc = g;
        break;
    }

    // Unlike the calibration above, every matching device gives a lens, in file order.
    for (const GpmfDevice& d : ds) {
        if (d.id_fourcc != FourCc("BACK") && d.id_fourcc != FourCc("FRNT")) continue;
        LensInfo l;
        l.name = d.name;
        // The test at the top of the loop lets through only devices whose id is set, so the
        // dereference is valid.
        l.id = *d.id_fourcc;
        if (auto k = find_in(d, FourCc("KLNS"))) l.klns = k->numbers;
        l.ctrx = first_or(find_in(d, FourCc("CTRX")), 0.0);
        l.ctry = first_or(find_in(d, FourCc("CTRY")), 0.0);
        l.mfov = first_or(find_in(d, FourCc("MFOV")), 0.0);
        l.sftr = first_or(find_in(d, FourCc("SFTR")), 1.0);
        m.lenses.push_back(std::move(l));
    }
    return m;
}
