/*
 * Pins down the links file that ties recordings to videos: its exact JSON text, what the reader
 * accepts, which videos a recording gets, and how a failed write is reported. Values built in
 * memory go through correspondances_text and come back through parse_correspondances, so the two
 * are checked against each other. The lookup tests instead put hand-written JSON and small files
 * in a temporary folder and call read_correspondances with a recording's path. Bad input gives an
 * error from the parser but an empty list from the lookup.
 */
#include "stockage/analyse_dossier.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/records_test_support.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"

namespace fs = std::filesystem;
using records_test::TempDir;

namespace {

// Leaves the last member, erreur, unset, so a test that wants one assigns it afterwards. An
// omitted heure means the source of the time is unknown.
ElementDossier element(std::string name, std::optional<double> start, std::optional<double> end,
                       std::optional<SourceHeure> heure = std::nullopt) {
    return ElementDossier{std::move(name), start, end, heure, std::nullopt};
}

// The whole text is compared, so key order, two-space indents and the missing final newline are
// part of the format. Unknown times are written as null, while an unknown heure drops its key
// altogether. A whole number of seconds keeps its fraction: 1715954109.0 is not shortened to
// 1715954109.
TEST(Correspondances, VideosOnlyFileByteForByte) {
    Correspondances c;
    c.videos.push_back(element("GX010042.MP4", 1715953509.25, 1715954109.0, SourceHeure::gps));
    c.videos.push_back(element("undated.mp4", std::nullopt, std::nullopt));
    EXPECT_EQ(correspondances_text(c),
              "{\n"
              "  \"format\": 1,\n"
              "  \"qxr\": [],\n"
              "  \"videos\": [\n"
              "    {\n"
              "      \"fichier\": \"GX010042.MP4\",\n"
              "      \"debut_utc\": 1715953509.25,\n"
              "      \"fin_utc\": 1715954109.0,\n"
              "      \"heure\": \"gps\"\n"
              "    },\n"
              "    {\n"
              "      \"fichier\": \"undated.mp4\",\n"
              "      \"debut_utc\": null,\n"
              "      \"fin_utc\": null\n"
              "    }\n"
              "  ],\n"
              "  \"liens\": []\n"
              "}");
}

// JSON has no infinity or NaN, so both are written as null. Quotes, backslashes and tabs are
// escaped, but the accented letter goes out as plain UTF-8. Links repeat the names in full and
// need the same escaping as the elements.
TEST(Correspondances, LinksSourcesEscapesAndNonFiniteTimes) {
    Correspondances c;
    c.qxr.push_back(
        element("run \"1\"\\\u00e9.qxr", 12.0, std::numeric_limits<double>::infinity()));
    c.videos.push_back(element("a\tb.mov", 0.1, std::nan(""), SourceHeure::fichier));
    c.videos.push_back(element("c.mp4", -3.5, 1e-7, SourceHeure::camera));
    c.liens.push_back(Lien{"run \"1\"\\\u00e9.qxr", "a\tb.mov"});
    // Set only to show that the writer drops it: no such key appears in the expected text below.
    c.qxr[0].erreur = "never written";
    EXPECT_EQ(correspondances_text(c),
              "{\n"
              "  \"format\": 1,\n"
              "  \"qxr\": [\n"
              "    {\n"
              "      \"fichier\": \"run \\\"1\\\"\\\\\u00e9.qxr\",\n"
              "      \"debut_utc\": 12.0,\n"
              "      \"fin_utc\": null\n"
              "    }\n"
              "  ],\n"
              "  \"videos\": [\n"
              "    {\n"
              "      \"fichier\": \"a\\tb.mov\",\n"
              "      \"debut_utc\": 0.1,\n"
              "      \"fin_utc\": null,\n"
              "      \"heure\": \"fichier\"\n"
              "    },\n"
              "    {\n"
              "      \"fichier\": \"c.mp4\",\n"
              "      \"debut_utc\": -3.5,\n"
              "      \"fin_utc\": 1e-7,\n"
              "      \"heure\": \"camera\"\n"
              "    }\n"
              "  ],\n"
              "  \"liens\": [\n"
              "    {\n"
              "      \"qxr\": \"run \\\"1\\\"\\\\\u00e9.qxr\",\n"
              "      \"video\": \"a\\tb.mov\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // The round trip loses information on purpose, so the result is compared with an adjusted copy
    // and not with c itself. The infinite and NaN end times come back unset, as does erreur.
    // Without the resets the comparison could not hold, since NaN is not even equal to itself.
    auto back = parse_correspondances(correspondances_text(c));
    ASSERT_TRUE(back) << back.error();
    Correspondances expected = c;
    expected.qxr[0].erreur.reset();
    expected.qxr[0].fin_utc.reset();
    expected.videos[0].fin_utc.reset();
    EXPECT_EQ(*back, expected);
}

TEST(Correspondances, ReaderRules) {
    // Stops inside the first video object, leaving that object, the videos array and the root
    // open. Each case can therefore slip more fields into the video before closing all three with
    // }],"liens":[]}.
    const std::string base = R"("format":1,"qxr":[],"videos":[{"fichier":"v.mp4")";
    // The accepted and refused cases mark the edges of the reader. Unknown keys are skipped, yet a
    // known key given twice is an error. The format number must be an integer that fits 32
    // unsigned bits: 4294967295 reads, while 4294967296, -1 and 1.0 do not. Only white space may
    // follow the root value. The last case puts 128 arrays inside the root object, which makes 129
    // levels, and is refused even though the nested key is otherwise one to skip.
    const struct {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"minimal", "{" + base + "}],\"liens\":[]}", true},
        {"white space after the end", "{" + base + "}],\"liens\":[]} \n\t", true},
        {"extra keys anywhere", "{\"note\":{\"x\":[1]}," + base + ",\"c\":1}],\"liens\":[]}", true},
        {"erreur is no field", "{" + base + ",\"erreur\":\"x\"}],\"liens\":[]}", true},
        {"heure as a map", "{" + base + ",\"heure\":{\"camera\":null}}],\"liens\":[]}", true},
        {"times as integers and null",
         "{" + base + ",\"debut_utc\":5,\"fin_utc\":null,\"heure\":null}],\"liens\":[]}", true},
        {"records as arrays", R"([7,[["q.qxr",1,2]],[],[["q.qxr","v.mp4"]]])", true},
        {"largest format", R"({"format":4294967295,"qxr":[],"videos":[],"liens":[]})", true},
        {"without liens", "{" + base + "}]}", false},
        {"heure in capitals", "{" + base + ",\"heure\":\"GPS\"}],\"liens\":[]}", false},
        {"heure map with a value", "{" + base + ",\"heure\":{\"gps\":1}}],\"liens\":[]}", false},
        {"second root value", "{" + base + "}],\"liens\":[]}{}", false},
        {"truncated", "{" + base + "}],\"liens\":[", false},
        {"field twice", "{" + base + ",\"fichier\":\"w\"}],\"liens\":[]}", false},
        {"element without fichier", R"({"format":1,"qxr":[{}],"videos":[],"liens":[]})", false},
        {"lien without video", R"({"format":1,"qxr":[],"videos":[],"liens":[{"qxr":"a"}]})", false},
        {"format negative", R"({"format":-1,"qxr":[],"videos":[],"liens":[]})", false},
        {"format too large", R"({"format":4294967296,"qxr":[],"videos":[],"liens":[]})", false},
        {"format with a fraction", R"({"format":1.0,"qxr":[],"videos":[],"liens":[]})", false},
        {"time as text", "{" + base + ",\"debut_utc\":\"5\"}],\"liens\":[]}", false},
        {"byte-order mark", "\xEF\xBB\xBF{" + base + "}],\"liens\":[]}", false},
        {"nested too deep",
         "{\"x\":" + std::string(128, '[') + std::string(128, ']') +
             R"(,"format":1,"qxr":[],"videos":[],"liens":[]})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parse_correspondances(c.text);
        EXPECT_EQ(read.has_value(), c.reads) << read.error();
    }
    // Reading without an error is not enough here: the value must also not reach the field,
    // because the key is treated like an unknown one.
    auto erreur = parse_correspondances("{" + base + ",\"erreur\":\"x\"}],\"liens\":[]}");
    ASSERT_TRUE(erreur);
    EXPECT_FALSE(erreur->videos[0].erreur);
    // In array form the position decides the field: format, qxr, videos, liens at the root, then
    // name, start and end in an element. The element stops after three values, so its heure stays
    // unset. The 7 also shows that the parser accepts format numbers other than 1.
    auto arrays = parse_correspondances(R"([7,[["q.qxr",1,2]],[],[["q.qxr","v.mp4"]]])");
    ASSERT_TRUE(arrays);
    EXPECT_EQ(arrays->format, 7u);
    EXPECT_EQ(arrays->qxr[0], element("q.qxr", 1.0, 2.0));
    EXPECT_EQ(arrays->liens[0], (Lien{"q.qxr", "v.mp4"}));
}

// A folder with a links file and the videos it names.
class LinkedFolder {
  public:
    // The content is a single letter, as the lookup lists these files without needing real video
    // data.
    void file(std::string_view name) { records_test::write_text(dir_ / name, "v"); }
    // May be called repeatedly on one folder; a later text takes the place of the earlier one.
    void links(std::string_view text) {
        records_test::write_text(dir_ / kCorrespondancesFile, text);
    }
    // The names read_correspondances gives for `qxr`.
    std::vector<std::string> read(std::string_view qxr) const {
        std::vector<std::string> names;
        // Each result pairs a path with its element, and the path must be the recording's folder
        // joined with the element's name. Checking it here covers every test that reads through
        // this helper.
        for (const auto& [path, e] : read_correspondances(dir_ / qxr)) {
            EXPECT_EQ(path, dir_ / e.fichier);
            names.push_back(e.fichier);
        }
        return names;
    }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
};

// Covers order, name matching and filtering in one folder. Results are sorted by start time with
// undated videos last, whatever the order of the links or of the videos array.
TEST(Correspondances, LinkedVideosOfARecording) {
    LinkedFolder f;
    // x.mp4 really exists in the folder, so a reader that cut ../x.mp4 down to its last part would
    // wrongly list it for run1.
    for (const char* v : {"a.mp4", "b.mp4", "c.mp4", "CLIP.MP4", "x.mp4"}) f.file(v);
    fs::create_directory(f.dir() / "dir.mp4");
    // 10:05, 10:00 and undated; a name that leaves the folder; a folder; a deleted video.
    f.links(R"({"format":1,"qxr":[{"fichier":"run1.qxr"}],"videos":[
        {"fichier":"b.mp4","debut_utc":36300,"fin_utc":36400},
        {"fichier":"c.mp4","debut_utc":null,"fin_utc":null},
        {"fichier":"a.mp4","debut_utc":36000.0,"fin_utc":36100,"heure":"camera"},
        {"fichier":"CLIP.MP4"},
        {"fichier":"../x.mp4"},
        {"fichier":"dir.mp4"},
        {"fichier":"gone.mp4"},
        {"fichier":"x.mp4","debut_utc":1}],
      "liens":[{"qxr":"run1.qxr","video":"c.mp4"},{"qxr":"run1.qxr","video":"b.mp4"},
        {"qxr":"RUN1.qxr","video":"a.mp4"},{"qxr":"run1.qxr","video":"clip.mp4"},
        {"qxr":"run1.qxr","video":"../x.mp4"},{"qxr":"run1.qxr","video":"dir.mp4"},
        {"qxr":"run1.qxr","video":"gone.mp4"},{"qxr":"run2.qxr","video":"x.mp4"},
        {"qxr":"run1.qxr","video":"b.mp4"}]})");
    // The recording's name matches whatever its case, so the link written for RUN1.qxr counts too.
    // Starts of 36000 and 36300 put a before b, b appears twice because it is linked twice, and
    // undated c ends the list. The link to clip.mp4 does not reach CLIP.MP4, and the outside name,
    // the directory and the missing file are dropped.
    EXPECT_EQ(f.read("RUN1.QXR"), (std::vector<std::string>{"a.mp4", "b.mp4", "b.mp4", "c.mp4"}));
    const auto got = read_correspondances(f.dir() / "run1.qxr");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].second, element("a.mp4", 36000.0, 36100.0, SourceHeure::camera));
    // run2.qxr is absent from the qxr array, so the links alone decide what a recording gets.
    EXPECT_EQ(f.read("run2.qxr"), std::vector<std::string>{"x.mp4"});
    EXPECT_TRUE(f.read("run3.qxr").empty());
}

// Every failure must look the same to the caller: an empty list, with no error. The good text is
// read last in the same folder, which proves that the earlier empty results came from the text and
// not from the setup.
TEST(Correspondances, NoUsableLinksFileGivesNothing) {
    const std::string good = R"({"format":1,"qxr":[],"videos":[{"fichier":"a.mp4"}],)"
                             R"("liens":[{"qxr":"r.qxr","video":"a.mp4"}]})";
    LinkedFolder f;
    f.file("a.mp4");
    EXPECT_TRUE(f.read("r.qxr").empty());  // no links file
    // In turn: the closing brace cut off, a second root value, a byte that is not valid UTF-8
    // inside a name, and an empty file.
    for (const std::string& bad : {good.substr(0, good.size() - 1), good + "[]",
                                   std::string("{\"format\":1,\"qxr\":[],\"videos\":[{\"fichier\":"
                                               "\"a.mp4\"}],\"liens\":[{\"qxr\":\"r.\xff\","
                                               "\"video\":\"a.mp4\"}]}"),
                                   std::string()}) {
        f.links(bad);
        EXPECT_TRUE(f.read("r.qxr").empty()) << bad;
    }
    f.links(good);
    EXPECT_EQ(f.read("r.qxr"), std::vector<std::string>{"a.mp4"});
    // Neither path ends in a file name, so there is no recording to look up.
    EXPECT_TRUE(read_correspondances("/").empty());
    EXPECT_TRUE(read_correspondances("").empty());
}

TEST(Correspondances, WriteReplacesTheFileOrSaysWhy) {
    TempDir dir;
    Correspondances c;
    c.videos.push_back(element("v.mp4", 1.0, 2.0));
    // The old content is far longer than the new text, so a write that failed to cut it off would
    // leave a tail of x and break the comparison.
    records_test::write_text(dir / kCorrespondancesFile, std::string(4096, 'x'));
    ASSERT_TRUE(write_correspondances(c, dir.path()));
    EXPECT_EQ(records_test::file_text(dir / kCorrespondancesFile), correspondances_text(c));
    // The links file must be the only entry left, so a write may not leave a helper file beside
    // it.
    EXPECT_EQ(records_test::names_in(dir.path()),
              std::vector<std::string>{std::string(kCorrespondancesFile)});

    // Two ways to fail: the target name is already a directory, or the folder given is itself a
    // plain file. The system's reason stays in English inside the French message.
    TempDir taken;
    fs::create_directory(taken / kCorrespondancesFile);
    records_test::write_text(taken / "file", "");
    const struct {
        fs::path folder;
        const char* fr;
        const char* en;
    } cases[] = {
        {taken.path(), "Écriture de correspondances.ostrale.json impossible : Is a directory",
         "Cannot write correspondances.ostrale.json: Is a directory"},
        {taken / "file", "Écriture de correspondances.ostrale.json impossible : Not a directory",
         "Cannot write correspondances.ostrale.json: Not a directory"},
    };
    for (const auto& k : cases) {
        // The write is passed as a callable, so the message is built when the helper runs it and
        // not once beforehand.
        test_texts::expect_texts([&] { return write_correspondances(c, k.folder).error(); }, k.fr,
                                 k.en);
    }
}

}  // namespace
