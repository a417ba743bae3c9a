// The OBJ mesh loader: tinyobjloader reads the OBJ and its MTL library, each object's
// (position, texcoord, normal) triples are re-indexed into one vertex list, and every material
// becomes one RGBA texture.

#include "scene3d/mesh.hpp"

#include <tiny_obj_loader.h>

#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/image_bytes.hpp"
#include "base/numbers.hpp"

namespace {

Failure obj_error(std::string_view what) { return fail("OBJ : " + std::string(what)); }

// The OBJ reader takes a coordinate it cannot read as 0 without a word ("v abc 0 0" is a vertex
// at the origin), so the vertex statements are checked first, line by line as the reader splits
// them: every field of a "v", "vn" or "vt" line, up to a "#" comment, is a finite number, and
// there are at least three (one for "vt"). Other statements are the reader's business.
Result<void> check_vertex_numbers(std::string_view text) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty()) {
        // `line` is taken before `text` moves on. The last line may lack a line break, and `text`
        // is then emptied to end the loop.
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            // "\r\n" is skipped as one break; a lone "\r" or "\n" counts as a break too.
            const std::size_t skip =
                text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
            text.remove_prefix(end + skip);
        }
        line = line.substr(0, line.find('\0'));  // the reader stops a line at a NUL
        std::size_t i = 0;
        while (i < line.size() && is_blank(line[i])) ++i;
        line.remove_prefix(i);
        const char* what = nullptr;
        std::size_t needed = 3;
        // The blank after the keyword is part of the test, so "vp" and other words starting with v
        // fall through to `continue`.
        if (line.size() > 1 && line[0] == 'v' && is_blank(line[1])) {
            what = "position parse error";
            line.remove_prefix(2);
        } else if (line.size() > 2 && line[0] == 'v' && (line[1] == 'n' || line[1] == 't') &&
                   is_blank(line[2])) {
            what = line[1] == 'n' ? "normal parse error" : "texcoord parse error";
            needed = line[1] == 'n' ? 3 : 1;
            line.remove_prefix(3);
        } else {
            continue;
        }
        // Every field is read, also those past the needed number: "v 1 2 3 x" fails although three
        // coordinates are there. "v 1 2 # 3" stops at the comment with a count of 2 and fails as
        // well, while "vt 0.5" passes with its single field.
        std::size_t count = 0;
        while (true) {
            std::size_t a = 0;
            while (a < line.size() && is_blank(line[a])) ++a;
            line.remove_prefix(a);
            if (line.empty() || line[0] == '#') break;
            std::size_t b = 0;
            while (b < line.size() && !is_blank(line[b])) ++b;
            const auto value = parse_f32(line.substr(0, b));
            if (!value || !std::isfinite(*value)) return obj_error(what);
            ++count;
            line.remove_prefix(b);
        }
        if (count < needed) return obj_error(what);
    }
    return ok();
}

// Names of the MTL materials that have a "Kd" line: the others take the 0.7 grey.
std::set<std::string> materials_with_kd(std::string_view mtl) {
    // A "Kd" line belongs to the latest "newmtl" above it, held in `current`. The names are looked
    // up later by tinyobj's material name, so they have to be cut out of the line the same way.
    std::set<std::string> out;
    std::string current;
    std::istringstream in{std::string(mtl)};
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos) continue;
        std::string_view l = std::string_view(line).substr(i);
        if (l.starts_with("newmtl") && l.size() > 6 && (l[6] == ' ' || l[6] == '\t')) {
            std::string_view name = l.substr(7);
            const std::size_t a = name.find_first_not_of(" \t");
            name = a == std::string_view::npos ? std::string_view{} : name.substr(a);
            // std::getline leaves the "\r" of a CRLF file on the line; kept, it would make the
            // name differ from the one the material carries.
            while (!name.empty() &&
                   (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
                name.remove_suffix(1);
            current = std::string(name);
        } else if (l.starts_with("Kd") && l.size() > 2 && (l[2] == ' ' || l[2] == '\t')) {
            out.insert(current);
        }
    }
    return out;
}

// Serves the MTL library through MeshFiles instead of the file system.
class LibraryReader : public tinyobj::MaterialReader {
  public:
    // Both references are kept, not copied, so the files and the set have to outlive the reader;
    // parse_obj_mesh holds them for the whole LoadObj call.
    LibraryReader(const MeshFiles& files, std::set<std::string>& with_kd)
        : files_(files), with_kd_(with_kd) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* map, std::string* warn, std::string* err) override {
        // An unset callback counts as a library that was not found. False leaves `materials`
        // untouched, and the model can still load with the fallback grey.
        const auto text = files_.material_library ? files_.material_library(name) : std::nullopt;
        if (!text) return false;
        std::istringstream in(*text);
        tinyobj::LoadMtl(map, materials, &in, warn, err);
        // Names are added to the set, so those of several libraries gather over repeated calls.
        for (auto& n : materials_with_kd(*text)) with_kd_.insert(n);
        return true;
    }

  private:
    const MeshFiles& files_;
    std::set<std::string>& with_kd_;
};

// One opaque texel, so that a plain colour goes through the same texture path as a picture.
MeshTexture flat_texture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    MeshTexture t;
    t.width = t.height = 1;
    t.pixels = {r, g, b, 255};
    return t;
}

// The range is cut before scaling: 1.7 gives 255 and a negative component 0.
std::uint8_t colour_byte(double c) {
    return saturating_cast<std::uint8_t>(std::clamp(c, 0.0, 1.0) * 255.0);
}

struct TripleHash {
    std::size_t operator()(const std::array<int, 3>& t) const {
        // The casts through uint32 turn the index -1 into a 32-bit pattern instead of spreading
        // its sign over all 64 bits. A hash collision costs only time, as the map still compares
        // the whole triple.
        std::uint64_t h = static_cast<std::uint32_t>(t[0]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(t[1]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(t[2]);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// One object: a run of triangles of one shape sharing one material id.
Result<void> add_object(MeshModel& m, const tinyobj::attrib_t& a,
                        std::span<const tinyobj::index_t> corners, int material,
                        std::array<float, 3>& lo, std::array<float, 3>& hi) {
    const long nv = static_cast<long>(a.vertices.size() / 3);
    const long nn = static_cast<long>(a.normals.size() / 3);
    const long nt = static_cast<long>(a.texcoords.size() / 2);
    // Normals and texcoords are taken for the whole object or not at all. A single corner without
    // a normal drops the file's normals for this object, and they are computed from the faces
    // instead.
    bool normals = true, texcoords = true;
    for (const auto& c : corners) {
        // A position is required, whereas -1 is a legal value for the other two and means the
        // corner has none. These checks come first because the copying below indexes the arrays
        // directly.
        if (c.vertex_index < 0 || c.vertex_index >= nv)
            return obj_error("face vertex index out of bounds");
        if (c.normal_index < -1 || c.normal_index >= nn)
            return obj_error("face normal index out of bounds");
        if (c.texcoord_index < -1 || c.texcoord_index >= nt)
            return obj_error("face texcoord index out of bounds");
        normals = normals && c.normal_index >= 0;
        texcoords = texcoords && c.texcoord_index >= 0;
    }
    // The model already holds the earlier objects; the steps below work from these two offsets on,
    // so those objects stay as they are.
    const std::size_t v0 = m.vertices.size();
    const std::size_t i0 = m.indices.size();
    // Each corner adds at most one vertex, so this sum bounds the final count. It is tested before
    // the vertex numbers are narrowed to 32 bits.
    if (v0 + corners.size() > std::numeric_limits<std::uint32_t>::max())
        return obj_error("generic failure");
    // Local to the call, so objects share no vertices and the normals summed below cannot mix with
    // another object's.
    std::unordered_map<std::array<int, 3>, std::uint32_t, TripleHash> seen;
    for (const auto& c : corners) {
        // An attribute that is not used is set to -1 for all corners, so it no longer keeps
        // vertices apart. A square cut into two triangles has six corners but four distinct
        // triples: four vertices, six indices.
        const std::array<int, 3> key{c.vertex_index, normals ? c.normal_index : -1,
                                     texcoords ? c.texcoord_index : -1};
        // The size before push_back is the index the new vertex will get; for a known triple the
        // stored index stays and is reused.
        auto [it, fresh] = seen.try_emplace(key, static_cast<std::uint32_t>(m.vertices.size()));
        if (fresh) {
            MeshVertex v{};
            const std::size_t p = 3 * static_cast<std::size_t>(c.vertex_index);
            v.px = a.vertices[p], v.py = a.vertices[p + 1], v.pz = a.vertices[p + 2];
            if (normals) {
                const std::size_t q = 3 * static_cast<std::size_t>(c.normal_index);
                v.nx = a.normals[q], v.ny = a.normals[q + 1], v.nz = a.normals[q + 2];
            }
            if (texcoords) {
                const std::size_t q = 2 * static_cast<std::size_t>(c.texcoord_index);
                v.u = a.texcoords[q];
                // OBJ counts v from the bottom of the picture, while the decoded pixels start with
                // the top row: 0.25 becomes 0.75.
                v.v = 1.0f - a.texcoords[q + 1];
            }
            // `lo` and `hi` run on over all objects. Only vertices that a face uses reach them, so
            // a stray point in the file does not shift the model's centre.
            const float pos[3] = {v.px, v.py, v.pz};
            for (int k = 0; k < 3; ++k) {
                if (pos[k] < lo[k]) lo[k] = pos[k];
                if (pos[k] > hi[k]) hi[k] = pos[k];
            }
            m.vertices.push_back(v);
        }
        m.indices.push_back(it->second);
    }
    if (!normals) {
        // The cross product of two edges is perpendicular to the face and as long as twice its
        // area, so large triangles weigh more in a shared vertex's sum. For (0,0,0), (1,0,0),
        // (0,1,0) it is (0,0,1); the opposite corner order would turn it round. Stepping by three
        // relies on the corners coming as whole triangles.
        for (std::size_t i = i0; i + 2 < m.indices.size(); i += 3) {
            MeshVertex& p0 = m.vertices[m.indices[i]];
            MeshVertex& p1 = m.vertices[m.indices[i + 1]];
            MeshVertex& p2 = m.vertices[m.indices[i + 2]];
            const float e1[3] = {p1.px - p0.px, p1.py - p0.py, p1.pz - p0.pz};
            const float e2[3] = {p2.px - p0.px, p2.py - p0.py, p2.pz - p0.pz};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            for (MeshVertex* v : {&p0, &p1, &p2}) v->nx += n[0], v->ny += n[1], v->nz += n[2];
        }
        for (std::size_t i = v0; i < m.vertices.size(); ++i) {
            MeshVertex& v = m.vertices[i];
            // The lower bound avoids a division by zero for a vertex whose faces have no area; its
            // normal stays zero.
            const float len = std::max(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1e-9f);
            v.nx /= len, v.ny /= len, v.nz /= len;
        }
    }
    if (m.indices.size() > i0) {
        // Needs at least one texture, or the subtraction wraps round; parse_obj_mesh fills the
        // list before its first call. With three textures, a face without a material (-1) and a
        // material id of 7 both end at index 2.
        const std::size_t last = m.textures.size() - 1;
        const std::size_t mat = material < 0 ? last : static_cast<std::size_t>(material);
        m.groups.push_back({static_cast<std::uint32_t>(i0),
                            static_cast<std::uint32_t>(m.indices.size() - i0),
                            static_cast<std::uint32_t>(std::min(mat, last))});
    }
    return ok();
}

// The weights apply to consecutive source samples: weights[k] belongs to sample first + k.
struct Taps {
    std::size_t first = 0;
    std::vector<float> weights;
};

// Triangle-filter taps of each output sample along one axis (support widened by the ratio when
// shrinking), normalised to a sum of 1.
std::vector<Taps> triangle_taps(std::uint32_t src, std::uint32_t dst) {
    const double ratio = static_cast<double>(src) / dst;
    const double radius = std::max(1.0, ratio);
    std::vector<Taps> taps(dst);
    for (std::uint32_t x = 0; x < dst; ++x) {
        // Centre of the output sample in source coordinates, matching pixel centres rather than
        // edges. Going from 4 samples to 2, ratio and radius are 2 and x = 0 gives c = 0.5.
        // Samples 0, 1 and 2 then weigh 0.75, 0.75 and 0.25, which the sum of 1.75 turns into
        // about 0.43, 0.43 and 0.14.
        const double c = (x + 0.5) * ratio - 0.5;
        const double lo = std::max(0.0, std::ceil(c - radius));
        const double hi = std::min(static_cast<double>(src) - 1, std::floor(c + radius));
        Taps& t = taps[x];
        t.first = static_cast<std::size_t>(lo);
        double sum = 0;
        for (double i = lo; i <= hi; ++i) {
            const double wgt = std::max(0.0, 1.0 - std::abs(i - c) / radius);
            t.weights.push_back(static_cast<float>(wgt));
            sum += wgt;
        }
        // Fallback for an empty range: one source sample, held inside the picture, takes the full
        // weight, so the division below has a sum of 1.
        if (t.weights.empty()) {
            t.first = std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0, c)), src - 1);
            t.weights.push_back(1.0f);
            sum = 1;
        }
        // Taps beyond the picture's edge were left out, so the raw sum varies between samples;
        // undivided, the borders would differ in brightness.
        for (float& wgt : t.weights) wgt = static_cast<float>(wgt / sum);
    }
    return taps;
}

// Resamples RGBA pixels with a triangle filter, one output row at a time (rows first, then
// columns), so only one row of floats is held besides the two pictures.
std::vector<std::uint8_t> resize_triangle(const std::uint8_t* src, std::uint32_t sw,
                                          std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
    const auto cols = triangle_taps(sw, dw);
    const auto rows = triangle_taps(sh, dh);
    std::vector<std::uint8_t> out(std::size_t{dw} * dh * 4);
    std::vector<float> line(std::size_t{sw} * 4);
    for (std::uint32_t y = 0; y < dh; ++y) {
        // The row is a running sum, so the previous output row has to be cleared out of it.
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
            const float wgt = rows[y].weights[k];
            const std::uint8_t* r = src + (rows[y].first + k) * sw * 4;
            // Blends source rows into one row at full source width; the values stay floats, and
            // rounding happens once, when the output byte is written.
            for (std::size_t i = 0; i < line.size(); ++i) line[i] += wgt * r[i];
        }
        std::uint8_t* o = out.data() + std::size_t{y} * dw * 4;
        for (std::uint32_t x = 0; x < dw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < cols[x].weights.size(); ++k) {
                const float* p = line.data() + (cols[x].first + k) * 4;
                for (int ch = 0; ch < 4; ++ch) acc[ch] += cols[x].weights[k] * p[ch];
            }
            // The float weights add up to 1 only nearly, so a white area can come out slightly
            // above 255; the clamp absorbs that.
            for (int ch = 0; ch < 4; ++ch)
                o[x * 4 + ch] =
                    saturating_cast<std::uint8_t>(std::round(std::clamp(acc[ch], 0.0f, 255.0f)));
        }
    }
    return out;
}

bool safe_relative_name(const std::filesystem::path& p) {
    // Joining an absolute path to a folder with `/` replaces the folder, so rooted names are
    // refused. Name and directory are tested apart because on Windows "C:x" has a root name but no
    // root directory.
    if (p.empty() || p.has_root_name() || p.has_root_directory()) return false;
    // Only a whole component counts: "../a.png" and "tex/../a.png" are refused, "a..b.png" passes.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

}  // namespace

MeshFiles mesh_files_in(const std::filesystem::path& base) {
    // `base` is captured by value because the returned callbacks outlive this function's argument.
    // A refused name and a failed read both come back as nullopt, so callers see one kind of miss.
    auto read = [base](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        const std::filesystem::path p{std::string(name)};
        if (!safe_relative_name(p)) return std::nullopt;
        auto bytes = read_file(base / p);
        if (!bytes) return std::nullopt;
        return std::move(bytes).value();
    };
    MeshFiles f;
    f.material_library = [read](std::string_view name) -> std::optional<std::string> {
        auto b = read(name);
        if (!b) return std::nullopt;
        return std::string(b->begin(), b->end());
    };
    f.texture = read;
    return f;
}

std::optional<MeshTexture> decode_mesh_texture(std::span<const std::uint8_t> bytes) {
    // stb_image takes the length as an int, so a longer buffer has to be turned away before the
    // cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    // Only the header is read for the dimensions here, so the size limits below are applied before
    // the pixels are decoded.
    if (!image_structure_sound(bytes) || !stbi_info_from_memory(bytes.data(), len, &w, &h, &comp) ||
        w <= 0 || h <= 0)
        return std::nullopt;
    // The reader holds a Radiance file's pixels as floats and a 16-bit file's as 16-bit values
    // before it makes the 8-bit RGBA: that is what it allocates.
    const std::uint64_t channel_bytes = stbi_is_hdr_from_memory(bytes.data(), len)      ? 4
                                        : stbi_is_16_bit_from_memory(bytes.data(), len) ? 2
                                                                                        : 1;
    // A 1000 × 1000 picture counts as 4,000,000 bytes with 8-bit channels, 8,000,000 with 16-bit
    // and 16,000,000 as Radiance. The 64-bit casts come before the multiplication, which could
    // overflow an int.
    const std::uint64_t decoded =
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 * channel_bytes;
    // The allowance grows with the file's own size: a small file may decode up to the floor, a
    // larger one up to the ratio times its bytes. MESH_TEXTURE_MAX_BYTES caps both.
    const std::uint64_t held =
        std::max(MESH_TEXTURE_FLOOR_BYTES, MESH_TEXTURE_MAX_RATIO * bytes.size());
    if (decoded > MESH_TEXTURE_MAX_BYTES || decoded > held) return std::nullopt;
    // The final 4 asks for RGBA whatever the file holds, so the copies below can count four bytes
    // per pixel; `comp` still reports the file's own channels.
    stbi_uc* px = stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4);
    if (!px) return std::nullopt;
    struct Free {
        void operator()(stbi_uc* p) const { stbi_image_free(p); }
    };
    // The buffer belongs to stb_image and goes back through its own free function, also when an
    // allocation below throws.
    std::unique_ptr<stbi_uc, Free> hold(px);
    MeshTexture t;
    const std::uint32_t side = static_cast<std::uint32_t>(std::max(w, h));
    if (side <= MESH_TEXTURE_MAX_SIDE) {
        t.width = static_cast<std::uint32_t>(w);
        t.height = static_cast<std::uint32_t>(h);
        t.pixels.assign(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        return t;
    }
    // One factor for both sides keeps the proportions. For a picture twice the limit wide and 1
    // high the factor is 0.5 and the height would round down to 0, hence the minimum of 1.
    const double s = static_cast<double>(MESH_TEXTURE_MAX_SIDE) / side;
    t.width = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::floor(w * s)));
    t.height = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::floor(h * s)));
    t.pixels = resize_triangle(px, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                               t.width, t.height);
    return t;
}

Result<MeshModel> parse_obj_mesh(std::string_view obj_text, const MeshFiles& files) {
    return guard_allocation([&]() -> Result<MeshModel> {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        std::set<std::string> with_kd;
        // Gathers the "Kd" names while LoadObj runs; `with_kd` is read only after that.
        LibraryReader library(files, with_kd);
        if (auto numbers = check_vertex_numbers(obj_text); !numbers) return fail(numbers.error());
        std::istringstream in{std::string(obj_text)};
        // `true` asks for polygons to be split into triangles, `false` for no default vertex
        // colours. Of the reader's error text only the mention of the face statement is used, to
        // pick the message.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &library, true,
                              false)) {
            if (err.find("`f'") != std::string::npos) return obj_error("face parse error");
            return obj_error("generic failure");
        }

        MeshModel m;
        for (const auto& mat : materials) {
            // Each material adds exactly one texture, in order, even when its picture is missing
            // or cannot be decoded, because material ids are used as indices into `textures`. The
            // picture comes first, then the "Kd" colour, then the grey.
            std::optional<MeshTexture> tex;
            if (!mat.diffuse_texname.empty() && files.texture)
                if (auto bytes = files.texture(mat.diffuse_texname))
                    tex = decode_mesh_texture(*bytes);
            if (!tex) {
                if (with_kd.count(mat.name))
                    tex = flat_texture(colour_byte(mat.diffuse[0]), colour_byte(mat.diffuse[1]),
                                       colour_byte(mat.diffuse[2]));
                else
                    tex = flat_texture(178, 178, 178);
            }
            m.textures.push_back(std::move(*tex));
        }
        // Without any material the list still gets one entry, which add_object relies on for its
        // fallback index.
        if (m.textures.empty()) m.textures.push_back(flat_texture(170, 170, 170));

        constexpr float kBig = 3.4028235e38f;
        // The box starts inside out, so the first vertex sets both ends.
        std::array<float, 3> lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
        std::vector<tinyobj::index_t> run;
        for (const auto& shape : shapes) {
            const auto& mesh = shape.mesh;
            std::size_t offset = 0;
            int run_material = 0;
            run.clear();
            for (std::size_t f = 0; f < mesh.num_face_vertices.size(); ++f) {
                const std::size_t count = mesh.num_face_vertices[f];
                // Checked before the corners are copied, so the iterators below stay inside the
                // index list.
                if (offset + count > mesh.indices.size()) return obj_error("invalid polygon");
                const int material = f < mesh.material_ids.size() ? mesh.material_ids[f] : -1;
                // A change of material closes the run. Triangles with materials 0, 0, 1, 0 give
                // three objects, as the last one does not rejoin the first two; the final run is
                // flushed after the loop.
                if (!run.empty() && material != run_material) {
                    if (auto r = add_object(m, attrib, run, run_material, lo, hi); !r)
                        return fail(r.error());
                    run.clear();
                }
                run_material = material;
                // A face with another number of corners is left out, but `offset` still passes
                // over it so that the following faces stay aligned.
                if (count == 3)
                    run.insert(run.end(), mesh.indices.begin() + static_cast<long>(offset),
                               mesh.indices.begin() + static_cast<long>(offset + 3));
                offset += count;
            }
            if (!run.empty())
                if (auto r = add_object(m, attrib, run, run_material, lo, hi); !r)
                    return fail(r.error());
        }
        // Tested before the centre is worked out, since without a vertex the box is still inside
        // out.
        if (m.indices.empty())
            return fail(std::string(tr("OBJ : aucun triangle.", "OBJ: no triangle.")));
        // Middle of the bounding box, not the mean of the vertices: x from -1 to 5 gives 2 however
        // the points are spread.
        for (int k = 0; k < 3; ++k) m.centre[k] = (lo[k] + hi[k]) / 2;
        return m;
    });
}

Result<MeshModel> load_obj_mesh(const std::filesystem::path& path) {
    return guard_allocation([&]() -> Result<MeshModel> {
        auto bytes = read_file(path);
        if (!bytes) return obj_error("open file failed");
        std::filesystem::path base = path.parent_path();
        // A bare file name has an empty parent path; "." makes the lookups for the library and the
        // textures start in the current folder.
        if (base.empty()) base = ".";
        // A view into `bytes`, which stays alive until the parse is done.
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        TRY(mesh, parse_obj_mesh(text, mesh_files_in(base)));
        // Set here because the parser sees only text and has no path to record.
        mesh.source = path;
        return mesh;
    });
}

void mesh_load_thread(const std::filesystem::path& path,
                      const Sender<Result<std::shared_ptr<const MeshModel>>>& sender) {
    // Whatever is thrown while loading is turned into a failure message, so the receiving side is
    // told instead of left waiting.
    try {
        auto mesh = load_obj_mesh(path);
        if (!mesh) {
            sender.send(fail(mesh.error()));
            return;
        }
        sender.send(
            std::shared_ptr<const MeshModel>(std::make_shared<MeshModel>(std::move(mesh).value())));
    } catch (...) {
        // Building or sending that message can throw as well. It is dropped then, because an
        // exception that leaves a thread's function ends the whole program.
        try {
            sender.send(fail(internal_error_text(std::current_exception())));
        } catch (...) {
        }
    }
}
