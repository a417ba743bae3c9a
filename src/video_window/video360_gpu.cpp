// The headless half of the 360-degree GPU views: geometry, uniform packing and shader text.
#include "video_window/video360_gpu.hpp"

#include <cmath>

#include "video/video360.hpp"
#include "vorl-video/nv12.hpp"

namespace {

// Turns a picture layout and a view into the numbers the shader reads, and holds the shader's
// text. A geometry is built from the source first, compared with the stored one to see whether
// that is out of date, then packed with one view's direction into the uniform block. The packing
// offsets and the Globals block in the fragment text must change together, since the shader reads
// the floats by position alone.
constexpr float kDegToRad = 0.017453292f;

float f32(std::uint32_t v) { return static_cast<float>(v); }

// Needs no vertex attributes: a draw of three vertices gives uv (0, 0), (2, 0) and (0, 2), that is
// clip positions (-1, 1), (3, 1) and (-1, -3). What lies outside the rectangle is clipped, and
// inside it uv runs from 0 to 1.
constexpr std::string_view kVertex = R"(#version 330 core
// One triangle larger than the rectangle: uv (0, 0) at its top left, (1, 1) at its bottom right.
out vec2 v_uv;
void main() {
    float x = float((gl_VertexID << 1) & 2);
    float y = float(gl_VertexID & 2);
    v_uv = vec2(x, y);
    gl_Position = vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}
)";

// Each pixel becomes a ray, turned by the orientation and looked up in a cube face or a fisheye
// circle. Well inside a face the sampler interpolates the luma; at a border the four texels are
// fetched through tap, because the texel next door in the picture need not be the next one on the
// cube. A ray with equal forward and right parts gives atan(1) · 4/π = 1, the face's right edge.
// In the fisheye, a ray 90° off axis lands 0.314 · 1.571 = 0.493 picture heights from the centre,
// just within the half-height.
constexpr std::string_view kFragment = R"(#version 330 core
in vec2 v_uv;
out vec4 out_colour;

uniform sampler2DArray luma;    // R8, one layer per track
uniform sampler2DArray chroma;  // RG8 (U, V), half size
uniform vec4 yuv;               // rv, gu, gv, bu of the picture's matrix

struct Face {
    vec4 forward;  // centre, track
    vec4 right;    // right, column
    vec4 down;     // down, 0
};
layout(std140) uniform Globals {
    vec4 orientation;  // view rotation (x, y, z, w)
    vec4 params;       // tan(fov/2), height/width, fisheye flag, sRGB flag
    vec4 geom;         // face size, stride, offset of the first face, top row
    vec4 frame;        // picture width, height
    Face faces[6];
};

const float QUARTER_PI = 0.7853982;
const float FOUR_OVER_PI = 1.2732395;
const float LRV_FOCAL = 0.314;

vec3 rotate(vec4 q, vec3 v) {
    vec3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

vec3 ray_for(vec2 uv) {
    float t = params.x;
    vec3 d = vec3((2.0 * uv.x - 1.0) * t, (1.0 - 2.0 * uv.y) * t * params.y, 1.0);
    return rotate(orientation, normalize(d));
}

// The face facing d most; the first face wins a tie.
int face_of(vec3 d) {
    int best = 0;
    float most = dot(d, faces[0].forward.xyz);
    for (int k = 1; k < 6; ++k) {
        float c = dot(d, faces[k].forward.xyz);
        if (c > most) {
            most = c;
            best = k;
        }
    }
    return best;
}

struct Aim {
    bool usable;
    vec2 point;   // picture position, pixel centres at half-integers
    vec2 origin;  // the face's top-left corner
    float layer;
};

Aim aim_at(int k, vec3 d) {
    Aim a;
    float f = dot(d, faces[k].forward.xyz);
    a.usable = f > 0.0;
    float g = a.usable ? f : 1.0;
    a.origin = vec2(geom.z + geom.y * faces[k].right.w, geom.w);
    a.layer = faces[k].forward.w;
    float eu = atan(dot(d, faces[k].right.xyz) / g) * FOUR_OVER_PI;
    float ev = atan(dot(d, faces[k].down.xyz) / g) * FOUR_OVER_PI;
    a.point = a.origin + (vec2(eu, ev) + 1.0) * 0.5 * geom.x;
    return a;
}

float luma_at(vec2 p, float layer) {
    ivec2 last = ivec2(frame.xy) - 1;
    ivec2 i = clamp(ivec2(p), ivec2(0), last);
    return texelFetch(luma, ivec3(i, int(layer)), 0).r;
}

// The luma texel at integer corner c of face k, or past the face's edge the texel the cube
// really shows there.
float tap(int k, Aim a, vec2 c) {
    float side = geom.x;
    if (c.x >= a.origin.x && c.x < a.origin.x + side && c.y >= a.origin.y &&
        c.y < a.origin.y + side)
        return luma_at(c, a.layer);
    vec2 uv = ((c + 0.5) - a.origin) / side * 2.0 - 1.0;
    vec3 d = faces[k].forward.xyz + faces[k].right.xyz * tan(uv.x * QUARTER_PI) +
             faces[k].down.xyz * tan(uv.y * QUARTER_PI);
    int other = face_of(d);
    Aim b = aim_at(other, d);
    if (!b.usable) return 0.0;
    return luma_at(b.point, b.layer);
}

vec3 yuv_to_rgb(float y, vec2 c) {
    float l = (y * 255.0 - 16.0) / 219.0;
    vec2 uv = (c * 255.0 - 128.0) / 224.0;
    vec3 rgb = vec3(l + yuv.x * uv.y, l - yuv.y * uv.x - yuv.z * uv.y, l + yuv.w * uv.x);
    return clamp(rgb, 0.0, 1.0);
}

vec3 to_linear(vec3 c) {
    return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec2 lrv_point(vec3 d) {
    float w = frame.x, h = frame.y;
    float cx = h * 0.5;
    if (d.z < 0.0) {
        d = vec3(-d.x, d.y, -d.z);
        cx = w - h * 0.5;
    }
    float r = LRV_FOCAL * h * acos(clamp(d.z, -1.0, 1.0));
    float rho = length(d.xy);
    vec2 dir = rho > 1e-6 ? d.xy / rho : vec2(1.0, 0.0);
    return vec2(cx + r * dir.x, h * 0.5 - r * dir.y);
}

vec3 lrv_color(vec3 d) {
    vec3 at = vec3(lrv_point(d) / frame.xy, 0.0);
    return yuv_to_rgb(texture(luma, at).r, texture(chroma, at).rg);
}

vec3 eac_color(vec3 d) {
    int k = face_of(d);
    Aim a = aim_at(k, d);
    if (!a.usable) return vec3(0.0);
    float side = geom.x;
    // The chroma no further out than the centres of the face's outermost chroma texels (one
    // luma pixel in from its border): the bilinear fetch never mixes in the margin's or the next
    // face's chroma.
    vec2 cp = clamp(a.point, a.origin + 1.0, a.origin + side - 1.0);
    vec2 c = texture(chroma, vec3(cp / frame.xy, a.layer)).rg;
    vec2 f = a.point - 0.5;
    vec2 i = floor(f);
    float y;
    if (i.x >= a.origin.x && i.x + 1.0 < a.origin.x + side && i.y >= a.origin.y &&
        i.y + 1.0 < a.origin.y + side) {
        y = texture(luma, vec3(a.point / frame.xy, a.layer)).r;
    } else {
        vec2 w = f - i;
        float top = mix(tap(k, a, i), tap(k, a, i + vec2(1.0, 0.0)), w.x);
        float bottom = mix(tap(k, a, i + vec2(0.0, 1.0)), tap(k, a, i + vec2(1.0, 1.0)), w.x);
        y = mix(top, bottom, w.y);
    }
    return yuv_to_rgb(y, c);
}

void main() {
    vec3 d = ray_for(v_uv);
    vec3 rgb = params.z > 0.5 ? lrv_color(d) : eac_color(d);
    if (params.w > 0.5) rgb = to_linear(rgb);
    out_colour = vec4(rgb, 1.0);
}
)";

}  // namespace

// The shader finds a face's left edge as offset + stride · column: offset 10, stride 1000 and
// column 2 give 2010. Face order is kept, since a ray equally close to two faces goes to the
// first.
Video360Geometry eac_geometry(const EacLayout& layout) {
    Video360Geometry g;
    g.frame_width = layout.width;
    g.frame_height = layout.height;
    g.face_size = layout.face_size;
    g.face_stride = layout.column_pitch;
    g.x_offset = layout.x_origin;
    g.top = eac_y_origin(layout);
    for (std::size_t k = 0; k < 6; ++k) {
        const EacFace& f = layout.faces[k];
        g.faces[k] = {f.center, f.u_axis, f.v_axis, f.track, f.column};
    }
    g.source_kind = Video360Source::Eac;
    return g;
}

// The face fields stay zero because the fisheye branch of the shader reads only the picture size;
// the cube branch would divide by the zero face size.
Video360Geometry fisheye_geometry(std::uint32_t width, std::uint32_t height) {
    Video360Geometry g;
    g.frame_width = width;
    g.frame_height = height;
    g.source_kind = Video360Source::DualFisheye;
    return g;
}

bool video360_uniform_eq(const Video360Faces& a, const Video360Faces& b) { return a == b; }

// An Unset stored geometry counts as changed even against another Unset one. Floats in the faces
// are compared exactly, so the smallest change in an axis counts too.
bool video360_geometry_changed(const Video360Geometry& s, const Video360Geometry& n) {
    return s.source_kind == Video360Source::Unset || s.frame_width != n.frame_width ||
           s.frame_height != n.frame_height || s.face_size != n.face_size ||
           s.face_stride != n.face_stride || s.x_offset != n.x_offset || s.top != n.top ||
           s.source_kind != n.source_kind || !video360_uniform_eq(s.faces, n.faces);
}

Video360Globals pack_video360_globals(const Video360Geometry& g, const Video360View& v,
                                      bool target_srgb) {
    // Zeroing first leaves the floats not written below at 0: 14 and 15 after the picture size,
    // and the last one of each face.
    Video360Globals out{};
    const Quatf q = view_rotation(v.orientation, v.yaw, v.pitch);
    // The quaternion has w first, while the shader's rotate takes xyz and then w, hence the shift
    // by one.
    out[0] = q[1];
    out[1] = q[2];
    out[2] = q[3];
    out[3] = q[0];
    // Half the horizontal field: 100° gives tan(50°) ≈ 1.19, which the shader multiplies by the
    // aspect for the vertical, so 9/16 gives 0.67, about 68° in height. The field must stay under
    // 180°, where the tangent has no finite value.
    out[4] = std::tan(v.fov * kDegToRad * 0.5f);
    out[5] = v.aspect;
    out[6] = g.source_kind == Video360Source::DualFisheye ? 1.0f : 0.0f;
    out[7] = target_srgb ? 1.0f : 0.0f;
    out[8] = f32(g.face_size);
    out[9] = f32(g.face_stride);
    out[10] = f32(g.x_offset);
    out[11] = f32(g.top);
    out[12] = f32(g.frame_width);
    out[13] = f32(g.frame_height);
    for (std::size_t k = 0; k < 6; ++k) {
        const Video360Face& f = g.faces[k];
        // The faces start after four vec4 and take three each: face 5 begins at float 76 and ends
        // at 87, the last of the block.
        float* o = out.data() + 16 + 12 * k;
        for (int i = 0; i < 3; ++i) {
            o[i] = f.centre[i];
            o[4 + i] = f.right[i];
            o[8 + i] = f.down[i];
        }
        o[3] = f32(f.track);
        o[7] = f32(f.column);
    }
    return out;
}

// The order is fixed by the shader, which adds rv · V to red, subtracts gu · U and gv · V from
// green, and adds bu · U to blue.
std::array<float, 4> video360_yuv(YuvMatrix matrix) {
    const YuvCoefficients c = yuv_coefficients(matrix);
    return {c.rv, c.gu, c.gv, c.bu};
}

std::string_view video360_vertex_glsl() { return kVertex; }
std::string_view video360_fragment_glsl() { return kFragment; }
