// The two splat readers and the splat covariance.

#include "scene3d/splat.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"

namespace {

// Turns the bytes of a .splat or binary .ply file into a SplatCloud, and gives the covariance of
// one splat. On the load thread, splat_load_thread calls load_splats, which reads the file and
// hands the bytes to parse_splats, where the extension picks the reader. Both readers check sizes
// before they allocate, thin the records with one stride taken from the budget, and pass rotation
// and linear scales to splat_covariance. Failures travel back as Result values, and no state is
// kept between calls.
std::uint64_t kept_count(std::uint64_t n, std::uint64_t stride) {
    // The kept records are 0, stride, 2 × stride and so on below n. With n = 10 and a stride of 4
    // they are 0, 4 and 8: 9 / 4 + 1 = 3. Zero is handled apart because n - 1 would wrap, and the
    // stride must not be 0, which splat_stride ensures.
    return n == 0 ? 0 : (n - 1) / stride + 1;
}

// Resizes rather than reserves, because the readers assign by index. Entry k of the three arrays
// describes the same splat.
void reserve_cloud(SplatCloud& c, std::uint64_t kept) {
    c.positions.resize(kept);
    c.covariances.resize(kept);
    c.colours.resize(kept);
}

// Each record holds three position floats, three linear scales, four colour bytes and four
// rotation bytes, 32 bytes in all. There is no header, so the size is the one check on the
// content.
Result<SplatCloud> parse_dot_splat(std::span<const std::uint8_t> bytes, std::uint64_t budget) {
    if (bytes.empty() || bytes.size() % 32 != 0)
        return fail(std::string(tr("Fichier .splat invalide (taille non multiple de 32).",
                                   "Invalid .splat file (size not a multiple of 32).")));
    SplatCloud c;
    const std::uint64_t n = bytes.size() / 32;
    const std::uint64_t s = splat_stride(n, budget);
    const std::uint64_t kept = kept_count(n, s);
    c.total_count = n;
    reserve_cloud(c, kept);
    for (std::uint64_t k = 0; k < kept; ++k) {
        // Steps over s whole records. The last index, (kept - 1) × s, is at most n - 1, so the
        // read stays inside the data.
        const std::uint8_t* r = bytes.data() + k * s * 32;
        c.positions[k] = {load_le<float>(r), load_le<float>(r + 4), load_le<float>(r + 8)};
        const std::array<float, 3> scale{load_le<float>(r + 12), load_le<float>(r + 16),
                                         load_le<float>(r + 20)};
        c.colours[k] = load_le<std::uint32_t>(r + 24);
        std::array<float, 4> q;
        // Maps a byte to -1 up to 127/128: 0 gives -1, 128 gives 0, 255 gives 0.9921875. The
        // rounded quaternion is seldom of unit length, so splat_covariance has to normalise it.
        for (int i = 0; i < 4; ++i) q[i] = (static_cast<float>(r[28 + i]) - 128.0f) / 128.0f;
        c.covariances[k] = splat_covariance(q, scale);
    }
    return c;
}

bool is_ply_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

// The words are views into `line` and live only as long as its storage. Runs of blanks yield no
// empty words, so a blank line gives an empty list.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_ply_space(line[i])) ++i;
        const std::size_t b = i;
        while (i < line.size() && !is_ply_space(line[i])) ++i;
        if (i > b) words.push_back(line.substr(b, i - b));
    }
    return words;
}

// The colour byte of a degree-0 spherical-harmonic coefficient.
std::uint32_t sh_channel(float f_dc) {
    // A coefficient of 0 gives 0.5, the middle of the range; beyond about ±1.77 the result clamps
    // to 0 or 1.
    const float v = std::clamp(f_dc * 0.28209478f + 0.5f, 0.0f, 1.0f);
    return saturating_cast<std::uint8_t>(static_cast<double>(v * 255.0f));
}

// The file stores opacity before the logistic function: 0 becomes 0.5, and large positive values
// approach 255.
std::uint32_t opacity_byte(float opacity) {
    const float a = (1.0f / (1.0f + std::exp(-opacity))) * 255.0f;
    return saturating_cast<std::uint8_t>(static_cast<double>(a));
}

Result<SplatCloud> parse_ply(std::span<const std::uint8_t> bytes, std::uint64_t budget) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Bounds the scan on a large file without the marker; "end_header" must lie wholly within
    // these bytes.
    constexpr std::size_t kSearch = 65'536;
    const std::size_t end_at = all.substr(0, kSearch).find("end_header");
    if (end_at == std::string_view::npos)
        return fail(
            std::string(tr("PLY : en-tête sans end_header.", "PLY: header has no end_header.")));
    const std::size_t lf = all.find('\n', end_at + 10);
    if (lf == std::string_view::npos)
        return fail(std::string(tr("PLY : en-tête tronqué.", "PLY: truncated header.")));
    // Measured on the raw bytes, since the lossy conversion below can change the text's length and
    // so the offset of the data.
    const std::size_t header_size = lf + 1;
    const std::string header = from_utf8_lossy(all.substr(0, header_size));
    if (!header.starts_with("ply"))
        return fail(std::string(tr("Pas un fichier PLY.", "Not a PLY file.")));
    if (header.find("format binary_little_endian") == std::string::npos)
        return fail(std::string(tr("PLY : seul le binaire little-endian est géré.",
                                   "PLY: only little-endian binary is supported.")));

    std::uint64_t n = 0;
    // Only properties of the vertex element count; those of another element would shift the column
    // numbers.
    bool in_vertex = false;
    std::vector<std::string> props;
    std::string_view rest(header);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto w = split_words(line);
        if (w.empty()) continue;
        if (w.size() == 3 && w[0] == "element" && w[1] == "vertex") {
            const auto count = parse_u64(w[2]);
            if (!count)
                return fail(std::string(tr("PLY : nombre de sommets.", "PLY: vertex count.")));
            n = *count;
            in_vertex = true;
        } else if (w[0] == "element") {
            in_vertex = false;
        } else if (w.size() == 3 && w[0] == "property" && in_vertex) {
            // Rows are read as 4-byte floats, so a property of another width would misplace each
            // column after it.
            if (w[1] != "float")
                return fail(trf("PLY : propriété {} de type {} (float attendu).",
                                "PLY: property {} of type {} (float expected).", w[2], w[1]));
            // The position in this list is the column number: property i sits at byte 4 × i of a
            // row.
            props.emplace_back(w[2]);
        }
    }

    auto index_of = [&](std::string_view name) -> std::int64_t {
        const auto it = std::find(props.begin(), props.end(), name);
        return it == props.end() ? -1 : it - props.begin();
    };
    // Writes one index per name, in the order given, so `out` needs room for them all. A missing
    // name writes 0 and makes the result false; the indexes are usable only when it is true.
    auto find_all = [&](std::initializer_list<std::string_view> names, std::size_t* out) {
        bool all_found = true;
        for (std::string_view nm : names) {
            const std::int64_t i = index_of(nm);
            if (i < 0) all_found = false;
            *out++ = static_cast<std::size_t>(i < 0 ? 0 : i);
        }
        return all_found;
    };
    std::size_t pos[3], dc[3], op_sc[4], rot[4];
    if (!find_all({"x", "y", "z"}, pos))
        return fail(
            std::string(tr("PLY : propriétés x/y/z absentes.", "PLY: x/y/z properties missing.")));
    if (!find_all({"f_dc_0", "f_dc_1", "f_dc_2"}, dc))
        return fail(std::string(tr("PLY : pas un modèle 3DGS (f_dc_* absents).",
                                   "PLY: not a 3DGS model (f_dc_* missing).")));
    if (!find_all({"opacity", "scale_0", "scale_1", "scale_2"}, op_sc))
        return fail(
            std::string(tr("PLY : opacité/échelles absentes.", "PLY: opacity/scales missing.")));
    if (!find_all({"rot_0", "rot_1", "rot_2", "rot_3"}, rot))
        return fail(std::string(tr("PLY : rotation absente.", "PLY: rotation missing.")));

    // Compared by division: n × row size may overflow on a crafted count.
    const std::uint64_t row = 4 * static_cast<std::uint64_t>(props.size());
    const std::uint64_t data_len = bytes.size() - header_size;
    if (n > data_len / row)
        return fail(std::string(tr("PLY : données tronquées.", "PLY: truncated data.")));

    SplatCloud c;
    c.total_count = n;
    const std::uint64_t s = splat_stride(n, budget);
    const std::uint64_t kept = kept_count(n, s);
    reserve_cloud(c, kept);
    const std::uint8_t* data = bytes.data() + header_size;
    for (std::uint64_t k = 0; k < kept; ++k) {
        const std::uint8_t* r = data + k * s * row;
        auto at = [r](std::size_t i) { return load_le<float>(r + 4 * i); };
        c.positions[k] = {at(pos[0]), at(pos[1]), at(pos[2])};
        // Shifts bind tighter than |, so this packs R into the low byte and opacity into the high
        // one.
        c.colours[k] = sh_channel(at(dc[0])) | sh_channel(at(dc[1])) << 8 |
                       sh_channel(at(dc[2])) << 16 | opacity_byte(at(op_sc[0])) << 24;
        // The scales are stored as logarithms: 0 means a linear scale of 1.
        const std::array<float, 3> scale{std::exp(at(op_sc[1])), std::exp(at(op_sc[2])),
                                         std::exp(at(op_sc[3]))};
        c.covariances[k] =
            splat_covariance({at(rot[0]), at(rot[1]), at(rot[2]), at(rot[3])}, scale);
    }
    return c;
}

}  // namespace

std::uint64_t splat_stride(std::uint64_t n, std::uint64_t budget) {
    if (budget == 0) return 1;
    // Rounds up without forming n + budget, which could overflow. For 5,000,001 records and a
    // budget of 2,500,000 the stride is 2 + 1 = 3, which keeps 1,666,667; rounding down would
    // exceed the budget. The maximum turns the 0 of an empty model into 1.
    return std::max<std::uint64_t>(1, n / budget + (n % budget != 0));
}

std::array<float, 6> splat_covariance(std::array<float, 4> rotation, std::array<float, 3> scale) {
    double w = rotation[0], x = rotation[1], y = rotation[2], z = rotation[3];
    const double len = std::sqrt(w * w + x * x + y * y + z * z);
    // Also false when a component is NaN, so that quaternion becomes the identity too.
    if (len > 0) {
        w /= len, x /= len, y /= len, z /= len;
    } else {
        w = 1, x = y = z = 0;
    }
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    double m[3][3];
    // Scales the columns of the rotation, giving M = R·S; sigma then forms M·Mᵀ, which is
    // symmetric, so six entries suffice. With no rotation and scales 1, 2, 3 the diagonal is 1, 4,
    // 9.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * static_cast<double>(scale[j]);
    auto sigma = [&](int i, int j) {
        return static_cast<float>(m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2]);
    };
    return {sigma(0, 0), sigma(0, 1), sigma(0, 2), sigma(1, 1), sigma(1, 2), sigma(2, 2)};
}

std::string splat_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    // A name ending in "." gives an empty extension, which parse_splats refuses.
    return name.substr(dot + 1);
}

Result<SplatCloud> parse_splats(std::span<const std::uint8_t> bytes, std::string_view extension,
                                std::uint64_t budget) {
    return guard_allocation([&]() -> Result<SplatCloud> {
        const std::string ext = ascii_lower(extension);
        if (ext == "splat") return parse_dot_splat(bytes, budget);
        if (ext == "ply") return parse_ply(bytes, budget);
        return fail(std::string(tr("Format non géré (attendu : .ply 3DGS ou .splat).",
                                   "Unsupported format (expected a 3DGS .ply or a .splat).")));
    });
}

Result<SplatCloud> load_splats(const std::filesystem::path& path, std::uint64_t budget) {
    return guard_allocation([&]() -> Result<SplatCloud> {
        TRY(bytes, read_file(path));
        TRY(cloud, parse_splats(bytes, splat_extension(path), budget));
        cloud.source = path;
        return cloud;
    });
}

void splat_load_thread(const std::filesystem::path& path,
                       const Sender<Result<std::shared_ptr<const SplatCloud>>>& sender) {
    // An exception leaving a thread's function would end the process, so all are caught here. The
    // inner try covers a throw while the error itself is built or sent; in that case the receiver
    // gets no message from this call.
    try {
        auto cloud = load_splats(path, SPLAT_LOAD_BUDGET);
        if (!cloud) {
            sender.send(fail(cloud.error()));
            return;
        }
        // The cloud is moved, not copied, then shared as const, so its receivers can read it
        // without changing it.
        sender.send(std::shared_ptr<const SplatCloud>(
            std::make_shared<SplatCloud>(std::move(cloud).value())));
    } catch (...) {
        try {
            sender.send(fail(internal_error_text(std::current_exception())));
        } catch (...) {
        }
    }
}
