// The studio file's save killed half-way: after each kill the file reads back as the previous
// library or the new one, and the next read leaves no temporary file in the folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "studio/studio_file.hpp"
#include "tests/support/kill_writer.hpp"

namespace fs = std::filesystem;

namespace {

// Gives the test its own profile folder, named by USERPROFILE, and deletes it at the end.
class ProfileFolder {
  public:
    ProfileFolder() {
        // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl then holds
        // the real name.
        std::string tmpl = (fs::temp_directory_path() / "ostrale-studio-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
        ::setenv("USERPROFILE", path_.c_str(), 1);
    }
    ~ProfileFolder() {
        ::unsetenv("USERPROFILE");
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

  private:
    fs::path path_;
};

}  // namespace

TEST(StudioFileKill, LayoutsReadAsTheOldLibraryOrTheNewOne) {
    ProfileFolder profile;
    const auto path = studio_json_path();
    ASSERT_TRUE(path);
    fs::create_directories(path->parent_path());
    Bibliotheque old_library;
    old_library.enregistrees = {MiseEnPage{"Piste", {}}};
    StudioState state;
    state.bibliotheque = old_library;
    state.mise_en_page.nom = "Onboard";
    state.mise_en_page.elements.resize(3);
    state.bibliotheque.export_.debit_mbps = 40;
    // The exact text of the old library, which reset puts back with a plain truncating write.
    const std::string before = studio_json_text(old_library);
    kill_test::Writer w;
    w.file = *path;
    w.reset = [&] { std::ofstream(*path, std::ios::binary | std::ios::trunc) << before; };
    w.write = [&] {
        // Saving also changes the state, since it stores the working layout in the library, so
        // each run works on a copy.
        StudioState s = state;
        save_studio_settings(s);
    };
    w.open = [&] {
        const StudioFileRead read = read_studio_file(*path);
        EXPECT_FALSE(read.illisible);
        // The old library has no current layout and the new one has "Onboard" at 40 Mbit/s; a
        // mixture of the two matches neither.
        const bool old_one = read.bibliotheque == old_library;
        const bool new_one = read.bibliotheque.courante == state.mise_en_page &&
                             read.bibliotheque.export_.debit_mbps == 40;
        EXPECT_TRUE(old_one || new_one);
    };
    kill_test::kill_while_writing(w);
}
