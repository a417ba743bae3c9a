// Textured OBJ meshes: the loader (OBJ and MTL through tinyobjloader, textures through
// stb_image) into one immutable MeshModel.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"

struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(MeshVertex) == 32);

struct MeshGroup {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::uint32_t material = 0;  // index into textures
};

// RGBA bytes, rows from the top; each side at most MESH_TEXTURE_MAX_SIDE.
struct MeshTexture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t MESH_TEXTURE_MAX_SIDE = 8192;
// A texture whose decoding would hold more than this is treated as undecodable (flat colour):
// its RGBA bytes, four times as many for a Radiance file and twice for a 16-bit one (the image
// reader decodes those to floats or 16-bit values first).
inline constexpr std::uint64_t MESH_TEXTURE_MAX_BYTES = std::uint64_t{1} << 30;
// Nor is one whose header claims more pixels than its bytes can hold: past a floor every ordinary
// texture fits, decoded bytes may be at most deflate's best ratio (1032:1) times the file's.
inline constexpr std::uint64_t MESH_TEXTURE_FLOOR_BYTES = std::uint64_t{64} << 20;
inline constexpr std::uint64_t MESH_TEXTURE_MAX_RATIO = 1032;

struct MeshModel {
    std::filesystem::path source;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<MeshGroup> groups;
    std::vector<MeshTexture> textures;
    std::array<float, 3> centre{0, 0, 0};
};

// Where the loader gets the files an OBJ names. Each returns the bytes, or none when the file
// is missing, unreadable or outside the model's folder.
struct MeshFiles {
    std::function<std::optional<std::string>(std::string_view name)> material_library;
    std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)> texture;
};

// Files named relative to `base`; a name that is absolute or climbs out of `base` ("..") is
// refused, so an OBJ never makes the program read outside its folder.
MeshFiles mesh_files_in(const std::filesystem::path& base);

// Builds a mesh from OBJ text. Errors: "OBJ : " + the reader's text (same in both languages):
// "position parse error", "normal parse error", "texcoord parse error" (a field of a "v", "vn"
// or "vt" line that is not a finite number, or too few of them), "face parse error", "face
// vertex index out of bounds", "face texcoord index out of bounds", "face normal index out of
// bounds", "generic failure" …; "OBJ : aucun triangle." / "OBJ: no triangle."; the
// out-of-memory text. Statements the mesh has no use for (s, l, p, vp, curves …) are passed over.
Result<MeshModel> parse_obj_mesh(std::string_view obj_text, const MeshFiles& files);

// Decodes one texture: RGBA, scaled down to at most 8192 on a side with a triangle filter; none
// when undecodable or past MESH_TEXTURE_MAX_BYTES.
std::optional<MeshTexture> decode_mesh_texture(std::span<const std::uint8_t> bytes);

// Reads the OBJ at `path` with its MTL and textures from its folder ("." when none).
Result<MeshModel> load_obj_mesh(const std::filesystem::path& path);

// Body of the toolbar's load thread: load_obj_mesh sent on `sender` (dropped when the receiver
// is gone).
void mesh_load_thread(const std::filesystem::path& path,
                      const Sender<Result<std::shared_ptr<const MeshModel>>>& sender);
