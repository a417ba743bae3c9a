// The OBJ mesh loader: the bytes before the first NUL are the OBJ text, those after it the MTL
// library (served under any name) and the texture of every material.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene3d/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    const std::string_view obj = all.substr(0, nul);
    const std::string_view mtl =
        nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);
    MeshFiles files;
    files.material_library = [mtl](std::string_view) -> std::optional<std::string> {
        return std::string(mtl);
    };
    files.texture = [mtl](std::string_view) -> std::optional<std::vector<std::uint8_t>> {
        return std::vector<std::uint8_t>(mtl.begin(), mtl.end());
    };
    (void)parse_obj_mesh(obj, files);
    return 0;
}
