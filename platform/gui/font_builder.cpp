/*
 * Builds the font atlas in numbered steps: it selects the glyphs per source, measures and packs
 * their rectangles, rasterises them on several threads and fills in the fonts. Sources, rectangles
 * and packed characters live in shared arrays, where a source owns the stretch that begins at its
 * first index. Selection, measuring and packing run on the calling thread, since they use caches
 * and a packing state without locks. The workers then write to separate stretches and separate
 * texture rectangles, and are joined before the results are read. The worker count is the one
 * setting kept between builds.
 */
#include "font_builder.hpp"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

std::atomic<unsigned> g_workers{0};  // 0: not set, the processor count (at most 8)

// The glyph index of each code point in one face, looked up once for all the sizes it is
// built at, in pages of 256 code points made as they are first needed (-1: not looked up yet).
struct FaceGlyphs {
    // The font data and the face number within it together identify a face, so sources that match
    // in both share one cache.
    const void* data;
    int font_no;
    std::vector<std::unique_ptr<std::array<int, 256>>> pages;

    // Code point 0x20AC is slot 0xAC of page 0x20. A result of 0 means that the face lacks the
    // character; it is kept like any other, so the search is not repeated. The call may grow the
    // pages without a lock, which is why it has to stay out of the workers.
    int of(const stbtt_fontinfo& info, int c) {
        const auto page = static_cast<std::size_t>(c) >> 8;
        if (page >= pages.size()) pages.resize(page + 1);
        if (!pages[page]) {
            pages[page] = std::make_unique<std::array<int, 256>>();
            pages[page]->fill(-1);
        }
        int& g = (*pages[page])[static_cast<std::size_t>(c) & 255];
        if (g < 0) g = stbtt_FindGlyphIndex(&info, c);
        return g;
    }
};

// One source face of the atlas (one ImFontConfig) while the atlas is built.
struct Source {
    FaceGlyphs* face = nullptr;
    stbtt_fontinfo info{};
    stbtt_pack_range range{};
    // Pairs of first and last code point, both included, ended by a zero.
    const ImWchar* ranges = nullptr;
    // Index of the destination font in the atlas; -1 until it is found.
    int dst = -1;
    int highest = 0;
    std::vector<int> glyphs;  // the code points it draws, ascending
    std::size_t first = 0;    // its first rectangle and packed character in the shared arrays
};

// The code points a destination font has received so far (an earlier source wins).
struct Destination {
    int highest = 0;
    std::vector<bool> set;
};

// A run of one source's glyphs, rasterised by one worker.
struct Chunk {
    // An index into the sources; the run's first glyph counts from the start of that source's own
    // list, not of the shared arrays.
    int source;
    std::size_t first, count;
};

// Smaller runs spread uneven glyph costs better between workers, larger ones need fewer trips to
// the shared counter.
constexpr std::size_t CHUNK_GLYPHS = 32;

// The processor count may be reported as 0, which the clamp turns into 1. A number set by the
// caller is not held to 8, but there are never more workers than runs: 8 workers with 3 runs give
// 3, and no runs still give 1.
unsigned workers_for(std::size_t chunks) {
    unsigned n = g_workers.load();
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(chunks, 1)));
}

// Returns false when a source's destination font is not in the atlas or its font data cannot be
// opened; by then the old texture data is already cleared.
bool build(ImFontAtlas* atlas) {
    IM_ASSERT(atlas->ConfigData.Size > 0);
    ImFontAtlasBuildInit(atlas);

    atlas->TexID = (ImTextureID) nullptr;
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas->ClearTexData();

    std::vector<Source> sources(static_cast<std::size_t>(atlas->ConfigData.Size));
    std::vector<Destination> dsts(static_cast<std::size_t>(atlas->Fonts.Size));
    std::vector<FaceGlyphs> faces;
    // Sources keep pointers into this vector. There is at most one face per source, so the
    // reservation keeps emplace_back from moving the faces.
    faces.reserve(sources.size());

    // 1. Each source's face and its highest code point.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& src = sources[i];
        ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        for (int f = 0; f < atlas->Fonts.Size && src.dst == -1; ++f)
            if (cfg.DstFont == atlas->Fonts[f]) src.dst = f;
        if (src.dst == -1) return false;
        const auto* data = static_cast<const unsigned char*>(cfg.FontData);
        const int offset = stbtt_GetFontOffsetForIndex(data, cfg.FontNo);
        if (offset < 0 || !stbtt_InitFont(&src.info, data, offset)) return false;
        for (FaceGlyphs& f : faces)
            if (f.data == cfg.FontData && f.font_no == cfg.FontNo) src.face = &f;
        if (src.face == nullptr)
            src.face = &faces.emplace_back(FaceGlyphs{cfg.FontData, cfg.FontNo, {}});
        src.ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
        for (const ImWchar* r = src.ranges; r[0] && r[1]; r += 2)
            src.highest = std::max(src.highest, static_cast<int>(r[1]));
        Destination& dst = dsts[static_cast<std::size_t>(src.dst)];
        // The highest code point over all sources of a font has to be known before the next step,
        // which sizes the font's bit set from it.
        dst.highest = std::max(dst.highest, src.highest);
    }

    // 2. The code points each source draws: asked for, in its face, not drawn by an earlier
    // source of the same font. 3. Listed in ascending order.
    std::size_t total = 0;
    for (Source& src : sources) {
        Destination& dst = dsts[static_cast<std::size_t>(src.dst)];
        // The font's first source creates the set; later ones find it filled with what was already
        // taken.
        if (dst.set.empty()) dst.set.assign(static_cast<std::size_t>(dst.highest) + 1, false);
        std::vector<bool> mine(static_cast<std::size_t>(src.highest) + 1, false);
        for (const ImWchar* r = src.ranges; r[0] && r[1]; r += 2) {
            // The counter is wider than a 16-bit ImWchar, so a range ending at 0xFFFF still ends.
            for (unsigned c = r[0]; c <= r[1]; ++c) {
                if (dst.set[c]) continue;
                // A character this face lacks is left unmarked, so that a later source of the same
                // font can supply it.
                if (!src.face->of(src.info, static_cast<int>(c))) continue;
                dst.set[c] = true;
                mine[c] = true;
            }
        }
        // Going through the bit set yields each code point once, even where the ranges overlap.
        for (std::size_t c = 0; c < mine.size(); ++c)
            if (mine[c]) src.glyphs.push_back(static_cast<int>(c));
        total += src.glyphs.size();
    }

    std::vector<stbrp_rect> rects(total);
    std::vector<stbtt_packedchar> packed(total);

    // 4. The size of each glyph's rectangle.
    int surface = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& src = sources[i];
        if (src.glyphs.empty()) continue;
        // Two sources with 200 and 50 glyphs start at 0 and 200.
        src.first = next;
        next += src.glyphs.size();
        const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        src.range.font_size = cfg.SizePixels;
        src.range.first_unicode_codepoint_in_range = 0;
        // Points into the source's own list, which must not change from here on.
        src.range.array_of_unicode_codepoints = src.glyphs.data();
        src.range.num_chars = static_cast<int>(src.glyphs.size());
        src.range.chardata_for_range = packed.data() + src.first;
        src.range.h_oversample = static_cast<unsigned char>(cfg.OversampleH);
        src.range.v_oversample = static_cast<unsigned char>(cfg.OversampleV);
        const float scale = cfg.SizePixels > 0
                                ? stbtt_ScaleForPixelHeight(&src.info, cfg.SizePixels)
                                : stbtt_ScaleForMappingEmToPixels(&src.info, -cfg.SizePixels);
        const int padding = atlas->TexGlyphPadding;
        for (std::size_t g = 0; g < src.glyphs.size(); ++g) {
            int x0, y0, x1, y1;
            const int glyph = src.face->of(src.info, src.glyphs[g]);
            // The box is measured at the oversampled scale, and the rectangle adds the padding and
            // the texels the oversampling filter spreads into. A box 14 wide with padding 1 and
            // twofold oversampling takes 14 + 1 + 2 - 1 = 16.
            stbtt_GetGlyphBitmapBoxSubpixel(&src.info, glyph, scale * cfg.OversampleH,
                                            scale * cfg.OversampleV, 0, 0, &x0, &y0, &x1, &y1);
            stbrp_rect& r = rects[src.first + g];
            r.w = static_cast<stbrp_coord>(x1 - x0 + padding + cfg.OversampleH - 1);
            r.h = static_cast<stbrp_coord>(y1 - y0 + padding + cfg.OversampleV - 1);
            surface += r.w * r.h;
        }
    }

    // A width from the surface (as the toolkit chooses it), the height found by packing.
    const int surface_sqrt = static_cast<int>(std::sqrt(static_cast<float>(surface))) + 1;
    // Starts at 0 because packing, custom rectangles included, only raises it.
    atlas->TexHeight = 0;
    // A surface of 600000 has a root of 775 after rounding, which is above 0.7 * 1024 but below
    // 0.7 * 2048, so the width is 1024.
    if (atlas->TexDesiredWidth > 0)
        atlas->TexWidth = atlas->TexDesiredWidth;
    else
        atlas->TexWidth = (surface_sqrt >= 4096 * 0.7f)   ? 4096
                          : (surface_sqrt >= 2048 * 0.7f) ? 2048
                          : (surface_sqrt >= 1024 * 0.7f) ? 1024
                                                          : 512;

    // 5. The custom rectangles first (top left), then 6. every source's glyphs.
    constexpr int TEX_HEIGHT_MAX = 1024 * 32;
    stbtt_pack_context spc{};
    // No pixels are given yet: the height is known only after packing, so the context first works
    // with the largest height allowed.
    stbtt_PackBegin(&spc, nullptr, atlas->TexWidth, TEX_HEIGHT_MAX, 0, atlas->TexGlyphPadding,
                    nullptr);
    ImFontAtlasBuildPackCustomRects(atlas, spc.pack_info);
    for (Source& src : sources) {
        if (src.glyphs.empty()) continue;
        stbrp_rect* r = rects.data() + src.first;
        stbrp_pack_rects(static_cast<stbrp_context*>(spc.pack_info), r,
                         static_cast<int>(src.glyphs.size()));
        // A rectangle that found no place has no valid position and must not count towards the
        // height.
        for (std::size_t g = 0; g < src.glyphs.size(); ++g)
            if (r[g].was_packed) atlas->TexHeight = std::max(atlas->TexHeight, r[g].y + r[g].h);
    }

    // 7. The texture.
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight)
                           ? atlas->TexHeight + 1
                           : static_cast<int>(ImUpperPowerOfTwo(atlas->TexHeight));
    atlas->TexUvScale = ImVec2(1.0f / atlas->TexWidth, 1.0f / atlas->TexHeight);
    const std::size_t tex_bytes = static_cast<std::size_t>(atlas->TexWidth) * atlas->TexHeight;
    // Taken from the toolkit's allocator because the atlas owns the buffer and frees it with its
    // own function.
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(tex_bytes));
    // Packing began without pixels, so nothing has cleared them; the gaps between glyphs have to
    // be transparent.
    std::memset(atlas->TexPixelsAlpha8, 0, tex_bytes);
    // The context gets the real buffer and height before the workers copy it.
    spc.pixels = atlas->TexPixelsAlpha8;
    spc.height = atlas->TexHeight;

    // 8. Rasterisation: the glyphs in runs, taken by the workers in turn. Each run draws into
    // its own rectangles only, through a copy of the packing context (stb_truetype changes the
    // context's oversampling while it draws).
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::size_t n = sources[i].glyphs.size();
        // 70 glyphs make runs of 32, 32 and 6; a source without glyphs makes none.
        for (std::size_t f = 0; f < n; f += CHUNK_GLYPHS)
            chunks.push_back({static_cast<int>(i), f, std::min(CHUNK_GLYPHS, n - f)});
    }
    std::atomic<std::size_t> taken{0};
    auto work = [&] {
        // fetch_add gives each index to one worker only, and a worker stops at the first index
        // past the end.
        for (std::size_t k; (k = taken.fetch_add(1)) < chunks.size();) {
            const Chunk& c = chunks[k];
            const Source& src = sources[static_cast<std::size_t>(c.source)];
            const ImFontConfig& cfg = atlas->ConfigData[c.source];
            stbtt_pack_context local = spc;
            stbtt_pack_range range = src.range;
            // The three pointers move by the same offset, so glyph, packed character and rectangle
            // stay matched. The cast only satisfies the library's field type.
            range.array_of_unicode_codepoints = const_cast<int*>(src.glyphs.data()) + c.first;
            range.num_chars = static_cast<int>(c.count);
            range.chardata_for_range = packed.data() + src.first + c.first;
            stbrp_rect* r = rects.data() + src.first + c.first;
            stbtt_PackFontRangesRenderIntoRects(&local, &src.info, &range, 1, r);
            if (cfg.RasterizerMultiply != 1.0f) {
                unsigned char table[256];
                ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
                // Brightening follows the run's rasterisation and stays inside its own rectangles,
                // so it needs no lock either.
                for (std::size_t g = 0; g < c.count; ++g)
                    if (r[g].was_packed)
                        ImFontAtlasBuildMultiplyRectAlpha8(table, atlas->TexPixelsAlpha8, r[g].x,
                                                           r[g].y, r[g].w, r[g].h, atlas->TexWidth);
            }
        }
    };
    {
        std::vector<std::thread> helpers;
        const unsigned n = workers_for(chunks.size());
        // Counting starts at 1 because the calling thread is a worker too: for n = 4, three
        // helpers are started.
        for (unsigned i = 1; i < n; ++i) helpers.emplace_back(work);
        work();
        // The helpers use local variables by reference and fill the packed characters read below,
        // so they have to finish before this block ends.
        for (std::thread& t : helpers) t.join();
    }
    // Frees the packing state, to which the workers' copies also point; the pixels stay with the
    // atlas.
    stbtt_PackEnd(&spc);

    // 9. The fonts' metrics and glyphs.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& src = sources[i];
        if (src.glyphs.empty()) continue;
        ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        ImFont* dst_font = cfg.DstFont;
        const float font_scale = stbtt_ScaleForPixelHeight(&src.info, cfg.SizePixels);
        int unscaled_ascent, unscaled_descent, unscaled_line_gap;
        stbtt_GetFontVMetrics(&src.info, &unscaled_ascent, &unscaled_descent, &unscaled_line_gap);
        // ImFloor truncates toward zero, as the toolkit's builder rounds.
        const float ascent =
            ImFloor(unscaled_ascent * font_scale + ((unscaled_ascent > 0.0f) ? +1 : -1));
        const float descent =
            ImFloor(unscaled_descent * font_scale + ((unscaled_descent > 0.0f) ? +1 : -1));
        // Has to come before dst_font->Ascent is read below. A source merged into a font leaves
        // that font's metrics alone, so its glyphs are placed on the baseline of the font's first
        // source.
        ImFontAtlasBuildSetupFont(atlas, dst_font, &cfg, ascent, descent);
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(dst_font->Ascent);
        const stbtt_packedchar* chars = packed.data() + src.first;
        for (std::size_t g = 0; g < src.glyphs.size(); ++g) {
            stbtt_aligned_quad q;
            float unused_x = 0.0f, unused_y = 0.0f;
            // With the pen at 0, the quad is relative to the baseline, and off_y moves it down
            // from the top of the line. The pen is declared anew for each glyph, so the advance
            // added to it does not build up.
            stbtt_GetPackedQuad(chars, atlas->TexWidth, atlas->TexHeight, static_cast<int>(g),
                                &unused_x, &unused_y, &q, 0);
            dst_font->AddGlyph(&cfg, static_cast<ImWchar>(src.glyphs[g]), q.x0 + off_x,
                               q.y0 + off_y, q.x1 + off_x, q.y1 + off_y, q.s0, q.t0, q.s1, q.t1,
                               chars[g].xadvance);
        }
    }

    // Needs the pixels and glyphs in place: it draws the toolkit's own custom rectangles and
    // builds the fonts' lookup tables.
    ImFontAtlasBuildFinish(atlas);
    return true;
}

}  // namespace

// The static object lasts as long as the program, so an atlas may keep the pointer.
const ImFontBuilderIO* parallel_font_builder() {
    static const ImFontBuilderIO io{&build};
    return &io;
}

// A build reads the number once, just before it starts its helpers, so a change after that counts
// from the next build.
void set_font_builder_workers(unsigned workers) { g_workers.store(workers); }

// The largest possible run count keeps the limit by runs from lowering the answer.
unsigned font_builder_workers() { return workers_for(~std::size_t{0}); }

}  // namespace platform
