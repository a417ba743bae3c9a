/*
 * Builds RTCM 3 frames bit by bit, scans them and checks message counts, epochs, rate, CRC errors
 * and station position. A frame carries only a time within the GPS week, so each scan also takes a
 * reference date, here mostly kRef, from which the week is deduced. Later tests go up a level: the
 * date read from a file name, the share of a session that a scan covers, the choice of useful
 * scans and the search for rover and base files in a folder. Recorded streams close the series.
 */
#include "gnss/rtcm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/rtcm_test_support.hpp"

namespace fs = std::filesystem;
using Bytes8 = std::vector<std::uint8_t>;
using gnss_test::TempDir;
using namespace rtcm_test;

namespace {

// 2024-05-12T09:30:15Z, a Sunday: its GPS week begins that day at 00:00:00 GPS time.
constexpr double kRef = 1715506215.0;
// GPS time was 18 s ahead of UTC in 2024, so the week starts at 23:59:42 UTC on the Saturday.
constexpr double kWeekStartUtc = 1715472000.0 - 18.0;

// A failed read is recorded and gives an empty buffer; the scan then finds no message and the
// count checks fail too, without a crash.
Bytes8 read_fixture(const std::string& name) {
    auto bytes = read_file(fs::path(OSTRALE_FIXTURES_DIR) / "rtcm" / name);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : Bytes8{};
}

}  // namespace

TEST(RtcmCrc, CheckValueAndTableAgreeOnRandomBuffers) {
    const std::string check = "123456789";
    const Bytes8 b(check.begin(), check.end());
    // Each implementation is first held to the published check value of CRC-24Q. Comparing them
    // only with each other would miss an error common to both.
    EXPECT_EQ(crc24q(b), 0xCDE703u);
    EXPECT_EQ(crc24q_table(b), 0xCDE703u);
    std::mt19937 rng(12345);
    // Runs from the empty buffer to 64 KiB. The length 1029 is that of the largest RTCM 3 frame: 3
    // bytes of header, 1023 of payload and 3 of CRC.
    for (std::size_t len : {0u, 1u, 2u, 3u, 17u, 255u, 1029u, 65536u}) {
        Bytes8 buf(len);
        for (auto& x : buf) x = static_cast<std::uint8_t>(rng());
        SCOPED_TRACE(len);
        EXPECT_EQ(crc24q(buf), crc24q_table(buf));
    }
}

TEST(RtcmScanBytes, FramingAndMessages) {
    // Taking off the 18 s between GPS time and UTC leaves 09:30:15, which is kRef. An epoch at t0
    // must therefore come out as exactly kRef.
    const std::uint64_t t0 = 34233000;  // 9 h 30 min 33 s into the week
    struct Case {
        const char* name;
        Bytes8 bytes;
        std::map<std::uint16_t, std::uint64_t> messages;
        std::uint64_t epochs;
        std::optional<double> start, end;
        double rate;
        std::uint64_t bad_crc;
        bool position;
    };
    // Sixteen bytes with two false preambles. The one at index 1 announces 5 bytes, so its 11-byte
    // candidate fits and fails the CRC. The one at index 12 announces 1 byte, and its 7 bytes
    // reach into the real frame that starts at index 16. The scan must advance by one byte after a
    // failure; jumping over the candidate would lose that frame. Hence two CRC errors and one
    // message.
    const Bytes8 noise{0x00, 211,  0x00, 0x05, 0x01, 0x02, 0x03, 0x04,
                       0x05, 0x06, 0x07, 0x08, 211,  0x00, 0x01, 0x11};
    std::vector<Case> cases;
    // Station messages carry no time: with them alone the scan has a position but no epoch, no
    // start, no end and a rate of 0.
    cases.push_back({"only 1005 frames",
                     join({station(1005, 1, 2, 3), station(1005, 1, 2, 3)}),
                     {{1005, 2}},
                     0,
                     std::nullopt,
                     std::nullopt,
                     0.0,
                     0,
                     true});
    {
        Bytes8 b;
        // Ten frames but five distinct times, since both constellations send the same one each
        // second. Four steps of 1 s give 1 Hz, and the end is kRef + 4.
        for (std::uint64_t s = 0; s < 5; ++s) {
            const Bytes8 g = msm(1074, t0 + 1000 * s), e = msm(1094, t0 + 1000 * s);
            b.insert(b.end(), g.begin(), g.end());
            b.insert(b.end(), e.begin(), e.end());
        }
        cases.push_back({"GPS and Galileo of each second count once",
                         b,
                         {{1074, 5}, {1094, 5}},
                         5,
                         kRef,
                         kRef + 4,
                         1.0,
                         0,
                         false});
    }
    // One epoch leaves no step to measure, so the rate is 0 and not a division by zero, and start
    // equals end.
    cases.push_back({"single epoch", msm(1077, t0), {{1077, 1}}, 1, kRef, kRef, 0.0, 0, false});
    cases.push_back({"garbage with false preambles",
                     join({noise, msm(1097, t0)}),
                     {{1097, 1}},
                     1,
                     kRef,
                     kRef,
                     0.0,
                     2,
                     false});
    // The second argument of frame spoils the CRC. Neither the count nor the position may show
    // anything of this 1005, while the valid frame behind it must still be found.
    cases.push_back(
        {"a frame with a bad CRC is skipped byte by byte",
         join({frame(BitWriter().put(1005, 12).pad_to(19).bytes(), true), msm(1071, t0)}),
         {{1071, 1}},
         1,
         kRef,
         kRef,
         0.0,
         1,
         false});
    {
        // A candidate whose length reaches past the end stops the framing, though a whole frame
        // lies after it.
        Bytes8 b = msm(1077, t0);
        // The length bytes 0x03, 0xFF announce 1023 bytes of payload, a frame of 1029 bytes, far
        // more than remain. The candidate cannot be checked, so it is not a CRC error either, and
        // the later frame stays uncounted.
        b.insert(b.end(), {211, 0x03, 0xFF});
        const Bytes8 later = msm(1077, t0 + 1000);
        b.insert(b.end(), later.begin(), later.end());
        cases.push_back({"framing stops at a frame running past the end",
                         b,
                         {{1077, 1}},
                         1,
                         kRef,
                         kRef,
                         0.0,
                         0,
                         false});
    }
    // A message number takes 12 bits, so a payload of 0 or 1 byte cannot hold one. Both frames
    // have a good CRC and are stepped over without an error.
    cases.push_back({"payloads of 0 and 1 byte are not counted",
                     join({frame({}), frame({0x3E}), msm(1077, t0)}),
                     {{1077, 1}},
                     1,
                     kRef,
                     kRef,
                     0.0,
                     0,
                     false});
    // The full 1005 message is 19 bytes long. With 18 the number in its first 12 bits is still
    // readable, but the coordinates are incomplete and must not be used.
    cases.push_back({"a 1005 of 18 bytes is counted without position",
                     station(1005, 1, 2, 3, 18),
                     {{1005, 1}},
                     0,
                     std::nullopt,
                     std::nullopt,
                     0.0,
                     0,
                     false});
    cases.push_back({"a short MSM is counted without epoch",
                     frame([&] {
                         Bytes8 p = BitWriter().put(1077, 12).put(7, 12).put(t0, 30).bytes();
                         // Number, station and epoch take 12 + 12 + 30 = 54 bits, or 7 bytes.
                         // Cutting to 6 leaves 24 of the epoch's 30 bits, enough to count the
                         // message but not to date it.
                         p.resize(6);
                         return p;
                     }()),
                     {{1077, 1}},
                     0,
                     std::nullopt,
                     std::nullopt,
                     0.0,
                     0,
                     false});
    // The GLONASS field holds a day and a time of day in its own time scale, not a GPS time of
    // week, so it cannot be read as an epoch here.
    cases.push_back({"GLONASS MSM gives no epoch",
                     msm(1084, t0),
                     {{1084, 1}},
                     0,
                     std::nullopt,
                     std::nullopt,
                     0.0,
                     0,
                     false});
    {
        // A reserved bit set: not a candidate, so no CRC error either.
        Bytes8 f = msm(1077, t0);
        // The byte after the preamble holds six reserved bits above the top two bits of the
        // length; 0x04 is the lowest of the six.
        f[1] |= 0x04;
        cases.push_back({"reserved bits set", f, {}, 0, std::nullopt, std::nullopt, 0.0, 0, false});
    }
    // The times are 0, -2, +1 and +2 s from t0. All four messages are counted, but the step back
    // to -2 s adds no epoch, which leaves 0, +1 and +2: three epochs with steps of 1 s.
    cases.push_back(
        {"an older epoch moves the reference but is not listed",
         join({msm(1077, t0), msm(1077, t0 - 2000), msm(1077, t0 + 1000), msm(1077, t0 + 2000)}),
         {{1077, 4}},
         3,
         kRef,
         kRef + 2,
         1.0,
         0,
         false});
    // The steps are 1, 1, 2 and 2 s. With an even number the larger of the two middle values is
    // taken, 2 s, hence 0.5 Hz; the lower one would give 1 Hz.
    cases.push_back({"the rate is the upper median step",
                     join({msm(1077, t0), msm(1077, t0 + 1000), msm(1077, t0 + 2000),
                           msm(1077, t0 + 4000), msm(1077, t0 + 6000)}),
                     {{1077, 5}},
                     5,
                     kRef,
                     kRef + 6,
                     0.5,
                     0,
                     false});
    cases.push_back({"empty input", {}, {}, 0, std::nullopt, std::nullopt, 0.0, 0, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RtcmScan s = scan_rtcm_bytes(c.bytes, kRef);
        EXPECT_EQ(s.messages, c.messages);
        EXPECT_EQ(s.nb_epoques, c.epochs);
        // Exact comparison of optional doubles is possible because these whole seconds have exact
        // representations.
        EXPECT_EQ(s.debut_utc, c.start);
        EXPECT_EQ(s.fin_utc, c.end);
        EXPECT_DOUBLE_EQ(s.cadence_hz, c.rate);
        EXPECT_EQ(s.crc_errones, c.bad_crc);
        EXPECT_EQ(s.position_ecef.has_value(), c.position);
    }
}

TEST(RtcmScanBytes, StationPositionIsSignedAndTheLastOneWins) {
    // Coordinates are signed integers in units of 0.1 mm: -38693975138 becomes -3869397.5138 m.
    // The -1 has all of its 38 bits set, so a reader that forgot the sign would return a huge
    // positive value instead of -0.0001. The 1006 comes second and replaces the position of the
    // 1005.
    const RtcmScan s = scan_rtcm_bytes(
        join({station(1005, 1, 2, 3), station(1006, -38693975138, 34365713345, -1)}), kRef);
    ASSERT_TRUE(s.position_ecef);
    EXPECT_DOUBLE_EQ((*s.position_ecef)[0], -3869397.5138);
    EXPECT_DOUBLE_EQ((*s.position_ecef)[1], 3436571.3345);
    EXPECT_DOUBLE_EQ((*s.position_ecef)[2], -0.0001);
    EXPECT_EQ(s.messages, (std::map<std::uint16_t, std::uint64_t>{{1005, 1}, {1006, 1}}));
}

TEST(RtcmScanBytes, EpochsFollowTheWeekFromTheReference) {
    // One second before the end of a week, met first: the previous week (Saturday 23:59:41 UTC);
    // then 0 ms resolves one week later, into the reference's week, not one week earlier.
    const RtcmScan s = scan_rtcm_bytes(join({msm(1077, 604799000), msm(1077, 0)}), kRef);
    // Placed in the reference's week, 604799 s would lie 570566 s after kRef; in the week before,
    // it lies only 34234 s earlier, so the nearer one is expected. The next epoch is then resolved
    // from this one, which puts it 1 s later.
    EXPECT_EQ(s.debut_utc, std::optional<double>(kWeekStartUtc - 1.0));
    EXPECT_EQ(s.fin_utc, std::optional<double>(kWeekStartUtc));
    EXPECT_EQ(*format_utc(*s.debut_utc, "%Y-%m-%dT%H:%M:%S"), "2024-05-11T23:59:41");
    EXPECT_EQ(s.nb_epoques, 2u);
    EXPECT_DOUBLE_EQ(s.cadence_hz, 1.0);
}

TEST(RtcmScanFile, DateFromTheNameAndErrors) {
    TempDir dir;
    const Bytes8 data = msm(1077, 34233000);
    const fs::path named = dir.write("base_20240512_093015Z.rtcm", data);
    auto s = scan_rtcm_file(named, std::nullopt);
    ASSERT_TRUE(s) << s.error();
    // The scan of a file also keeps the path it was read from, which later tests use to tell scans
    // apart.
    EXPECT_EQ(s->chemin, named.string());
    EXPECT_EQ(*format_utc(*s->debut_utc, "%Y-%m-%dT%H:%M:%SZ"), "2024-05-12T09:30:15Z");
    // A given date wins over the name: a week later, the same time of week.
    s = scan_rtcm_file(named, kRef + 604800);
    ASSERT_TRUE(s);
    // The message is unchanged; only the reference moves by 604800 s, one week, and the epoch
    // moves with it.
    EXPECT_EQ(s->debut_utc, std::optional<double>(kRef + 604800));

    const fs::path undated = dir.write("session.rtcm", data);
    test_texts::expect_texts([&] { return scan_rtcm_file(undated, std::nullopt).error(); },
                             "Date du fichier RTCM inconnue (ni dans son nom, ni donnée).",
                             "Unknown RTCM file date (neither in its name nor given).");
    // The read comes first: a missing undated file reports the read error.
    const fs::path missing = dir.path() / "missing.rtcm";
    test_texts::expect_texts([&] { return scan_rtcm_file(missing, std::nullopt).error(); },
                             "Lecture impossible : No such file or directory",
                             "Cannot read file: No such file or directory");
    // A folder cannot be read as a file. Only the start of the message is compared, as rfind with
    // position 0 matches nowhere else, and the given date keeps the missing-date error out of the
    // way.
    EXPECT_EQ(scan_rtcm_file(dir.path(), 0.0).error().rfind("Lecture impossible : ", 0), 0u);
}

TEST(RtcmDateFromName, Windows) {
    struct Case {
        const char* name;
        std::optional<const char*> date;
    };
    // The date is a window of 16 characters: eight digits, an underscore, six digits and a Z in
    // either case. The window may lie anywhere in the stem, and one with an impossible date does
    // not end the search: in the rover name month 13 is rejected and the second window is used.
    // Only the last extension is removed, so "a.20240512_093015Z" has the stem "a". The literal
    // with \x31 is split because a hex escape would otherwise swallow the digits after it.
    const Case cases[] = {
        {"base_20240512_093015Z.rtcm", "2024-05-12T09:30:15"},
        {"base_20240512_093015z.rtcm", "2024-05-12T09:30:15"},
        {"rover_20241301_000000Z_20240512_093015Z.rtcm", "2024-05-12T09:30:15"},
        {"20240512_093015Z", "2024-05-12T09:30:15"},  // no extension: the whole name
        {"x20240229_235959Zy.rtcm", "2024-02-29T23:59:59"},
        {"base_20230229_000000Z.rtcm", std::nullopt},  // no 29 February in 2023
        {"base_20240512_093015.rtcm", std::nullopt},
        {"base_20240512-093015Z.rtcm", std::nullopt},
        {"base_2024051_093015Z.rtcm", std::nullopt},
        {"20240512_093015Z.x.rtcm", "2024-05-12T09:30:15"},
        {"base_20240512_093015Z", "2024-05-12T09:30:15"},
        {"a.20240512_093015Z", std::nullopt},  // the window lies in the extension
        {"base_\xff\x31"
         "20240512_093015Z.rtcm",
         std::nullopt},  // stem not UTF-8
        {"short.rtcm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is made up: the date must come from the name alone, without opening anything.
        const auto t = rtcm_date_from_name(fs::path("/some/folder") / c.name);
        if (!c.date) {
            EXPECT_FALSE(t);
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(*format_utc(*t, "%Y-%m-%dT%H:%M:%S"), *c.date);
    }
}

TEST(RtcmCoverage, SharesOfTheSession) {
    RtcmScan s;
    s.debut_utc = 100.0;
    s.fin_utc = 200.0;
    struct Case {
        double debut, fin, expected;
    };
    // The result is the overlap divided by the length of the session asked for, not of the scan.
    // For 150 to 250 the overlap is 50 out of 100, so 0.5; for 0 to 400 it is 100 out of 400, so
    // 0.25. Intervals that only touch give 0, and so do sessions of zero or negative length, where
    // a division would make no sense.
    for (const Case& c :
         {Case{100, 200, 1.0}, Case{150, 250, 0.5}, Case{0, 400, 0.25}, Case{200, 300, 0.0},
          Case{300, 400, 0.0}, Case{150, 150, 0.0}, Case{200, 100, 0.0}, Case{120, 180, 1.0}}) {
        SCOPED_TRACE(c.debut);
        EXPECT_DOUBLE_EQ(rtcm_coverage(s, c.debut, c.fin), c.expected);
    }
    // A scan without epochs has no start or end and covers nothing.
    EXPECT_EQ(rtcm_coverage(RtcmScan{}, 0, 1), 0.0);
}

TEST(RtcmUsable, PositionOrMsm7) {
    struct Case {
        std::optional<std::uint16_t> message;
        bool position, usable;
    };
    // A position is enough by itself, and so is one message among 1077, 1087 and 1127. Of the
    // numbers refused here, 1137 ends in 7 as well, so the last digit cannot be the rule.
    const Case cases[] = {{std::nullopt, true, true}, {1077, false, true},
                          {1087, false, true},        {1127, false, true},
                          {1074, false, false},       {1137, false, false},
                          {1067, false, false},       {std::nullopt, false, false}};
    std::vector<RtcmScan> scans;
    for (const Case& c : cases) {
        RtcmScan s;
        if (c.message) s.messages[*c.message] = 1;
        if (c.position) s.position_ecef = std::array<double, 3>{1, 2, 3};
        // The path is set to the index of the case, so the filtered list shows which scans were
        // kept and in which order; the first four are the usable ones.
        s.chemin = std::to_string(scans.size());
        EXPECT_EQ(rtcm_scan_usable(s), c.usable) << s.chemin;
        scans.push_back(s);
    }
    std::vector<std::string> kept;
    for (const RtcmScan& s : filter_rtcm_scans(scans)) kept.push_back(s.chemin);
    EXPECT_EQ(kept, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(RtcmOffer, KeepsARoverWithEpochsAndUsableBases) {
    RtcmScan rover_without_epochs;
    rover_without_epochs.nb_epoques = 0;
    RtcmScan usable_base;
    usable_base.messages[1077] = 3;
    RtcmScan unusable_base;
    unusable_base.messages[1074] = 3;
    // With no epoch in the rover and no usable base, nothing remains to be offered, and the result
    // is empty rather than an offer with empty parts.
    EXPECT_FALSE(rtcm_offer(RtcmFiles{rover_without_epochs, {unusable_base}}));
    auto offer = rtcm_offer(RtcmFiles{rover_without_epochs, {unusable_base, usable_base}});
    ASSERT_TRUE(offer);
    // The two sides are judged separately: the rover is dropped for lack of epochs while the
    // usable base keeps the offer alive.
    EXPECT_FALSE(offer->rover);
    EXPECT_EQ(offer->bases.size(), 1u);
    RtcmScan rover = rover_without_epochs;
    rover.nb_epoques = 1;
    // This rover has neither messages nor position, so it would fail the test applied to bases;
    // one epoch is enough for it.
    offer = rtcm_offer(RtcmFiles{rover, {}});
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->rover);
}

TEST(FindRtcmFiles, RoverAndBasesBesideTheDataFile) {
    TempDir dir;
    // The session: 2024-05-12 09:30:15 to 09:30:25 UTC.
    const double debut = kRef, fin = kRef + 10;
    // Seconds are counted from kRef and both ends are included, so epochs(0, 10) makes 11 frames
    // that span the 10 s session.
    auto epochs = [](std::uint64_t from_s, std::uint64_t to_s) {
        Bytes8 b;
        for (std::uint64_t s = from_s; s <= to_s; ++s) {
            const Bytes8 f = msm(1077, (34233 + s) * 1000);
            b.insert(b.end(), f.begin(), f.end());
        }
        return b;
    };
    const fs::path data = dir.write("session.qxr", std::string_view());
    // Same stem as the data file; the upper-case extension must still be accepted.
    dir.write("session.RTCM", epochs(0, 10));
    dir.write("base_20240512_090000Z.rtcm", epochs(5, 20));   // half of the session
    dir.write("base_20240512_080000Z.rtcm", epochs(0, 20));   // all of it
    dir.write("base_undated.rtcm", epochs(0, 20));            // scanned with debut: all of it
    dir.write("base_20240512_070000Z.rtcm", epochs(30, 40));  // after the session
    // Dated after the session's end: never read, though its times of week would fall inside.
    dir.write("base_20240513_000000Z.rtcm", epochs(0, 20));
    // From here on, each entry misses one condition for a base: the lower-case prefix, the exact
    // extension, the prefix altogether, or being a regular file.
    dir.write("Base_20240512_080000Z.rtcm", epochs(0, 20));  // upper-case B
    dir.write("base.rtcm3", epochs(0, 20));                  // extension not "rtcm"
    dir.write("other.rtcm", epochs(0, 20));
    fs::create_directory(dir.path() / "base_folder.rtcm");

    const RtcmFiles found = find_rtcm_files(data, debut, fin);
    ASSERT_TRUE(found.rover);
    EXPECT_EQ(fs::path(found.rover->chemin).filename(), "session.RTCM");
    EXPECT_EQ(found.rover->nb_epoques, 11u);
    // Bases come sorted by falling coverage: two that cover everything, then the one that starts
    // at second 5 and covers 0.5. The file that starts at second 30 covers nothing and is absent.
    std::vector<std::string> bases;
    for (const RtcmScan& s : found.bases) bases.push_back(fs::path(s.chemin).filename().string());
    // Equal coverages keep the listing order (by name).
    EXPECT_EQ(bases, (std::vector<std::string>{"base_20240512_080000Z.rtcm", "base_undated.rtcm",
                                               "base_20240512_090000Z.rtcm"}));

    // A session of no length: no base covers it, the rover is still found.
    const RtcmFiles instant = find_rtcm_files(data, debut, debut);
    EXPECT_TRUE(instant.rover);
    EXPECT_TRUE(instant.bases.empty());

    // A missing folder gives an empty result, not an exception.
    const RtcmFiles none = find_rtcm_files(dir.path() / "missing" / "x.qxr", debut, fin);
    EXPECT_FALSE(none.rover);
    EXPECT_TRUE(none.bases.empty());
    EXPECT_FALSE(find_rtcm_files("session.qxr", debut, fin).rover);  // no folder

    // The same search on a job thread, then the offer's filter.
    Job<std::optional<RtcmFiles>> job = spawn_rtcm_offer(data, debut, fin);
    // Joining first ensures that the job has finished before the non-blocking try_recv; without it
    // the result might not be there yet.
    job.join();
    auto sent = job.rx.try_recv();
    // Three layers are opened in turn: something was received, it holds a value, and that value
    // holds an offer.
    ASSERT_TRUE(sent);
    ASSERT_TRUE(*sent);
    ASSERT_TRUE(sent->value());
    EXPECT_TRUE(sent->value()->rover);
    // All three bases contain 1077 messages, so the filter of the offer removes none of them.
    EXPECT_EQ(sent->value()->bases.size(), 3u);
}

TEST(RtcmRealFiles, PublishedCounts) {
    using Counts = std::map<std::uint16_t, std::uint64_t>;
    {
        const RtcmScan s = scan_rtcm_bytes(read_fixture("pygpsdata-RTCM3.log"), kRef);
        EXPECT_EQ(s.messages, (Counts{{1005, 1},
                                      {4072, 1},
                                      {1077, 1},
                                      {1087, 1},
                                      {1097, 1},
                                      {1127, 1},
                                      {1230, 1},
                                      {1007, 1},
                                      {1117, 1},
                                      {1059, 1},
                                      {1060, 1}}));
        ASSERT_TRUE(s.position_ecef);
        // The tolerance is a hundred times finer than the 0.1 mm unit of the message, so an error
        // of one unit would fail.
        EXPECT_NEAR((*s.position_ecef)[0], 4444030.8028, 1e-6);
        EXPECT_NEAR((*s.position_ecef)[1], 3085671.2349, 1e-6);
        EXPECT_NEAR((*s.position_ecef)[2], 3366658.256, 1e-6);
        EXPECT_TRUE(rtcm_scan_usable(s));
    }
    {
        const RtcmScan s = scan_rtcm_bytes(read_fixture("pygpsdata-RTCMMSM3.log"), kRef);
        EXPECT_EQ(s.messages, (Counts{{1073, 1}, {1083, 1}, {1093, 1}}));
        EXPECT_EQ(s.crc_errones, 0u);
        EXPECT_GE(s.nb_epoques, 1u);
    }
    const RtcmScan mixed = scan_rtcm_bytes(read_fixture("pygpsdata-MIXED-RTCM3.log"), kRef);
    EXPECT_EQ(
        mixed.messages,
        (Counts{{1005, 1}, {4072, 1}, {1077, 1}, {1087, 1}, {1097, 1}, {1127, 1}, {1230, 1}}));
    EXPECT_EQ(mixed.crc_errones, 0u);
    const RtcmScan bad = scan_rtcm_bytes(read_fixture("pygpsdata-MIXED-RTCM3BADCRC.log"), kRef);
    // The same counts as in the intact recording above, except that 1005 is gone, and the position
    // with it.
    EXPECT_EQ(bad.messages,
              (Counts{{4072, 1}, {1077, 1}, {1087, 1}, {1097, 1}, {1127, 1}, {1230, 1}}));
    EXPECT_EQ(bad.crc_errones, 1u);  // the spoilt 1005, reported once
    EXPECT_FALSE(bad.position_ecef);
    {
        // Console text before the first frame; 1004 is not an MSM, so no epoch.
        const RtcmScan s = scan_rtcm_bytes(read_fixture("testglo.rtcm3"), 1261178400.0);
        // The reference given to this scan is 2009-12-18 23:20:00 UTC.
        EXPECT_EQ(s.messages,
                  (Counts{{1004, 186}, {1012, 186}, {1005, 19}, {1019, 19}, {1020, 19}}));
        ASSERT_TRUE(s.position_ecef);
        EXPECT_NEAR((*s.position_ecef)[0], -3869297.5138, 1e-6);
        EXPECT_NEAR((*s.position_ecef)[1], 3436571.3345, 1e-6);
        EXPECT_NEAR((*s.position_ecef)[2], 3717369.3757, 1e-6);
        EXPECT_EQ(s.nb_epoques, 0u);
    }
    {
        // Cut inside its last frame; the GPS week rolls over inside the file.
        const double date = static_cast<double>(*unix_from_civil(2012, 10, 14));
        // Midnight UTC of the day in the file name is the reference. The first epochs belong to
        // the end of the previous GPS week, so the scan has to step back a week and then pass into
        // the next one.
        const RtcmScan s = scan_rtcm_bytes(read_fixture("GMSD7_20121014.rtcm3"), date);
        EXPECT_EQ(s.messages, (Counts{{1077, 257},
                                      {1087, 257},
                                      {1117, 257},
                                      {1127, 257},
                                      {1019, 15},
                                      {1020, 16},
                                      {1007, 28},
                                      {1008, 28},
                                      {1033, 28}}));
        EXPECT_FALSE(s.position_ecef);
        // From 23:59:44 to 00:04:00 there are 256 s, hence 257 epochs at one a second. Four
        // messages share each second, and they must not be counted as four epochs.
        EXPECT_EQ(s.nb_epoques, 257u);
        EXPECT_DOUBLE_EQ(s.cadence_hz, 1.0);
        // 23:59:44 to 00:04:00 GPS time, 16 s ahead of UTC in 2012.
        EXPECT_EQ(*format_utc(*s.debut_utc, "%Y-%m-%d %H:%M:%S"), "2012-10-13 23:59:28");
        EXPECT_EQ(*format_utc(*s.fin_utc, "%Y-%m-%d %H:%M:%S"), "2012-10-14 00:03:44");
        // There is no station position here, so it is the MSM7 messages alone that make the scan
        // usable.
        EXPECT_TRUE(rtcm_scan_usable(s));
    }
}
