/*
 * Checks how a 3D model is placed on the map, from stored settings to world coordinates. Settings
 * come from a JSON sidecar beside the model, from a photogrammetry metadata.xml, or from defaults,
 * and choose_georef_on_arrival ranks these sources. The resulting GeoRef becomes a matrix and a
 * translation, which are applied to points, covariances and the orbit target. GeoRefState carries
 * the edits: a change raises generation and sets dirty, and a later save writes the sidecar and
 * clears dirty. LANG is a global that selects the message language, so tests that set it to 1 put
 * it back to 0.
 */
#include "scene3d/splat_georef.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/files.hpp"
#include "scene3d/mesh.hpp"
#include "scene3d/splat.hpp"
#include "tests/support/error_texts.hpp"

namespace {

namespace fs = std::filesystem;

// Removes leftovers of an interrupted run before creating the folder, and removes it again on
// scope exit, even when an ASSERT returns early. Each test passes its own name, because two live
// instances with one name would delete each other's files.
struct TempDir {
    fs::path path;
    explicit TempDir(const char* name) : path(fs::temp_directory_path() / name) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next line can read it.
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p) << text; }

// Rebuilds matrix and translation from the current state at each call, so calling it before and
// after an edit shows how far a model point moved.
Vec3 world_of(const GeoRefState& s, const std::array<float, 3>& p) {
    return model_to_world(georef_matrix(s.georef), georef_translation(s.georef, s.path_origin), p);
}

}  // namespace

TEST(GeoRefSidecar, NameAndForm) {
    EXPECT_EQ(georef_sidecar_path("/data/ring.splat"), fs::path("/data/ring.splat.georef.json"));
    EXPECT_EQ(georef_sidecar_path("scene.ply"), fs::path("scene.ply.georef.json"));
    GeoRef g;
    g.lat = 45.5, g.lon = 6.25, g.alt = -3, g.yaw_deg = 30, g.scale = 2, g.axes = 3;
    const std::string text = georef_json(g);
    // Pretty printed, keys in the documented order.
    EXPECT_TRUE(text.starts_with("{\n  \"lat\": 45.5,\n  \"lon\": 6.25,\n")) << text;
    // Each key must start after the previous one. The first key sits at offset 4, after the brace,
    // the newline and two spaces, so starting from 0 works.
    std::size_t at = 0;
    for (const char* key : {"\"lat\"", "\"lon\"", "\"alt\"", "\"yaw_deg\"", "\"pitch_deg\"",
                            "\"roll_deg\"", "\"scale\"", "\"z_up\": false", "\"axes\": 3"}) {
        SCOPED_TRACE(key);
        const std::size_t p = text.find(key);
        // Needed before the order check: npos is the largest size_t and would pass EXPECT_GT.
        ASSERT_NE(p, std::string::npos);
        EXPECT_GT(p, at);
        at = p;
    }
}

TEST(GeoRefSidecar, ReadingRules) {
    // The closing brace is left off so that each row can append more keys or end the object
    // itself.
    const std::string seven =
        R"({"lat": 45.5, "lon": 6.25, "alt": 3, "yaw_deg": 30, "pitch_deg": 1, "roll_deg": 2, "scale": 2)";
    // axes and z_up are compared only in rows with ok true; the refused rows hold filler. The rows
    // show that unknown keys are ignored, while a missing or repeated key, a wrong type, an axes
    // value that is fractional or does not fit 8 bits, and text after the object each refuse the
    // whole file.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::uint8_t axes;
        bool z_up;
    } cases[] = {
        {"seven numbers", seven + "}", true, 0, false},
        {"all nine", seven + R"(, "z_up": true, "axes": 3})", true, 3, true},
        {"unknown key", seven + R"(, "note": [1]})", true, 0, false},
        {"no scale",
         R"({"lat": 1, "lon": 2, "alt": 3, "yaw_deg": 0, "pitch_deg": 0, "roll_deg": 0})", false, 0,
         false},
        {"duplicated key", seven + R"(, "lat": 1})", false, 0, false},
        {"string number",
         R"({"lat": "1", "lon": 2, "alt": 3, "yaw_deg": 0, "pitch_deg": 0, "roll_deg": 0, "scale": 1})",
         false, 0, false},
        {"z_up as number", seven + R"(, "z_up": 1})", false, 0, false},
        {"axes 256", seven + R"(, "axes": 256})", false, 0, false},
        {"axes 1.5", seven + R"(, "axes": 1.5})", false, 0, false},
        {"trailing text", seven + "} x", false, 0, false},
        {"array", "[1, 2]", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = parse_georef_json(c.text);
        ASSERT_EQ(g.has_value(), c.ok);
        // A refused text has no GeoRef to read. Accepted rows all begin with the shared prefix,
        // which is why the values below are constants.
        if (!g) continue;
        EXPECT_EQ(g->lat, 45.5);
        EXPECT_EQ(g->roll_deg, 2);
        EXPECT_EQ(g->scale, 2);
        EXPECT_EQ(g->axes, c.axes);
        EXPECT_EQ(g->z_up, c.z_up);
    }
    // Seven numbers draw as Y down.
    EXPECT_EQ(effective_axes(*parse_georef_json(seven + "}")), 1);
}

TEST(GeoRefSidecar, SavedBesideTheModelAndReadBack) {
    TempDir dir("ostrale_georef_sidecar_test");
    const fs::path model = dir.path / "ring.splat";
    GeoRef g;
    // Seven decimals compared with EXPECT_EQ: the JSON text must give back exactly the same
    // double, not a rounded one.
    g.lat = 48.1234567, g.lon = -1.5, g.alt = 12.25, g.pitch_deg = -2, g.scale = 0.5;
    g.z_up = true;
    ASSERT_TRUE(save_georef(g, model));
    EXPECT_TRUE(fs::exists(dir.path / "ring.splat.georef.json"));
    const auto back = load_georef(model);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lat, g.lat);
    EXPECT_EQ(back->alt, g.alt);
    EXPECT_TRUE(back->z_up);
    EXPECT_FALSE(load_georef(dir.path / "other.ply"));
    // A georef the reader would refuse is not written over a good sidecar.
    g.scale = NAN;
    // NaN has no JSON form. The refusal must come before the file is opened for writing, otherwise
    // the earlier sidecar with scale 0.5 would be lost.
    EXPECT_FALSE(save_georef(g, model));
    EXPECT_EQ(load_georef(model)->scale, 0.5);
}

// The matrix is indexed [row][column], and column c is the world image (east, north, up) of model
// axis c. With scale 2 and yaw 30°, model x becomes 2·(cos 30°, sin 30°, 0) = (1.7321, 1, 0).
// Under axes 1 model y points down, giving (0, 0, -2), and z takes the remaining horizontal
// direction.
TEST(GeoRefMatrix, ConventionsAndTheDocumentedExample) {
    GeoRef g;
    g.axes = 1, g.scale = 2, g.yaw_deg = 30;
    const Mat3 m = georef_matrix(g);
    const double cols[3][3] = {{1.7321, 1, 0}, {0, 0, -2}, {-1, 1.7321, 0}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[r][c], cols[c][r], 1e-4) << r << c;
    // The image of model y is enough to tell the conventions apart: down for 1, north for 2, up
    // for 3. With axes 0 the z_up flag decides between 2 and 1. The unknown value 9 acts as 1 even
    // with z_up set, so the flag counts only for 0.
    struct Case {
        std::uint8_t axes;
        bool z_up;
        std::array<double, 3> world_of_model_y;
    } cases[] = {{1, false, {0, 0, -1}}, {2, false, {0, 1, 0}},  {3, false, {0, 0, 1}},
                 {0, true, {0, 1, 0}},   {0, false, {0, 0, -1}}, {9, true, {0, 0, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.axes));
        GeoRef a;
        a.axes = c.axes, a.z_up = c.z_up;
        const Mat3 ma = georef_matrix(a);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(ma[r][1], c.world_of_model_y[r], 1e-12);
    }
}

TEST(GeoRefLocal, EastNorthRoundTrip) {
    // Arguments are the point's latitude and longitude, then those of the reference; the result is
    // east, north in metres. Meridians converge, so the same angle spans about cos 45° ≈ 0.71
    // times as much eastward as northward.
    const auto en = latlon_to_local(45.001, 6.001, 45, 6);
    EXPECT_NEAR(en[0], 78.8, 0.2);   // a thousandth of a degree of longitude at 45°
    EXPECT_NEAR(en[1], 111.1, 0.2);  // and of latitude
    const auto ll = local_to_latlon(en[0], en[1], 45, 6);
    EXPECT_NEAR(ll[0], 45.001, 1e-9);
    EXPECT_NEAR(ll[1], 6.001, 1e-9);
    const auto hundred = local_to_latlon(100, 0, 45, 6);
    EXPECT_NEAR(latlon_to_local(hundred[0], hundred[1], 45, 6)[0], 100, 1e-6);
}

TEST(GeoRefTransform, CovarianceAndSplatChunk) {
    GeoRef g;
    g.axes = 2, g.scale = 2;
    const Mat3 m = georef_matrix(g);
    // A covariance transforms as M·Σ·Mᵀ, so scale 2 multiplies each term by 4: xy goes from 0.5 to
    // 2. The six values are the upper triangle in the order xx, xy, xz, yy, yz, zz.
    EXPECT_EQ(transform_covariance(m, {1, 0.5f, 0, 2, 0, 3}),
              (std::array<float, 6>{4, 2, 0, 8, 0, 12}));
    SplatCloud c;
    c.positions = {{1, 2, 3}, {4, 5, 6}};
    c.covariances = {{1, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 1}};
    c.colours = {0, 0};
    std::array<std::array<float, 3>, 1> pos;
    std::array<std::array<float, 6>, 1> cov;
    // The outputs have one slot per index, not per splat in the cloud. Index 1 picks the second
    // splat and writes it to slot 0: 2·(4, 5, 6) + (10, 20, 30) = (18, 30, 42).
    const std::uint32_t idx[] = {1};
    transform_splat_chunk(idx, c, m, {10, 20, 30}, pos, cov);
    EXPECT_EQ(pos[0], (std::array<float, 3>{18, 30, 42}));
    EXPECT_EQ(cov[0][0], 4);
}

TEST(Metadata, ErrorsAndOffsets) {
    // The quoted part of a message is trimmed at its ends but keeps inner spaces: " 1, 2 " appears
    // as "1, 2". A tag with attributes counts as absent, and a latitude beyond 90° gets the same
    // message as unreadable numbers.
    struct Case {
        const char* name;
        const char* xml;
        const char* fr;
        const char* en;
    } cases[] = {
        {"no SRS", "<a/>", "metadata.xml : balise <SRS> absente.",
         "metadata.xml: missing <SRS> tag."},
        {"SRS with attributes", "<SRS a=\"1\">ENU:1,2</SRS>",
         "metadata.xml : balise <SRS> absente.", "metadata.xml: missing <SRS> tag."},
        {"EPSG", "<SRS>EPSG:2154</SRS>", "metadata.xml : repère non géré — « EPSG:2154 ».",
         "metadata.xml: unsupported reference frame — “EPSG:2154”."},
        {"latitude 95", "<SRS>ENU:95,2</SRS>", "metadata.xml : origine ENU illisible — « 95,2 ».",
         "metadata.xml: unreadable ENU origin — “95,2”."},
        {"three numbers", "<SRS>ENU:1,2,3</SRS>",
         "metadata.xml : origine ENU illisible — « 1,2,3 ».",
         "metadata.xml: unreadable ENU origin — “1,2,3”."},
        {"origin of two", "<SRS>ENU:1,2</SRS><SRSOrigin> 1, 2 </SRSOrigin>",
         "metadata.xml : <SRSOrigin> illisible — « 1, 2 ».",
         "metadata.xml: unreadable <SRSOrigin> — “1, 2”."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is passed as a callable rather than a string, so it can be built anew under
        // each language.
        test_texts::expect_texts([&] { return parse_photogrammetry_metadata(c.xml).error(); }, c.fr,
                                 c.en);
    }
    // Spaces after the colon and around the comma are accepted, and so are tags spread over
    // several lines.
    const auto o = parse_photogrammetry_metadata(
        "<M>\n<SRS> ENU: 45.25 , 6.5 </SRS>\n<SRSOrigin>10,-20,300.5</SRSOrigin></M>");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->lat, 45.25);
    EXPECT_EQ(o->lon, 6.5);
    EXPECT_EQ(o->east, 10);
    EXPECT_EQ(o->north, -20);
    EXPECT_EQ(o->up, 300.5);
    // The offset shifts the origin; alt is tied to the reference altitude.
    const GeoRef g = georef_from_origin(*o, 250.0);
    // Measured from the ENU origin, the shifted position must give back the offset itself, 10 m
    // east and 20 m south.
    const auto en = latlon_to_local(g.lat, g.lon, 45.25, 6.5);
    EXPECT_NEAR(en[0], 10, 1e-6);
    EXPECT_NEAR(en[1], -20, 1e-6);
    // The offset's up value minus the reference altitude: 300.5 - 250 = 50.5.
    EXPECT_EQ(g.alt, 50.5);
    // Both fields are filled and agree: axes 2 decides alone, and z_up gives the same convention
    // where axes is 0.
    EXPECT_EQ(g.axes, 2);
    EXPECT_TRUE(g.z_up);
    // Without SRSOrigin the model sits at the ENU origin, alt = −reference altitude.
    const GeoRef bare =
        georef_from_origin(*parse_photogrammetry_metadata("<SRS>ENU:45.25,6.5</SRS>"), 12.0);
    EXPECT_EQ(bare.lat, 45.25);
    EXPECT_EQ(bare.lon, 6.5);
    EXPECT_EQ(bare.alt, -12);
}

TEST(Metadata, MessageInBothLanguages) {
    // The altitude -3.25 is exact in binary, so one decimal is a tie and prints as 3.2, the even
    // digit. French uses a decimal comma and the U+2212 minus sign, English a point and a plain
    // hyphen.
    PhotogrammetryOrigin o;
    o.lat = 45.5, o.lon = -1.25;
    test_texts::expect_texts([&] { return georef_metadata_message(o, -3.25); },
                             "origine ENU 45,5000000° / \u22121,2500000° — Z haut, échelle 1, "
                             "zéro vertical au 1er fix \u22123,2 m",
                             "ENU origin 45.5000000° / -1.2500000° — Z up, scale 1, vertical "
                             "zero at 1st fix -3.2 m");
    LANG = 1;
    // An EXPECT, not an ASSERT: a failing ASSERT would return before LANG is reset and leave later
    // tests in English. Without an altitude the clause on the vertical zero is dropped.
    EXPECT_EQ(georef_metadata_message(o, std::nullopt),
              "ENU origin 45.5000000° / -1.2500000° — Z up, scale 1");
    LANG = 0;
}

TEST(Metadata, FoundUpToThreeFoldersAbove) {
    TempDir dir("ostrale_metadata_search_test");
    // The model lies in d, so c, b and a are one, two and three folders above, and the temporary
    // folder is the fourth. The search therefore stays inside it and cannot meet a stray
    // metadata.xml elsewhere.
    const fs::path deep = dir.path / "a" / "b" / "c" / "d";
    fs::create_directories(deep);
    EXPECT_FALSE(find_metadata_xml(deep / "m.ply"));
    write_text(dir.path / "metadata.xml", "<SRS>ENU:1,2</SRS>");  // four folders above
    EXPECT_FALSE(find_metadata_xml(deep / "m.ply"));
    write_text(dir.path / "a" / "b" / "metadata.xml", "<SRS>ENU:1,2</SRS>");  // two above
    const auto found = find_metadata_xml(deep / "m.ply");
    ASSERT_TRUE(found);
    // canonical resolves links and relative parts, so the files are compared, not the spelling of
    // their paths.
    EXPECT_EQ(fs::canonical(*found), fs::canonical(dir.path / "a" / "b" / "metadata.xml"));
    // The directory sits in the nearest folder searched, so the search has to pass over it and go
    // on upwards.
    fs::create_directories(deep / "metadata.xml");  // a folder is not the file
    EXPECT_EQ(fs::canonical(*find_metadata_xml(deep / "m.ply")),
              fs::canonical(dir.path / "a" / "b" / "metadata.xml"));
    LANG = 1;
    const auto missing = read_photogrammetry_metadata(dir.path / "none.xml");
    // Reset before the ASSERT below, which may leave the test early. The error text is already
    // stored in the result.
    LANG = 0;
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with((dir.path / "none.xml").string() + ": "))
        << missing.error();
}

TEST(ModelArrival, SidecarThenMetadataThenDefaults) {
    TempDir dir("ostrale_model_arrival_test");
    MeshModel mesh;
    mesh.centre = {0, 0, 0};
    SplatCloud cloud;
    GeoRefState s;
    s.path_origin = std::array<double, 2>{45, 6};
    // Set beforehand to show that an arrival clears a pending change time.
    s.change_time = std::chrono::steady_clock::now();
    choose_georef_on_arrival(s, dir.path / "m.obj", LoadedModel{nullptr, &mesh});
    EXPECT_EQ(s.georef.lat, 45);
    // Without sidecar or metadata the position comes from the path origin and the axes from the
    // kind of model: 3 for this mesh, 0 for the splat cloud below, which reads as Y down while
    // z_up is false.
    EXPECT_EQ(s.georef.axes, 3);
    EXPECT_EQ(s.generation, 1u);
    EXPECT_FALSE(s.change_time);
    choose_georef_on_arrival(s, dir.path / "m.ply", LoadedModel{&cloud, nullptr});
    EXPECT_EQ(s.georef.axes, 0);
    EXPECT_EQ(s.generation, 2u);

    write_text(dir.path / "metadata.xml", "<SRS>ENU:45.001,6</SRS>");
    choose_georef_on_arrival(s, dir.path / "m.obj", LoadedModel{nullptr, &mesh});
    EXPECT_EQ(s.georef.lat, 45.001);
    EXPECT_EQ(s.georef.axes, 2);
    ASSERT_TRUE(s.metadata_path);
    // The aim follows the model: 0.001° north of the path origin.
    EXPECT_NEAR(s.orbit_target[1], 111.1, 0.2);

    GeoRef side;
    side.lat = 1, side.scale = 3;
    // metadata.xml is still in the folder, so getting latitude 1 and scale 3 shows that the
    // sidecar outranks it.
    ASSERT_TRUE(save_georef(side, dir.path / "m.obj"));
    choose_georef_on_arrival(s, dir.path / "m.obj", LoadedModel{nullptr, &mesh});
    EXPECT_EQ(s.georef.lat, 1);
    EXPECT_EQ(s.georef.scale, 3);
}

TEST(ModelArrival, MetadataImportFromThePanel) {
    TempDir dir("ostrale_metadata_import_test");
    write_text(dir.path / "good.xml", "<SRS>ENU:45,6</SRS>");
    write_text(dir.path / "bad.xml", "<SRS>EPSG:1</SRS>");
    GeoRefState s;
    s.ref_alt = 100;
    // The file has no SRSOrigin, so the altitude is 0 - 100 = -100.
    ASSERT_TRUE(import_metadata(s, dir.path / "good.xml", {}));
    EXPECT_EQ(s.georef.alt, -100);
    EXPECT_EQ(s.metadata_path, dir.path / "good.xml");
    EXPECT_FALSE(s.georef_message.empty());
    LANG = 1;
    // A failed import reports through load_message and clears the line about the earlier import,
    // but metadata_path keeps the last file that was read successfully.
    EXPECT_FALSE(import_metadata(s, dir.path / "bad.xml", {}));
    LANG = 0;
    EXPECT_EQ(s.load_message, "metadata.xml: unsupported reference frame — “EPSG:1”.");
    EXPECT_TRUE(s.georef_message.empty());
    EXPECT_EQ(s.metadata_path, dir.path / "good.xml");
}

TEST(GeoRefChange, DetectionRules) {
    const auto now = std::chrono::steady_clock::now();
    GeoRefState s;
    s.georef.axes = 0, s.georef.z_up = true;  // a legacy Z-up georef
    s.georef_message = "from metadata";
    // A snapshot from before the edit. It is renewed ahead of each further edit, otherwise the
    // earlier difference would be counted again.
    GeoRef before = s.georef;
    // Choosing "Z up" keeps the effective convention: no change, nothing saved.
    s.georef.axes = 2;
    EXPECT_FALSE(note_georef_change(s, before, false, now));
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.generation, 0u);
    before = s.georef;
    s.georef.alt = 1;
    // The third argument says that the change came from metadata in this frame, which is what
    // keeps the message; with false a real change clears it.
    EXPECT_TRUE(note_georef_change(s, before, true, now));
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.generation, 1u);
    EXPECT_EQ(s.change_time, now);
    EXPECT_EQ(s.georef_message, "from metadata");  // came from metadata.xml this frame
    before = s.georef;
    s.georef.yaw_deg = 5;
    EXPECT_TRUE(note_georef_change(s, before, false, now));
    EXPECT_TRUE(s.georef_message.empty());  // a hand edit removes the line

    TempDir dir("ostrale_georef_dirty_test");
    const fs::path model = dir.path / "m.ply";
    // Writes the sidecar and clears dirty, so the file must now hold the last yaw, 5.
    save_georef_if_dirty(s, &model);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(load_georef(model)->yaw_deg, 5);
}

// Calibration sets scale to old scale × real / measured distance, here 1 × 10 / 5 = 2, and shifts
// the georef so that the midpoint of the picks stays put while each end moves 2.5 m outwards.
TEST(ScaleCalibration, GrowsAboutTheMidpoint) {
    struct Case {
        const char* name;
        bool origin_known;
    } cases[] = {{"path origin known", true}, {"no path origin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeoRefState s;
        if (c.origin_known) s.path_origin = std::array<double, 2>{45, 6};
        s.georef.lat = 45.0001, s.georef.lon = 6.0002, s.georef.alt = 2, s.georef.axes = 2;
        // Model points 5 m apart along x; their world images are the calibration picks.
        const std::array<float, 3> pa{1, 1, 1}, pb{6, 1, 1}, mid{3.5f, 1, 1};
        // Taken before the calibration, since the picks are world points and wm is the position to
        // be kept.
        const Vec3 wa = world_of(s, pa), wb = world_of(s, pb), wm = world_of(s, mid);
        s.calibrating = true;
        s.calibration_picks = {wa, wb};
        s.real_distance = 10;
        EXPECT_NEAR(*calibration_measured(s), 5, 1e-6);
        const std::uint64_t gen = s.generation;
        ASSERT_TRUE(apply_scale_calibration(s));
        EXPECT_EQ(s.georef.scale, 2);
        EXPECT_FALSE(s.calibrating);
        EXPECT_TRUE(s.calibration_picks.empty());
        EXPECT_TRUE(s.dirty);
        EXPECT_EQ(s.generation, gen + 1);
        const Vec3 after = world_of(s, mid);
        // The midpoint has model z 1, so at altitude 2 it stands at 3. At scale 2 the altitude
        // must fall to 1 to keep it there.
        EXPECT_NEAR(after[2], wm[2], 1e-9);
        // East and north are compared only when a path origin gives the local frame a reference.
        if (c.origin_known) {
            EXPECT_NEAR(after[0], wm[0], 1e-6);
            EXPECT_NEAR(after[1], wm[1], 1e-6);
        }
    }
    GeoRefState same;
    same.calibrating = true;
    // Two picks at one point measure 0, and no scale turns that into a real distance. The call is
    // refused and leaves calibration mode, scale and dirty as they were.
    same.calibration_picks = {{1, 2, 3}, {1, 2, 3}};
    EXPECT_FALSE(apply_scale_calibration(same));
    EXPECT_TRUE(same.calibrating);
    EXPECT_EQ(same.georef.scale, 1);
    EXPECT_FALSE(same.dirty);
}

TEST(AimAtModel, SampledSplatCentreAndMeshBox) {
    SplatCloud c;
    // x alternates between -10 and 10. Step 3 gives 1000 samples, 500 on each side, which average
    // 0; an even step would meet only one side.
    for (int i = 0; i < 3000; ++i) {
        c.positions.push_back({static_cast<float>(i % 2 ? 10 : -10), 0, 4});
        c.covariances.push_back({});
        c.colours.push_back(0);
    }
    GeoRefState s;
    s.georef.axes = 2;
    // A target away from the origin, so that "left alone" differs from "reset to zero" in the two
    // calls without any points.
    s.orbit_target = {7, 7, 7};
    aim_at_model(s, LoadedModel{nullptr, nullptr});
    EXPECT_EQ(s.orbit_target, (Vec3{7, 7, 7}));
    SplatCloud empty;
    aim_at_model(s, LoadedModel{&empty, nullptr});
    EXPECT_EQ(s.orbit_target, (Vec3{7, 7, 7}));
    aim_at_model(s, LoadedModel{&c, nullptr});  // step 3: samples alternate ±10
    EXPECT_NEAR(s.orbit_target[0], 0, 0.1);
    EXPECT_EQ(s.orbit_target[2], 4);
    MeshModel m;
    m.centre = {1, 2, 3};
    s.georef.alt = 10;
    // The mesh centre passes through the georef as well: (1, 2, 3) raised by altitude 10 gives (1,
    // 2, 13).
    aim_at_model(s, LoadedModel{nullptr, &m});
    EXPECT_EQ(s.orbit_target, (Vec3{1, 2, 13}));
}
