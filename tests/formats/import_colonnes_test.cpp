// Column-import settings and their memory file, text decoding, cell readers and the guessing of
// settings from the first lines.
#include "tests/support/error_texts.hpp"
#include "formats/import_colonnes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

using S = Separateur;
using D = Decimale;
using N = NatureTemps;
// One name for several kinds of absence in these tests: no line or column index, no notice from a
// save, no remembered settings, a refused text, and, as the limit of for_each_text_line, no limit
// at all.
constexpr auto kNone = std::nullopt;

// A fresh folder under the test temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::path(testing::TempDir()) / "colonnes_XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in place, so it needs the string's own
        // writable buffer. The check is an EXPECT because the fatal ASSERT macros return from the
        // function and cannot be used in a constructor.
        char* made = mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        // Resolves symbolic links in the temporary folder's path. The key test compares memory_key
        // with the lower-cased path of this folder, which would differ if part of the path were a
        // link.
        path_ = fs::canonical(tmpl);
    }
    // Runs also when an ASSERT leaves the test early, so the folder goes away on failure too. The
    // error_code overload keeps remove_all from throwing on a file system error, which in a
    // destructor would end the whole test program.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, std::string_view bytes) const {
        const fs::path p = path_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. An existing file of that name is
        // replaced, which lets a table reuse one name for all its rows.
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }

  private:
    fs::path path_;
};

// Returns the bytes without any newline conversion. A file that cannot be opened gives an empty
// string, so comparing the result with a non-empty text also proves that the file is there.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test_texts::expect_texts;

ReglagesColonnes settings(S sep, D dec, std::optional<std::size_t> names,
                          std::optional<std::size_t> units, std::size_t first,
                          std::optional<std::size_t> time, N kind) {
    // The values are matched to the fields by position, so this order must follow the declaration
    // of ReglagesColonnes. The three line numbers stand side by side and convert to one another:
    // swapping two of them would still compile. Lines and columns count from 0.
    return ReglagesColonnes{sep, dec, names, units, first, time, kind};
}

// Used for the failure messages of the guessing table. The optional indices are repeated after the
// JSON so that an absent one reads as "none".
std::string describe(const ReglagesColonnes& s) {
    const auto opt = [](const std::optional<std::size_t>& v) {
        return v ? std::to_string(*v) : std::string("none");
    };
    return json::write(settings_to_value(s)) + " (names " + opt(s.ligne_noms) + ", units " +
           opt(s.ligne_unites) + ", time " + opt(s.colonne_temps) + ")";
}

// UTF-16 bytes of an ASCII/BMP text given as UTF-8, with a byte-order mark.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string out = big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    // Each code unit is copied as it stands, without checking surrogates, which is how the tables
    // can build both a valid pair and a lone half. U+00E9 gives the bytes 00 E9 in big-endian
    // order and E9 00 in little-endian order.
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // The braces build a string of exactly two chars, so the zero byte that goes with each
        // ASCII letter is kept. Going through a C string would stop at that zero.
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// ---- Settings in JSON ----------------------------------------------------------------------

TEST(ColumnSettingsJson, WritesSevenKeysInOrderWithNullForAbsentIndices) {
    const auto s = settings(S::PointVirgule, D::Virgule, 0, kNone, 2, 0, N::Millisecondes);
    // Compares the whole text, so it pins the order of the keys, the absence of spaces and the
    // explicit null for a missing index. A change to any of these changes what is written to the
    // memory file.
    EXPECT_EQ(json::write(settings_to_value(s)),
              R"({"separateur":"PointVirgule","decimale":"Virgule","ligne_noms":0,)"
              R"("ligne_unites":null,"premiere_donnee":2,"colonne_temps":0,)"
              R"("nature_temps":"Millisecondes"})");
}

// Goes through the 4 separators, 2 decimal marks and 5 time kinds, 40 combinations, so a variant
// whose written and read names differ shows up here.
TEST(ColumnSettingsJson, ReadsWhatItWritesForEveryVariant) {
    for (auto sep : {S::Tabulation, S::PointVirgule, S::Virgule, S::Espace}) {
        for (auto dec : {D::Point, D::Virgule}) {
            for (auto kind :
                 {N::Horodatage, N::Secondes, N::Millisecondes, N::Microsecondes, N::Minutes}) {
                // The three line numbers are all different, so two fields swapped between writing
                // and reading cannot cancel out. The absent time column covers the null at the
                // same time.
                const auto s = settings(sep, dec, 3, 4, 5, kNone, kind);
                auto back = json::from_text<ReglagesColonnes>(json::write(settings_to_value(s)));
                ASSERT_TRUE(back) << back.error();
                EXPECT_EQ(*back, s);
            }
        }
    }
}

TEST(ColumnSettingsJson, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<ReglagesColonnes> want;  // none: refused
    };
    const auto base = settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Secondes);
    // Shared by the rows where the units line is null and where its key is absent: both must read
    // as the same settings.
    auto no_units = base;
    no_units.ligne_unites = kNone;
    // The three optional indices may be left out together. The other four values have no default,
    // as the row without nature_temps shows by being refused.
    auto no_optionals = settings(S::Virgule, D::Point, kNone, kNone, 2, kNone, N::Secondes);
    const Case cases[] = {
        {"object", R"({"separateur":"Virgule","decimale":"Point","ligne_noms":0,"ligne_unites":1,
           "premiere_donnee":2,"colonne_temps":0,"nature_temps":"Secondes"})",
         base},
        {"keys in another order, unknown key skipped",
         R"({"nature_temps":"Secondes","extra":[1,{"a":2}],"colonne_temps":0,"premiere_donnee":2,
           "ligne_unites":1,"ligne_noms":0,"decimale":"Point","separateur":"Virgule"})",
         base},
        {"array of the seven values", R"(["Virgule","Point",0,1,2,0,"Secondes"])", base},
        {"units line null", R"({"separateur":"Virgule","decimale":"Point","ligne_noms":0,
           "ligne_unites":null,"premiere_donnee":2,"colonne_temps":0,"nature_temps":"Secondes"})",
         no_units},
        {"units line missing", R"({"separateur":"Virgule","decimale":"Point","ligne_noms":0,
           "premiere_donnee":2,"colonne_temps":0,"nature_temps":"Secondes"})",
         no_units},
        {"optional indices all missing", R"({"separateur":"Virgule","decimale":"Point",
           "premiere_donnee":2,"nature_temps":"Secondes"})",
         no_optionals},
        {"nature_temps missing", R"({"separateur":"Virgule","decimale":"Point","ligne_noms":0,
           "premiere_donnee":2})",
         kNone},
        {"variant in the wrong case", R"({"separateur":"Virgule","decimale":"point",
           "premiere_donnee":2,"nature_temps":"Secondes"})",
         kNone},
        {"key given twice", R"({"separateur":"Virgule","separateur":"Tabulation",
           "decimale":"Point","premiere_donnee":2,"nature_temps":"Secondes"})",
         kNone},
        {"negative index", R"({"separateur":"Virgule","decimale":"Point","ligne_noms":-1,
           "premiere_donnee":2,"nature_temps":"Secondes"})",
         kNone},
        {"fractional index", R"({"separateur":"Virgule","decimale":"Point",
           "premiere_donnee":2.5,"nature_temps":"Secondes"})",
         kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = json::from_text<ReglagesColonnes>(c.text);
        // For a refused text just the failure is checked, not its wording. The continue is needed
        // because neither optional holds a value to dereference further down.
        if (!c.want) {
            EXPECT_FALSE(got);
            continue;
        }
        // This must be fatal, since the next line dereferences the result. It ends the whole test,
        // so the rows after a failing one are not run.
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, *c.want);
    }
}

// ---- Memory file ---------------------------------------------------------------------------

const ReglagesColonnes kSettingsA = settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes);
// Differs from kSettingsA in each field but the time kind, so a test can tell which of two saves
// an entry comes from. It also stores absent indices and a first data line of 0.
const ReglagesColonnes kSettingsB =
    settings(S::Tabulation, D::Point, kNone, kNone, 0, kNone, N::Secondes);

TEST(ImportMemory, NoFileRemembersNothingAndTheFirstSaveCreatesOneEntry) {
    TempDir dir;
    const fs::path memory = dir.path() / ".pelmar_import_colonnes.json";
    const fs::path data = dir.write("run.csv", "a,b\n1,2\n");
    // A memory file that does not exist is a normal state: the lookup finds nothing and the list
    // is empty, with no error to handle.
    EXPECT_EQ(remembered_settings_in(memory, data), kNone);
    EXPECT_TRUE(load_import_memory_from(memory).empty());

    // A save returns an optional notice for the user, and no value means that there is nothing to
    // report. Creating the file for the first time is not worth a notice.
    EXPECT_EQ(save_import_memory_in(memory, data, kSettingsA), kNone);
    const auto list = load_import_memory_from(memory);
    ASSERT_EQ(list.size(), 1u);
    // The entry holds the normalized key rather than the path as given, so a lookup must pass its
    // path through memory_key as well.
    EXPECT_EQ(list[0].chemin, memory_key(data));
    EXPECT_EQ(remembered_settings_in(memory, data), kSettingsA);
    // Pretty JSON with a two-space indent, through a temporary file that does not stay behind.
    const std::string text = read_all(memory);
    EXPECT_EQ(text.substr(0, 8), "[\n  {\n  ");
    // Six spaces are three levels of two: the array, the entry, then the settings object inside
    // the entry. The search therefore also proves that the settings are nested and not spread over
    // the entry.
    EXPECT_NE(text.find("\n      \"separateur\": \"PointVirgule\""), std::string::npos) << text;
    std::size_t files = 0;
    // Adds 1 for each regular file, as the bool converts to 0 or 1. A temporary file left by the
    // save would bring the count to 3.
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // the data file and the memory
}

TEST(ImportMemory, KeepsTheLatest200FilesMostRecentFirst) {
    TempDir dir;
    const fs::path memory = dir.path() / "memory.json";
    // Saves f0.csv to f200.csv, one more than the list holds. The 201st save puts f200 in front
    // and pushes out f0, leaving f1 at the end. None of these data files exists: remembering
    // settings does not require it.
    for (int i = 0; i < 201; ++i) {
        ASSERT_EQ(save_import_memory_in(memory, dir.path() / ("f" + std::to_string(i) + ".csv"),
                                        kSettingsB),
                  kNone);
    }
    const auto list = load_import_memory_from(memory);
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front().chemin, memory_key(dir.path() / "f200.csv"));
    EXPECT_EQ(list.back().chemin, memory_key(dir.path() / "f1.csv"));  // f0, the oldest, went
}

TEST(ImportMemory, SavingAgainMovesTheFileToTheFrontAndForgettingKeepsTheOrder) {
    TempDir dir;
    const fs::path memory = dir.path() / "memory.json";
    const fs::path a = dir.path() / "a.csv", b = dir.path() / "b.csv", c = dir.path() / "c.csv";
    (void)save_import_memory_in(memory, a, kSettingsA);
    (void)save_import_memory_in(memory, b, kSettingsB);
    (void)save_import_memory_in(memory, a, kSettingsB);
    auto list = load_import_memory_from(memory);
    // Three saves for two files leave two entries. The second save of a replaces its settings and
    // moves it ahead of b instead of adding a third entry.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].chemin, memory_key(a));
    EXPECT_EQ(list[0].reglages, kSettingsB);
    EXPECT_EQ(list[1].chemin, memory_key(b));

    const std::string before = read_all(memory);
    // Saving without settings means forgetting the file. For a file that is not in the list, the
    // bytes of the memory stay the same and no notice comes back.
    EXPECT_EQ(save_import_memory_in(memory, c, kNone), kNone);  // not in the list
    EXPECT_EQ(read_all(memory), before);
    (void)save_import_memory_in(memory, a, kNone);
    list = load_import_memory_from(memory);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].chemin, memory_key(b));
}

TEST(ImportMemory, KeyResolvesTheFileAndIgnoresLetterCase) {
    TempDir dir;
    const fs::path file = dir.write("Run.CSV", "x\n");
    // The folder must exist for the path through sub and back up to resolve on disk to the same
    // file.
    fs::create_directory(dir.path() / "sub");
    const std::string key = memory_key(file);
    EXPECT_EQ(key, memory_key(dir.path() / "RUN.csv"));  // resolved or not, lower-cased alike
    EXPECT_EQ(key, memory_key(dir.path() / "." / "sub" / ".." / "Run.CSV"));
    // The relative path depends on the current folder of the test program, so an equal key shows
    // that memory_key makes the path absolute before lower-casing it.
    EXPECT_EQ(key, memory_key(fs::relative(file)));
    // Fixes the actual value, where the comparisons above would also hold for a wrong but constant
    // key. It relies on TempDir giving a path without symbolic links.
    EXPECT_EQ(key, to_lower((dir.path() / "Run.CSV").string()));
    // A missing file keeps the path as given, lower-cased with full case mapping.
    EXPECT_EQ(memory_key("Relatif/ÉTÉ.csv"), "relatif/été.csv");
    // Bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(memory_key(fs::path(std::string("x\xFF.csv"))), "x\xEF\xBF\xBD.csv");
}

TEST(ImportMemory, BadContentReadsAsEmptyAndIsSetAsideBeforeTheNextSave) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Valid by itself once it is inside an array, with the optional indices left out. Next to a
    // faulty element it shows that one bad entry discards the whole list, and used bare it shows
    // that an object is refused where an array is expected.
    const std::string good_entry =
        R"({"chemin":"/x.csv","reglages":{"separateur":"Virgule","decimale":"Point",)"
        R"("premiere_donnee":1,"nature_temps":"Secondes"}})";
    const Case cases[] = {
        {"not JSON", "{oops"},
        {"an element lacks nature_temps",
         "[" + good_entry +
             R"(,{"chemin":"/y.csv","reglages":{"separateur":"Virgule","decimale":"Point",)"
             R"("premiere_donnee":1}}])"},
        {"a variant in the wrong case",
         R"([{"chemin":"/y.csv","reglages":{"separateur":"Virgule","decimale":"point",)"
         R"("premiere_donnee":1,"nature_temps":"Secondes"}}])"},
        {"text after the array", "[" + good_entry + "] x"},
        {"an object, not an array", good_entry},
        {"not UTF-8", "[\"\xFF\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so a .bad file left by one row cannot satisfy the check of
        // the next.
        TempDir dir;
        const fs::path memory = dir.write("memory.json", c.text);
        EXPECT_TRUE(load_import_memory_from(memory).empty());
        EXPECT_EQ(read_all(memory), c.text);  // reading never changes it
        const fs::path data = dir.path() / "run.csv";
        // The save still succeeds, and the notice tells the user that the old content was moved
        // aside. The content is kept in the .bad file because saving over it would lose it.
        const auto notice = save_import_memory_in(memory, data, kSettingsA);
        ASSERT_TRUE(notice);
        fs::path bad = memory;
        // Appends to the file name, giving memory.json.bad. Replacing the extension would give
        // memory.bad instead.
        bad += ".bad";
        EXPECT_EQ(read_all(bad), c.text);
        const auto list = load_import_memory_from(memory);
        // One entry, the file just saved: the valid entry that two of the rows contain is not
        // rescued from the bad content.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].reglages, kSettingsA);
        expect_texts(
            [&] {
                // Each call sets the new file aside again: restore the bad one first.
                fs::remove(bad);
                std::ofstream(memory, std::ios::binary) << c.text;
                // If no notice came back, the empty text fails the comparison with a readable
                // message instead of reading an optional without a value.
                return save_import_memory_in(memory, data, kSettingsA).value_or("");
            },
            "Mémoire des réglages d'import illisible, mise de côté sous « " + bad.string() + " ».",
            "Unreadable import settings memory, set aside as “" + bad.string() + "”.");
    }
}

TEST(ImportMemory, WhitespaceAfterTheArrayIsAccepted) {
    TempDir dir;
    // The settings are given here as an array of the seven values, a form that is also accepted
    // inside an entry. The three nulls are the names line, the units line and the time column, and
    // the 1 is the first data line checked below.
    const fs::path memory =
        dir.write("memory.json",
                  "[{\"chemin\":\"/x.csv\",\"reglages\":[\"Virgule\",\"Point\",null,null,1,null,"
                  "\"Secondes\"]}] \t\r\n");
    const auto list = load_import_memory_from(memory);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].reglages.premiere_donnee, 1u);
}

TEST(ImportMemory, SomethingElseThanAFileIsLeftAloneAndReported) {
    TempDir dir;
    const fs::path memory = dir.path() / "memory.json";
    // A folder takes the place of the memory file, so it can be neither read nor replaced as a
    // file. The save must give up with a notice and must not move the folder aside as it does with
    // unreadable content.
    fs::create_directory(memory);
    const auto notice = save_import_memory_in(memory, dir.path() / "run.csv", kSettingsA);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(fs::is_directory(memory));
    EXPECT_FALSE(fs::exists(dir.path() / "memory.json.bad"));
}

TEST(ImportMemory, DefaultFileLiesInTheProfileFolder) {
    TempDir dir;
    // The values are copied into strings because setenv may invalidate what getenv returned. After
    // that the pointers serve just to tell a variable that was unset from one that was empty.
    const char* old_home = getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    const char* old_profile = getenv("USERPROFILE");
    const std::string saved_profile = old_profile ? old_profile : "";
    setenv("HOME", dir.path().c_str(), 1);
    // Without this, a USERPROFILE set on the machine could take part in the choice of the folder,
    // and the test would no longer depend on HOME alone.
    unsetenv("USERPROFILE");
    // From here to the restoring lines the checks must stay EXPECT: an ASSERT would leave the test
    // early, with HOME pointing to a removed folder for the tests that run later in the same
    // process.
    EXPECT_EQ(import_memory_path(), dir.path() / ".pelmar_import_colonnes.json");
    const fs::path data = dir.write("run.csv", "1\n");
    EXPECT_EQ(save_import_memory(data, kSettingsB), kNone);
    EXPECT_EQ(remembered_settings(data), kSettingsB);
    EXPECT_TRUE(fs::exists(dir.path() / ".pelmar_import_colonnes.json"));
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
    // Nothing to undo when the variable was unset at the start, since the test does not set it.
    if (old_profile) setenv("USERPROFILE", saved_profile.c_str(), 1);
}

// ---- Text reading --------------------------------------------------------------------------

TEST(ReadTextFile, DecodesEveryEncodingToTheSameLines) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because the UTF-16 rows contain zero bytes.
        std::string bytes;
        std::vector<std::string> want;
    };
    const std::vector<std::string> accents{"Temps;Vitesse;Régime", "s;km/h;tr/min",
                                           "0,5;12,5;4000"};
    // Some literals are cut in two because a hex escape takes all the hex digits that follow:
    // without the cut, the b after \xBD would become part of the escape. The row that mixes
    // encodings shows that the choice between UTF-8 and Latin-1 is made line by line, not once for
    // the file.
    const Case cases[] = {
        {"UTF-8", "Temps;Vitesse;R\xC3\xA9gime\ns;km/h;tr/min\n0,5;12,5;4000\n", accents},
        {"UTF-8 with a byte-order mark, CRLF",
         "\xEF\xBB\xBFTemps;Vitesse;R\xC3\xA9gime\r\ns;km/h;tr/min\r\n0,5;12,5;4000\r\n", accents},
        {"Latin-1", "Temps;Vitesse;R\xE9gime\ns;km/h;tr/min\n0,5;12,5;4000", accents},
        {"UTF-16 LE", utf16(u"Temps;Vitesse;Régime\r\ns;km/h;tr/min\r\n0,5;12,5;4000\r\n", false),
         accents},
        {"UTF-16 BE", utf16(u"Temps;Vitesse;Régime\ns;km/h;tr/min\n0,5;12,5;4000", true), accents},
        {"UTF-16 LE, odd last byte ignored",
         utf16(u"Temps;Vitesse;Régime\ns;km/h;tr/min\n0,5;12,5;4000", false) + "\x41", accents},
        {"UTF-16 with a lone surrogate",
         utf16(u"a\xD800"
               u"b\nc",
               false),
         {"a\xEF\xBF\xBD"
          "b",
          "c"}},
        {"UTF-16 surrogate pair", utf16(u"x\xD83D\xDE00", false), {"x\xF0\x9F\x98\x80"}},
        {"mixed UTF-8 and Latin-1 lines", "caf\xC3\xA9\ncaf\xE9\n", {"café", "café"}},
        {"blank lines stay, no line after the last line feed", "a\n\n\nb\n", {"a", "", "", "b"}},
        {"every trailing carriage return goes", "a\r\r\nb\r", {"a", "b"}},
        {"a carriage return inside a line stays", "a\rb\n", {"a\rb"}},
        {"empty file", "", {}},
        {"only a line feed", "\n", {""}},
        {"only a byte-order mark", "\xEF\xBB\xBF", {}},
        {"UTF-16 mark only", "\xFF\xFE", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.write("t.txt", c.bytes);
        // The limit of 300 lies far above the number of lines in any row, so it plays no part
        // here; the next test covers it.
        auto lines = read_text_file(p, 300);
        ASSERT_TRUE(lines) << lines.error();
        EXPECT_EQ(*lines, c.want);
    }
}

TEST(ReadTextFile, StopsAtTheLimitAndReadsLinesLongerThanItsBuffer) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 1000; ++i) big += std::to_string(i) + "\n";
    auto lines = read_text_file(dir.write("n.txt", big), 300);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 300u);
    // The lines are numbered from 0, so the 300th and last one read is "299".
    EXPECT_EQ(lines->back(), "299");

    // Lines across buffer refills and one line of 3 MB.
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; i < 150000; ++i) {
        // The 0 to 16 added letters make the line lengths vary, so that line ends fall at shifting
        // offsets of the read buffer, including between a carriage return and its line feed.
        want.push_back("line " + std::to_string(i) + std::string(i % 17, 'x'));
        text += want.back() + "\r\n";
    }
    // Has no line end, so it must be delivered when the file ends, and it has to be gathered whole
    // over several reads if the buffer is smaller.
    want.push_back(std::string(3'000'000, 'y'));
    text += want.back();
    std::size_t n = 0;
    bool same = true;
    auto done = for_each_text_line(dir.write("big.txt", text), kNone,
                                   [&](std::size_t i, std::string_view line) {
                                       // Collected in one flag rather than checked line by line,
                                       // which would print a failure for each of up to 150001
                                       // lines. It also checks that the index given to the
                                       // callback counts up from 0 without gaps.
                                       same = same && i == n && line == want[n];
                                       ++n;
                                       return true;
                                   });
    ASSERT_TRUE(done);
    // Needed beside the flag, which stays true if reading stops early and the last lines are not
    // delivered.
    EXPECT_EQ(n, want.size());
    EXPECT_TRUE(same);
}

TEST(ReadTextFile, MissingFileAndFolderGiveTheSystemText) {
    TempDir dir;
    // Just the part before the colon is translated; the system's own text is passed on as it is in
    // both languages.
    expect_texts([&] { return read_text_file(dir.path() / "none.csv", 300).error(); },
                 "Ouverture impossible : No such file or directory",
                 "Cannot open file: No such file or directory");
    // Opening a folder for reading succeeds and the failure comes with the first read, hence the
    // message about reading and not the one about opening.
    expect_texts([&] { return read_text_file(dir.path(), 300).error(); },
                 "Lecture impossible : Is a directory", "Cannot read file: Is a directory");
}

// ---- Cell readers --------------------------------------------------------------------------

TEST(SplitFields, Table) {
    struct Case {
        const char* line;
        Separateur sep;
        // The fields are compared as views, so they may point into the line and must not outlive
        // it. A view cannot leave out characters in the middle, which fits the doubled quotes
        // staying doubled in the result.
        std::vector<std::string_view> want;
    };
    // A quote counts at the start of a field, after blanks, and not later on, as in x"y. What
    // stands between the closing quote and the next separator is dropped: "ab"junk,c gives ab and
    // c. With S::Espace a run of blanks is one separator and blanks at the ends make no field, so
    // an empty line has no fields, while with a comma it has one empty field.
    const Case cases[] = {
        {"a,b,c", S::Virgule, {"a", "b", "c"}},
        {" a , b ,c ", S::Virgule, {"a", "b", "c"}},
        {"", S::Virgule, {""}},
        {"a,", S::Virgule, {"a", ""}},
        {",,", S::Virgule, {"", "", ""}},
        {"1;2,5;x", S::PointVirgule, {"1", "2,5", "x"}},
        {"a\tb\t\tc", S::Tabulation, {"a", "b", "", "c"}},
        {"\"a,b\",c", S::Virgule, {"a,b", "c"}},
        {"  \" q \" ,next", S::Virgule, {"q", "next"}},
        {"\"say \"\"hi\"\"\",x", S::Virgule, {"say \"\"hi\"\"", "x"}},
        {"\"ab\"junk,c", S::Virgule, {"ab", "c"}},
        {"\"ab\"junk", S::Virgule, {"ab"}},
        {"\"open,to the end", S::Virgule, {"open,to the end"}},
        {"a\xC2\xA0,\xC2\xA0"
         "b",
         S::Virgule,
         {"a", "b"}},  // no-break spaces trimmed
        {"x\"y,z", S::Virgule, {"x\"y", "z"}},
        {"  1.5   2.5\t\t3  ", S::Espace, {"1.5", "2.5", "3"}},
        {"", S::Espace, {}},
        {"   ", S::Espace, {}},
        {"\"two words\" x", S::Espace, {"two words", "x"}},
        {"\"ab\"cd ef", S::Espace, {"ab", "ef"}},
        {"\"\" x", S::Espace, {"", "x"}},
        {"a \"open", S::Espace, {"a", "open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_fields(c.line, c.sep), c.want);
    }
}

TEST(ParseNumber, Table) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        Decimale dec;
        std::optional<double> want;
    };
    // The whole text must be a number: blanks are refused, since split_fields has already trimmed
    // the cells. With D::Virgule both marks are accepted, 12,5 and 12.5, but a comma is not a
    // thousands mark, so 1,234,5 is refused. With D::Point a comma is refused outright.
    const Case cases[] = {
        {"12.5", D::Point, 12.5},
        {"-0.25", D::Point, -0.25},
        {"+3", D::Point, 3.0},
        {"5.", D::Point, 5.0},
        {".5", D::Point, 0.5},
        {"1e3", D::Point, 1000.0},
        {"-1.5E-3", D::Point, -0.0015},
        {"0.1", D::Point, 0.1},
        {"46.2030999", D::Point, 46.2030999},
        {"123456789012345678", D::Point, 123456789012345678.0},
        {"0.30000000000000004", D::Point, 0.30000000000000004},
        {"inf", D::Point, kInf},
        {"-Infinity", D::Point, -kInf},
        {"12,5", D::Point, kNone},
        {"12,5", D::Virgule, 12.5},
        {"12.5", D::Virgule, 12.5},
        {"-1,5e2", D::Virgule, -150.0},
        {"1,234,5", D::Virgule, kNone},
        {" 1", D::Point, kNone},
        {"1 ", D::Point, kNone},
        {"", D::Point, kNone},
        {"-", D::Point, kNone},
        {".", D::Point, kNone},
        {"0x10", D::Point, kNone},
        {"1.2.3", D::Point, kNone},
        {"abc", D::Point, kNone},
        {"nan(1)", D::Point, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_number(c.text, c.dec);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (c.want) {
            // Compares exactly on purpose: the reader must give the double nearest to the text, as
            // the compiler does for the literal. A tolerance would hide an error in the last digit
            // of 0.30000000000000004.
            EXPECT_EQ(*got, *c.want);
        }
    }
    // Kept out of the table because NaN is not equal to itself. The negative zero below is apart
    // for the opposite reason: it equals 0.0, and just its sign bit tells them apart.
    const auto nan = parse_number("NaN", D::Point);
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    const auto neg_zero = parse_number("-0.0", D::Point);
    ASSERT_TRUE(neg_zero);
    EXPECT_TRUE(std::signbit(*neg_zero));
}

TEST(ParseTimestamp, EveryFormat) {
    using K = ParsedTime::Kind;
    // 2024-03-09 12:30:15 UTC is 1709987415.
    constexpr std::int64_t kDay = 1709987415LL * 1'000'000;
    // 45015 seconds since midnight, in microseconds. A time without a date is counted from
    // midnight and carries its own kind, so it is not mistaken for a moment in 1970.
    constexpr std::int64_t kTod = (12 * 3600 + 30 * 60 + 15) * 1'000'000LL;
    struct Case {
        const char* text;
        std::optional<ParsedTime> want;
        // The number of the format that matched, written back through the reference. When nothing
        // matches, the hint keeps its starting value, which is 0 in all these rows.
        std::uint8_t hint_after;
    };
    // Digits beyond the microsecond are cut, not rounded: .123456789 gives 123456. A time without
    // seconds counts as second 0, hence the 15 seconds taken off for 12:30. Dates are checked
    // against the calendar, so February 30 is refused, and an offset such as +01:00 is refused
    // rather than ignored.
    const Case cases[] = {
        {"2024-03-09 12:30:15", ParsedTime{K::DateTime, kDay}, 0},
        {"2024-03-09 12:30:15.25", ParsedTime{K::DateTime, kDay + 250'000}, 0},
        {"2024-03-09T12:30:15.123456789Z", ParsedTime{K::DateTime, kDay + 123'456}, 1},
        {"2024/03/09 12:30:15", ParsedTime{K::DateTime, kDay}, 2},
        {"09/03/2024 12:30:15.5", ParsedTime{K::DateTime, kDay + 500'000}, 3},
        {"09.03.2024 12:30:15", ParsedTime{K::DateTime, kDay}, 4},
        {"09-03-2024 12:30:15", ParsedTime{K::DateTime, kDay}, 5},
        {"2024-03-09 12:30", ParsedTime{K::DateTime, kDay - 15'000'000}, 6},
        {"9/3/2024 12:30", ParsedTime{K::DateTime, kDay - 15'000'000}, 7},
        {"12:30:15", ParsedTime{K::TimeOfDay, kTod}, 8},
        {"12:30:15,250", ParsedTime{K::TimeOfDay, kTod + 250'000}, 8},
        {"2024-03-09 12:30:15,5", ParsedTime{K::DateTime, kDay + 500'000}, 0},
        {"2024-03-09  12:30:15", ParsedTime{K::DateTime, kDay}, 0},
        {"12:30:15ZZ", ParsedTime{K::TimeOfDay, kTod}, 8},
        {"12:30", kNone, 0},
        {"2024-03-09", kNone, 0},
        {"12.5", kNone, 0},
        {"2024-02-30 12:00:00", kNone, 0},
        {"24:00:00", kNone, 0},
        {"12:60:00", kNone, 0},
        {"12:30:15.", kNone, 0},
        {"12:30:15 x", kNone, 0},
        {"2024-03-09 12:30:15+01:00", kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts again at 0 for each row, so that no result depends on the format found by the row
        // before.
        std::uint8_t hint = 0;
        EXPECT_EQ(parse_timestamp(c.text, hint), c.want);
        EXPECT_EQ(hint, c.hint_after);
    }
}

TEST(ParseTimestamp, TriesTheHintFirstThenTheOthersInOrder) {
    // 01/02/2024 reads as day/month with format 3 only; the hint moves there and stays.
    std::uint8_t hint = 0;
    auto t = parse_timestamp("01/02/2024 00:00:00", hint);
    ASSERT_TRUE(t);
    EXPECT_EQ(hint, 3);
    // This date could be read both ways; the day comes first, which makes it February 1 and not
    // January 2.
    EXPECT_EQ(t->micros, 1706745600LL * 1'000'000);  // 2024-02-01
    EXPECT_TRUE(parse_timestamp("02/02/2024 00:00:00", hint));
    EXPECT_EQ(hint, 3);
    hint = 200;  // out of range: every format is tried
    EXPECT_TRUE(parse_timestamp("2024-01-01 00:00:00", hint));
    EXPECT_EQ(hint, 0);
}

TEST(NamesAndUnits, SplitNameUnitAndLooksLikeUnit) {
    struct Case {
        const char* header;
        const char* name;
        std::optional<std::string> unit;
    };
    // Parentheses are taken as a unit just when their content looks like one: (s) is split off,
    // (avant) stays in the name. Of several groups the last one counts, so "a [b] (rpm)" keeps [b]
    // in its name. With nothing in front of the brackets the header stays whole.
    const Case cases[] = {
        {"Vitesse [km/h]", "Vitesse", "km/h"},
        {"Temps (s)", "Temps", "s"},
        {"Pression (avant)", "Pression (avant)", kNone},
        {"  Temp [ °C ] ", "Temp", "°C"},
        {"[s]", "[s]", kNone},  // no name part
        {"Acc (m/s²)", "Acc", "m/s²"},
        {"Flow (l/min)", "Flow", "l/min"},
        {"Time (ms)", "Time", "ms"},
        {"a [b] (rpm)", "a [b]", "rpm"},
        {"Speed", "Speed", kNone},
        {"", "", kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto [name, unit] = split_name_unit(c.header);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(unit, c.unit);
    }
    struct UnitCase {
        const char* text;
        bool want;
    };
    // One pair of brackets and the blanks around and inside it are ignored, so "  [ bar ] " counts
    // as bar. A lone dash is accepted as a unit, while empty brackets, whole words such as volts
    // and texts with inner blanks are refused.
    const UnitCase units[] = {
        {"s", true},       {"[km/h]", true},     {"(RPM)", true},    {"°C", true},
        {"µs", true},      {"Nm", true},         {"-", true},        {"furlongs/fortnight", false},
        {"l/100km", true}, {"a / b", false},     {"", false},        {"[]", false},
        {"volts", false},  {"  [ bar ] ", true}, {"Vitesse", false},
    };
    for (const UnitCase& u : units) {
        SCOPED_TRACE(u.text);
        EXPECT_EQ(looks_like_unit(u.text), u.want);
    }
}

TEST(ClassifyColumn, Table) {
    struct Case {
        const char* name;
        std::vector<std::string_view> cells;
        ColumnKind want;
    };
    // The most frequent kind wins and empty cells do not vote. Numbers win ties, so one number and
    // one time of day give Numeric. With no filled cell at all the result is Text.
    const Case cases[] = {
        {"numbers", {"1", "2.5", "", "-3"}, ColumnKind::Numeric},
        {"times of day", {"12:00:00", "12:00:01", "x"}, ColumnKind::Timestamp},
        {"texts win over fewer numbers", {"on", "off", "on", "12"}, ColumnKind::Text},
        {"numbers win a tie with texts", {"1", "x"}, ColumnKind::Numeric},
        {"timestamps need more than numbers", {"1", "12:00:00"}, ColumnKind::Numeric},
        {"empty", {"", ""}, ColumnKind::Text},
        {"none", {}, ColumnKind::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t hint = 0;
        EXPECT_EQ(classify_column(c.cells, D::Point, hint), c.want);
    }
    const std::vector<std::string_view> cells{"1", "x", "2,5", "3"};
    // Cells that are not numbers are skipped, so the result can be shorter than the column and its
    // positions no longer match the rows. With D::Point the cell 2,5 is skipped as well.
    EXPECT_EQ(column_numbers(cells, D::Virgule), (std::vector<double>{1, 2.5, 3}));
    EXPECT_EQ(column_numbers(cells, D::Point), (std::vector<double>{1, 3}));
}

// ---- Guessing ------------------------------------------------------------------------------

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the end of the text: after a final line feed, start equals the size,
    // nothing more is found and no empty line is added. "a\n\nb\n" gives a, an empty line and b,
    // the same rule as read_text_file.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            if (start < text.size()) out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Rows "t<sep>v1<sep>v2" for t = first, first + step … (n rows) with the given decimal mark.
std::string rows(int n, double first, double step, char sep, char mark, int decimals = 2) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char buf[128];
        // With first 0, step 0.02 and commas, the row for i = 1 is "0.02,10.125,4010". The number
        // of decimals applies to the first column alone; with 0 it gives whole-number time stamps
        // while the second column keeps its three decimals.
        std::snprintf(buf, sizeof buf, "%.*f%c%.3f%c%d\n", decimals, first + step * i, sep,
                      10.0 + 0.125 * i, sep, 4000 + 10 * i);
        std::string row = buf;
        // Every point in the row is changed, including those in the second column, so sep must not
        // be a point or a comma when mark is a comma: the fields could no longer be told apart.
        if (mark == ',') {
            for (char& ch : row) {
                if (ch == '.') ch = ',';
            }
        }
        out += row;
    }
    return out;
}

// The expected settings are complete, time kind included, even where no time column is found. The
// text is an owned string because most rows are put together at run time.
struct GuessCase {
    const char* name;
    std::string text;
    ReglagesColonnes want;
};

TEST(GuessColumnSettings, LinesToSettings) {
    const GuessCase cases[] = {
        {"comma and point, names and units lines",
         "Time,Speed,RPM\ns,km/h,rpm\n" + rows(20, 0, 0.02, ',', '.'),
         settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Secondes)},
        {"semicolon and decimal comma, French headers",
         "Temps;Vitesse;Régime\ns;km/h;tr/min\n0,00;12,5;4000\n" + rows(20, 0.01, 0.01, ';', ','),
         settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes)},
        {"tab separated, names only", "time\tspeed\trpm\n" + rows(20, 0, 0.1, '\t', '.'),
         settings(S::Tabulation, D::Point, 0, kNone, 1, 0, N::Secondes)},
        {"tab separated with decimal commas", "t\tv\tn\n" + rows(20, 0, 0.5, '\t', ','),
         settings(S::Tabulation, D::Virgule, 0, kNone, 1, 0, N::Secondes)},
        {"whitespace-aligned columns",
         "   time    speed   rpm\n" +
             [] {
                 std::string s;
                 // The blanks in front and the runs of four between the values must not count as
                 // empty fields, or the header and the data would disagree on the number of
                 // columns.
                 for (int i = 0; i < 20; ++i)
                     s += "  " + std::to_string(i) + ".5    12.25    4000\n";
                 return s;
             }(),
         settings(S::Espace, D::Point, 0, kNone, 1, 0, N::Secondes)},
        {"title line with another field count, then names",
         "Logger export v2\nTime,Speed,RPM\n" + rows(20, 0, 0.02, ',', '.'),
         settings(S::Virgule, D::Point, 1, kNone, 2, 0, N::Secondes)},
        {"three header lines: the first is never used",
         "Session,A,B\nTime,Speed,RPM\n[s],[km/h],[rpm]\n" + rows(20, 0, 0.02, ',', '.'),
         settings(S::Virgule, D::Point, 1, 2, 3, 0, N::Secondes)},
        {"units in brackets under the names",
         "Time,Speed,RPM\n[s],[km/h],[rpm]\n" + rows(20, 0, 0.02, ',', '.'),
         settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Secondes)},
        {"second header line is not units",
         "Group,Group,Group\nTime,Speed,RPM\n" + rows(20, 0, 0.02, ',', '.'),
         settings(S::Virgule, D::Point, 1, kNone, 2, 0, N::Secondes)},
        {"Time (ms) found by name, ms from its unit",
         "Speed,Time (ms),RPM\n" +
             [] {
                 std::string s;
                 // The first column is constant, so it does not pass for a rising time column, and
                 // the stamps in the second one are 20 apart.
                 for (int i = 0; i < 20; ++i) s += "1.5," + std::to_string(i * 20) + ",4000\n";
                 return s;
             }(),
         settings(S::Virgule, D::Point, 0, kNone, 1, 1, N::Millisecondes)},
        {"integer stamps 10000 apart under t: microseconds",
         "t,a,b\n" + rows(20, 0, 10000, ',', '.', 0),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Microsecondes)},
        {"integer stamps 10 apart under t: milliseconds", "t,a,b\n" + rows(20, 0, 10, ',', '.', 0),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Millisecondes)},
        {"0.00, 0.01 under t: seconds", "t,a,b\n" + rows(20, 0, 0.01, ',', '.'),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes)},
        {"minutes from the units line", "Elapsed,a,b\nmin,V,A\n" + rows(20, 0, 1, ',', '.', 0),
         settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Minutes)},
        {"rising first column, microseconds by its name ending in _us",
         "stamp_us,a,b\n" + rows(20, 0, 1, ',', '.', 0),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Microsecondes)},
        {"date-times, ISO with T and Z",
         "timestamp,speed\n" +
             [] {
                 std::string s;
                 for (int i = 0; i < 20; ++i) {
                     char buf[64];
                     std::snprintf(buf, sizeof buf, "2024-05-01T10:00:%02d.5Z,%d.5\n", i, i);
                     s += buf;
                 }
                 return s;
             }(),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Horodatage)},
        {"times of day with decimal commas, semicolons",
         "Heure;Vitesse\n" +
             [] {
                 std::string s;
                 // The comma is at once the decimal mark of the values and the mark before the
                 // fraction of a second, as in "12:00:03,250;3,5". Twenty rows keep the seconds
                 // below 60, so each time is valid.
                 for (int i = 0; i < 20; ++i) {
                     char buf[64];
                     std::snprintf(buf, sizeof buf, "12:00:%02d,250;%d,5\n", i, i);
                     s += buf;
                 }
                 return s;
             }(),
         settings(S::PointVirgule, D::Virgule, 0, kNone, 1, 0, N::Horodatage)},
        {"day/month/year date-times in the second column, no time name",
         "speed;when\n" +
             [] {
                 std::string s;
                 for (int i = 0; i < 20; ++i) {
                     char buf[64];
                     // The speed falls from 30 to 11, so the first column cannot be taken for a
                     // rising time, and "when" does not help by name. The second column has to be
                     // found by its contents.
                     std::snprintf(buf, sizeof buf, "%d;01/02/2024 10:00:%02d\n", 30 - i, i);
                     s += buf;
                 }
                 return s;
             }(),
         settings(S::PointVirgule, D::Point, 0, kNone, 1, 1, N::Horodatage)},
        {"no rising first column: no time column",
         "a,b\n" +
             [] {
                 std::string s;
                 // The values go 0, 1, 2 and back to 0, so the first column does not keep rising.
                 // The time column is then absent, while the time kind still has a value,
                 // N::Secondes.
                 for (int i = 0; i < 20; ++i) s += std::to_string(i % 3) + ",7\n";
                 return s;
             }(),
         settings(S::Virgule, D::Point, 0, kNone, 1, kNone, N::Secondes)},
        {"single column: every score scaled alike, tab wins", "v\n1.5\n2.5\n3.5\n4.5\n5.5\n",
         settings(S::Tabulation, D::Point, 0, kNone, 1, 0, N::Secondes)},
        {"blank lines between data count as lines", "t,v\n\n0,1\n1,2\n\n2,3\n3,4\n4,5\n",
         settings(S::Virgule, D::Point, 0, kNone, 2, 0, N::Secondes)},
        {"empty", "", settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Horodatage)},
        {"only blank lines", "\n  \n\t\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Horodatage)},
    };
    for (const GuessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = guess_column_settings(lines_of(c.text));
        EXPECT_EQ(got, c.want) << "got  " << describe(got) << "\nwant " << describe(c.want);
        // Holds for each row whatever it expects: with a comma as both separator and decimal mark,
        // 1,5 could be one number or two fields.
        EXPECT_FALSE(got.separateur == S::Virgule && got.decimale == D::Virgule);
    }
}

TEST(GuessColumnSettings, SameGuessFromEveryEncodingOfOneFile) {
    TempDir dir;
    std::u16string body = u"Temps;Vitesse;Régime\r\ns;km/h;tr/min\r\n";
    for (int i = 0; i < 20; ++i) {
        const std::string row = std::to_string(i) + ",5;1" + std::to_string(i) + ",25;4000\r\n";
        // Widens char by char, which is correct because the rows are plain ASCII. The header with
        // its accent is written directly as a UTF-16 literal above.
        body += std::u16string(row.begin(), row.end());
    }
    std::string utf8 = "Temps;Vitesse;R\xC3\xA9gime\r\ns;km/h;tr/min\r\n";
    for (int i = 0; i < 20; ++i) {
        utf8 += std::to_string(i) + ",5;1" + std::to_string(i) + ",25;4000\r\n";
    }
    std::string latin1 = utf8;
    // Turns the two UTF-8 bytes of é into the single Latin-1 byte. The text has just one accented
    // letter, so one replacement converts the whole of it.
    latin1.replace(latin1.find("\xC3\xA9"), 2, "\xE9");
    const auto want = settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes);
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"utf16le", utf16(body, false)},
                                                          {"utf16be", utf16(body, true)},
                                                          {"utf8bom", "\xEF\xBB\xBF" + utf8},
                                                          {"latin1", latin1}}) {
        SCOPED_TRACE(name);
        auto lines = read_text_file(dir.write(name + ".csv", bytes), 300);
        ASSERT_TRUE(lines);
        // Checks the decoded accent separately: a wrongly decoded header could still lead to the
        // same guess and go unnoticed in the next check.
        EXPECT_EQ((*lines)[0], "Temps;Vitesse;Régime");
        EXPECT_EQ(guess_column_settings(*lines), want);
    }
}

}  // namespace
