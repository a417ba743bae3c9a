/*
 * Checks the storage functions on real temporary folders, with no server needed. Two helpers build
 * the locations, and a guard moves LOCALAPPDATA, under which the remote cache lies, to a fresh
 * folder. The parts build on one another: the display URL gives the cache folder its name, and a
 * remote read looks in that folder for a copy before it turns to the server. Refusals and file
 * errors are compared in French and in English.
 */
#include "stockage/stockage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/records_test_support.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "stockage/remote_shared.hpp"

namespace fs = std::filesystem;
using records_test::English;
using records_test::TempDir;
using test_texts::expect_texts;

namespace {

// Points LOCALAPPDATA at a fresh folder for the test, restoring it afterwards.
class LocalAppData {
  public:
    // The old value is copied before setenv runs, since the pointer from getenv may not stay valid
    // once the variable changes.
    LocalAppData() {
        if (const char* v = std::getenv("LOCALAPPDATA")) saved_ = v;
        ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
    }
    // An empty optional means the variable was unset, which differs from set to an empty text, so
    // it is removed again. The body runs before dir_ is destroyed, so the variable stops naming
    // the folder first.
    ~LocalAppData() {
        if (saved_) {
            ::setenv("LOCALAPPDATA", saved_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
    }
    const fs::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    std::optional<std::string> saved_;
};

// Port 0 stands for the protocol's own port. The password is the same in each location built here.
Emplacement location(Protocole p, std::string host, std::uint16_t port, std::string user,
                     std::string folder, bool https = false) {
    return Emplacement{p, std::move(host), port, std::move(user), "pw", std::move(folder), https};
}

// Sets the folder alone and leaves the protocol at its default, which the tests use as a local
// folder.
Emplacement local(const fs::path& folder) {
    Emplacement e;
    e.chemin = folder.string();
    return e;
}

// Port 0 is written out as 22, 21, 80 or 443, the last for WebDAV over https. The password "pw"
// appears in no expected URL. Host and folder are trimmed and a leading slash is not doubled, so "
// h\t" with " /a b " gives "h:22/a b", while a local folder keeps its spaces.
TEST(Storage, DisplayUrls) {
    const struct {
        const char* name;
        Emplacement e;
        const char* url;
    } cases[] = {
        {"local as stored", local(" C:\\data "), " C:\\data "},
        {"sftp default port", location(Protocole::Sftp, "h", 0, "u", "x"), "sftp://u@h:22/x"},
        {"ftp empty folder", location(Protocole::Ftp, "h", 0, "", ""), "ftp://h:21"},
        {"ftp own port", location(Protocole::Ftp, "h", 2121, "", "/qxr"), "ftp://h:2121/qxr"},
        {"host and folder trimmed, user not", location(Protocole::Sftp, " h\t", 0, " u", " /a b "),
         "sftp:// u@h:22/a b"},
        {"webdav https own port", location(Protocole::Webdav, "dav", 8443, "", "runs", true),
         "https://dav:8443/runs"},
        {"webdav https default", location(Protocole::Webdav, "dav", 0, "", "", true),
         "https://dav:443"},
        {"webdav http default", location(Protocole::Webdav, "dav", 0, "p", "/r"),
         "http://p@dav:80/r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storage_display_url(c.e), c.url);
    }
}

// The folder is trimmed, its trailing slashes go, then one slash is put before the name:
// "/srv/d//" becomes "/srv/d", then "/srv/d/x". When nothing remains, as for "///" or two spaces,
// no slash is added, so even the root folder gives a plain "x".
TEST(Storage, Joins) {
    const struct {
        const char* folder;
        const char* joined;
    } cases[] = {
        {"/", "x"},
        {"///", "x"},
        {"", "x"},
        {"  ", "x"},
        {"data", "data/x"},
        {"data/", "data/x"},
        {" data ", "data/x"},
        {"/srv/d//", "/srv/d/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(storage_join(location(Protocole::Sftp, "h", 0, "", c.folder), "x"), c.joined);
    }
}

// The expected names are fixed because they must stay the same between runs: with another result,
// copies already cached would no longer be found. The first text is the display URL of the SFTP
// location built further down, which is why that location's folder has the same name.
TEST(Storage, CacheFolders) {
    const struct {
        const char* text;
        const char* hash;
    } vectors[] = {
        {"sftp://u@h:22/x", "5d70cc0c5247b9c8"},
        {"ftp://h:21", "4bf6b27188690493"},
        {"C:\\data", "b04136532b331152"},
        {"", "30406ea523c53def"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(cache_folder_name(v.text), v.hash);
    }

    LocalAppData appdata;
    const Emplacement sftp = location(Protocole::Sftp, "h", 0, "u", "x");
    auto dir = remote_cache_dir(sftp);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, appdata.path() / "Ostrale" / "distant" / "5d70cc0c5247b9c8");
    EXPECT_FALSE(fs::exists(*dir));  // named, not made

    // The password plays no part; kind, user, host, port and folder all do.
    Emplacement other_password = sftp;
    other_password.mot_de_passe = "else";
    EXPECT_EQ(*remote_cache_dir(other_password), *dir);
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type.
    for (auto change :
         {+[](Emplacement& e) { e.protocole = Protocole::Ftp; },
          +[](Emplacement& e) { e.utilisateur = "v"; }, +[](Emplacement& e) { e.hote = "g"; },
          +[](Emplacement& e) { e.port = 2222; }, +[](Emplacement& e) { e.chemin = "y"; }}) {
        Emplacement e = sftp;
        change(e);
        EXPECT_NE(*remote_cache_dir(e), *dir);
    }
}

TEST(Storage, PlainFileNames) {
    for (std::string_view good : {"run.qxr", "a b", ".hidden", "...", "é"})
        EXPECT_TRUE(is_plain_file_name(good)) << good;
    // Backslashes are refused like slashes, even where the system allows them in names. "a\0b"
    // needs its explicit length of 3, or the view would stop at the zero byte and hold the valid
    // name "a".
    for (std::string_view bad :
         {std::string_view(""), std::string_view("."), std::string_view(".."),
          std::string_view("a/b"), std::string_view("../x"), std::string_view("..\\x"),
          std::string_view("/etc"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

// "a.QXR" and "A.qxr" both compare as "a.qxr", so they keep the order they came in, which asks for
// a stable sort. They precede "ab" because the dot sorts below the letters.
TEST(Storage, SortIgnoresCaseAndKeepsTies) {
    std::vector<RemoteEntry> entries;
    for (const char* n : {"b.qxr", "a.QXR", "abc", "A.qxr", "\xC3\x89t\xC3\xA9", "ab", "Z"})
        entries.push_back(RemoteEntry{n, 0, {}});
    sort_remote_entries(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // "É" lowers to "é", whose bytes come after every ASCII letter.
    EXPECT_EQ(names, (std::vector<std::string>{"a.QXR", "A.qxr", "ab", "abc", "b.qxr", "Z",
                                               "\xC3\x89t\xC3\xA9"}));
}

// Seven entries go in and three come out: the subfolder, both symbolic links and the name with a
// backslash are left out without making the listing fail.
TEST(Storage, LocalListing) {
    TempDir dir;
    records_test::write_text(dir / "B.qxr", "12345");
    records_test::write_text(dir / "a.rtcm", "");
    records_test::write_text(dir / "back\\slash", "x");  // a name the rule refuses
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "B.qxr", dir / "link.qxr");
    fs::create_directory_symlink(dir / "sub", dir / "sublink");
    const fs::path old = dir / "old.qxr";
    records_test::write_text(old, "1");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 80));

    // The folder is trimmed.
    auto listed = storage_list(local(" " + dir.path().string() + " "));
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].name, "a.rtcm");
    EXPECT_EQ((*listed)[0].size, 0u);
    EXPECT_EQ((*listed)[1].name, "B.qxr");
    EXPECT_EQ((*listed)[1].size, 5u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "B.qxr").c_str(), &st), 0);
    ASSERT_TRUE((*listed)[1].modified);
    // The expected time keeps the nanoseconds as a fraction, so a listing cut to whole seconds
    // would not match a file written between two seconds.
    EXPECT_DOUBLE_EQ(*(*listed)[1].modified,
                     static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    EXPECT_EQ((*listed)[2].name, "old.qxr");
    EXPECT_FALSE((*listed)[2].modified);  // before 1970

    expect_texts([&] { return storage_list(local(dir / "nowhere")).error(); },
                 "Dossier illisible : No such file or directory",
                 "Unreadable folder: No such file or directory");
}

// The name is checked for local folders too, and before the cache is touched: after all the
// refusals the cache folder still does not exist.
TEST(Storage, ReadRefusesNamesOutsideTheFolder) {
    LocalAppData appdata;
    for (const Protocole p :
         {Protocole::Local, Protocole::Ftp, Protocole::Sftp, Protocole::Webdav}) {
        for (const char* bad : {"..", "../../.bashrc", "a/b", "..\\x", ""}) {
            SCOPED_TRACE(bad);
            const Emplacement e = location(p, "h", 0, "", "/d");
            expect_texts(
                [&] {
                    return storage_read(e, RemoteEntry{bad, 1, {}}).error();
                },
                std::string("Nom de fichier refusé : ") + bad,
                std::string("Refused file name: ") + bad);
        }
    }
    EXPECT_FALSE(fs::exists(appdata.path() / "Ostrale" / "distant"));
}

// Nothing here creates this file, so the success shows that a local read only builds the path. A
// missing file comes to light when the caller opens it.
TEST(Storage, LocalReadJoinsWithoutChecking) {
    auto read = storage_read(local(" /srv/runs "), RemoteEntry{"r.qxr", 0, {}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, fs::path("/srv/runs/r.qxr"));
}

// A cached copy is matched by name and size: 5 listed bytes against the 5 of "12345". The first
// read has to run before the file is put in place, as that call creates the folder, even though it
// fails.
TEST(Storage, RemoteReadServesTheCachedCopyOfTheListedSize) {
    LocalAppData appdata;
    // A server that cannot be reached: a success can only come from the cache.
    const Emplacement ftp = location(Protocole::Ftp, "no-such-host.invalid", 0, "", "/d");
    auto dir = remote_cache_dir(ftp);
    ASSERT_TRUE(dir);
    // The first read makes the cache folders, the user's only.
    EXPECT_FALSE(storage_read(ftp, RemoteEntry{"run.qxr", 5, {}}));
    for (const fs::path& made : {*dir, dir->parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    records_test::write_text(*dir / "run.qxr", "12345");

    auto hit = storage_read(ftp, RemoteEntry{"run.qxr", 5, {}});
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ(*hit, *dir / "run.qxr");

    // Another size, or size 0, goes to the server; the failure leaves the copy as it was.
    English en;
    for (const std::uint64_t size : {0u, 4u}) {
        auto miss = storage_read(ftp, RemoteEntry{"run.qxr", size, {}});
        ASSERT_FALSE(miss);
        EXPECT_TRUE(miss.error().starts_with("FTP: ")) << miss.error();
        EXPECT_EQ(records_test::file_text(*dir / "run.qxr"), "12345");
    }
}

TEST(Storage, LocalWrite) {
    TempDir src;
    TempDir dst;
    const fs::path file = src / "run.qxr";
    records_test::write_text(file, "new");
    records_test::write_text(dst / "run.qxr", "old");
    ASSERT_TRUE(storage_write(local(dst.path()), file, "run.qxr"));
    EXPECT_EQ(records_test::file_text(dst / "run.qxr"), "new");
    // Exactly one name is left, so no temporary file stays beside the target.
    EXPECT_EQ(records_test::names_in(dst.path()), std::vector<std::string>{"run.qxr"});

    // Into its own folder: nothing written, the file stays the same file.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(storage_write(local(src.path()), file, "run.qxr"));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Writing a new file and renaming it over the old one would give another inode number.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(records_test::names_in(src.path()), std::vector<std::string>{"run.qxr"});

    // The target is a folder; the folder lies under a file.
    fs::create_directories(dst / "dir.qxr");
    expect_texts([&] { return storage_write(local(dst.path()), file, "dir.qxr").error(); },
                 "Is a directory", "Is a directory");
    expect_texts([&] { return storage_write(local(dst / "run.qxr"), file, "x.qxr").error(); },
                 "Not a directory", "Not a directory");
    // A source that cannot be read gets a translated prefix, while the target errors above are the
    // bare system text.
    expect_texts(
        [&] { return storage_write(local(dst.path()), src / "missing.qxr", "m.qxr").error(); },
        "Lecture impossible : No such file or directory", "Cannot read: No such file or directory");
    expect_texts([&] { return storage_write(local(dst.path()), file, "../run.qxr").error(); },
                 "Nom de fichier refusé : ../run.qxr", "Refused file name: ../run.qxr");
}

}  // namespace
