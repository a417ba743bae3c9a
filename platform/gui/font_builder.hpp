// A font atlas builder for Dear ImGui that rasterises the glyphs on several threads: the same
// steps and the same pixels as the toolkit's own stb_truetype builder (glyphs found, measured and
// packed in its order), with the rasterisation of the packed glyphs shared out between workers.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace platform {

// The builder to put in ImFontAtlas::FontBuilderIO. It rasterises on up to `workers` threads
// (set_font_builder_workers), the calling thread included; ImGui's functions are called from the
// calling thread only.
const ImFontBuilderIO* parallel_font_builder();

// The number of threads a build may use; 0 (the default) stands for the processor count, at
// most 8.
void set_font_builder_workers(unsigned workers);
unsigned font_builder_workers();

}  // namespace platform
