// What the studio draws over a video, without drawing it: the channel look-ups of its elements,
// the shapes of one data element (dial, big digits, G-G diagram, track map) in screen points, the
// placement and cropping of video elements, and the read-back figures of the export renderer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/keyed_text.hpp"
#include "session/data.hpp"
#include "studio/studio_file.hpp"
#include "video_window/preview_records.hpp"
#include "video/video360.hpp"
#include "vorl-proj/eac.hpp"
#include "vorl-video/lib.hpp"

struct OutlineCache;

// Dial bounds per gauge channel: the channel's finite (min, max), (0, 1) where it has none; the
// painter rounds them to a scale (rounded_range) when it draws.
using StudioRanges = std::map<std::string, std::pair<double, double>>;

// What the painter reads besides an element, built by the caller for every frame. The outline
// and the ranges are views: their owner (the per-session cache, the export's copies) outlives
// the frame.
struct StudioPaintContext {
    std::span<const std::array<double, 2>> outline;  // (latitude, longitude), degrees
    const StudioRanges* ranges = nullptr;
    const SessionData* session = nullptr;
    double time = 0.0;                                            // seconds on the session clock
    std::optional<std::pair<std::string, std::string>> position;  // (latitude, longitude) channels
};
// The context of the preview at `time`, viewing the cache's outline and ranges, with its
// position source.
StudioPaintContext studio_paint_context(const OutlineCache& cache, const SessionData* session,
                                        double time);

// A channel's display value at t with its unit (empty without one).
struct ChannelReading {
    double value = 0.0;
    std::string unit;
};

// The display value of channel `name` (find_channel) at t: linear between the two samples
// around t, the nearer one when either is not finite; none when not found, empty or not finite.
std::optional<ChannelReading> channel_value_at(const SessionData& session, std::string_view name,
                                               double t);
// A scale over [lo, hi] with ends rounded out to a half or whole power of ten; none when the
// result is empty (both 0, or not finite).
std::optional<std::pair<double, double>> rounded_range(double lo, double hi);
// rounded_range over every finite display value of the channel; none when it has none.
std::optional<std::pair<double, double>> channel_range(const SessionData& session,
                                                       std::string_view name);
// Both accelerations at t (units dropped); none without a session or when either is missing.
std::optional<std::array<double, 2>> gg_sample_at(const StudioPaintContext& context,
                                                  std::string_view lateral,
                                                  std::string_view longitudinal, double t);
// The samples every 0.05 s over the last 1.5 s up to the context's time, oldest first (at most 31).
std::vector<std::array<double, 2>> gg_trail(const StudioPaintContext& context,
                                            std::string_view lateral,
                                            std::string_view longitudinal);
// The same into `out` (cleared first), keeping its room.
void gg_trail_into(const StudioPaintContext& context, std::string_view lateral,
                   std::string_view longitudinal, std::vector<std::array<double, 2>>& out);

// The scale of a dial over [lo, hi].
struct DialTick {
    double value = 0.0;
    std::string label;
    std::vector<double> minors;  // the minor tick values after this one, below hi
};
struct DialScale {
    double step = 1.0;
    bool thousands = false;
    std::vector<DialTick> ticks;  // none when hi − lo is not finite or not above 0
};
// At most this many major ticks, whatever lo and hi are.
inline constexpr int kMaxDialTicks = 64;
DialScale dial_scale(double lo, double hi);
// The dial's (lo, hi): min/max when set, else the context's bounds of the channel rounded (0..1
// without any); hi = lo + 1 when it is not above lo.
std::pair<double, double> dial_bounds(const ContenuCompteur& gauge,
                                      const StudioPaintContext& context);

// One shape of the painter, in screen points; colours are premultiplied RGBA.
struct StudioShape {
    enum class Kind : std::uint8_t { RoundedRect, Circle, CircleStroke, Line, Polyline, Text };
    enum class Align : std::uint8_t { Min, Center, Max };
    Kind kind = Kind::Line;
    std::array<std::uint8_t, 4> colour{};
    // RoundedRect: (x0, y0)-(x1, y1); Circle/CircleStroke/Text: (x0, y0) is the centre or anchor;
    // Line: from (x0, y0) to (x1, y1).
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float radius = 0;                  // corners (whole points) or circle
    float width = 0;                   // strokes
    std::size_t first = 0, count = 0;  // Polyline: its points in StudioShapes::points
    std::string text;                  // already in the language's number form
    bool mono = false;
    float font_size = 0;
    Align align_x = Align::Min, align_y = Align::Min;
};
struct StudioShapes {
    std::vector<StudioShape> shapes;
    std::vector<std::array<float, 2>> points;
    // The texts the painter made for the list, in the order it made them since the last
    // clear(), each with the key of what it shows: a text in the same place with the same key
    // after a clear() is taken again without being formatted.
    std::vector<KeyedText<std::uint64_t>> texts;
    std::size_t texts_used = 0;
    // The room of the cleared shapes' long texts, which the next shapes' texts are written over.
    std::vector<std::string> spare;
    void clear() {
        for (StudioShape& s : shapes) {
            if (s.text.capacity() > std::string().capacity()) spare.push_back(std::move(s.text));
        }
        shapes.clear();
        points.clear();
        texts_used = 0;
    }
};
// The shapes of one element in `rect` (min x, min y, max x, max y), appended to `out`; a video
// element gives none (the element loop draws it). A list kept for one element and cleared
// before each of its frames makes a steady frame's texts without formatting or allocating.
void studio_element_shapes(const std::array<float, 4>& rect, const Contenu& contenu,
                           const StudioPaintContext& context, StudioShapes& out);

// The element's rectangle in the area (both min x, min y, max x, max y).
std::array<float, 4> place_element(const std::array<float, 4>& area,
                                   const std::array<float, 4>& cadre);
// Texture coordinates (u0, v0, u1, v1) that fill a rw × rh rectangle with a w × h picture,
// centred, keeping its proportions.
std::array<float, 4> crop_uv(double w, double h, double rw, double rh);
// The uniform slot of the k-th video element of a layout (15, 14 … 1, then 0).
std::uint32_t studio_view_slot(std::size_t k);
// The aspect passed with a 360 view: height over width, the width taken as at least 1.
float studio_view_aspect(float width, float height);

// The view angles of a video element and their editor ranges (degrees).
inline constexpr float kLacetMin = -180.0f, kLacetMax = 180.0f;
inline constexpr float kTangageMin = -89.0f, kTangageMax = 89.0f;
inline constexpr float kChampMin = 30.0f, kChampMax = 140.0f;

// Under the state's lock: takes the layout when it differs from the one held (counted), then the
// frames and their time.
void take_360_frames(Studio360State& state, const EacLayout& layout,
                     std::span<const DecodedFrame> frames, double time);

// Bytes per row of the export's read-back: 4 × width rounded up to a multiple of 256.
std::size_t readback_stride(std::uint32_t width);
// The rows of a read-back of `stride` bytes a row, bottom row first, as width × height × 4 bytes
// from the top without gaps. False (out untouched) when `padded` is shorter than the rows.
bool unpad_rows(std::span<const std::uint8_t> padded, std::size_t stride, std::uint32_t width,
                std::uint32_t height, std::vector<std::uint8_t>& out);
