/*
 * Takes the circuit library from its JSON text to its file on disk. Circuits built by two small
 * helpers are written as text, compared with a copy spelled out by hand and read back; the same
 * text is later expected in the file that a CircuitStore writes. Store tests hand in their own
 * time points, so a retry that is due in seconds runs without waiting. The profile variables and
 * LANG belong to the whole process, so the tests that change them put them back.
 */
#include "laps/circuits.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "tests/support/records_test_support.hpp"
#include "tests/support/error_texts.hpp"

using namespace std::chrono_literals;
using records_test::file_text;
using records_test::names_in;
using records_test::TempDir;
using records_test::write_text;

namespace {

// Sets both optional records and one split. The values appear digit for digit in kWrittenLibrary,
// so a change here must be made there too.
Circuit full_circuit() {
    Circuit c;
    c.name = "Val de Loire";
    c.bbox = {47.25, 47.5, 1.0, 1.125};
    c.finish = Seg{{47.375, 1.0625}, {47.3755, 1.0625}};
    c.splits = {Seg{{47.3, 1.1}, {47.31, 1.1}}};
    c.georef = GeoTransform{47.4, 1.05, -12.5, 0.1};
    return c;
}

// Leaves finish and georef unset and splits empty, which the file shows as null, null and [].
// ReadingRules spells this same bbox as [-1.5,1.5,-2,2], so whole numbers must read as doubles.
Circuit bare_circuit(std::string name) {
    Circuit c;
    c.name = std::move(name);
    c.bbox = {-1.5, 1.5, -2.0, 2.0};
    return c;
}

// The file form, written out by hand: every key in order, absent records as null, two spaces a
// level, one member or element a line.
constexpr std::string_view kWrittenLibrary = R"({
  "circuits": [
    {
      "name": "Val de Loire",
      "bbox": [
        47.25,
        47.5,
        1.0,
        1.125
      ],
      "finish": {
        "a": [
          47.375,
          1.0625
        ],
        "b": [
          47.3755,
          1.0625
        ]
      },
      "splits": [
        {
          "a": [
            47.3,
            1.1
          ],
          "b": [
            47.31,
            1.1
          ]
        }
      ],
      "georef": {
        "lat0": 47.4,
        "lon0": 1.05,
        "rot_deg": -12.5,
        "scale": 0.1
      }
    },
    {
      "name": "Anneau",
      "bbox": [
        -1.5,
        1.5,
        -2.0,
        2.0
      ],
      "finish": null,
      "splits": [],
      "georef": null
    }
  ]
})";

TEST(CircuitLibrary, IsWrittenInTheFileForm) {
    const Library lib{{full_circuit(), bare_circuit("Anneau")}};
    // The comparison is on exact text, so key order, indentation, the ".0" of whole numbers and
    // the lack of a final newline are all fixed here.
    EXPECT_EQ(circuit_library_to_json(lib), kWrittenLibrary);
    auto back = circuit_library_from_json(kWrittenLibrary);
    ASSERT_TRUE(back) << back.error();
    // Holds only if each double survives the trip through decimal text unchanged, 47.3 and 0.1
    // included, since neither has an exact binary form.
    EXPECT_EQ(*back, lib);
    EXPECT_EQ(circuit_library_to_json(Library{}), "{\n  \"circuits\": []\n}");
}

TEST(CircuitLibrary, NumbersThatAreNotFiniteReadBack) {
    // Null is how the writer keeps a value that was not finite; the file still loads.
    Circuit c = full_circuit();
    // One bad value sits in a fixed-length array and the other in an optional record, because null
    // has to be accepted as a number in both places.
    c.bbox[1] = std::numeric_limits<double>::quiet_NaN();
    c.georef->scale = std::numeric_limits<double>::infinity();
    const std::string text = circuit_library_to_json(Library{{c}});
    auto back = circuit_library_from_json(text);
    ASSERT_TRUE(back) << back.error() << "\n" << text;
    ASSERT_EQ(back->circuits.size(), 1u);
    // NaN is unequal even to itself, so comparing whole libraries as the other tests do would fail
    // here; the fields are checked one by one.
    EXPECT_TRUE(std::isnan(back->circuits[0].bbox[1]));
    // The infinity comes back as NaN: null keeps neither the sign nor the kind of the lost value.
    EXPECT_TRUE(std::isnan(back->circuits[0].georef->scale));
    EXPECT_EQ(back->circuits[0].bbox[0], 47.25);
}

TEST(CircuitLibrary, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<Library> expected;  // none: the file is unreadable
    };
    Circuit bare = bare_circuit("A");
    Circuit with_georef = bare;
    with_georef.georef = GeoTransform{1.0, 2.0, 3.0, 4.0};
    // A single bad circuit makes the whole read fail; there is no partial library. Null stands for
    // absent in finish and georef but is refused for splits, which may only be left out or be a
    // list. Unknown keys are skipped at the root, in a circuit and in a georef, while a known key
    // given twice is an error.
    const Case cases[] = {
        {"no circuits key", "{}", Library{}},
        {"only the required keys", R"({"circuits":[{"name":"A","bbox":[-1.5,1.5,-2,2]}]})",
         Library{{bare}}},
        {"nulls and unknown keys",
         R"({"version":3,"circuits":[{"name":"A","bbox":[-1.5,1.5,-2,2],"finish":null,
            "colour":"red","georef":{"lat0":1,"lon0":2,"rot_deg":3,"scale":4,"x":[]}}]})",
         Library{{with_georef}}},
        {"blank after the root", "{\"circuits\":[]}\n \t\n", Library{}},
        {"bbox of three numbers", R"({"circuits":[{"name":"A","bbox":[1,2,3]}]})", std::nullopt},
        {"bbox of five numbers", R"({"circuits":[{"name":"A","bbox":[1,2,3,4,5]}]})", std::nullopt},
        {"circuits twice", R"({"circuits":[],"circuits":[]})", std::nullopt},
        {"name twice", R"({"circuits":[{"name":"A","name":"B","bbox":[1,2,3,4]}]})", std::nullopt},
        {"missing name", R"({"circuits":[{"bbox":[1,2,3,4]}]})", std::nullopt},
        {"missing bbox", R"({"circuits":[{"name":"A"}]})", std::nullopt},
        {"point of three numbers",
         R"({"circuits":[{"name":"A","bbox":[1,2,3,4],"finish":{"a":[1,2,3],"b":[1,2]}}]})",
         std::nullopt},
        {"seg without b", R"({"circuits":[{"name":"A","bbox":[1,2,3,4],"splits":[{"a":[1,2]}]}]})",
         std::nullopt},
        {"georef without scale",
         R"({"circuits":[{"name":"A","bbox":[1,2,3,4],"georef":{"lat0":1,"lon0":2,"rot_deg":3}}]})",
         std::nullopt},
        {"name not a string", R"({"circuits":[{"name":5,"bbox":[1,2,3,4]}]})", std::nullopt},
        {"splits null", R"({"circuits":[{"name":"A","bbox":[1,2,3,4],"splits":null}]})",
         std::nullopt},
        {"text after the root", R"({"circuits":[]} x)", std::nullopt},
        {"not JSON", "circuits", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = circuit_library_from_json(c.text);
        if (c.expected) {
            // Has to stop the test on failure, because the next line dereferences the result.
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.expected);
        } else {
            EXPECT_FALSE(read);
        }
    }
    // Written back, the bare circuit gains its absent keys.
    auto read = circuit_library_from_json(R"({"circuits":[{"name":"A","bbox":[1,2,3,4]}]})");
    ASSERT_TRUE(read);
    const std::string text = circuit_library_to_json(*read);
    // The searched text spans three lines with their indentation, so it proves the order of the
    // keys as well as their presence.
    EXPECT_NE(text.find("\"finish\": null,\n      \"splits\": [],\n      \"georef\": null"),
              std::string::npos)
        << text;
}

TEST(CircuitLibrary, FindByName) {
    // Entries 1 and 2 differ in case and outer blanks only, so they share one key and show that
    // the lowest index wins. The accented letters need case folding beyond ASCII.
    const Library lib{{bare_circuit("Anneau"), bare_circuit("  Été  "), bare_circuit("ÉTÉ")}};
    struct Case {
        const char* query;
        std::optional<std::size_t> expected;
    };
    // Blanks are trimmed from both ends and case is ignored, but the rest must match in full:
    // "Anneaux" does not find "Anneau". A query that is blank after trimming finds nothing.
    const Case cases[] = {
        {"Anneau", 0},
        {"  anneau\t", 0},
        {"ANNEAU\u00a0", 0},  // no-break space is white space
        {"été", 1},           // the first of two equal keys
        {"", std::nullopt},
        {" \u3000 ", std::nullopt},
        {"Anneaux", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(find_circuit_by_name(lib, c.query), c.expected);
    }
    // A blank saved name never matches either.
    EXPECT_EQ(find_circuit_by_name(Library{{bare_circuit("   ")}}, "   "), std::nullopt);
}

TEST(CircuitLibrary, SavingReplacesInPlaceOrAppends) {
    Library lib{{bare_circuit("Anneau"), bare_circuit("Val")}};
    Circuit again = full_circuit();
    // Differs from "Anneau" by case and outer blanks, so saving must use the same matching as the
    // lookup; an exact comparison would append a third circuit.
    again.name = " anneau ";
    save_circuit_to_library(lib, again);
    ASSERT_EQ(lib.circuits.size(), 2u);
    EXPECT_EQ(lib.circuits[0], again);  // the name as given the second time
    EXPECT_EQ(lib.circuits[1].name, "Val");
    save_circuit_to_library(lib, bare_circuit("Nouveau"));
    ASSERT_EQ(lib.circuits.size(), 3u);
    EXPECT_EQ(lib.circuits[2].name, "Nouveau");
}

// Sets the profile variables for one test and puts them back.
class ProfileEnv {
  public:
    ProfileEnv() {
        for (std::size_t i = 0; i < 2; ++i) {
            const char* v = std::getenv(kNames[i]);
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // unset variable leaves its slot empty, which keeps it distinct from one set to "".
            if (v) saved_[i] = v;
        }
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the process see the
    // environment they started with.
    ~ProfileEnv() {
        for (std::size_t i = 0; i < 2; ++i) {
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    // A null argument unsets the variable, while "" sets it to an empty value; the path test needs
    // both.
    void set(const char* profile, const char* home) {
        const char* values[2] = {profile, home};
        for (std::size_t i = 0; i < 2; ++i) {
            if (values[i]) {
                ::setenv(kNames[i], values[i], 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }

  private:
    // Index 0 is the profile and 1 the home, the same order as the values array in set().
    static constexpr const char* kNames[2] = {"USERPROFILE", "HOME"};
    std::optional<std::string> saved_[2];
};

TEST(CircuitLibrary, PathFollowsTheProfileFolder) {
    ProfileEnv env;
    struct Case {
        const char* profile;
        const char* home;
        std::optional<std::filesystem::path> expected;
    };
    // USERPROFILE wins over HOME when it has text; unset or empty, it gives way to HOME. With
    // neither there is no path at all.
    const Case cases[] = {
        {nullptr, "/home/pilote", "/home/pilote/.ostrale/circuits.json"},
        {"/profil", "/home/pilote", "/profil/.ostrale/circuits.json"},
        {"", "/home/pilote", "/home/pilote/.ostrale/circuits.json"},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile ? c.profile : "(unset)");
        env.set(c.profile, c.home);
        EXPECT_EQ(circuit_library_path(), c.expected);
    }
    // Without a profile folder nothing is read or written.
    CircuitStore store(circuit_library_path());
    // A store built without a path has no writer, so writer() must be tested for null before use
    // unless the path is known to be there.
    EXPECT_EQ(store.writer(), nullptr);
    EXPECT_EQ(store.load_circuit_library(), Library{});
    store.save_circuit_library(Library{{full_circuit()}});
    EXPECT_TRUE(store.take_notes().empty());
}

class CircuitStoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    // A fixed starting point; later calls pass t0 plus some seconds, and only the differences
    // matter.
    const CircuitStore::Clock::time_point t0{};
    // Not created by the fixture, since the first save has to make it. Tests that need it
    // beforehand create it themselves.
    std::filesystem::path folder() const { return dir / ".ostrale"; }
    std::filesystem::path file() const { return folder() / "circuits.json"; }
};

// Gives 0 when the path cannot be read, the same as a path with no permissions, so callers first
// establish that the path exists.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST_F(CircuitStoreTest, FirstSaveCreatesTheFolderAndTheFile) {
    CircuitStore store(file());
    EXPECT_EQ(store.load_circuit_library(), Library{});  // no file: nothing to report
    EXPECT_TRUE(store.take_notes().empty());
    const Library lib{{full_circuit(), bare_circuit("Anneau")}};
    store.save_circuit_library(lib, t0);
    EXPECT_TRUE(store.take_notes().empty());
    EXPECT_EQ(file_text(file()), kWrittenLibrary);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"circuits.json"});  // no temporary
    // The mask 077 covers the group and other bits: 0700 passes, 0755 leaves 055 and fails.
    EXPECT_EQ(mode_of(folder()) & 077, 0u);
    EXPECT_EQ(mode_of(file()) & 077, 0u);

    // A second store on the same path holds nothing from the first, so what it loads can only come
    // from the file.
    CircuitStore next_run(file());
    EXPECT_EQ(next_run.load_circuit_library(), lib);
    // Deleting the last circuit leaves a file with an empty list.
    next_run.save_circuit_library(Library{}, t0);
    EXPECT_EQ(file_text(file()), "{\n  \"circuits\": []\n}");
}

TEST_F(CircuitStoreTest, UnreadableFileIsSetAsideBeforeAnySave) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;  // what the note says of it
    };
    // The columns count bytes from 1. In the first text, column 39 is the bracket closing the
    // short bbox; in the second, column 23 is the first \xE9 byte, just after the opening quote of
    // the name.
    const Case cases[] = {
        {"bbox of three numbers", R"({"circuits":[{"name":"A","bbox":[1,2,3]}]})",
         "invalid length 3, expected an array of length 4 at line 1 column 39"},
        {"not UTF-8", "{\"circuits\":[{\"name\":\"\xE9t\xE9\",\"bbox\":[1,2,3,4]}]}",
         "invalid unicode code point at line 1 column 23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves both a set-aside copy and a new library here. With
        // "circuits.json.bad" already taken, the name expected in the note would be wrong.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directory(folder());
        write_text(file(), c.content);
        const std::string bad = (folder() / "circuits.json.bad").string();
        test_texts::expect_texts(
            [&] {
                // Each language sets aside its own copy: put the file back for the second.
                if (!std::filesystem::exists(file())) {
                    // Moving the copy back also frees its name, so the second language gets the
                    // same path in its note.
                    std::filesystem::rename(bad, file());
                }
                CircuitStore store(file());
                EXPECT_EQ(store.load_circuit_library(), Library{});
                const auto notes = store.take_notes();
                // EXPECT rather than ASSERT, because ASSERT returns without a value and this
                // lambda returns a string. The lines below therefore guard against an empty list.
                EXPECT_EQ(notes.size(), 1u);
                EXPECT_TRUE(notes.empty() || notes[0].is_error);
                return notes.empty() ? std::string() : notes[0].text;
            },
            std::string("Fichier de la bibliothèque de circuits illisible (") + c.reason +
                ") : il est mis de côté sous " + bad + ".",
            std::string("Unreadable circuit library file (") + c.reason + "): it is set aside as " +
                bad + ".");
        // The save that follows writes a new file and leaves the old one where it was put.
        CircuitStore store(file());
        // The file was already moved away by the runs above, so this load finds none and the copy
        // under the .bad name stays as it is.
        EXPECT_EQ(store.load_circuit_library(), Library{});
        store.save_circuit_library(Library{{bare_circuit("Anneau")}}, t0);
        EXPECT_EQ(file_text(bad), c.content);
        auto written = circuit_library_from_json(file_text(file()));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->circuits.size(), 1u);
    }
}

TEST_F(CircuitStoreTest, UnreadableFileThatCannotBeMovedIsNeverReplaced) {
    std::filesystem::create_directory(folder());
    write_text(file(), "{broken");
    // Every set-aside name taken, so the file cannot be moved out of the way.
    std::filesystem::create_directory(folder() / "circuits.json.bad");
    // The plain .bad name and the numbers 1 to kSetAsideCopies, last one included, must all be
    // occupied; one free name would let the move succeed.
    for (unsigned i = 1; i <= kSetAsideCopies; ++i) {
        std::filesystem::create_directory(folder() / ("circuits.json.bad." + std::to_string(i)));
    }
    test_texts::expect_texts(
        [&] {
            CircuitStore store(file());
            EXPECT_EQ(store.load_circuit_library(), Library{});
            // Takes the note from the load out of the store, so the count further down covers the
            // saves and the poll alone.
            EXPECT_EQ(store.take_notes().size(), 1u);
            store.save_circuit_library(Library{{full_circuit()}}, t0);
            // Two saves and a later poll give three occasions to write; the broken content must
            // outlast them all and the refusal must be told once.
            store.save_circuit_library(Library{{bare_circuit("B")}}, t0 + 5s);
            store.poll(t0 + 10s);
            EXPECT_EQ(file_text(file()), "{broken");
            const auto notes = store.take_notes();
            EXPECT_EQ(notes.size(), 1u);  // told once
            return notes.empty() ? std::string() : notes[0].text;
        },
        "Modifications de la bibliothèque de circuits non enregistrées : le fichier illisible " +
            file().string() + " n'a pas pu être mis de côté.",
        "Changes to the circuit library not saved: the unreadable file " + file().string() +
            " could not be set aside.");
}

TEST_F(CircuitStoreTest, FailedWriteIsReportedAndTriedAgain) {
    // A file where the folder should be: neither the folder nor the library can be written.
    write_text(folder(), "not a folder");
    // The write's own error, in each language.
    std::string why[2];
    const std::uint8_t saved = LANG.load();
    for (std::uint8_t lang = 0; lang < 2; ++lang) {
        LANG = lang;
        // Runs the same failing write to learn its message, so the test does not depend on the
        // system's wording. Index 0 goes into the French text below and 1 into the English.
        why[lang] = replace_file(file(), std::string_view("x"), kPrivateFileMode).error();
    }
    LANG = saved;
    test_texts::expect_texts(
        [&] {
            CircuitStore store(file());
            store.save_circuit_library(Library{{full_circuit()}}, t0);
            const auto notes = store.take_notes();
            EXPECT_EQ(notes.size(), 1u);
            // The failed text stays queued in the writer, which is what a later poll sends out.
            EXPECT_TRUE(store.writer()->pending());
            return notes.empty() ? std::string() : notes[0].text;
        },
        "Échec de l'enregistrement de la bibliothèque de circuits : " + why[0] +
            " (nouvel essai dans quelques secondes)",
        "Could not save the circuit library: " + why[1] + " (trying again in a few seconds)");

    CircuitStore store(file());
    const Library lib{{full_circuit(), bare_circuit("Anneau")}};
    store.save_circuit_library(lib, t0);
    // Empties the notes, so that the one found at the end can only come from the retry.
    ASSERT_EQ(store.take_notes().size(), 1u);
    // Once the way is clear, the kept text goes out at the next due poll, folder included.
    std::filesystem::remove(folder());
    store.poll(t0 + 1s);  // not due yet
    EXPECT_FALSE(std::filesystem::exists(file()));
    // The retry falls due somewhere after 1 s and by 3 s from the failed save. It must create the
    // folder as well, since the file that blocked its name has just been removed.
    store.poll(t0 + 3s);
    EXPECT_EQ(file_text(file()), kWrittenLibrary);
    const auto notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    // Success after a reported failure is announced too, as a note that is not an error.
    EXPECT_FALSE(notes[0].is_error);
}

}  // namespace
