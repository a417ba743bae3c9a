// PPK and own-base DGNSS through RTKLIB: the files and command lines we hand the tools, the
// solution reader, the error paths against fake tools (shell scripts that log their arguments
// and exit as told), and a few runs of the real convbin and rnx2rtkp.
#include "gnss/rtk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/ppk_synthetic.hpp"
#include "tests/support/rtcm_test_support.hpp"

namespace fs = std::filesystem;
using gnss_test::TempDir;
using test_texts::expect_texts;

namespace {

// Serves twice: as the expected value for a deviation column that is absent or unreadable, and as
// an epoch that convbin_args must refuse. NaN compares unequal to itself, so a check against it
// has to go through std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets an environment variable for the scope of a test.
class EnvGuard {
  public:
    // The old value is copied into old_ before the variable changes, because the pointer from
    // getenv may stop being valid after setenv or unsetenv. A nullopt value removes the variable,
    // which is different from setting it to an empty string.
    EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that did not exist before the guard is removed again instead of being left empty.
    // Guards on one variable may nest, since locals are destroyed in reverse order and each puts
    // back what it found.
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // The pointer is kept, not the characters, so the name must outlive the guard. The callers
    // here pass string literals.
    const char* name_;
    // Empty when the variable was not set at construction; an empty string inside means it was set
    // to nothing.
    std::optional<std::string> old_;
};

// The unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
// before it gets its execute bit. A script still open for writing could be refused by the system
// when a test runs it. Writing to an existing path replaces the script, which lets a test change a
// tool's behaviour midway.
void write_script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
}

// A folder of fake RTKLIB tools set as XELO_RTKLIB. Each tool writes its arguments, one a line,
// to <tool>.argv beside it, then runs its body.
class FakeRtklib {
  public:
    // The defaults make both tools succeed: convbin leaves 300 bytes of observations, above the
    // 200 that run_convbin asks for, and rnx2rtkp leaves an empty solution. A test replaces just
    // the tool it cares about.
    FakeRtklib() : env_("XELO_RTKLIB", dir_.path().string()) {
        convbin(300);
        rnx2rtkp("");
    }
    const fs::path& path() const { return dir_.path(); }
    // The log sits beside the script, found through $0, and is overwritten at each start, so
    // argv() shows the last call alone. The quoted "$@" keeps an argument with spaces on one line;
    // an argument holding a line break would be read back as two.
    void tool(const std::string& name, const std::string& body) const {
        write_script(dir_.path() / name,
                     "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/" + name + ".argv\"\n" + body);
    }
    // convbin writing an observation file of `obs_bytes` (or a copy of `obs_from`) and a
    // navigation file (empty, or a copy of `nav_from`).
    void convbin(int obs_bytes, const std::string& obs_from = "",
                 const std::string& nav_from = "") const {
        // head copies exactly obs_bytes zero bytes, which lets a test sit right on the size limit.
        // When obs_from is given, obs_bytes is ignored. The paths are put between single quotes in
        // the script, so they must not contain one.
        const std::string obs =
            obs_from.empty() ? "head -c " + std::to_string(obs_bytes) + " /dev/zero > \"$o\"\n"
                             : "cp '" + obs_from + "' \"$o\"\n";
        // The ':' command with a redirection creates an empty file, so by default the navigation
        // file exists but holds nothing.
        const std::string nav =
            nav_from.empty() ? ": > \"$n\"\n" : "cp '" + nav_from + "' \"$n\"\n";
        // The loop moves one argument at a time and stops when one is left, the input path, so
        // "$2" exists at each look. With -od -os -o /w/base.obs -n /w/base.nav in.rtcm, the
        // patterns match whole words: -od and -os are skipped, o becomes /w/base.obs and n becomes
        // /w/base.nav.
        tool("convbin",
             "while [ $# -gt 1 ]; do case \"$1\" in -o) o=\"$2\";; -n) n=\"$2\";; esac; shift; "
             "done\n" +
                 obs + nav);
    }
    // rnx2rtkp copying answer.pos (when there is one) to its -o path.
    void rnx2rtkp(const std::string& answer) const {
        // The answer goes through a file, not the script text, so it needs no shell quoting. An
        // empty answer still makes a file, and the tool then writes an empty solution, which is
        // not the same case as a tool that writes none.
        std::ofstream(dir_.path() / "answer.pos") << answer;
        tool("rnx2rtkp",
             "while [ $# -gt 1 ]; do case \"$1\" in -o) o=\"$2\";; esac; shift; done\n"
             "cp \"$(dirname \"$0\")/answer.pos\" \"$o\"\n");
    }
    // A tool that was not started has no log, and the result is then empty. Tests check the size
    // before indexing for that reason.
    std::vector<std::string> argv(const std::string& name) const {
        std::vector<std::string> out;
        std::ifstream in(dir_.path() / (name + ".argv"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    // Order matters: env_ is initialised from dir_.path(), so dir_ must be declared first.
    // Destruction runs the other way, and the variable is restored before the folder object goes.
    TempDir dir_;
    EnvGuard env_;
};

// The real tools copied (not linked) into a private folder set as XELO_RTKLIB; none when the
// system has no RTKLIB.
class RealRtklib {
  public:
    // Both tools are required, since a folder with one of them is not accepted. is_regular_file
    // follows links, so a system that installs links to the tools counts as having them.
    static bool available() {
        return fs::is_regular_file("/usr/bin/convbin") && fs::is_regular_file("/usr/bin/rnx2rtkp");
    }
    // copy_file follows links and keeps the permissions, so the copies are regular executable
    // files. Links would not do: ensure_rtklib_tools turns down a folder whose tool is a symbolic
    // link, as LocateRtklib checks.
    RealRtklib() : env_("XELO_RTKLIB", dir_.path().string()) {
        for (const char* t : {"convbin", "rnx2rtkp"}) {
            fs::copy_file(fs::path("/usr/bin") / t, dir_.path() / t);
        }
    }

  private:
    TempDir dir_;
    EnvGuard env_;
};

// Reduces a point to its time, quality and satellite count, so two points that differ in position
// or deviations give the same text. Callers can fill those other fields with zeros.
std::string line_of(const PosPoint& p) {
    return std::to_string(p.t_gps) + " " + std::to_string(p.q) + " " + std::to_string(p.ns);
}

// ---- Files and command lines ------------------------------------------------------------------

TEST(PpkConf, TheTwentyFourLines) {
    // The whole text is compared, so the order of the lines, the padding and the four decimals of
    // the coordinates count too: 4195017.031 must come out as 4195017.0310. The tow time form
    // matters to the reader in this file: it yields the week and seconds columns that
    // parse_pos_line takes, while a line with a date is refused.
    const std::string expected =
        "pos1-posmode       =kinematic\n"
        "pos1-frequency     =l1+2\n"
        "pos1-soltype       =combined\n"
        "pos1-elmask        =15\n"
        "pos1-dynamics      =on\n"
        "pos1-ionoopt       =brdc\n"
        "pos1-tropopt       =saas\n"
        "pos1-sateph        =brdc\n"
        "pos1-navsys        =61\n"
        "pos2-armode        =fix-and-hold\n"
        "pos2-gloarmode     =off\n"
        "pos2-bdsarmode     =on\n"
        "pos2-arthres       =3\n"
        "out-solformat      =llh\n"
        "out-outhead        =on\n"
        "out-timesys        =gpst\n"
        "out-timeform       =tow\n"
        "out-timendec       =3\n"
        "out-height         =ellipsoidal\n"
        "ant2-postype       =xyz\n"
        "ant2-pos1          =4789028.4701\n"
        "ant2-pos2          =-176610.0133\n"
        "ant2-pos3          =4195017.0310\n"
        "misc-timeinterp    =on\n";
    EXPECT_EQ(ppk_conf_text({4789028.4701, -176610.0133, 4195017.031}), expected);
}

// Checks the exact vector. The start 09:30:15.9 becomes 33.9 s after the 18 s are added and must
// show as 33, where rounding would show 34. GPS-only mode adds six -y pairs between -os and -o,
// and the input stays last. The space in "base 1.rtcm" shows that a path is one argument and gets
// no quoting.
TEST(Convbin, ArgumentVectors) {
    const RtkConversion out{"/w/base.obs", "/w/base.nav"};
    // 2024-05-12T09:30:15.9Z plus 18 s, truncated.
    const double t = 1715506215.9;
    struct Case {
        const char* name;
        bool gps_only;
        std::vector<std::string> expected;
    } cases[] = {
        {"all systems",
         false,
         {"-r", "rtcm3", "-tr", "2024/05/12", "09:30:33", "-v", "3.04", "-od", "-os", "-o",
          "/w/base.obs", "-n", "/w/base.nav", "/in/base 1.rtcm"}},
        {"GPS only", true, {"-r",          "rtcm3",
                            "-tr",         "2024/05/12",
                            "09:30:33",    "-v",
                            "3.04",        "-od",
                            "-os",         "-y",
                            "R",           "-y",
                            "E",           "-y",
                            "J",           "-y",
                            "C",           "-y",
                            "I",           "-y",
                            "S",           "-o",
                            "/w/base.obs", "-n",
                            "/w/base.nav", "/in/base 1.rtcm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = convbin_args("/in/base 1.rtcm", out, c.gps_only, t);
        ASSERT_TRUE(args) << args.error();
        EXPECT_EQ(*args, c.expected);
    }
    // In 2016 GPS time ran 17 s ahead of UTC: 2016-06-20T09:30:15Z is 09:30:32 GPS time.
    auto in_2016 = convbin_args("/in/base 1.rtcm", out, false,
                                double(*unix_from_civil(2016, 6, 20, 9, 30, 15)));
    // The slice from index 2 to 4 is -tr with its date and time. 15 s plus 17 gives 32, so a fixed
    // offset of 18 s would fail here.
    ASSERT_TRUE(in_2016) << in_2016.error();
    EXPECT_EQ((std::vector<std::string>(in_2016->begin() + 2, in_2016->begin() + 5)),
              (std::vector<std::string>{"-tr", "2016/06/20", "09:30:32"}));
    // None of these can become a calendar date, so the function must return an error before it
    // converts them to integers. The call is wrapped in a lambda so that expect_texts makes it
    // itself, for the French text and then the English one.
    for (double bad : {kNaN, 1e300, -1e300}) {
        auto args = convbin_args("/in/x.rtcm", out, false, bad);
        ASSERT_FALSE(args);
        expect_texts([&] { return convbin_args("/in/x.rtcm", out, false, bad).error(); },
                     "date invalide", "date invalide");
    }
}

// ---- Solution reader --------------------------------------------------------------------------

TEST(PosLines, Columns) {
    // 315964800 is the GPS epoch, 1980-01-06, in Unix seconds, and a week has 604800. Week 2315
    // therefore starts at 1716076800. No leap seconds are taken off, so t_gps stays on the GPS
    // scale.
    const double week = 2315 * 604800.0 + 315964800.0;
    // The first seven columns are mandatory numbers; what follows is optional. A missing or
    // unreadable deviation gives NaN, but a missing ratio, the fifteenth column, gives 0. In the
    // third case quality 5.9 is cut to 5, 300 satellites are capped at 255, "x" makes sdn NaN, and
    // sde still gets its 0.2, so one bad column does not stop those after it.
    struct Case {
        const char* name;
        const char* line;
        std::optional<PosPoint> expected;
    } cases[] = {
        {"whole RTKLIB line",
         "2315 378000.000   48.858370000    2.294480000   35.1234   1  12   0.0053   0.0041   "
         "0.0102  -0.0011   0.0020  -0.0030   0.00    5.3",
         PosPoint{week + 378000.0, 48.85837, 2.29448, 35.1234, 0.0053, 0.0041, 0.0102, 5.3, 1, 12}},
        {"seven columns", "2315 1.5 1 2 3 2 7",
         PosPoint{week + 1.5, 1, 2, 3, kNaN, kNaN, kNaN, 0.0, 2, 7}},
        {"counts toward zero, negative 0, capped", "2315 0 1 2 3 5.9 300 x 0.2",
         PosPoint{week, 1, 2, 3, kNaN, 0.2, kNaN, 0.0, 5, 255}},
        {"negative quality", "2315 0 1 2 3 -1 4",
         PosPoint{week, 1, 2, 3, kNaN, kNaN, kNaN, 0, 0, 4}},
        {"six columns", "2315 0 1 2 3 1", std::nullopt},
        {"a word among the first seven", "2315 0 1 two 3 1 9", std::nullopt},
        {"date and time form", "2024/05/12 09:30:33.000 1 2 3 1 9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = parse_pos_line(c.line);
        // This has to be fatal: past the next line both optionals are read, and that is valid only
        // if they agree.
        ASSERT_EQ(p.has_value(), c.expected.has_value());
        if (!p) continue;
        const PosPoint& e = *c.expected;
        // Exact equality is meant. The expected values are the same decimal literals as the text,
        // and the times are whole or half seconds, which a double holds without rounding.
        EXPECT_EQ(p->t_gps, e.t_gps);
        EXPECT_EQ(p->lat, e.lat);
        EXPECT_EQ(p->lon, e.lon);
        EXPECT_EQ(p->hauteur, e.hauteur);
        // NaN needs its own branch, as EXPECT_EQ on two NaNs fails.
        for (auto [got, want] : {std::pair{p->sdn, e.sdn}, {p->sde, e.sde}, {p->sdu, e.sdu}}) {
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(got, want);
            }
        }
        EXPECT_EQ(p->ratio, e.ratio);
        EXPECT_EQ(p->q, e.q);
        EXPECT_EQ(p->ns, e.ns);
    }
}

TEST(PosLines, HeadersBlankLinesAndOrder) {
    // Each line tests one trait: a Windows line end, a line of blanks and tabs, a data line turned
    // into a comment by '%', and a last line without a line end. The commented line has the same
    // time as the last but quality 1, so the 5 expected in points[2] tells which of the two was
    // read.
    const std::string text =
        "% program   : RNX2RTKP ver.2.4.3 b34\n"
        "%  GPST          latitude(deg) longitude(deg)  height(m)   Q  ns\n"
        "\n"
        "   2315 10.000 1 2 3 1 9\r\n"
        "  \t \n"
        "2315 11.000 1 2 3 2 8\n"
        "% 2315 12.000 1 2 3 1 9\n"
        "2315 12.000 1 2 3 5 7";
    const auto points = read_pos_points(text);
    ASSERT_EQ(points.size(), 3u);
    const double week = 2315 * 604800.0 + 315964800.0;
    EXPECT_EQ(line_of(points[0]), line_of(PosPoint{week + 10, 0, 0, 0, 0, 0, 0, 0, 1, 9}));
    EXPECT_EQ(points[1].q, 2);
    EXPECT_EQ(points[2].q, 5);
    EXPECT_TRUE(read_pos_points("% only\n% headers\n").empty());
}

// A path ending in a slash has no last component and gives an empty text. The byte 0xFF is not
// valid UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD, so that the name can go into a
// message.
TEST(FileNameText, LastComponent) {
    EXPECT_EQ(file_name_text("/a/b/base_1.rtcm"), "base_1.rtcm");
    EXPECT_EQ(file_name_text("/a/b/"), "");
    EXPECT_EQ(file_name_text("/a/\xff.rtcm"), "\xEF\xBF\xBD.rtcm");
}

// ---- Locating the tools -----------------------------------------------------------------------

TEST(LocateRtklib, PlacesInOrder) {
    TempDir t;
    const fs::path root = t.path();
    // The files hold one letter and get no execute bit, so the search is expected to look at their
    // kind and not at whether they can run. With both set to false the folder lacks rnx2rtkp.
    auto tools = [](const fs::path& dir, bool both) {
        fs::create_directories(dir);
        std::ofstream(dir / "convbin") << "x";
        if (both) std::ofstream(dir / "rnx2rtkp") << "x";
    };
    // Only the folder of the program is created; the program file does not exist, so the search
    // has to work from the path alone. From the bottom, its folders are bin, c, b, a and root.
    const fs::path prog = root / "a" / "b" / "c" / "bin" / "ostrale";
    fs::create_directories(prog.parent_path());
    tools(root / "only_convbin", false);
    tools(root / "env", true);
    tools(root / "onpath", true);
    // A folder and a link named as the tools do not count.
    fs::create_directories(root / "linked");
    std::ofstream(root / "linked" / "convbin") << "x";
    fs::create_symlink(root / "env" / "rnx2rtkp", root / "linked" / "rnx2rtkp");
    fs::create_directories(root / "folder" / "convbin");
    fs::create_directories(root / "folder" / "rnx2rtkp");
    // The refusals cover a missing tool, a tool that is a link even though its target is good, and
    // folders bearing the tools' names.
    EXPECT_TRUE(ensure_rtklib_tools(root / "env"));
    EXPECT_FALSE(ensure_rtklib_tools(root / "only_convbin"));
    EXPECT_FALSE(ensure_rtklib_tools(root / "linked"));
    EXPECT_FALSE(ensure_rtklib_tools(root / "folder"));

    // The PATH text starts with a folder that must be refused and then has an empty entry between
    // the two colons. Reaching onpath proves that neither of them ends the search.
    const std::string path = (root / "linked").string() + "::" + (root / "onpath").string();
    // The three places come in as values, so the test sets the order without touching the real
    // environment or depending on where its own binary lies.
    RtklibSearch s{(root / "env").string(), prog, path};
    EXPECT_EQ(locate_rtklib(s), root / "env");
    // XELO_RTKLIB holding only convbin is passed over.
    s.xelo_rtklib = (root / "only_convbin").string();
    // With the variable's folder incomplete and nothing yet near the program, PATH is the last
    // resort. From here each step adds a place that ranks above those already there and removes
    // none, so each result shows that the new place wins; the steps cannot be reordered.
    EXPECT_EQ(locate_rtklib(s), root / "onpath");
    // vendor/rtklib four levels above the program's folder, then beside it, then rtklib in it.
    tools(root / "a" / "vendor" / "rtklib", true);
    EXPECT_EQ(locate_rtklib(s), root / "a" / "vendor" / "rtklib");
    tools(root / "vendor" / "rtklib", true);  // five levels up: out of reach, a is nearer anyway
    tools(prog.parent_path() / "vendor" / "rtklib", true);
    EXPECT_EQ(locate_rtklib(s), prog.parent_path() / "vendor" / "rtklib");
    tools(prog.parent_path() / "rtklib", true);
    EXPECT_EQ(locate_rtklib(s), prog.parent_path() / "rtklib");
    EXPECT_EQ(locate_rtklib({std::nullopt, std::nullopt, std::nullopt}), std::nullopt);

    // Shows how far the climb goes. Counting bin as the first folder, the next are t, s, r and q,
    // then p as the sixth. Tools under p alone give nothing; once q has them too, they are found.
    const fs::path deep = root / "p" / "q" / "r" / "s" / "t" / "bin" / "ostrale";
    fs::create_directories(deep.parent_path());
    tools(root / "p" / "vendor" / "rtklib", true);  // the sixth folder up: not looked at
    EXPECT_EQ(locate_rtklib({std::nullopt, deep, std::nullopt}), std::nullopt);
    tools(root / "p" / "q" / "vendor" / "rtklib", true);  // the fifth
    EXPECT_EQ(locate_rtklib({std::nullopt, deep, std::nullopt}),
              root / "p" / "q" / "vendor" / "rtklib");
}

// ---- Working folders --------------------------------------------------------------------------

TEST(RtkTempDir, PrivateAndOnePerRun) {
    // Asked for separately so that the parent of the work folders can be compared with it below.
    auto tmp = private_temp_dir();
    ASSERT_TRUE(tmp) << tmp.error();
    auto a = rtk_temp_dir("correction");
    ASSERT_TRUE(a) << a.error();
    auto b = rtk_temp_dir("correction");
    ASSERT_TRUE(b) << b.error();
    EXPECT_NE(a->path(), b->path());
    // The process number in the name keeps two programs running at once apart; what follows the
    // last dash differs between runs of the same process.
    const std::string prefix = "correction-" + std::to_string(::getpid()) + "-";
    for (const RtkWorkDir* d : {&*a, &*b}) {
        EXPECT_EQ(d->path().parent_path(), *tmp / "Ostrale-rtk");
        EXPECT_TRUE(d->path().filename().string().starts_with(prefix)) << d->path();
        EXPECT_TRUE(fs::is_directory(d->path()));
        EXPECT_TRUE(fs::is_empty(d->path()));
    }
    // Two runs at once leave each other's files alone.
    std::ofstream(a->path() / "base.obs") << "a";
    // Starting a run also clears the folders of finished ones, so this third start must recognise
    // that a is still held and spare it.
    auto c = rtk_temp_dir("correction");
    ASSERT_TRUE(c);
    EXPECT_TRUE(fs::exists(a->path() / "base.obs"));
    // A finished run's folder goes when the next one starts.
    const fs::path finished = a->path();
    { RtkWorkDir done = std::move(*a); }
    // Moving a into a block-scoped object ends that run at the closing brace. The folder must
    // survive this, as the deletion is left to the next start; PpkWithFakeTools depends on it when
    // it reads ppk.conf after run_ppk has returned. The later check on b shows that the next start
    // removes just the finished folder.
    EXPECT_TRUE(fs::exists(finished / "base.obs"));
    auto d = rtk_temp_dir("correction");
    ASSERT_TRUE(d);
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_TRUE(fs::exists(b->path()));
}

// ---- Tools against fakes ----------------------------------------------------------------------

TEST(RunTool, StartFailureAndFailedExit) {
    TempDir t;
    const fs::path missing = t.path() / "nothing";
    // The tool's name in the message comes from the second argument, not from the path, and the
    // text in brackets is the system's.
    expect_texts(
        [&] {
            return run_tool({missing, {}}, "convbin").error();
        },
        "convbin : lancement impossible (No such file or directory)",
        "convbin: cannot start (No such file or directory)");
    const fs::path failing = t.path() / "failing";
    // The error output has five lines and the message keeps the last three, joined by spaces:
    // "three", "four  x" and the one starting with byte 377 octal. The double space inside a line
    // is kept, the invalid byte becomes U+FFFD, and "out", written to standard output, does not
    // appear.
    write_script(
        failing,
        "echo out; printf 'one\\ntwo\\n' >&2; printf 'three\\nfour  x\\n\\377 five\\n' >&2; "
        "exit 3\n");
    expect_texts(
        [&] {
            return run_tool({failing, {}}, "rnx2rtkp").error();
        },
        "rnx2rtkp a échoué : three four  x \xEF\xBF\xBD five",
        "rnx2rtkp failed: three four  x \xEF\xBF\xBD five");
    const fs::path ok = t.path() / "ok";
    // Text on the error output is no failure in itself; the exit status decides.
    write_script(ok, "echo fine >&2\n");
    EXPECT_TRUE(run_tool({ok, {}}, "convbin"));
}

// The fake exits 0 in each case of the table, so the size of the observation file alone decides:
// 199 bytes are refused and 200 accepted. The navigation file is empty throughout and does not
// matter.
TEST(RunConvbin, ObservationFileSizeAndArguments) {
    FakeRtklib fake;
    TempDir work;
    struct Case {
        int bytes;
        bool ok;
    } cases[] = {{150, false}, {199, false}, {200, true}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        fake.convbin(c.bytes);
        auto r = run_convbin("/data/b.rtcm", work.path(), "base", true, 1715506215.0);
        EXPECT_EQ(static_cast<bool>(r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r->obs, work.path() / "base.obs");
            EXPECT_EQ(r->nav, work.path() / "base.nav");
        } else {
            expect_texts(
                [&] {
                    return run_convbin("/data/b.rtcm", work.path(), "base", true, 1715506215.0)
                        .error();
                },
                "convbin n'a tiré aucune mesure de /data/b.rtcm (fichier vide, ou date trop "
                "éloignée ?).",
                "convbin extracted no measurement from /data/b.rtcm (empty file, or date too "
                "far?).");
        }
    }
    // The log holds the last call of the loop, but the arguments do not depend on the size, so it
    // stands for each of them. The third parameter, "base", names both output files, and true asks
    // for GPS only, hence the -y pairs.
    const std::vector<std::string> expected = {"-r",
                                               "rtcm3",
                                               "-tr",
                                               "2024/05/12",
                                               "09:30:33",
                                               "-v",
                                               "3.04",
                                               "-od",
                                               "-os",
                                               "-y",
                                               "R",
                                               "-y",
                                               "E",
                                               "-y",
                                               "J",
                                               "-y",
                                               "C",
                                               "-y",
                                               "I",
                                               "-y",
                                               "S",
                                               "-o",
                                               (work.path() / "base.obs").string(),
                                               "-n",
                                               (work.path() / "base.nav").string(),
                                               "/data/b.rtcm"};
    EXPECT_EQ(fake.argv("convbin"), expected);

    // A tool that writes nothing, and a failing one.
    fake.tool("convbin", "exit 0\n");
    // The 5000-byte file of the last case is still in the work folder. It goes first, so that a
    // tool writing nothing cannot appear to have produced it.
    fs::remove(work.path() / "base.obs");
    EXPECT_FALSE(run_convbin("/data/b.rtcm", work.path(), "base", false, 1715506215.0));
    fake.tool("convbin", "echo 'file open error: /data/b.rtcm' >&2; exit 255\n");
    expect_texts(
        [&] {
            return run_convbin("/data/b.rtcm", work.path(), "base", false, 1715506215.0).error();
        },
        "convbin a échoué : file open error: /data/b.rtcm",
        "convbin failed: file open error: /data/b.rtcm");
}

TEST(RunConvbin, RtklibMissing) {
    TempDir empty;
    // PATH is emptied along with XELO_RTKLIB; otherwise a system with RTKLIB installed would
    // supply its own tools and the message would not come.
    EnvGuard env("XELO_RTKLIB", empty.path().string());
    EnvGuard path("PATH", empty.path().string());
    expect_texts(
        [&] {
            return run_convbin("/data/b.rtcm", empty.path(), "base", true, 1715506215.0).error();
        },
        "RTKLIB introuvable (convbin, rnx2rtkp) : réinstallez Ostrale, ou posez-les dans "
        "vendor\\rtklib.",
        "RTKLIB not found (convbin, rnx2rtkp): reinstall Ostrale, or put them in vendor\\rtklib.");
}

TEST(RunRnx2rtkp, ConfigurationArgumentsAndSolution) {
    FakeRtklib fake;
    TempDir work;
    const RtkConversion rover{work.path() / "mobile.obs", work.path() / "mobile.nav"};
    const RtkConversion base{work.path() / "base.obs", work.path() / "base.nav"};
    const Ecef pos{4789028.4701, 176610.0133, 4195017.031};

    // Navigation files go on the command line only when they exist as files.
    std::ofstream(base.nav) << "nav";
    // A folder stands where the rover's navigation file would be. It exists but is not a file, so
    // the expected command line below ends with the base's navigation file.
    fs::create_directories(rover.nav);
    // The fifteenth column, 4.2, is the ratio checked below, and the header line must not count as
    // a point.
    fake.rnx2rtkp("% header\n2315 10.0 48.1 2.2 100.0 1 9 0.01 0.01 0.02 0 0 0 0.0 4.2\n");
    auto points = run_rnx2rtkp(rover, base, pos, work.path());
    ASSERT_TRUE(points) << points.error();
    ASSERT_EQ(points->size(), 1u);
    EXPECT_EQ((*points)[0].ratio, 4.2);
    // The order of the files matters to rnx2rtkp, which takes the first observation file as the
    // rover and the next as the base. Swapping them would solve for the wrong receiver.
    const std::vector<std::string> expected = {"-k",
                                               (work.path() / "ppk.conf").string(),
                                               "-o",
                                               (work.path() / "mobile.pos").string(),
                                               rover.obs.string(),
                                               base.obs.string(),
                                               base.nav.string()};
    EXPECT_EQ(fake.argv("rnx2rtkp"), expected);
    EXPECT_EQ(gnss_test::read_text(work.path() / "ppk.conf"), ppk_conf_text(pos));

    // The folder is replaced by a real file, and the rover's navigation file now appears, after
    // the base's.
    fs::remove(rover.nav);
    std::ofstream(rover.nav) << "nav";
    ASSERT_TRUE(run_rnx2rtkp(rover, base, pos, work.path()));
    EXPECT_EQ(fake.argv("rnx2rtkp").back(), rover.nav.string());

    // A solution file that can be read but holds no point is an error of its own, with advice for
    // the user, distinct from an unreadable file.
    fake.rnx2rtkp("% only a header\n");
    expect_texts([&] { return run_rnx2rtkp(rover, base, pos, work.path()).error(); },
                 "Le PPK n'a rendu aucune position : la base et le mobile ont-ils des satellites "
                 "en commun au même moment ?",
                 "PPK returned no position: do the base and the rover share satellites at the "
                 "same time?");
    // A tool that exits 0 without writing its solution.
    fake.tool("rnx2rtkp", "echo 'error : no obs data' >&2\n");
    // Earlier calls left a mobile.pos here. Without this removal the old solution could be read as
    // the result of a tool that wrote none.
    fs::remove(work.path() / "mobile.pos");
    expect_texts([&] { return run_rnx2rtkp(rover, base, pos, work.path()).error(); },
                 "Résultat PPK illisible : No such file or directory",
                 "Unreadable PPK result: No such file or directory");
    // Four lines go to the error output and three are kept, so "a" is missing from the message.
    // This fake stays in place for the last check, where the message is the system's text and not
    // the tool's: the failure to write the configuration comes before the tool.
    fake.tool("rnx2rtkp", "printf 'a\\nb\\nc\\nd\\n' >&2; exit 1\n");
    expect_texts([&] { return run_rnx2rtkp(rover, base, pos, work.path()).error(); },
                 "rnx2rtkp a échoué : b c d", "rnx2rtkp failed: b c d");
    // The configuration cannot be written.
    expect_texts([&] { return run_rnx2rtkp(rover, base, pos, work.path() / "gone").error(); },
                 "No such file or directory", "No such file or directory");
}

// ---- Whole runs against fakes ----------------------------------------------------------------

// 2024-05-12T09:30:15Z; its GPS week began that day at 00:00:00 GPS time.
constexpr double kStart = 1715506215.0;
using ppk_synth::kBase;
using ppk_synth::kWeekStartGps;

// An RTCM file of GPS MSM7 epochs at 1 Hz from `from` to `to` (UTC), with a 1005 when asked.
fs::path rtcm_file(const TempDir& dir, const std::string& name, double from, double to,
                   bool with_position) {
    rtcm_test::Bytes8 bytes;
    // Message 1005 carries the coordinates as whole tenths of a millimetre, hence the factor 1e4:
    // 1.5 m is sent as 15000. It comes first in the file, ahead of the epochs.
    if (with_position) {
        const auto p =
            rtcm_test::station(1005, std::llround(kBase[0] * 1e4), std::llround(kBase[1] * 1e4),
                               std::llround(kBase[2] * 1e4));
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    // Both ends are included, so a range of 100 s gives 101 epochs. The times are whole seconds,
    // which a double adds without error, so the last epoch is not lost to rounding.
    for (double t = from; t <= to; t += 1.0) {
        // An MSM epoch is counted in milliseconds from the start of the GPS week. For kStart,
        // 09:30:15 UTC plus 18 s is 09:30:33, or 34233 s into the week that began that day, so
        // 34233000. The fixed 18 s suits the 2024 dates used here.
        const auto m =
            rtcm_test::msm(1077, static_cast<std::uint64_t>((t + 18 - kWeekStartGps) * 1000));
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    return dir.write(name, bytes);
}

// Builds a session of 100 s starting at kStart. The rover decides what run_ppk does: with one it
// computes a PPK, without one the correction from the base alone. The base position is left unset,
// so it has to come from the file's 1005 unless a test enters it.
PpkRequest request(const fs::path& base, std::optional<fs::path> rover = std::nullopt) {
    PpkRequest r;
    r.base = base;
    r.rover = std::move(rover);
    r.position_seance = std::pair{48.85, 2.35};
    r.params.epoque_utc = kStart;
    r.params.debut_s = 0.0;
    r.params.fin_s = 100.0;
    r.params.lissage_s = 30.0;
    return r;
}

// An unexpected success is turned into a text that matches no message, so the comparison fails and
// shows what happened. The progress callback is ignored.
std::string failure(const PpkRequest& r) {
    auto out = run_ppk(r, [](std::string) {});
    return out ? std::string("(success)") : out.error();
}

TEST(RunPpk, FailuresBeforeTheTools) {
    TempDir t;
    FakeRtklib fake;
    // The measurements run from 08:30:15 to 08:40:15 and the session starts at 09:30:15, so the
    // two do not overlap at all.
    const auto before =
        rtcm_file(t, "base_20240512_080000Z.rtcm", kStart - 3600, kStart - 3000, true);
    expect_texts([&] { return failure(request(before)); },
                 "La base base_20240512_080000Z.rtcm ne couvre pas la séance.",
                 "Base base_20240512_080000Z.rtcm does not cover the session.");
    // A session of zero length has no duration to compute a share from; it must end in the same
    // refusal.
    PpkRequest empty_session = request(before);
    empty_session.params.fin_s = 0.0;
    EXPECT_EQ(failure(empty_session), failure(request(before)));

    // This base covers the session but has no 1005, and the request enters no position either. A
    // rover is given because the PPK cannot do without that position.
    const auto no_position =
        rtcm_file(t, "base_20240512_093015Z.rtcm", kStart, kStart + 100, false);
    const auto rover = rtcm_file(t, "rover.rtcm", kStart, kStart + 100, false);
    expect_texts([&] { return failure(request(no_position, rover)); },
                 "Position de la base inconnue (pas de RTCM 1005) : saisissez-la pour le PPK.",
                 "Unknown base position (no RTCM 1005): enter it for PPK.");
    const auto with_position =
        rtcm_file(t, "base_20240512_093000Z.rtcm", kStart, kStart + 100, true);
    // The rover file is valid RTCM but holds a station message alone, so it can be read and still
    // has no epoch.
    const auto silent_rover = t.write("silent.rtcm", rtcm_test::station(1005, 1, 2, 3));
    expect_texts([&] { return failure(request(with_position, silent_rover)); },
                 "Aucune mesure dans le RTCM du mobile silent.rtcm.",
                 "No measurement in the rover RTCM silent.rtcm.");
    // Only the start is compared, as the rest comes from the system. The text is the French one,
    // so this line needs LANG at 0.
    EXPECT_EQ(failure(request(t.path() / "missing.rtcm")).rfind("Lecture impossible : ", 0), 0u);
}

TEST(RunPpk, PpkWithFakeTools) {
    TempDir t;
    FakeRtklib fake;
    std::string pos = "% RNX2RTKP\n";
    // 1 is a fixed solution, 2 a float one and 5 a single-point one. Seven of ten are 1 and two
    // are 2, which gives the shares 0.7 and 0.2 checked below; the single-point epoch counts in
    // the total but in neither share.
    const int qualities[10] = {1, 1, 2, 1, 1, 5, 1, 2, 1, 1};
    for (int i = 0; i < 10; ++i) {
        pos += "2315 " + std::to_string(378000 + i) + ".000 48.85 2.35 80.0 " +
               std::to_string(qualities[i]) + " 12 0.01 0.01 0.02 0 0 0 1.0 3.0\n";
    }
    fake.rnx2rtkp(pos);
    const auto rover = rtcm_file(t, "rover.rtcm", kStart, kStart + 100, false);
    struct Case {
        // Moves the end of the base file within the session of 100 s, so the figure is also the
        // percentage covered. 98 passes in silence and 97 brings the note.
        const char* name;
        double base_end;  // seconds after the session start
        std::vector<std::string> notes_fr;
    } cases[] = {
        {"whole session", 100, {}},
        {"98 %", 98, {}},
        {"97 %", 97, {"La base ne couvre que 97 % de la séance."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto base =
            rtcm_file(t, "base_20240512_093015Z.rtcm", kStart, kStart + c.base_end, true);
        std::vector<std::string> steps;
        // The notes and steps are compared with their French texts, so the language is set here
        // instead of relying on what ran before.
        LANG = 0;
        auto out = run_ppk(request(base, rover), [&](std::string s) { steps.push_back(s); });
        ASSERT_TRUE(out) << out.error();
        ASSERT_TRUE(std::holds_alternative<PpkResult>(*out));
        const PpkResult& r = std::get<PpkResult>(*out);
        EXPECT_EQ(r.points.size(), 10u);
        EXPECT_DOUBLE_EQ(r.part_fixe, 0.7);
        EXPECT_DOUBLE_EQ(r.part_flottante, 0.2);
        EXPECT_EQ(r.nom_base, "base_20240512_093015Z.rtcm");
        EXPECT_EQ(r.remarques, c.notes_fr);
        // Paris to a base near 48.8° N 2.6° E.
        EXPECT_GT(r.dist_km, 10.0);
        EXPECT_LT(r.dist_km, 30.0);
        EXPECT_EQ(steps, (std::vector<std::string>{"Lecture de la base…",
                                                   "Conversion des mesures (RTKLIB)…",
                                                   "Calcul PPK (RTKLIB)…"}));
    }
    // The rover went to convbin last (as "mobile") and both observation files to rnx2rtkp.
    const auto conv = fake.argv("convbin");
    // Fatal because the next checks index from the end. The vector ends with -o, the observation
    // file, -n, the navigation file and the input, which puts the observation file fourth from the
    // end.
    ASSERT_FALSE(conv.empty());
    EXPECT_EQ(conv.back(), rover.string());
    EXPECT_EQ(fs::path(conv[conv.size() - 4]).filename(), "mobile.obs");
    EXPECT_EQ(conv[4], "09:30:33");  // the rover's first epoch, GPS time
    // The vector is -k, the configuration, -o, the solution, then the rover's and the base's
    // observations. Index 1 therefore also gives the run's work folder, and indexes 4 and 5 the
    // two files.
    const auto solve = fake.argv("rnx2rtkp");
    ASSERT_GE(solve.size(), 6u);
    EXPECT_EQ(fs::path(solve[4]).filename(), "mobile.obs");
    EXPECT_EQ(fs::path(solve[5]).filename(), "base.obs");
    const std::string folder = fs::path(solve[1]).parent_path().filename().string();
    EXPECT_TRUE(folder.starts_with("correction-" + std::to_string(::getpid()) + "-")) << folder;

    // The entered position wins over the file's, and the English notes.
    const auto base = rtcm_file(t, "base_20240512_093015Z.rtcm", kStart, kStart + 50, false);
    // This base has no 1005, so the run can succeed only through the position entered on the next
    // line. It ends 50 s into a session of 100, which gives the 50 % of the note.
    PpkRequest entered = request(base, rover);
    entered.position_base = kBase;
    LANG = 1;
    auto out = run_ppk(entered, [](std::string) {});
    // The language is put back before the fatal check, so a failure there does not leave English
    // on for the tests that follow.
    LANG = 0;
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(std::get<PpkResult>(*out).remarques,
              (std::vector<std::string>{"The base only covers 50 % of the session."}));
    // The file can still be read after the run, since its folder is removed only when another run
    // starts.
    const fs::path conf = fake.argv("rnx2rtkp").at(1);
    EXPECT_EQ(gnss_test::read_text(conf), ppk_conf_text(kBase));
}

// ---- Real RTKLIB ------------------------------------------------------------------------------

TEST(RealRtklibRuns, BaseWithoutPositionOrGpsObservations) {
    if (!RealRtklib::available()) GTEST_SKIP() << "RTKLIB is not installed";
    RealRtklib tools;
    // GMSD7: MSM7 of four systems, no 1005; this convbin draws only BeiDou from it, so the
    // GPS-only conversion holds no GPS code for the base solve.
    const fs::path base = gnss_test::fixture("rtcm", "GMSD7_20121014.rtcm3");
    // No rover and no entered position: the run goes to the correction from the base alone, which
    // needs GPS codes in the converted file.
    PpkRequest r;
    r.base = base;
    r.params.epoque_utc = 1350172766.0;  // 2012-10-13T23:59:26Z
    r.params.fin_s = 250.0;
    auto out = run_ppk(r, [](std::string) {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Aucun code C1 GPS dans l'en-tête RINEX.");
    // With a rover it needs the base position.
    r.rover = base;
    // The same file now serves as rover too. The missing position must be reported as such, not
    // the missing GPS code.
    expect_texts([&] { return failure(r); },
                 "Position de la base inconnue (pas de RTCM 1005) : saisissez-la pour le PPK.",
                 "Unknown base position (no RTCM 1005): enter it for PPK.");
}

TEST(RealRtklibRuns, ToolsOnMissingAndEmptyFiles) {
    if (!RealRtklib::available()) GTEST_SKIP() << "RTKLIB is not installed";
    RealRtklib tools;
    TempDir work;
    // convbin exits 255 on a missing input, and writes nothing from an empty one.
    auto missing = run_convbin(work.path() / "missing.rtcm", work.path(), "base", false, 1.7e9);
    ASSERT_FALSE(missing);
    // The check takes either language, as LANG is not set before this call. The rest of the
    // message is convbin's own text and is left free.
    EXPECT_EQ(missing.error().rfind("convbin a échoué", 0) == 0 ||
                  missing.error().rfind("convbin failed", 0) == 0,
              true)
        << missing.error();
    const fs::path empty = work.write("empty.rtcm", std::string());
    LANG = 1;
    auto none = run_convbin(empty, work.path(), "base", false, 1.7e9);
    LANG = 0;
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "convbin extracted no measurement from " + empty.string() +
                                " (empty file, or date too far?).");
    // rnx2rtkp on missing observation files says "no obs data" and exits 0 without a solution.
    const RtkConversion rover{work.path() / "r.obs", work.path() / "r.nav"};
    const RtkConversion base{work.path() / "b.obs", work.path() / "b.nav"};
    LANG = 1;
    // The tool's exit status says success here, so the error has to come from the solution file
    // that is not there. The end of the message is the system's and is not compared.
    auto solved = run_rnx2rtkp(rover, base, kBase, work.path());
    LANG = 0;
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error().rfind("Unreadable PPK result: ", 0), 0u) << solved.error();
    // It takes every line of our configuration (it names a bad one on its error output).
    EXPECT_EQ(gnss_test::read_text(work.path() / "ppk.conf"), ppk_conf_text(kBase));
}

TEST(RealRtklibRuns, ZeroBaselineOnGmsd7) {
    if (!RealRtklib::available()) GTEST_SKIP() << "RTKLIB is not installed";
    RealRtklib tools;
    const fs::path base = gnss_test::fixture("rtcm", "GMSD7_20121014.rtcm3");
    PpkRequest r;
    r.base = base;
    // Base and rover are the same file, so the baseline is zero.
    r.rover = base;
    // Entered by hand because the file has no 1005; without it the run would stop at the unknown
    // base position and reach neither tool.
    r.position_base = Ecef{-3961905.0, 3348993.7, 3698211.8};
    r.params.epoque_utc = 1350172766.0;
    r.params.fin_s = 250.0;
    // Both conversions and the solve run; the file carries no BeiDou ephemerides, the only
    // system convbin draws from it, so nothing is solved.
    expect_texts([&] { return failure(r); },
                 "Le PPK n'a rendu aucune position : la base et le mobile ont-ils des satellites "
                 "en commun au même moment ?",
                 "PPK returned no position: do the base and the rover share satellites at the "
                 "same time?");
}

// ---- PPK end to end through the real tools ----------------------------------------------------

// The synthetic base and rover: rnx2rtkp must fix the ambiguities and put the rover where it
// was within 2 cm.
TEST(RealRtklibRuns, SyntheticPpkIsFixedOnTheTruth) {
    if (!RealRtklib::available()) GTEST_SKIP() << "RTKLIB is not installed";
    RealRtklib tools;
    TempDir t;
    const auto files = ppk_synth::write_ppk_files(t.path());
    ASSERT_TRUE(files);
    auto out = run_ppk(files->request, [](std::string) {});
    ASSERT_TRUE(out) << out.error();
    const PpkResult& ppk = std::get<PpkResult>(*out);
    // Fatal, as back() on an empty list would be undefined.
    ASSERT_GT(ppk.points.size(), 100u);
    EXPECT_GT(ppk.part_fixe, 0.9);
    const PosPoint& last = ppk.points.back();
    // The last epoch is the one compared with the truth, so it has to be a fixed solution for a
    // tolerance of 2 cm to make sense.
    EXPECT_EQ(last.q, 1);
    // The rover's true place is asked for at the time of the solved point, on the GPS scale, so
    // the comparison holds wherever the solution ends.
    const Ecef truth = ppk_synth::rover_at(last.t_gps);
    const Geodetic tg = ecef_to_geodetic(truth[0], truth[1], truth[2]);
    // Degrees in one radian. PosPoint holds degrees while ecef_to_geodetic returns radians, so the
    // truth is multiplied by it before the subtraction.
    const double deg = 57.29577951308232;
    // The difference goes back to radians and is multiplied by a mean Earth radius to give metres.
    // The 0.02 m allowed is about 1.8e-7 degree.
    EXPECT_NEAR((last.lat - tg.lat * deg) / deg * 6.37e6, 0.0, 0.02);
    // A degree of longitude shrinks with the cosine of the latitude; without that factor the error
    // to the east would be overstated.
    EXPECT_NEAR((last.lon - tg.lon * deg) / deg * 6.37e6 * std::cos(tg.lat), 0.0, 0.02);
    EXPECT_NEAR(last.hauteur, tg.h, 0.02);
}

// The own-base correction without a rover, through the real convbin and our solver: the base's
// single-point fixes, measured against the position its 1005 announces (where the test placed
// it), stay within 1 cm on each axis (the data hold no error the solver does not model). A
// base announcing 0, 0, 0 gets no fix at all.
TEST(RealRtklibRuns, OwnBaseCorrectionOnTheWrittenPosition) {
    if (!RealRtklib::available()) GTEST_SKIP() << "RTKLIB is not installed";
    RealRtklib tools;
    {
        TempDir t;
        const auto files = ppk_synth::write_ppk_files(t.path());
        ASSERT_TRUE(files);
        // Works on a copy of the synthetic request. Dropping the rover is what turns the run from
        // a PPK into the correction from the base alone, and the result is then an ErreurBase.
        PpkRequest own = files->request;
        own.rover.reset();
        own.params.absolue_demandee = true;
        own.params.lissage_s = 30;
        std::vector<std::string> steps;
        LANG = 0;
        auto out = run_ppk(own, [&](std::string s) { steps.push_back(std::move(s)); });
        ASSERT_TRUE(out) << out.error();
        ASSERT_TRUE(std::holds_alternative<ErreurBase>(*out));
        const ErreurBase& e = std::get<ErreurBase>(*out);
        EXPECT_TRUE(e.absolue);
        // front() is evaluated only when the check fails, which means that there is a note to
        // show.
        EXPECT_TRUE(e.remarques.empty()) << e.remarques.front();
        EXPECT_EQ(e.identite.nom, "base_20240512_093000Z.rtcm");
        // All 120 epochs must give a fix; one rejected epoch would fail here before the errors are
        // looked at.
        EXPECT_EQ(e.nb_epoques, 120u);
        ASSERT_EQ(e.de.size(), 120u);
        double worst = 0;
        for (std::size_t i = 0; i < e.de.size(); ++i) {
            // Keeps the largest absolute error over the three axes and all epochs, so a single bad
            // fix is enough to fail and an average cannot hide it.
            worst = std::max({worst, std::abs(e.de[i]), std::abs(e.dn[i]), std::abs(e.du[i])});
        }
        std::printf("own base: %zu fixes, largest error on one axis %.2e m\n", e.de.size(), worst);
        EXPECT_LT(worst, 0.01);
        EXPECT_EQ(steps, (std::vector<std::string>{"Lecture de la base…",
                                                   "Conversion de la base (RTKLIB)…",
                                                   "Calcul SPP de la base (120 époques)…"}));
    }
    {
        TempDir t;
        // The third argument is the position announced by the 1005. At the centre of the Earth no
        // epoch gives a valid fix, so the message counts 0 out of 120.
        const auto files = ppk_synth::write_ppk_files(t.path(), 120, Ecef{0, 0, 0});
        ASSERT_TRUE(files);
        PpkRequest own = files->request;
        own.rover.reset();
        expect_texts([&] { return failure(own); }, "Trop peu de solutions SPP valides (0/120).",
                     "Too few valid SPP solutions (0/120).");
    }
}

}  // namespace
