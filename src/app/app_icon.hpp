// The program's icon as PNG bytes, painted by tools/make_icon and embedded at build time
// (library ostrale_resources).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrale_res {
extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;

inline std::span<const std::uint8_t> app_icon() { return {app_icon_png, app_icon_png_size}; }
}  // namespace ostrale_res
