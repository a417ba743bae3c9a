// The studio file's form, its reading rules, the set-aside of an unreadable file, the save
// schedule on a fake clock, and the layout library with its default layout.
#include "studio/studio_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "studio/layouts.hpp"

namespace {

namespace fs = std::filesystem;

// A private profile folder for the test, set as USERPROFILE.
class Profile {
  public:
    // The process id separates test processes and the counter separates the profiles of one
    // process: the names end in _0, _1 and so on. Removing the folder first clears what an earlier
    // process with the same id may have left.
    Profile() {
        dir_ = fs::temp_directory_path() /
               ("studio_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("USERPROFILE", dir_.c_str(), 1);
    }
    ~Profile() {
        ::unsetenv("USERPROFILE");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path file() const { return dir_ / ".ostrale" / "studio.json"; }
    fs::path dir() const { return dir_ / ".ostrale"; }
    void put(std::string_view text) const {
        // A test may put a file before any save has run, so the folder may not exist yet.
        fs::create_directories(dir());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string get() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    fs::path dir_;
    static inline int counter_ = 0;
};

// Sets the global language for one scope. The old value is stored in the initialiser list, before
// the body overwrites it, and the destructor puts it back even when a failed ASSERT leaves the
// test early.
struct LangScope {
    explicit LangScope(std::uint8_t l) : old(LANG.load()) { LANG = l; }
    ~LangScope() { LANG = old; }
    std::uint8_t old;
};

// The default layout of a session with an engine-speed channel, in English, with export settings
// and a telemetry channel, as the file holds them.
constexpr std::string_view kGolden = R"({
  "courante": {
    "nom": "",
    "elements": [
      {
        "cadre": [
          0.0,
          0.0,
          1.0,
          1.0
        ],
        "contenu": {
          "type": "video",
          "lacet": 0.0,
          "tangage": 0.0,
          "champ": 100.0
        }
      },
      {
        "cadre": [
          0.02,
          0.6144445,
          0.2,
          0.35555556
        ],
        "contenu": {
          "type": "compteur",
          "canal": "gps_speed_kmh",
          "style": "analogique",
          "libelle": "Speed",
          "min": 0.0,
          "max": null,
          "decimales": 0
        }
      },
      {
        "cadre": [
          0.24,
          0.85,
          0.14,
          0.12
        ],
        "contenu": {
          "type": "compteur",
          "canal": "rpm",
          "style": "numerique",
          "libelle": "Engine speed",
          "min": null,
          "max": null,
          "decimales": 0
        }
      },
      {
        "cadre": [
          0.78000003,
          0.6144445,
          0.2,
          0.35555556
        ],
        "contenu": {
          "type": "gg",
          "lateral": "gps_a_lat",
          "longitudinal": "gps_a_long",
          "g_max": 1.5
        }
      },
      {
        "cadre": [
          0.78000003,
          0.03,
          0.2,
          0.35555556
        ],
        "contenu": {
          "type": "plan"
        }
      }
    ]
  },
  "enregistrees": [],
  "export": {
    "definition": "quatre_k",
    "codec": "hevc",
    "encodeur": "processeur",
    "plage": "film",
    "debit_mbps": 25
  },
  "canaux_gpmf": [
    "speed"
  ]
})";

// Builds in code the library that kGolden holds as text. The language is set to English first
// because the default layout takes its labels from it; in French the dial would read "Vitesse" and
// the comparison would fail.
Bibliotheque golden_library() {
    LangScope en(1);
    Bibliotheque b;
    SessionData session;
    session.channels.push_back(Channel{{}, "rpm"});
    b.courante = default_studio_layout(&session);
    b.export_ = {Definition::quatre_k, Codec::hevc, Encodeur::processeur, Plage::film, 25};
    b.canaux_gpmf = {"speed"};
    return b;
}

// The text is compared character by character, so indentation, member order and number form are
// all part of the file's contract. Floats are written with the shortest digits that give them
// back: 0.78000003 and 0.6144445.
TEST(StudioFile, WritesTheGoldenTextAndReadsItBack) {
    const Bibliotheque b = golden_library();
    EXPECT_EQ(studio_json_text(b), kGolden);
    auto back = parse_studio_json(kGolden);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, b);
    // An empty library still writes every member: null for the absent current layout, empty lists,
    // and the default export settings by name.
    EXPECT_EQ(studio_json_text(Bibliotheque{}),
              "{\n  \"courante\": null,\n  \"enregistrees\": [],\n  \"export\": {\n"
              "    \"definition\": \"hd\",\n    \"codec\": \"h264\",\n"
              "    \"encodeur\": \"carte\",\n    \"plage\": \"tours\",\n"
              "    \"debit_mbps\": 0\n  },\n  \"canaux_gpmf\": []\n}");
}

// Wraps one content, and optionally a frame, in the smallest library around a single element, so
// that a test varies one thing at a time. The default frame uses integers, which the reader must
// accept where it stores floats.
std::string with_element(std::string_view contenu, std::string_view cadre = "[0, 0, 1, 1]") {
    return R"({"courante": {"nom": "x", "elements": [{"cadre": )" + std::string(cadre) +
           R"(, "contenu": )" + std::string(contenu) + "}]}}";
}

// Returns a reference into b, which must outlive it and must have a current layout.
const ElementPlan& only_element(const Bibliotheque& b) { return b.courante->elements.at(0); }

TEST(StudioFile, DefaultsOfAbsentMembers) {
    auto empty = parse_studio_json("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Bibliotheque{});
    EXPECT_FALSE(empty->courante);
    EXPECT_EQ(empty->export_,
              (ReglagesExport{Definition::hd, Codec::h264, Encodeur::carte, Plage::tours, 0}));

    // An object that is present but incomplete gets the default for each missing member, just as
    // an absent object does.
    auto partial = parse_studio_json(R"({"export": {"definition": "hd720"}})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->export_.plage, Plage::tours);
    EXPECT_EQ(partial->export_.debit_mbps, 0u);

    // The type comes after another member here: the reader must not count on seeing it first.
    auto counter = parse_studio_json(with_element(R"({"canal": "v", "type": "compteur"})"));
    ASSERT_TRUE(counter) << counter.error();
    const auto& c = std::get<Contenu::Compteur>(only_element(*counter).contenu.kind);
    // Only the channel is given; the style falls back to the dial, the label to empty, both limits
    // to none and the decimals to 0.
    EXPECT_EQ(c, (Contenu::Compteur{"v", StyleCompteur::analogique, "", {}, {}, 0}));

    // A null limit means the same as an absent one, and the integer 3 is read as 3.0.
    auto with_null = parse_studio_json(
        with_element(R"({"type": "compteur", "canal": "v", "min": null, "max": 3})"));
    ASSERT_TRUE(with_null);
    const auto& n = std::get<Contenu::Compteur>(only_element(*with_null).contenu.kind);
    EXPECT_FALSE(n.min);
    EXPECT_EQ(n.max, 3.0);

    auto gg =
        parse_studio_json(with_element(R"({"type": "gg", "lateral": "a", "longitudinal": "b"})"));
    ASSERT_TRUE(gg);
    EXPECT_EQ(std::get<Contenu::Gg>(only_element(*gg).contenu.kind).g_max, 1.5);

    // Unknown members are skipped with all their nested content, here inside an element and
    // further down at the top level.
    auto ints = parse_studio_json(
        with_element(R"({"type": "plan", "extra": [1, {"z": 2}]})", "[0, 0, 1, 1]"));
    ASSERT_TRUE(ints) << ints.error();
    EXPECT_EQ(only_element(*ints).cadre, (std::array<float, 4>{0, 0, 1, 1}));

    auto unknown_top = parse_studio_json(R"({"autre": {"a": [1, 2]}, "canaux_gpmf": ["x"]})");
    ASSERT_TRUE(unknown_top);
    EXPECT_EQ(unknown_top->canaux_gpmf, std::vector<std::string>{"x"});

    // White space after the closing brace is accepted; other text there is refused, as the next
    // test shows.
    EXPECT_TRUE(parse_studio_json("{}\r\n\n \t"));
}

TEST(StudioFile, RefusedTexts) {
    const std::string_view video = R"({"type": "video", "lacet": 0, "tangage": 0, "champ": 90})";
    // This valid element is checked first, so that the refusals below come from the change each
    // case makes and not from the wrapper.
    ASSERT_TRUE(parse_studio_json(with_element(video)));
    // The cases cover missing required members, names in the wrong case or unknown, and frames
    // without exactly four numbers. Among the numbers, 1e39 is beyond a float, 2.0 is not an
    // integer, 256 is one past a byte and 4294967296 one past 32 bits. A repeated member is
    // refused even when its name is unknown, and so are a top-level list, trailing text and an
    // empty text.
    const std::string cases[] = {
        with_element(R"({"type": "gg", "lateral": "a"})"),
        with_element(R"({"type": "video", "lacet": 0, "tangage": 0})"),
        with_element(R"({"type": "Plan"})"),
        with_element(R"({"type": "carte"})"),
        with_element(R"({"canal": "v"})"),
        with_element(R"({"type": "plan"})", "[0, 0, 1]"),
        with_element(R"({"type": "plan"})", "[0, 0, 1, 1, 1]"),
        with_element(R"({"type": "plan"})", "[1e39, 0, 1, 1]"),
        with_element(R"({"type": "video", "lacet": 0, "tangage": 0, "champ": -1e39})"),
        with_element(R"({"type": "compteur", "canal": "v", "decimales": 2.0})"),
        with_element(R"({"type": "compteur", "canal": "v", "decimales": 256})"),
        with_element(R"({"type": "compteur", "canal": "v", "style": "Numerique"})"),
        with_element(R"({"type": "plan", "type": "plan"})"),
        R"({"courante": {"elements": []}})",
        R"({"export": {"debit_mbps": 4294967296}})",
        R"({"export": {"codec": {"h264": null}}})",
        R"({"canaux_gpmf": [], "canaux_gpmf": []})",
        R"({"x": 1, "x": 2})",
        R"([null, [], {}, []])",
        "{} x",
        "",
    };
    for (const std::string& text : cases) EXPECT_FALSE(parse_studio_json(text)) << text;
}

TEST(StudioFile, NoProfileFolderNeitherReadsNorWrites) {
    ::unsetenv("USERPROFILE");
    const char* home = ::getenv("HOME");
    // Copied before HOME is unset, because the pointer from getenv need not stay valid after that.
    const std::string saved_home = home ? home : "";
    ::unsetenv("HOME");
    // The path needs one of the two variables; with neither there is no place for the file.
    EXPECT_FALSE(studio_json_path());
    // Without a path, reading gives the default library instead of an error.
    EXPECT_EQ(read_studio_json(), Bibliotheque{});
    StudioState state;
    state.mise_en_page.nom = "x";
    save_studio_settings(state);  // nothing to write to; must not fail
    // The working layout still goes into the library in memory, although nothing reaches the disk.
    EXPECT_EQ(state.bibliotheque.courante->nom, "x");
    // The checks above are EXPECTs, so this line is reached even when one fails and later tests
    // get their HOME back.
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(StudioFile, UnreadableFileIsSetAsideBeforeTheFirstSave) {
    Profile profile;
    // The comma before the closing brace makes this invalid JSON, the kind of slip a hand edit
    // leaves.
    const std::string hand_edit = R"({"enregistrees": [{"nom": "tour", "elements": [],}]})";
    profile.put(hand_edit);
    StudioState state;
    // Loading only records that the file could not be read. The defaults are used, and the file
    // stays where it is until something has to be saved.
    load_studio_state(state, nullptr);
    EXPECT_TRUE(state.bibliotheque.enregistrees.empty());
    EXPECT_TRUE(state.fichier_illisible);
    EXPECT_EQ(profile.get(), hand_edit);  // reading leaves it alone

    // The save first renames the broken file to studio.json.bad and then writes the new one, so
    // the user's text is kept. The flag is cleared once that is done.
    save_studio_settings(state);
    EXPECT_FALSE(state.fichier_illisible);
    std::ifstream bad(profile.dir() / "studio.json.bad", std::ios::binary);
    std::stringstream kept;
    kept << bad.rdbuf();
    EXPECT_EQ(kept.str(), hand_edit);
    auto written = parse_studio_json(profile.get());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->courante, state.mise_en_page);
    // The file must be readable and writable by its owner alone; the mask leaves just the
    // permission bits to compare.
    EXPECT_EQ(fs::status(profile.file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    save_studio_settings(state);  // a good file is replaced, not set aside again
    EXPECT_FALSE(fs::exists(profile.dir() / "studio.json.bad.1"));
}

TEST(StudioFile, UnreadableFileThatCannotBeSetAsideIsNeverReplaced) {
    Profile profile;
    profile.put("{ broken");
    // Every ".bad" name taken: the rename fails.
    std::ofstream(profile.dir() / "studio.json.bad") << "old";
    // With the plain ".bad" name above, the numbers 1 to kSetAsideCopies - 1 use up every name the
    // save may try.
    for (unsigned i = 1; i < kSetAsideCopies; ++i) {
        std::ofstream(profile.dir() / ("studio.json.bad." + std::to_string(i))) << "old";
    }
    StudioState state;
    load_studio_state(state, nullptr);
    ASSERT_TRUE(state.fichier_illisible);
    save_studio_settings(state);
    // Losing the new settings is preferred to overwriting a text that could not be kept elsewhere.
    EXPECT_EQ(profile.get(), "{ broken");
    EXPECT_TRUE(state.fichier_illisible);  // tried again at the next save
    // The failed save leaves no change pending, so it does not start the one-second delay by
    // itself.
    EXPECT_FALSE(state.modifie_depuis);
}

TEST(StudioFile, ReadFileGivesTheLibraryBack) {
    Profile profile;
    StudioState state;
    state.mise_en_page = golden_library().courante.value();
    state.bibliotheque.canaux_gpmf = {"a", "b"};
    save_studio_settings(state);
    // The two can be compared directly because saving copies the working layout into the library's
    // current one.
    EXPECT_EQ(read_studio_json(), state.bibliotheque);
    EXPECT_FALSE(read_studio_file(profile.file()).illisible);
    // A file that does not exist is not an unreadable one: there is nothing to set aside before
    // the first save.
    EXPECT_FALSE(read_studio_file(profile.dir() / "absent.json").illisible);
}

// ---- Save schedule ----------------------------------------------------------------------------

using Clock = StudioState::Clock;
using std::chrono::milliseconds;

// Drives the schedule with made-up times and records each save instead of writing a file, so the
// delays are tested exactly and without waiting.
struct ScheduleRun {
    StudioState state;
    Clock::time_point t0{};
    std::vector<milliseconds> saves;  // times of the saves, from t0

    // One frame at `at`; `edit` changes the layout while drawn, `close` closes the window.
    void frame(milliseconds at, bool edit = false, bool close = false) {
        const Clock::time_point now = t0 + at;
        // The first callback stands for drawing the window: it may edit the state and returns
        // whether the window stays open. The second stands for the save.
        run_studio_save_schedule(
            state, now,
            [&] {
                if (edit) state.mise_en_page.elements.push_back(ElementPlan{});
                return !close;
            },
            [&](StudioState& s) {
                saves.push_back(at);
                // A save has to clear the pending change, as the real one does; otherwise the
                // schedule would find it still due in the next frame and save again.
                s.modifie_depuis.reset();
            });
    }
};

TEST(StudioSchedule, TimingCases) {
    {  // two edits 0.5 s apart: one save about a second after the second
        ScheduleRun run;
        run.state.fenetre_ouverte = true;
        run.frame(milliseconds(0), true);
        run.frame(milliseconds(500), true);
        // Frames come every 16 ms from 516. The one at 1492 is 992 ms after the second edit and
        // too early; the one at 1508 is 1008 ms after it and saves. Had the delay run from the
        // first edit, the save would have come soon after 1000.
        for (int t = 516; t <= 3000; t += 16) run.frame(milliseconds(t));
        ASSERT_EQ(run.saves.size(), 1u);
        EXPECT_GT(run.saves[0], milliseconds(1500));
        EXPECT_LE(run.saves[0], milliseconds(1516));
    }
    {  // an edit and the window closed in the same frame: saved in that frame
        ScheduleRun run;
        run.state.fenetre_ouverte = true;
        run.frame(milliseconds(0), true, true);
        EXPECT_EQ(run.saves, std::vector<milliseconds>{milliseconds(0)});
        // The save in the closing frame cleared the change, so a much later frame has nothing left
        // to write.
        run.frame(milliseconds(5000));
        EXPECT_EQ(run.saves.size(), 1u);
    }
    {  // closed by something else with a change pending: saved at the next frame
        ScheduleRun run;
        run.state.fenetre_ouverte = true;
        run.frame(milliseconds(0), true);
        // The window is closed outside the drawing callback, so the schedule must notice a pending
        // change behind a window that is already shut.
        run.state.fenetre_ouverte = false;
        run.frame(milliseconds(16));
        EXPECT_EQ(run.saves, std::vector<milliseconds>{milliseconds(16)});
    }
    {  // exactly one second is not more than one second
        ScheduleRun run;
        run.state.fenetre_ouverte = true;
        run.frame(milliseconds(0), true);
        // The limit is strict: 1000 ms after the edit nothing is saved, at 1001 ms it is.
        run.frame(milliseconds(1000));
        EXPECT_TRUE(run.saves.empty());
        run.frame(milliseconds(1001));
        EXPECT_EQ(run.saves.size(), 1u);
    }
    {  // a save-as in the frame after an edit: the menu's write at once, none a second later
        ScheduleRun run;
        run.state.fenetre_ouverte = true;
        run.frame(milliseconds(0), true);
        // The drawing callback does what the menu does: it adds the layout to the saved list,
        // saves and clears the pending change. The schedule must not take the longer list for a
        // new change, or a second save would follow a second later.
        run_studio_save_schedule(
            run.state, run.t0 + milliseconds(16),
            [&] {
                save_layout_as(run.state.bibliotheque.enregistrees, "a", run.state.mise_en_page);
                run.saves.push_back(milliseconds(16));  // the menu saves at once
                run.state.modifie_depuis.reset();
                // The window stays open, so closing it cannot be the cause of a save here.
                return true;
            },
            [&](StudioState&) { run.saves.push_back(milliseconds(-1)); });
        // A save made by the schedule in the menu's own frame would appear as -1 ms, and one from
        // these later frames under its own time; the single entry rules out both.
        for (int t = 32; t < 3000; t += 16) run.frame(milliseconds(t));
        EXPECT_EQ(run.saves, std::vector<milliseconds>{milliseconds(16)});
    }
}

TEST(StudioSchedule, ChangesOfExportAndChannelsCountToo) {
    ScheduleRun run;
    run.state.fenetre_ouverte = true;
    // The change is made inside the drawing callback because the schedule finds it by comparing
    // the state before and after drawing.
    run_studio_save_schedule(
        run.state, run.t0,
        [&] {
            run.state.bibliotheque.export_.debit_mbps = 7;
            return true;
        },
        [](StudioState&) {});
    EXPECT_TRUE(run.state.modifie_depuis);
    // Cleared between the steps, so that each kind of change has to set the time by itself.
    run.state.modifie_depuis.reset();
    run_studio_save_schedule(
        run.state, run.t0,
        [&] {
            run.state.bibliotheque.canaux_gpmf.push_back("x");
            return true;
        },
        [](StudioState&) {});
    EXPECT_TRUE(run.state.modifie_depuis);
    run.state.modifie_depuis.reset();
    // The counter-check: a frame that changes nothing must not start the delay.
    run_studio_save_schedule(
        run.state, run.t0, [] { return true; }, [](StudioState&) {});
    EXPECT_FALSE(run.state.modifie_depuis);
}

TEST(StudioFrame, ClampKeepsTheFrameInsideThePicture) {
    struct Case {
        std::array<float, 4> in, out;
    };
    // The size is brought into 0.03 to 1 first, then the position is moved so that the frame fits.
    // A width of 0.8 at x 0.5 would end at 1.3, so x becomes 0.2. In the last case the order
    // matters: at x 0.99 a width of 0 fits, but the width raised to 0.03 needs x 0.97.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.8f, 0.01f}, {0.2f, 0.5f, 0.8f, 0.03f}},
        {{-1, -1, 2, 2}, {0, 0, 1, 1}},
        {{0.99f, 0.1f, 0.0f, 0.5f}, {0.97f, 0.1f, 0.03f, 0.5f}},
    };
    for (const Case& c : cases) {
        ElementPlan e{c.in, Contenu{Contenu::Plan{}}};
        clamp_element_frame(e);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(e.cadre[i], c.out[i]) << i;
    }
}

// ---- Layout library --------------------------------------------------------------------------

MiseEnPage named(std::string name, std::size_t elements = 0) {
    MiseEnPage m{std::move(name), {}};
    m.elements.resize(elements);
    return m;
}

// The names in list order, so that one comparison checks both content and sorting.
std::vector<std::string> names(const std::vector<MiseEnPage>& saved) {
    std::vector<std::string> out;
    for (const MiseEnPage& m : saved) out.push_back(m.nom);
    return out;
}

TEST(LayoutLibrary, SaveAsTrimsReplacesAndSorts) {
    std::vector<MiseEnPage> saved;
    const MiseEnPage working = named("travail", 2);
    // The spaces around the name are removed before it is stored or compared.
    save_layout_as(saved, "  Piste  ", working);
    // This name holds nothing but spaces, one of them a no-break space. Nothing is left after
    // trimming, so nothing is saved.
    save_layout_as(saved, " \u00a0 ", working);
    ASSERT_EQ(names(saved), std::vector<std::string>{"Piste"});
    EXPECT_EQ(saved[0].elements.size(), 2u);
    // The name goes to the stored copy; the working layout keeps its own.
    EXPECT_EQ(working.nom, "travail");

    // The names differ only in case, so the entry is replaced, not added, and takes the new
    // spelling along with the new content.
    save_layout_as(saved, "PISTE", named("", 3));
    ASSERT_EQ(names(saved), std::vector<std::string>{"PISTE"});
    EXPECT_EQ(saved[0].elements.size(), 3u);

    // Saving sorts the list without regard to case, which puts "pis" right before "PISTE". An
    // accented first letter comes after z.
    for (const char* n : {"Élan", "zeta", "pis", "2e", "alpha"}) save_layout_as(saved, n, working);
    EXPECT_EQ(names(saved),
              (std::vector<std::string>{"2e", "alpha", "pis", "PISTE", "zeta", "Élan"}));

    // When names are compared for replacement, é and É do not count as the same letter, so both
    // entries stay.
    std::vector<MiseEnPage> accents;
    save_layout_as(accents, "élan", working);
    save_layout_as(accents, "Élan", working);
    EXPECT_EQ(names(accents), (std::vector<std::string>{"élan", "Élan"}));
}

TEST(LayoutLibrary, FileOrderKeptUntilSaveAsAndDeleteRemovesEveryNamesake) {
    // The list is out of order and holds the same name twice in different case, as a file edited
    // by hand might.
    std::vector<MiseEnPage> saved{named("b"), named("Tour"), named("a"), named("TOUR")};
    // Deleting a name that is not there changes nothing, not even the order.
    delete_layout(saved, "x");
    EXPECT_EQ(names(saved), (std::vector<std::string>{"b", "Tour", "a", "TOUR"}));
    std::vector<MiseEnPage> replaced = saved;
    // Only the first namesake is replaced: "Tour" becomes "tour", while "TOUR" stays. The save
    // also sorts the list.
    save_layout_as(replaced, "tour", named("", 1));
    EXPECT_EQ(names(replaced), (std::vector<std::string>{"a", "b", "tour", "TOUR"}));
    EXPECT_EQ(replaced[2].elements.size(), 1u);
    // Deleting takes every namesake, whatever its case, and leaves the rest in file order: "b"
    // still stands before "a".
    delete_layout(saved, "tOUr");
    EXPECT_EQ(names(saved), (std::vector<std::string>{"b", "a"}));
}

SessionData session_with(std::initializer_list<std::string_view> channels) {
    SessionData s;
    for (const std::string_view n : channels) {
        Channel c;
        c.name = std::string(n);
        s.channels.push_back(std::move(c));
    }
    return s;
}

struct Bound {
    std::string speed;
    std::optional<std::string> engine;
    std::string lat, lon;
};

// Collects the channel names a layout uses, so that a case can state them without the frames and
// labels. Both the speed dial and the engine readout are counters and are told apart by style. The
// engine name is created only when a numeric counter is met, so it stays empty for a layout
// without one.
Bound bound(const MiseEnPage& m) {
    Bound b;
    for (const ElementPlan& e : m.elements) {
        if (const auto* c = std::get_if<Contenu::Compteur>(&e.contenu.kind)) {
            (c->style == StyleCompteur::analogique ? b.speed : b.engine.emplace()) = c->canal;
        } else if (const auto* g = std::get_if<Contenu::Gg>(&e.contenu.kind)) {
            b.lat = g->lateral;
            b.lon = g->longitudinal;
        }
    }
    return b;
}

TEST(DefaultLayout, ChannelChoices) {
    struct Case {
        std::vector<std::string_view> channels;
        std::string speed;
        std::optional<std::string> engine;
        std::string lat, lon;
    };
    // A name may carry a source prefix, which is kept in the result. Case counts: "rpm" is chosen
    // although "RPM" comes first. The lateral and longitudinal channels are taken as a pair: with
    // fus_glon alone the choice falls to acc_y and acc_x, and acc_y alone is not used either. When
    // nothing fits, the gps names are used even though the session lacks them.
    const Case cases[] = {
        {{}, "gps_speed_kmh", {}, "gps_a_lat", "gps_a_long"},
        {{"acc_y", "speed_kmh"}, "speed_kmh", {}, "gps_a_lat", "gps_a_long"},
        {{"GoPro:gps_speed_kmh", "RPM", "rpm"},
         "GoPro:gps_speed_kmh",
         "rpm",
         "gps_a_lat",
         "gps_a_long"},
        {{"acc_x", "acc_y", "gps_a_lat", "gps_a_long", "n_mot"},
         "gps_speed_kmh",
         "n_mot",
         "gps_a_lat",
         "gps_a_long"},
        {{"acc_x", "acc_y", "fus_glon", "fus_speed_kmh"}, "fus_speed_kmh", {}, "acc_y", "acc_x"},
        {{"x:fus_glat", "fus_glon", "acc_x", "acc_y"},
         "gps_speed_kmh",
         {},
         "x:fus_glat",
         "fus_glon"},
    };
    for (const Case& c : cases) {
        SessionData s;
        for (const std::string_view n : c.channels)
            s.channels.push_back(Channel{{}, std::string(n)});
        const MiseEnPage m = default_studio_layout(&s);
        const Bound b = bound(m);
        EXPECT_EQ(b.speed, c.speed);
        EXPECT_EQ(b.engine, c.engine);
        EXPECT_EQ(b.lat, c.lat);
        EXPECT_EQ(b.lon, c.lon);
        // The engine readout is added only when a channel for it exists; the other four elements
        // are in every default layout.
        EXPECT_EQ(m.elements.size(), c.engine ? 5u : 4u);
    }
    // No session at all gives the same choices as a session without channels.
    const Bound none = bound(default_studio_layout(nullptr));
    EXPECT_EQ(none.speed, "gps_speed_kmh");
    EXPECT_FALSE(none.engine);
}

TEST(DefaultLayout, LabelsInBothLanguagesAndTheEngineReadout) {
    const SessionData s = session_with({"rpm"});
    // Language 0 is French and 1 is English. The layout is built inside the scope because the
    // labels are stored as text in it and do not follow a later change of language.
    for (std::uint8_t lang : {0, 1}) {
        LangScope scope(lang);
        const MiseEnPage m = default_studio_layout(&s);
        ASSERT_EQ(m.elements.size(), 5u);
        // The positions are fixed: the picture comes first, then the dial, then the digits.
        // std::get throws if another kind of element stands there.
        const auto& dial = std::get<Contenu::Compteur>(m.elements[1].contenu.kind);
        const auto& digits = std::get<Contenu::Compteur>(m.elements[2].contenu.kind);
        EXPECT_EQ(dial.libelle, lang ? "Speed" : "Vitesse");
        EXPECT_EQ(digits.libelle, lang ? "Engine speed" : "Régime");
        // The dial starts at zero, while the digits have no lower limit.
        EXPECT_EQ(dial.min, 0.0);
        EXPECT_EQ(digits.style, StyleCompteur::numerique);
        EXPECT_FALSE(digits.min);
        EXPECT_EQ(m.elements[2].cadre, (std::array<float, 4>{0.24f, 0.85f, 0.14f, 0.12f}));
        EXPECT_TRUE(m.nom.empty());
    }
}

TEST(LoadStudio, ChoosesTheWorkingLayout) {
    // One folder serves all the blocks below, which rely on their order: the first needs it
    // without a file, the later ones read what was written before them.
    Profile profile;
    {  // no file, no session: the four-element default layout
        StudioState state;
        load_studio_state(state, nullptr);
        EXPECT_TRUE(state.fenetre_ouverte);
        EXPECT_EQ(state.mise_en_page, default_studio_layout(nullptr));
    }
    Bibliotheque b;
    b.courante = named("fichier", 1);
    b.canaux_gpmf = {"c"};
    bool set_aside = false;
    write_studio_json(b, set_aside);
    {  // an empty working layout takes the file's courante
        StudioState state;
        load_studio_state(state, nullptr);
        EXPECT_EQ(state.mise_en_page, *b.courante);
        EXPECT_EQ(state.bibliotheque.canaux_gpmf, b.canaux_gpmf);
    }
    {  // a working layout with elements stays; an open window reads nothing
        StudioState state;
        state.mise_en_page = named("mien", 2);
        // The working layout is kept because it has elements, but the library is still read from
        // the file and the window is marked open.
        load_studio_state(state, nullptr);
        EXPECT_EQ(state.mise_en_page.nom, "mien");
        // The library is emptied so that a second read would show: it would bring the channel "c"
        // back.
        state.bibliotheque = {};
        load_studio_state(state, nullptr);
        EXPECT_TRUE(state.bibliotheque.canaux_gpmf.empty());
    }
    // A layout with a name but no elements would open an empty picture, so the name alone does not
    // make it usable.
    b.courante = named("vide", 0);
    write_studio_json(b, set_aside);
    {  // a courante with no element gives way to the default layout
        StudioState state;
        load_studio_state(state, nullptr);
        EXPECT_EQ(state.mise_en_page, default_studio_layout(nullptr));
    }
}

}  // namespace
