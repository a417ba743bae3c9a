// Partial reads of a QXR file (its metadata text; its start, end and video link) and the in-place
// rewrites of its information block and channels.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "qxr/qxr.hpp"
#include "tests/support/qxr_test_helpers.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qxr_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// --- Partial reads ------------------------------------------------------------------------------

TEST(QxrPartial, ErrorTexts) {
    TempDir dir;
    const auto good =
        Crafted{meta_json(R"({"Segments":[[0,1,3]]})", chan_json("a", 3)), {f64_bytes({1, 2, 3})}}
            .bytes();
    // The file starts with four bytes of magic, a u32 1, the compressed length of the metadata at
    // byte 8 and its plain length at byte 12; the compressed text begins at byte 16. meta_end is
    // therefore the position of the blob count.
    const std::size_t meta_end = 16 + load_le<std::uint32_t>(good.data() + 8);
    std::vector<std::uint8_t> huge_meta_len = good;
    huge_meta_len[8] = huge_meta_len[9] = huge_meta_len[10] = huge_meta_len[11] = 0xFF;
    const auto array_time = Crafted{meta_json("\"Array\"", "")}.bytes();
    std::vector<std::uint8_t> huge_c =
        Crafted{meta_json("\"Array\"", ""), {f64_bytes({1})}}.bytes();
    // Skips the header, the metadata and the u32 blob count. A blob starts with its data length,
    // so the four bytes set to 0xFF claim almost 4 GiB in a short file.
    const std::size_t time_blob = 16 + load_le<std::uint32_t>(huge_c.data() + 8) + 4;
    for (int i = 0; i < 4; ++i) huge_c[time_blob + i] = 0xFF;  // c of the time blob

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string_view fr, en;  // of both reads, or of read_qxr_head alone
        // Set where the damage lies in the JSON itself or behind the metadata, which concerns
        // read_qxr_head and not the read of the plain text.
        bool head_only = false;
        bool prefix = false;
    };
    const Case cases[] = {
        {"ten bytes", std::vector<std::uint8_t>(10, 'Q'), "Fichier QXR non reconnu (magic).",
         "Unrecognised QXR file (magic)."},
        {"cut in metadata", std::vector<std::uint8_t>(good.begin(), good.begin() + meta_end - 3),
         "Méta QXR tronquée.", "Truncated QXR metadata."},
        {"metadata length past the end", huge_meta_len, "Méta QXR tronquée.",
         "Truncated QXR metadata."},
        {"bad JSON", Crafted{"{\"format\":"}.bytes(), "Méta QXR : EOF while parsing a value",
         "QXR metadata: EOF while parsing a value", true, true},
        {"array time cut after metadata",
         std::vector<std::uint8_t>(array_time.begin(), array_time.end() - 4),
         "Fichier QXR tronqué.", "Truncated QXR file.", true},
        {"array time blob length past the end", huge_c, "Blob tronqué.", "Truncated blob.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "f.qxr";
        write_bytes(path, c.bytes);
        // The path and the bytes already in memory must lead to the same messages. The read is
        // passed as a callable, so that it can be run anew for each language.
        expect_texts([&] { return error_of(read_qxr_head(path)); }, c.fr, c.en, c.prefix);
        expect_texts([&] { return error_of(read_qxr_head(c.bytes)); }, c.fr, c.en, c.prefix);
        if (!c.head_only) {
            expect_texts([&] { return error_of(read_qxr_meta(path)); }, c.fr, c.en, c.prefix);
        }
    }

    // Metadata that is not UTF-8.
    const auto latin1 = Crafted{"{\"source\":\"caf\xE9\"}"}.bytes();
    // The position counts from 0: {"source":"caf takes bytes 0 to 13, so the lone E9 is byte 14.
    expect_texts([&] { return error_of(read_qxr_meta(latin1)); },
                 "Méta QXR : séquence UTF-8 invalide à l’octet 14",
                 "QXR metadata: invalid UTF-8 sequence at byte 14");

    for (const fs::path& p : {dir / "absent.qxr", dir.path()}) {
        SCOPED_TRACE(p.string());
        expect_texts([&] { return error_of(read_qxr_meta(p)); },
                     "Ouverture impossible : ", "Cannot open file: ", true);
        expect_texts([&] { return error_of(read_qxr_head(p)); },
                     "Ouverture impossible : ", "Cannot open file: ", true);
    }
}

TEST(QxrPartial, MetaTextAsStored) {
    const std::string meta = meta_json(R"({"Segments":[]})", "", R"(,"infos":{"pilote":"Zoé"})");
    const auto file = Crafted{meta}.bytes();
    EXPECT_EQ(read_qxr_meta(file).value(), meta);
    TempDir dir;
    write_bytes(dir / "m.qxr", file);
    EXPECT_EQ(read_qxr_meta(dir / "m.qxr").value(), meta);
}

TEST(QxrPartial, StartAndEnd) {
    // The first and last runs have a count of 0 and must be passed over. The run in the middle has
    // 500 instants from 100.0, the last at 100.0 + 0.01 * 499 = 104.99.
    const std::string seg3 = R"({"Segments":[[100.0,0.01,0],[100.0,0.01,500],[105.0,0.02,0]]})";
    const std::string epoch = R"(,"epoch_utc":1700000000.0)";
    const std::string video =
        R"(,"video":{"source":"ostrale","file":"run1.mp4","rec_time_s":12.5})";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<double> first, last;
    };
    // Metadata with another app_version, which changes the meaning of the epoch: it dates the
    // first instant and not time zero. With the run [12.5,1,601] the last instant is 612.5, so the
    // end is epoch + (612.5 - 12.5) = epoch + 600. An epoch as old as 5e8 gives no dates here.
    const auto box = [](std::string_view ep, std::string_view time,
                        std::vector<std::vector<std::uint8_t>> blobs) {
        std::string m = R"({"format":1,"app_version":"pelmar-fw","time":)";
        m += time;
        m += R"(,"channels":[])";
        m += ep;
        m += "}";
        return Crafted{m, std::move(blobs)}.bytes();
    };
    // Outside the box rows an instant is dated by adding the epoch to its time: 0 and 2.5 in the
    // array row give 1700000000.0 and 1700000002.5. Without an epoch, or without an instant in the
    // common time base, both ends stay empty and the read still succeeds. The first row spells out
    // the sum for the last instant because the comparison is exact.
    const Case cases[] = {
        {"empty first and last runs", Crafted{meta_json(seg3, "", epoch)}.bytes(), 1700000100.0,
         1700000000.0 + (100.0 + 0.01 * 499)},
        {"empty run list", Crafted{meta_json(R"({"Segments":[]})", "", epoch)}.bytes(), {}, {}},
        {"all runs empty",
         Crafted{meta_json(R"({"Segments":[[1,1,0]]})", "", epoch)}.bytes(),
         {},
         {}},
        {"shared", Crafted{meta_json("\"Shared\"", "", epoch)}.bytes(), {}, {}},
        {"no epoch", Crafted{meta_json(seg3, "")}.bytes(), {}, {}},
        {"array", Crafted{meta_json("\"Array\"", "", epoch), {f64_bytes({0, 1, 2.5})}}.bytes(),
         1700000000.0, 1700000002.5},
        {"array, empty blob", Crafted{meta_json("\"Array\"", "", epoch), {{}}}.bytes(), {}, {}},
        {"box, old epoch",
         box(R"(,"epoch_utc":5e8)", R"({"Segments":[[12.5,1,601]]})", {}),
         {},
         {}},
        {"box, dated", box(R"(,"epoch_utc":1700000000.0)", R"({"Segments":[[12.5,1,601]]})", {}),
         1700000000.0, 1700000600.0},
        {"box, array",
         box(R"(,"epoch_utc":1700000000.0)", "\"Array\"", {f64_bytes({12.5, 30, 612.5})}),
         1700000000.0, 1700000600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto head = read_qxr_head(c.bytes);
        ASSERT_TRUE(head.has_value()) << head.error();
        EXPECT_EQ(head->first_utc, c.first);
        EXPECT_EQ(head->last_utc, c.last);
        EXPECT_FALSE(head->video);
    }
    auto with_video = read_qxr_head(Crafted{meta_json(seg3, "", epoch + video)}.bytes());
    ASSERT_TRUE(with_video.has_value());
    EXPECT_EQ(with_video->video,
              (VideoLien{.source = "ostrale", .file = "run1.mp4", .rec_time_s = 12.5}));

    // A file written by the program: first_utc = epoch + first time.
    SessionData s = session_of({3, 4, 5, 6, 7}, {});
    s.epoch_utc = 1.7e9;
    const auto written = read_qxr_head(image_of(s));
    EXPECT_EQ(written->first_utc, 1.7e9 + 3);
    EXPECT_EQ(written->last_utc, 1.7e9 + 7);
}

// --- Rewrites -----------------------------------------------------------------------------------

TEST(QxrRewrite, TemporaryFileName) {
    // An extension qxr in either case is replaced, a missing one is added, and of several just the
    // last counts. The temporary sits in the directory of the file it stands for.
    EXPECT_EQ(qxr_temp_path("/d/run.qxr"), fs::path("/d/run.qxr.tmp"));
    EXPECT_EQ(qxr_temp_path("/d/RUN.QXR"), fs::path("/d/RUN.qxr.tmp"));
    EXPECT_EQ(qxr_temp_path("/d/run"), fs::path("/d/run.qxr.tmp"));
    EXPECT_EQ(qxr_temp_path("/d/a.b.qxr"), fs::path("/d/a.b.qxr.tmp"));
}

struct FileParts {
    std::string meta;
    std::uint32_t count = 0;
    std::vector<std::vector<std::uint8_t>> records;  // head + data, as stored
    std::vector<std::uint8_t> after;                 // bytes after the counted records
};

// Splits a file without decoding its blobs, so that tests can compare records byte for byte. A
// record has an 8-byte head whose first four bytes give the data length: 32 there means a record
// of 40 bytes. A record that does not fit adds a failure and ends the walk.
FileParts parts_of(const std::vector<std::uint8_t>& file) {
    FileParts p;
    auto header = read_qxr_header(file);
    EXPECT_TRUE(header.has_value());
    if (!header) return p;
    p.meta.assign(header->meta.begin(), header->meta.end());
    std::size_t pos = header->end;
    p.count = load_le<std::uint32_t>(file.data() + pos);
    pos += 4;
    for (std::uint32_t k = 0; k < p.count; ++k) {
        if (file.size() - pos < 8) {
            ADD_FAILURE() << "record " << k << " cut";
            break;
        }
        const std::size_t len = 8 + load_le<std::uint32_t>(file.data() + pos);
        if (len > file.size() - pos) {
            ADD_FAILURE() << "record " << k << " cut";
            break;
        }
        p.records.emplace_back(file.begin() + pos, file.begin() + pos + len);
        pos += len;
    }
    p.after.assign(file.begin() + pos, file.end());
    return p;
}

std::vector<std::string> top_keys(const std::string& meta) {
    std::vector<std::string> keys;
    // doc needs a name: a loop over the members of a temporary would run on a destroyed object.
    const json::Value doc = json::parse(meta).value();
    for (const auto& m : doc.as_object()) keys.push_back(m.key);
    return keys;
}

// A file with an unknown top-level key and an unknown key inside a channel entry, an Array common
// time base and 12 bytes after its last blob.
std::vector<std::uint8_t> sample_file() {
    // Uneven steps keep the time base from being stored as runs, so it takes a record of its own:
    // four records in total, with the time base at index 0. rpm and gps_rtk_lat are recorded and
    // speed is computed, which decides what may replace what in the Channels test.
    SessionData s =
        session_of({0, 0.013, 0.021, 0.5},
                   {Channel{.name = "rpm", .values = {1, 2, 3, 4}},
                    Channel{.name = "gps_rtk_lat", .values = {45, 45, 45, 45}},
                    Channel{.name = "speed", .values = {0.5, 1, 1.5, 2}, .computed = true}});
    s.epoch_utc = 1.7e9;
    auto image = image_of(s, LapConfig{.manual = {1}}, {}, VideoLien{.file = "v.mp4"},
                          Infos{.pilote = "Anne"});
    FileParts p = parts_of(image);
    json::Value doc = json::parse(p.meta).value();
    doc.set("zz_later", json::object({{"k", json::Array{1, "two"}}}));
    doc.find("channels")->as_array()[0].set("unit_hint", "tr/min");
    Crafted c;
    c.meta = json::write(doc);
    std::vector<std::uint8_t> out = bytes_of("QXR1");
    put_u32(out, 1);
    // Both lengths in the header must be those of the edited text; the records are then copied
    // untouched.
    const auto z = zlib(c.meta);
    put_u32(out, static_cast<std::uint32_t>(z.size()));
    put_u32(out, static_cast<std::uint32_t>(c.meta.size()));
    put(out, z);
    put_u32(out, p.count);
    for (const auto& r : p.records) put(out, r);
    put(out, bytes_of("twelve bytes"));
    return out;
}

TEST(QxrRewrite, InformationBlock) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    const auto original = sample_file();
    write_bytes(path, original);
    const auto before = read_qxr(path).value();

    const Infos block{.pilote = "Zoé", .circuit = "Spa", .autres = {{"pneus", "pluie"}}};
    ASSERT_TRUE(rewrite_qxr_infos(path, block).has_value());
    auto p = parts_of(read_bytes(path));
    EXPECT_EQ(deserialize_meta(p.meta).value().infos, block);
    EXPECT_EQ(p.after, bytes_of("twelve bytes"));  // the whole tail is kept
    // Compared in their stored form, head included: the information rewrite must carry the records
    // over unchanged.
    EXPECT_EQ(p.records, parts_of(original).records);
    const auto keys = top_keys(p.meta);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_THAT(
        p.meta,
        HasSubstr(
            R"("infos":{"autres":[{"nom":"pneus","valeur":"pluie"}],"circuit":"Spa","pilote":"Zoé"})"));
    EXPECT_THAT(p.meta, HasSubstr(R"("zz_later":{"k":[1,"two"]})"));
    EXPECT_THAT(p.meta, HasSubstr(R"("unit_hint":"tr/min")"));
    EXPECT_THAT(p.meta, HasSubstr(R"({"cal":null,"enc":)"));  // channel entries in key order too

    const auto after = read_qxr(path).value();
    EXPECT_EQ(after.session.time, before.session.time);
    EXPECT_EQ(after.session.channels.size(), before.session.channels.size());
    EXPECT_EQ(after.session.channels[0].values, before.session.channels[0].values);
    EXPECT_EQ(after.laps, before.laps);
    EXPECT_EQ(after.video, before.video);

    // An empty block stores an empty object; no block removes the key, twice.
    ASSERT_TRUE(rewrite_qxr_infos(path, Infos{}).has_value());
    EXPECT_THAT(parts_of(read_bytes(path)).meta, HasSubstr(R"("infos":{})"));
    EXPECT_EQ(deserialize_meta(parts_of(read_bytes(path)).meta).value().infos, Infos{});
    // The second pass finds no key to remove and must succeed all the same.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rewrite_qxr_infos(path, std::nullopt).has_value());
        EXPECT_THAT(parts_of(read_bytes(path)).meta, ::testing::Not(HasSubstr("\"infos\"")));
    }
    EXPECT_FALSE(fs::exists(qxr_temp_path(path)));
}

TEST(QxrRewrite, InformationBlockOfAFileWithDamagedChannels) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    auto file = sample_file();
    // The sample ends with 12 loose bytes, so taking 40 off also removes 28 from the last record.
    // The information rewrite must carry over what follows the metadata without checking the
    // records, or a damaged channel would stop it.
    file.resize(file.size() - 40);  // the last blob is cut
    write_bytes(path, file);
    ASSERT_TRUE(rewrite_qxr_infos(path, Infos{.date = "hier"}).has_value());
    EXPECT_EQ(deserialize_meta(read_qxr_meta(path).value()).value().infos->date, "hier");
}

Channel rtk(std::string name, double v, bool computed = true) {
    // Four values to match the four instants of sample_file. computed decides what the channel may
    // replace.
    return Channel{.name = std::move(name), .values = {v, v, v, v}, .computed = computed};
}

TEST(QxrRewrite, Channels) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    const auto original = sample_file();
    const FileParts old = parts_of(original);
    ASSERT_EQ(old.count, 4u);  // time base + three channels

    struct Case {
        const char* name;
        std::vector<Channel> given;
        std::vector<std::string> names;  // channel names after the rewrite
        std::vector<double> first_values;
        // Old records kept (index into the old records, -1 for a new one), after the time base.
        std::vector<int> kept;
    };
    // In the old file record 1 is rpm, 2 gps_rtk_lat and 3 speed. A given channel takes the place
    // of the entry with exactly its name, but a computed one leaves a recorded one alone and is
    // appended, so a name can occur twice. With speed given as 9 and then 10, 9 takes the old
    // place and 10 goes to the end. With nothing given the records stay, and the file is still
    // written anew without its trailing bytes.
    const Case cases[] = {
        {"new name appended",
         {rtk("gps_rtk_lng", 7)},
         {"rpm", "gps_rtk_lat", "speed", "gps_rtk_lng"},
         {1, 45, 0.5, 7},
         {1, 2, 3, -1}},
        {"computed replaces computed in place",
         {rtk("speed", 9)},
         {"rpm", "gps_rtk_lat", "speed"},
         {1, 45, 9},
         {1, 2, -1}},
        {"computed never replaces recorded",
         {rtk("gps_rtk_lat", 46)},
         {"rpm", "gps_rtk_lat", "speed", "gps_rtk_lat"},
         {1, 45, 0.5, 46},
         {1, 2, 3, -1}},
        {"recorded replaces recorded",
         {rtk("gps_rtk_lat", 46, false)},
         {"rpm", "gps_rtk_lat", "speed"},
         {1, 46, 0.5},
         {1, -1, 3}},
        {"first given wins, second appended",
         {rtk("speed", 9), rtk("speed", 10)},
         {"rpm", "gps_rtk_lat", "speed", "speed"},
         {1, 45, 9, 10},
         {1, 2, -1, -1}},
        {"exact names only",
         {rtk("SPEED", 3), rtk("src:speed", 4)},
         {"rpm", "gps_rtk_lat", "speed", "SPEED", "src:speed"},
         {1, 45, 0.5, 3, 4},
         {1, 2, 3, -1, -1}},
        {"nothing given", {}, {"rpm", "gps_rtk_lat", "speed"}, {1, 45, 0.5}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, original);
        ASSERT_TRUE(rewrite_qxr_channels(path, c.given, std::nullopt).has_value());
        const auto now = read_bytes(path);
        const FileParts p = parts_of(now);
        EXPECT_TRUE(p.after.empty());  // bytes after the last record are dropped
        ASSERT_EQ(p.count, c.kept.size() + 1);
        EXPECT_EQ(p.records[0], old.records[0]);
        for (std::size_t k = 0; k < c.kept.size(); ++k) {
            if (c.kept[k] >= 0) {
                // A kept channel must have the same bytes as before, at index k + 1 because the
                // time base comes first. Entries of -1 are checked through their values below.
                EXPECT_EQ(p.records[k + 1], old.records[c.kept[k]]) << k;
            }
        }
        auto back = read_qxr(now, "x");
        ASSERT_TRUE(back.has_value()) << back.error();
        std::vector<std::string> names;
        std::vector<double> firsts;
        for (const Channel& ch : back->session.channels) {
            names.push_back(ch.name);
            firsts.push_back(ch.values[0]);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(firsts, c.first_values);
        EXPECT_THAT(p.meta,
                    HasSubstr(R"("unit_hint":"tr/min")"));  // kept entries keep unknown keys
        EXPECT_THAT(p.meta, HasSubstr(R"("zz_later":{"k":[1,"two"]})"));
        const auto keys = top_keys(p.meta);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(back->session.time, read_qxr(original, "x").value().session.time);
    }
}

TEST(QxrRewrite, ChannelsSharingANameInTheFile) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    SessionData s = session_of({0, 1, 2, 3, 4}, {rtk("d", 1), rtk("x", 2), rtk("d", 3)});
    // rtk gives four values and this session has five instants, so a fifth is added. Even steps
    // fit in the metadata as a run and need no time record, hence three records for three channels
    // below.
    for (Channel& c : s.channels) c.values.push_back(c.values[0]);
    ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt).has_value());
    Channel d = rtk("d", 8);
    d.values.push_back(8);
    // One given channel replaces both entries called d, unlike two given channels of one name,
    // where the second is appended.
    ASSERT_TRUE(rewrite_qxr_channels(path, std::vector<Channel>{d}, std::nullopt).has_value());
    const auto p = parts_of(read_bytes(path));
    ASSERT_EQ(p.count, 3u);
    EXPECT_EQ(p.records[0], p.records[2]);  // the same new record twice
    const auto back = read_qxr(path).value();
    EXPECT_EQ(back.session.channels[0].values[0], 8);
    EXPECT_EQ(back.session.channels[2].values[0], 8);
}

TEST(QxrRewrite, ExtraEntry) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    write_bytes(path, sample_file());
    const QxrExtraEntry first{"correction_gnss",
                              json::object({{"station", "SMNE"}, {"age_s", 1.5}})};
    ASSERT_TRUE(rewrite_qxr_channels(path, {}, first).has_value());
    // The second entry takes the place of the first as a whole: age_s is gone, not merged in. The
    // NaN inside it is written as null, and in sorted order correction_gnss comes right before
    // epoch_hint_utc.
    const QxrExtraEntry second{"correction_gnss",
                               json::object({{"station", "MLVL"}, {"ratio", kNaN}})};
    ASSERT_TRUE(rewrite_qxr_channels(path, {}, second).has_value());
    const FileParts p = parts_of(read_bytes(path));
    EXPECT_THAT(p.meta,
                HasSubstr(R"("correction_gnss":{"ratio":null,"station":"MLVL"},"epoch_hint_utc")"));
    EXPECT_EQ(p.count, 4u);
    EXPECT_TRUE(read_qxr(path).has_value());
}

TEST(QxrRewrite, FailuresLeaveTheFileAsItWas) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    const auto good = sample_file();
    const FileParts parts = parts_of(good);

    // Builds a file whose stated count may differ from the records present, then takes cut bytes
    // off its end. rebuild(3, 3, 0) is well formed but has one record less than the time base and
    // three channels need; rebuild(4, 4, 1) shortens the last record; rebuild(4, 0, 2) leaves two
    // of the count's four bytes.
    const auto rebuild = [&](std::uint32_t count, std::size_t records, std::size_t cut) {
        std::vector<std::uint8_t> out = bytes_of("QXR1");
        put_u32(out, 1);
        const auto z = zlib(parts.meta);
        put_u32(out, static_cast<std::uint32_t>(z.size()));
        put_u32(out, static_cast<std::uint32_t>(parts.meta.size()));
        put(out, z);
        put_u32(out, count);
        for (std::size_t k = 0; k < records; ++k) put(out, parts.records[k]);
        out.resize(out.size() - cut);
        return out;
    };
    // This one reads as a Meta in array form, but the channel rewrite edits the channels member of
    // an object and finds none. array_root below is valid JSON, yet too short for a Meta.
    const std::vector<std::uint8_t> array_meta =
        Crafted{R"([1,"0311","s","Array",[]])", {f64_bytes({1, 2})}}.bytes();
    const std::vector<std::uint8_t> array_root = Crafted{R"([1,"0311"])"}.bytes();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string_view fr, en;
        // Set where the damage is in the header or the JSON text, which both rewrites need; the
        // records do not concern the information block.
        bool infos_too = false;  // the information rewrite fails the same way
        bool prefix = false;
    };
    const Case cases[] = {
        {"one blob short", rebuild(3, 3, 0), "Fichier QXR incohérent (blobs).",
         "Inconsistent QXR file (blobs)."},
        {"last blob cut", rebuild(4, 4, 1), "Blob tronqué.", "Truncated blob."},
        {"count cut", rebuild(4, 0, 2), "Fichier QXR tronqué.", "Truncated QXR file."},
        {"array-form metadata", array_meta, "Méta QXR sans canaux.",
         "QXR metadata without channels."},
        {"bad header", std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
         "Méta QXR tronquée.", "Truncated QXR metadata.", true},
        {"not a Meta", array_root,
         "Méta QXR : invalid length 3, expected struct Meta with 11 elements",
         "QXR metadata: invalid length 3, expected struct Meta with 11 elements", false, true},
        {"not JSON", Crafted{"{"}.bytes(), "Méta QXR : EOF while parsing",
         "QXR metadata: EOF while parsing", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        expect_texts(
            [&] {
                return error_of(
                    rewrite_qxr_channels(path, std::vector<Channel>{rtk("n", 1)}, std::nullopt));
            },
            c.fr, c.en, c.prefix);
        if (c.infos_too) {
            expect_texts([&] { return error_of(rewrite_qxr_infos(path, Infos{})); }, c.fr, c.en,
                         c.prefix);
        }
        // The old bytes and no temporary file: an error must be found before the file is replaced,
        // and nothing may be left beside it.
        EXPECT_EQ(read_bytes(path), c.bytes);
        EXPECT_FALSE(fs::exists(qxr_temp_path(path)));
    }

    // Same bytes as in the row "not a Meta", with another message: the information rewrite asks
    // for a JSON object.
    write_bytes(path, array_root);
    expect_texts([&] { return error_of(rewrite_qxr_infos(path, Infos{})); },
                 "Méta QXR : objet JSON attendu.", "QXR metadata: JSON object expected.");
    expect_texts([&] { return error_of(rewrite_qxr_infos(dir / "absent.qxr", Infos{})); },
                 "Ouverture impossible : ", "Cannot open file: ", true);
    expect_texts(
        [&] { return error_of(rewrite_qxr_channels(dir / "absent.qxr", {}, std::nullopt)); },
        "Ouverture impossible : ", "Cannot open file: ", true);

    // A channel whose calibration cannot be written.
    write_bytes(path, good);
    Channel bad = rtk("gps_rtk_lng", 1);
    // A NaN scale in a calibration is refused, where a NaN epoch or encoding offset becomes null.
    bad.cal = ChannelCal{kNaN, 0, "°"};
    EXPECT_THAT(error_of(rewrite_qxr_channels(path, std::vector<Channel>{bad}, std::nullopt)),
                StartsWith("Méta QXR : nombre non fini"));
    EXPECT_EQ(read_bytes(path), good);

    // The temporary file cannot be written: the file stays as it was.
    fs::create_directory(qxr_temp_path(path));
    // A directory now has the temporary's name, so it cannot be opened for writing; both rewrites
    // must report that.
    expect_texts([&] { return error_of(rewrite_qxr_infos(path, Infos{.pilote = "x"})); },
                 "Écriture impossible : ", "Cannot write file: ", true);
    expect_texts([&] { return error_of(rewrite_qxr_channels(path, {}, std::nullopt)); },
                 "Écriture impossible : ", "Cannot write file: ", true);
    EXPECT_EQ(read_bytes(path), good);
}

// A child process rewriting a file again and again, as the correction's save does, ended on
// demand; never left behind by a failed assertion.
class RewritingChild {
  public:
    RewritingChild(const fs::path& path, const std::vector<Channel>& given,
                   const QxrExtraEntry& extra) {
        pid_ = ::fork();
        // fork returns 0 in the child, which loops until a signal ends it. It therefore does not
        // get back into the test code or to the destructors of the objects it shares by copy, such
        // as the one of the temporary directory.
        if (pid_ == 0) {
            for (;;) (void)rewrite_qxr_channels(path, given, extra);
        }
    }
    ~RewritingChild() { kill(); }
    pid_t pid() const { return pid_; }
    void signal(int sig) { ::kill(pid_, sig); }
    void kill() {
        // Covers a failed fork and a child already ended. The check matters because the system's
        // kill takes -1 as every process it may signal. SIGKILL also ends a stopped child, and
        // waitpid then waits until it is gone, so its lock is free and its files no longer change
        // when this returns.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Waits (a bounded number of short naps, some 20 s of them, so that a loaded machine that runs
// the child late still sees it write) until the temporary file is there with some bytes.
bool temp_being_written(const fs::path& temp) {
    for (int i = 0; i < 200'000; ++i) {
        std::error_code ec;
        // On an error file_size returns the largest value of its type, which is above 0, so ec has
        // to be checked as well: the file may not exist yet.
        if (fs::file_size(temp, ec) > 0 && !ec) return true;
        ::usleep(100);
    }
    return false;
}

// Whether another process holds the file's lock, as a running rewrite does.
bool held_by_another(const fs::path& temp) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB makes the attempt return at once; it fails when another open of the file has the
    // lock. When it succeeds the probe holds the lock itself, until the close below gives it back.
    // flock does not ask for write access, so a read-only open will do.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

TEST(QxrRewrite, AKilledRewriteLeavesTheFileWholeAndItsTemporaryGoesWhenNoRewriteHoldsIt) {
    TempDir dir;
    const fs::path path = dir / "run.qxr", temp = qxr_temp_path(path);
    // About 13 MB of noise, so that a rewrite spends its time copying and flushing.
    SessionData s;
    // Eight channels of 200,000 doubles are 8 * 200,000 * 8 = 12.8 million bytes, and random
    // values hardly compress.
    const std::size_t n = 200'000;
    for (std::size_t i = 0; i < n; ++i) s.time.push_back(static_cast<double>(i) * 0.01);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int k = 0; k < 8; ++k) {
        Channel c{.name = "ch" + std::to_string(k)};
        for (std::size_t i = 0; i < n; ++i) c.values.push_back(noise(rng));
        s.channels.push_back(std::move(c));
    }
    ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt));
    const std::vector<Channel> given{rtk("gps_rtk_lat", 45.5), rtk("gps_rtk_lng", 6.25)};
    const QxrExtraEntry extra{"correction_gnss", json::object({{"methode", "ppk"}})};
    ASSERT_TRUE(rewrite_qxr_channels(path, given, extra));
    const std::vector<std::uint8_t> whole = read_bytes(path);
    // The same save again writes the same bytes: whatever a killed save did not finish, the file
    // must read as the last one that did.
    ASSERT_TRUE(rewrite_qxr_channels(path, given, extra));
    ASSERT_EQ(read_bytes(path), whole);

    // Killed while its temporary file was being written.
    bool left = false;
    // A kill can land between two saves, when there is no temporary file to leave behind; such an
    // attempt is repeated, up to 20 times.
    for (int attempt = 0; attempt < 20 && !left; ++attempt) {
        RewritingChild child(path, given, extra);
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(temp_being_written(temp));
        child.kill();
        left = fs::exists(temp);
        // Checked on each attempt, wherever the kill landed: the file is replaced by a finished
        // one or not at all.
        EXPECT_EQ(read_bytes(path), whole);
    }
    ASSERT_TRUE(left) << "no kill landed while the temporary file was there";
    EXPECT_LT(read_bytes(temp).size(), whole.size() + 1);
    // Nobody holds it: the next opening of the file removes it.
    remove_leftover_qxr_temp(path);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_bytes(path), whole);

    // A rewrite still running in another process (stopped in the middle of its write, its lock
    // held) keeps its temporary file through an opening and a save of the file, and refuses a
    // second rewrite of it.
    bool held = false;
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
        RewritingChild child(path, given, extra);
        ASSERT_TRUE(temp_being_written(temp));
        // A stopped process keeps its open files and with them its lock, so the rewrite stays
        // frozen for as long as the checks need.
        child.signal(SIGSTOP);
        held = held_by_another(temp);
        // Stopped while no lock was held, so there is nothing to check: this child is ended and
        // another one tried.
        if (!held) {
            child.kill();
            continue;
        }
        const std::vector<std::uint8_t> partial = read_bytes(temp);
        remove_leftover_qxr_temp(path);
        // The same call removed the abandoned temporary above; here the held lock stops it.
        EXPECT_EQ(read_bytes(temp), partial);
        expect_texts([&] { return error_of(rewrite_qxr_channels(path, given, extra)); },
                     "Écriture impossible : le fichier temporaire « run.qxr.tmp » est en cours "
                     "d'écriture par un autre programme",
                     "Cannot write file: the temporary file “run.qxr.tmp” is being written by "
                     "another program");
        EXPECT_EQ(read_bytes(path), whole);
        // The refused rewrite must not have emptied or extended the other process's unfinished
        // file.
        EXPECT_EQ(read_bytes(temp), partial);
        // Once that process is gone, a save of the file removes what it left.
        child.kill();
        // The child's end released its lock. Here a plain write_qxr clears the leftover, where
        // remove_leftover_qxr_temp did so in the first part.
        ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt));
        EXPECT_FALSE(fs::exists(temp));
    }
    // Without this, 20 unlucky attempts would skip the checks in the loop and the test would still
    // pass.
    EXPECT_TRUE(held) << "the stopped rewrite never held its temporary file";
}

}  // namespace
