/*
 * Exercises the file helpers on a real file system: reading, mapping, replacing through temporary
 * files, setting bad files aside, listing folders and finding the per-user ones. The file system
 * tests share a fixture that gives each of them its own folder, dir_, and they judge a call by its
 * result, by the bytes left on disk and by the names left in that folder. Error texts are compared
 * in French and English by switching the global LANG and putting it back. Process-wide state such
 * as resource limits, signal handlers, the umask and environment variables is changed around the
 * calls under test and then restored.
 */
#include "files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "i18n.hpp"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class FilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ostrale_files_test_XXXXXX").string();
        // mkdtemp overwrites the X characters of tmpl in place, so tmpl is the real folder name
        // only after this call. A failure here ends the setup before dir_ is assigned.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Deleting entries needs write and search permission on the folder, so the owner's bits
        // are added back first. Both calls take an error code, so a cleanup problem does not throw
        // out of the teardown.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    void write(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }
    // Reads through read_file, so checks on written files also depend on that function. A failed
    // read is recorded as a test failure and yields an empty string, which lets the caller go on.
    std::string contents(const fs::path& p) {
        auto r = read_file(p);
        EXPECT_TRUE(r) << r.error();
        return r ? std::string(r->begin(), r->end()) : std::string();
    }
    // Lists the direct entries of dir_, hidden ones included, without going into subfolders.
    // Comparing the whole list is how the tests notice a temporary file left behind. Directory
    // iteration has no defined order, hence the sort.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir_;
};

// Runs a failing call in both languages and checks both texts.
void expect_error_texts(const std::function<std::string()>& call, const std::string& fr,
                        const std::string& en) {
    // LANG is 0 for French and 1 for English here. The call runs once per language, so it has to
    // fail the same way twice and leave nothing behind that changes the second run. The part that
    // comes from the system stays English in both texts.
    std::uint8_t old = LANG.load();
    LANG.store(0);
    EXPECT_EQ(call(), fr);
    LANG.store(1);
    EXPECT_EQ(call(), en);
    LANG.store(old);
}

TEST_F(FilesTest, ReadWholeAndPrefix) {
    std::string data(100000, '\0');
    // Multiplying by 7 and keeping the low byte gives a pattern that repeats only every 256 bytes,
    // so a lost, doubled or shifted block would normally show up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    write(dir_ / "a.bin", data);
    EXPECT_EQ(contents(dir_ / "a.bin"), data);

    // The limits cover nothing at all, a short prefix, a power of two, one byte less than the
    // file, its exact size and far more than it holds. A limit of 1000000 on this file must give
    // 100000 bytes and no error.
    for (std::size_t max : {0u, 10u, 65536u, 99999u, 100000u, 1000000u}) {
        auto r = read_file_prefix(dir_ / "a.bin", max);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->size(), std::min<std::size_t>(max, data.size()));
        EXPECT_EQ(std::string(r->begin(), r->end()), data.substr(0, r->size()));
    }
    write(dir_ / "empty", "");
    EXPECT_EQ(contents(dir_ / "empty"), "");
}

TEST_F(FilesTest, ReadErrorsCarryTheSystemText) {
    expect_error_texts([&] { return read_file(dir_ / "missing").error(); },
                       "Ouverture impossible : No such file or directory",
                       "Cannot open file: No such file or directory");
    // Opening a folder for reading succeeds on Linux and the read then fails, which is why this
    // case expects the reading text and not the opening one.
    expect_error_texts([&] { return read_file(dir_).error(); },
                       "Lecture impossible : Is a directory", "Cannot read file: Is a directory");
    expect_error_texts([&] { return read_file_prefix(dir_ / "missing", 4).error(); },
                       "Ouverture impossible : No such file or directory",
                       "Cannot open file: No such file or directory");
}

TEST_F(FilesTest, ReadTextFileReplacesInvalidUtf8) {
    // The bytes c3 a9 are a valid UTF-8 é and must survive, while ff can never occur in UTF-8.
    // That one byte becomes one U+FFFD and the text after it is kept.
    write(dir_ / "t.txt", "caf\xc3\xa9 \xff!");
    auto r = read_text_file(dir_ / "t.txt");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "café \ufffd!");
}

TEST_F(FilesTest, ReplaceFileCreatesAndReplacesLeavingNoTemporary) {
    fs::path target = dir_ / "settings.json";
    ASSERT_TRUE(replace_file(target, std::string_view("first")));
    EXPECT_EQ(contents(target), "first");
    ::chmod(target.c_str(), 0600);
    // The new contents are longer than the old and the mode was just narrowed to 0600, so this
    // replacement shows both that the bytes are swapped whole and that the mode is carried over to
    // the new file.
    ASSERT_TRUE(replace_file(target, std::string_view("second, longer")));
    EXPECT_EQ(contents(target), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the permission bits of the old file are kept";
    // Empty contents leave an existing file of zero bytes; they do not delete the target.
    ASSERT_TRUE(replace_file(target, std::string_view("")));
    EXPECT_EQ(contents(target), "");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

TEST_F(FilesTest, ReplaceFileUnderARegularFileFails) {
    write(dir_ / "plain", "x");
    // A path that goes through a regular file cannot be resolved, so no temporary can be created
    // beside the target either. The checks below confirm that "plain" is unchanged and alone.
    expect_error_texts(
        [&] { return replace_file(dir_ / "plain" / "out.json", std::string_view("data")).error(); },
        "Écriture impossible : Not a directory", "Cannot write file: Not a directory");
    EXPECT_EQ(contents(dir_ / "plain"), "x");
    EXPECT_EQ(names(), std::vector<std::string>{"plain"});
}

TEST_F(FilesTest, ReplaceFileOverAFolderFailsAndRemovesTheTemporary) {
    fs::create_directory(dir_ / "target");
    write(dir_ / "target" / "inner", "kept");
    auto r = replace_file(dir_ / "target", std::string_view("data"));
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, so this tests the prefix. The system's
    // own words after it are not compared.
    EXPECT_EQ(r.error().rfind(std::string(tr("Écriture impossible : ", "Cannot write file: ")), 0),
              0u)
        << r.error();
    EXPECT_EQ(contents(dir_ / "target" / "inner"), "kept");
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
}

TEST_F(FilesTest, ReplaceFileThatFailsMidWriteKeepsTheOldFile) {
    // A file-size limit makes the write itself fail, even for root.
    fs::path target = dir_ / "layout.json";
    write(target, "old contents");
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with EFBIG, which is the "File too large" expected below.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, because an unprivileged process may raise it again up to the
    // hard limit. The 100000 bytes written next go well past 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = replace_file(target, std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    // The limit and the handler are put back before the first assertion on the result, since a
    // failed ASSERT leaves the function at once and would otherwise keep them for the tests that
    // follow.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string(tr("Écriture impossible : File too large",
                                        "Cannot write file: File too large")));
    EXPECT_EQ(contents(target), "old contents");
    EXPECT_EQ(names(), std::vector<std::string>{"layout.json"});
}

// A file written in pieces replaces the old one only when every piece was written: a producer
// that fails or throws after any piece, or a write that fails in the middle, leaves the old file
// whole and no temporary file.
TEST_F(FilesTest, StreamedReplacementInterruptedAnywhereKeepsTheOldFile) {
    const fs::path target = dir_ / "run.qxr";
    // The pieces add up to 4 + 3000 + 0 + 5000 = 8004 bytes. The empty one checks that a piece
    // without bytes is accepted and does not end the stream.
    const std::vector<std::string> pieces{"head", std::string(3000, 'a'), "",
                                          std::string(5000, 'b')};
    std::string whole;
    for (const auto& p : pieces) whole += p;
    // Builds a producer that stops before piece stop_after, either by throwing or by returning an
    // error. Passing pieces.size() means it never stops by itself. The two arguments are captured
    // by value because they are gone once this outer lambda returns, whereas pieces is captured by
    // reference and must outlive the producer.
    auto producer = [&](std::size_t stop_after, bool throws) {
        return [&, stop_after, throws](const WriteSink& sink) -> Result<void> {
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (k == stop_after) {
                    if (throws) throw std::runtime_error("stop");
                    return fail("stopped");
                }
                const auto& p = pieces[k];
                // When the sink refuses a piece the producer just leaves the loop and still
                // returns ok(). The error of the failed write must therefore be remembered by
                // replace_file_streamed itself, which the size-limit case below relies on.
                if (!sink({reinterpret_cast<const std::uint8_t*>(p.data()), p.size()})) break;
            }
            return ok();
        };
    };
    for (std::size_t stop = 0; stop < pieces.size(); ++stop) {
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(testing::Message() << "stop " << stop << (throws ? " throwing" : ""));
            write(target, "old contents");
            if (throws) {
                // The exception has to reach the caller unchanged, and the temporary must be gone
                // by then, as the names check after the branches shows.
                EXPECT_THROW((void)replace_file_streamed(target, producer(stop, true)),
                             std::runtime_error);
            } else {
                auto r = replace_file_streamed(target, producer(stop, false));
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), "stopped");
            }
            EXPECT_EQ(contents(target), "old contents");
            EXPECT_EQ(names(), std::vector<std::string>{"run.qxr"});
        }
    }

    // A write that fails half-way (a file-size limit, as a full disk would): the later pieces are
    // not written and the failure is the system's.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // The first pieces total 3004 bytes and fit under 4096; the 5000 bytes that follow cross it,
    // so the failure comes with part of the data already accepted.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = replace_file_streamed(target, producer(pieces.size(), false));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string(tr("Écriture impossible : File too large",
                                        "Cannot write file: File too large")));
    EXPECT_EQ(contents(target), "old contents");
    EXPECT_EQ(names(), std::vector<std::string>{"run.qxr"});

    // With the limit lifted the same producer succeeds, which shows that the failure above came
    // from the limit and that it left nothing to block a later replacement.
    ASSERT_TRUE(replace_file_streamed(target, producer(pieces.size(), false)));
    EXPECT_EQ(contents(target), whole);
    EXPECT_EQ(names(), std::vector<std::string>{"run.qxr"});
}

TEST_F(FilesTest, MappedFileHoldsTheFileOrTheReadError) {
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end. It counts 2 bytes, the 6 letters of "mapped" and the final ff, 9 in all.
    write(dir_ / "data", std::string("\x00\x01mapped\xff", 9));
    write(dir_ / "empty", "");
    auto m = MappedFile::open(dir_ / "data");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(std::string(m->bytes().begin(), m->bytes().end()), contents(dir_ / "data"));
    MappedFile moved = std::move(*m);
    EXPECT_EQ(moved.bytes().size(), 9u);
    // Moving hands the mapping over and leaves the source empty, so only one object refers to the
    // bytes.
    EXPECT_TRUE(m->bytes().empty());

    // mmap refuses a length of zero, so an empty file needs its own path; it must open
    // successfully with no bytes.
    auto e = MappedFile::open(dir_ / "empty");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->bytes().empty());
    auto dev = MappedFile::open("/dev/null");  // a device: read, not mapped
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->bytes().empty());

    expect_error_texts([&] { return MappedFile::open(dir_ / "missing").error(); },
                       "Ouverture impossible : No such file or directory",
                       "Cannot open file: No such file or directory");
    // A folder must give the same text as read_file, so callers can switch between the two ways of
    // reading without a change in their messages.
    EXPECT_EQ(MappedFile::open(dir_).error(), read_file(dir_).error());
}

#ifdef __linux__
// Kilobytes of the mapping that holds `p` resident in this process (its "Rss:" in
// /proc/self/smaps); -1 when no mapping holds it.
long resident_kib(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream in("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        unsigned long lo = 0, hi = 0;
        // Only the header of a mapping has the form "hex-hex ", so a match starts a new mapping
        // and a field such as "Rss:" does not. Even "AnonHugePages:", whose A reads as a hex
        // digit, fails at the missing dash. The upper address is exclusive.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
            inside = lo <= at && at < hi;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            // The text after "Rss:" is padding, a number and "kB"; atol skips the spaces and stops
            // at the unit.
            return std::atol(line.c_str() + 4);
        }
    }
    return -1;
}

// Ranges read one after the other, none of them on page boundaries, give every page of the
// mapping back: the page that holds the end of a range stays until the range after it is given
// back, and the last one goes with the end of the file.
TEST_F(FilesTest, MappedFileGivesBackEveryPageOfRangesReadInTurn) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The 123 extra bytes spill into a 41st page, so the file does not end on a page boundary.
    // With 4096-byte pages the full mapping is 164 KiB.
    const std::size_t size = 40 * page + 123;
    write(dir_ / "data", std::string(size, 'x'));
    auto m = MappedFile::open(dir_ / "data");
    ASSERT_TRUE(m) << m.error();
    const auto bytes = m->bytes();
    std::size_t xs = 0;
    // Mapping a file loads nothing by itself. Reading one byte at offsets 0, page, up to 40 * page
    // touches all 41 pages and makes them resident, and the sum keeps the reads in use.
    for (std::size_t i = 0; i < size; i += page) xs += bytes[i] == 'x';  // maps every page
    EXPECT_EQ(xs, 41u);
    const long whole = resident_kib(bytes.data());
    ASSERT_EQ(whole, static_cast<long>(41 * page / 1024));

    // The cut lies 100 bytes into the eighth page. The seven pages before it can go, while the
    // eighth still holds unread bytes, which leaves 41 - 7 = 34 pages resident.
    const std::size_t cut = 7 * page + 100;
    m->release(0, cut);
    EXPECT_EQ(resident_kib(bytes.data()), static_cast<long>(34 * page / 1024));
    // Each range is three pages and 77 bytes long and starts where the one before ended, so the
    // offset within a page drifts from 100 to 177 and so on. The last range is clipped to the file
    // size.
    for (std::size_t begin = cut; begin < size;) {
        const std::size_t end = std::min(size, begin + 3 * page + 77);
        m->release(begin, end);
        begin = end;
    }
    EXPECT_EQ(resident_kib(bytes.data()), 0);
    // Reading a released page loads it from the file again, so this has to come after the resident
    // size was checked.
    EXPECT_EQ(bytes[size - 1], 'x');  // still readable
}
#endif

TEST_F(FilesTest, ReplaceFileViaANamedTemporary) {
    fs::path target = dir_ / "run.qxr";
    write(target, "old");
    // The temporary's name is chosen by the caller, so a file may already be there. Its old bytes
    // must not end up in the result, and it must not stop the write.
    write(dir_ / "run.qxr.tmp", "stale leftover");
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(replace_file_via(target, dir_ / "run.qxr.tmp", data));
    EXPECT_EQ(contents(target), std::string("\x01\x02\x03"));
    EXPECT_EQ(names(), std::vector<std::string>{"run.qxr"});
}

// A child process that holds a named temporary file the way a running writer does: it has
// written part of the file and waits there until it is killed.
class HeldWrite {
  public:
    // The constructor returns only once the child has written its part, or has failed to. A pipe
    // carries that news: one byte means the temporary is in place, end of file means the child
    // never got there.
    HeldWrite(const fs::path& target, const fs::path& temp) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            (void)replace_file_via_streamed(target, temp, [&](ReplacementSink& sink) {
                // The tests read these four bytes from the temporary while the child is still
                // waiting, so sink.write must have passed them to the file before the byte goes
                // down the pipe.
                sink.write(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>("part"), 4));
                const char one = 1;
                (void)!::write(ready[1], &one, 1);
                // pause returns after a handled signal, hence the loop. The callback never
                // finishes, so the replacement stays half done; had the call returned early, _exit
                // would end the child without running the parent's test code or exit handlers.
                for (;;) ::pause();
                return ok();
            });
            ::_exit(0);
        }
        ::close(ready[1]);
        // The parent has closed its own writing end by now. Otherwise the read would wait forever
        // if the child died without writing, as the pipe would still have a writer.
        char got = 0;
        started_ = pid_ > 0 && ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
    }
    ~HeldWrite() { kill(); }
    bool started() const { return started_; }
    void kill() {
        // A pid of -1 passed to the system's kill would signal every process the user may signal,
        // so this guard matters. It also makes a second call, such as the destructor's after an
        // explicit kill, do nothing.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // waitpid has returned, so the child is gone and what it held is released before the
        // caller goes on. Its number may be reused, so it is forgotten here.
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool started_ = false;
};

TEST_F(FilesTest, ANamedTemporaryIsHeldWhileWrittenAndGoesOnceItsWriterDied) {
    const fs::path target = dir_ / "run.qxr", temp = dir_ / "run.qxr.tmp";
    write(target, "old");
    HeldWrite writer(target, temp);
    ASSERT_TRUE(writer.started());
    // A running writer's temporary stays, and a second writer is refused without touching it.
    remove_leftover_temp(temp);
    // The path alone does not tell a leftover from a file in use; remove_leftover_temp must see
    // that the writer is still running.
    EXPECT_EQ(contents(temp), "part");
    const std::uint8_t data[] = {'n', 'e', 'w'};
    expect_error_texts(
        [&] { return replace_file_via(target, temp, data).error(); },
        "Écriture impossible : le fichier temporaire « run.qxr.tmp » est en cours d'écriture par "
        "un autre programme",
        "Cannot write file: the temporary file “run.qxr.tmp” is being written by another "
        "program");
    EXPECT_EQ(contents(temp), "part");
    EXPECT_EQ(contents(target), "old");
    // Killed: what it wrote is a leftover, which goes; the file was never touched.
    writer.kill();
    // The death of the writer does not remove its file. The same call that spared it before must
    // now delete it.
    EXPECT_EQ(contents(temp), "part");
    remove_leftover_temp(temp);
    EXPECT_EQ(names(), std::vector<std::string>{"run.qxr"});
    EXPECT_EQ(contents(target), "old");
    // What is no leftover of ours stays: a folder, a link, nothing at all.
    fs::create_directory(dir_ / "folder.tmp");
    fs::create_symlink(target, dir_ / "link.tmp");
    for (const char* name : {"folder.tmp", "link.tmp", "missing.tmp"})
        remove_leftover_temp(dir_ / name);
    EXPECT_EQ(names(), (std::vector<std::string>{"folder.tmp", "link.tmp", "run.qxr"}));
}

TEST_F(FilesTest, AReplacementCopiesRangesOfAnotherFile) {
    const fs::path source = dir_ / "source", target = dir_ / "target";
    write(source, "0123456789");
    auto from = ReadOnlyFile::open(source);
    ASSERT_TRUE(from) << from.error();
    EXPECT_EQ(from->size(), 10u);
    std::uint8_t two[2];
    ASSERT_TRUE(from->read_at(8, two));
    EXPECT_EQ(std::string(two, two + 2), "89");
    // Byte 9 exists but byte 10 does not. A read that cannot fill the whole buffer fails instead
    // of returning a shorter result.
    EXPECT_FALSE(from->read_at(9, two)) << "the file ends first";
    const auto text = [](const char* t) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t),
                                             std::strlen(t));
    };
    ASSERT_TRUE(replace_file_via_streamed(target, dir_ / "target.tmp", [&](ReplacementSink& s) {
        s.write(text("ab"));
        // Copy takes an offset and a length: 3 bytes from offset 2 are "234", and 2 bytes from
        // offset 8 are "89". Written and copied parts land in call order, giving "ab234cd89".
        s.copy(*from, 2, 3);
        s.write(text("cd"));
        s.copy(*from, 8, 2);
        return ok();
    }));
    EXPECT_EQ(contents(target), "ab234cd89");
    // A range past the end of the source fails the replacement: the target stays as it was.
    auto r = replace_file_via_streamed(target, dir_ / "target.tmp", [&](ReplacementSink& s) {
        // Bytes 8 to 12 are asked of a source of 10. The failure sticks: the next write is refused
        // too, and the replacement fails although the callback returns ok().
        EXPECT_FALSE(s.copy(*from, 8, 5));
        EXPECT_FALSE(s.write(text("more")));
        return ok();
    });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Écriture impossible : ") ||
                r.error().starts_with("Cannot write file: "))
        << r.error();
    EXPECT_EQ(contents(target), "ab234cd89");
    EXPECT_EQ(names(), (std::vector<std::string>{"source", "target"}));
    expect_error_texts([&] { return ReadOnlyFile::open(dir_ / "missing").error(); },
                       "Ouverture impossible : No such file or directory",
                       "Cannot open file: No such file or directory");
    EXPECT_FALSE(ReadOnlyFile::open(dir_));
}

TEST_F(FilesTest, SetAsideBadFileNeverReplacesAnEarlierCopy) {
    const char* expected[] = {"prefs.json.bad", "prefs.json.bad.1", "prefs.json.bad.2"};
    // Each round makes a new prefs.json with its own text. The first takes ".bad", and the later
    // ones find that name taken and count up from ".1", so no earlier copy is lost.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string text = "{broken " + std::to_string(i);
        write(dir_ / "prefs.json", text);
        auto r = set_aside_bad_file(dir_ / "prefs.json");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, dir_ / expected[i]);
        EXPECT_EQ(contents(*r), text);
        EXPECT_FALSE(fs::exists(dir_ / "prefs.json"));
    }
    EXPECT_EQ(contents(dir_ / "prefs.json.bad"), "{broken 0");
    expect_error_texts([&] { return set_aside_bad_file(dir_ / "missing").error(); },
                       "Renommage impossible : No such file or directory",
                       "Cannot rename file: No such file or directory");
}

TEST_F(FilesTest, ReplaceFileGivesANewFileItsModeLessTheUmask) {
    // The umask is fixed so that the expected modes do not depend on who runs the tests. 022
    // clears write permission for group and others: 0600 has neither bit and stays, and the
    // default mode ends as 0644.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(replace_file(dir_ / "prefs.json", std::string_view("{}"), kPrivateFileMode));
    ASSERT_TRUE(replace_file(dir_ / "run.qxr", std::string_view("x")));
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "prefs.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "run.qxr").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FilesTest, WritingThroughASymbolicLinkReplacesItsTarget) {
    fs::create_directory(dir_ / "real");
    write(dir_ / "real" / "prefs.json", "old");
    // A relative link is resolved from the folder that holds it, not from the working folder.
    // Taking "real/prefs.json" as it stands would write somewhere else.
    fs::create_symlink("real/prefs.json", dir_ / "link.json");    // relative
    fs::create_symlink(dir_ / "link.json", dir_ / "chain.json");  // a link to a link
    fs::create_symlink(dir_ / "real" / "new.json", dir_ / "dangling.json");
    const std::uint8_t data[] = {'v', '2'};
    struct Case {
        const char* name;
        fs::path written, target;
        bool via;
    };
    const Case cases[] = {
        {"relative link", dir_ / "link.json", dir_ / "real" / "prefs.json", false},
        {"chain of links", dir_ / "chain.json", dir_ / "real" / "prefs.json", false},
        {"named temporary", dir_ / "link.json", dir_ / "real" / "prefs.json", true},
        {"link to a file not made yet", dir_ / "dangling.json", dir_ / "real" / "new.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is deleted before each case, so "v2" can only come from this round's write.
        // For the file not made yet, remove finds nothing and does not throw.
        fs::remove(c.target);
        // The named temporary sits in "real", next to the final target and not next to the link,
        // so the last rename stays within one folder.
        auto r = c.via ? replace_file_via(c.written, dir_ / "real" / "prefs.json.tmp", data)
                       : replace_file(c.written, data);
        ASSERT_TRUE(r) << r.error();
        // Renaming over the written path itself would swap the link for a regular file; the link
        // must still be there afterwards.
        EXPECT_TRUE(fs::is_symlink(c.written));
        EXPECT_EQ(contents(c.target), "v2");
    }
    EXPECT_EQ(names(),
              (std::vector<std::string>{"chain.json", "dangling.json", "link.json", "real"}));
}

TEST_F(FilesTest, OpenSaveAndNewTemporaryRemoveTheTemporariesOfDeadWriters) {
    // A writer that died mid-way: a child process that exits at once leaves its pid unused.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // The number after ".tmp-" is the writer's pid, which decides whether the file is stale. The
    // child has been waited for, so its number belongs to no process; the parent of this process
    // stands for a running writer.
    const std::string dead = ".run.qxr.tmp-" + std::to_string(child) + "-0-0000abcd";
    const std::string dead_ending = ".run.qxr.tmp-" + std::to_string(child) + "-3-0000abcd.mp4";
    const std::string alive = ".run.qxr.tmp-" + std::to_string(::getppid()) + "-0-0000abcd";
    // Also from a dead writer, but made for another target, so cleaning up for run.qxr must leave
    // it.
    const std::string other = ".other.qxr.tmp-" + std::to_string(child) + "-0-0000abcd";
    const struct {
        const char* road;
        std::function<void()> run;
    } roads[] = {
        {"the file opened again", [&] { remove_stale_temps(dir_ / "run.qxr"); }},
        {"the file opened through a link", [&] { remove_stale_temps(dir_ / "link.qxr"); }},
        {"the file saved", [&] { ASSERT_TRUE(replace_file(dir_ / "run.qxr", "whole")); }},
        {"a temporary file made beside it",
         [&] {
             fs::path temp;
             // The function returns an open descriptor and puts the chosen path in temp; closing
             // and deleting are left to the caller. The file is removed below so that the same
             // list of names holds for every road.
             const int fd = create_temp_beside(dir_ / "run.qxr", temp, 0600, ".mp4");
             ASSERT_GE(fd, 0);
             ::close(fd);
             EXPECT_EQ(temp.parent_path(), dir_);
             const std::string name = temp.filename().string();
             EXPECT_TRUE(name.starts_with(".run.qxr.tmp-" + std::to_string(::getpid()) + "-"));
             EXPECT_TRUE(name.ends_with(".mp4"));
             fs::remove(temp);
         }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        write(dir_ / "run.qxr", "whole");
        fs::create_symlink("run.qxr", dir_ / "link.qxr");
        for (const std::string& name : {dead, dead_ending, alive, other})
            write(dir_ / name, "partial");
        // Its name has the right start but no pid after it, so nothing shows that its writer is
        // dead and it must be kept.
        write(dir_ / ".run.qxr.tmp-notapid", "kept");
        r.run();
        EXPECT_EQ(contents(dir_ / "run.qxr"), "whole");
        std::vector<std::string> expected = {other, alive, ".run.qxr.tmp-notapid", "link.qxr",
                                             "run.qxr"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
        // The folder is emptied because create_symlink throws if link.qxr already exists in the
        // next round.
        for (const std::string& name : names()) fs::remove(dir_ / name);
    }
}

TEST_F(FilesTest, EnsureDirAndListDir) {
    fs::path deep = dir_ / "a" / "b" / "c";
    ASSERT_TRUE(ensure_dir(deep, 0700));
    // The second call finds the folder already there and must succeed as well.
    ASSERT_TRUE(ensure_dir(deep, 0700));
    struct stat st {};
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    write(dir_ / "file", "");
    expect_error_texts([&] { return ensure_dir(dir_ / "file").error(); },
                       "Création du dossier impossible : Not a directory",
                       "Cannot create folder: Not a directory");
    expect_error_texts([&] { return ensure_dir(dir_ / "file" / "sub").error(); },
                       "Création du dossier impossible : Not a directory",
                       "Cannot create folder: Not a directory");

    write(dir_ / "B.txt", "");
    write(dir_ / "a.txt", "");
    write(dir_ / "é.txt", "");
    auto list = list_dir(dir_);
    ASSERT_TRUE(list) << list.error();
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : *list) got.emplace_back(e.path.filename().string(), e.is_dir);
    // Names are ordered by their bytes: "B" (42 hex) comes before "a" (61 hex), and "é" starts
    // with c3 and comes last. The folder "a" is not grouped apart; it comes before "a.txt" because
    // it is a prefix of it.
    EXPECT_EQ(
        got,
        (std::vector<std::pair<std::string, bool>>{
            {"B.txt", false}, {"a", true}, {"a.txt", false}, {"file", false}, {"é.txt", false}}));
    expect_error_texts([&] { return list_dir(dir_ / "missing").error(); },
                       "Dossier illisible : No such file or directory",
                       "Unreadable folder: No such file or directory");
}

// Sets environment variables for one test and restores them.
class EnvGuard {
  public:
    void set(const char* name, const char* value) {
        // Only the first change of a variable saves its value; a later one would save the test's
        // own value. The text is copied because setenv may invalidate the pointer from getenv, and
        // nullopt records that the variable was not set, so it is unset again at the end.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(FilesTest, PerUserFoldersFollowTheEnvironment) {
    EnvGuard env;
    const std::string home = (dir_ / "home").string();
    const std::string profile = (dir_ / "profile").string();
    env.set("USERPROFILE", nullptr);
    env.set("LOCALAPPDATA", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    env.set("HOME", home.c_str());
    EXPECT_EQ(profile_dir(), fs::path(home));
    EXPECT_EQ(local_data_dir(), fs::path(home) / ".local" / "share");

    // From here each variable is set on top of the earlier ones to show which wins: LOCALAPPDATA
    // over XDG_DATA_HOME over HOME for local data, and USERPROFILE over HOME for the profile.
    env.set("XDG_DATA_HOME", (dir_ / "xdg").c_str());
    EXPECT_EQ(local_data_dir(), dir_ / "xdg");
    env.set("LOCALAPPDATA", (dir_ / "local").c_str());
    EXPECT_EQ(local_data_dir(), dir_ / "local");
    env.set("USERPROFILE", profile.c_str());
    EXPECT_EQ(profile_dir(), fs::path(profile));
    env.set("USERPROFILE", "");  // empty counts as unset
    EXPECT_EQ(profile_dir(), fs::path(home));

    // USERPROFILE is empty at this point, so the folder goes under HOME, while LOCALAPPDATA still
    // decides the local one. Neither parent exists yet, so both calls have to create the missing
    // levels.
    auto dot = ostrale_dir();
    ASSERT_TRUE(dot);
    EXPECT_EQ(*dot, fs::path(home) / ".ostrale");
    auto local = ostrale_local_dir();
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, dir_ / "local" / "Ostrale");
    for (const fs::path& p : {*dot, *local}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }

    env.set("HOME", nullptr);
    env.set("USERPROFILE", nullptr);
    // Without either variable there is no profile folder to name, and ostrale_dir fails too
    // instead of falling back to another place.
    EXPECT_FALSE(profile_dir());
    EXPECT_FALSE(ostrale_dir());
}

TEST_F(FilesTest, PrivateTempFolderIsOursAndClosed) {
    EnvGuard env;
    env.set("TMPDIR", dir_.c_str());
    // The user id is part of the name, so users who share one temporary folder get separate ones.
    const fs::path expected = dir_ / ("ostrale-" + std::to_string(::getuid()));
    auto t = private_temp_dir();
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(*t, expected);
    struct stat st {};
    // lstat describes the entry itself, where stat would follow a link and report the folder
    // behind it.
    ASSERT_EQ(::lstat(t->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(t->c_str(), 0777);
    ASSERT_TRUE(private_temp_dir());
    ASSERT_EQ(::lstat(t->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "an opened folder of ours is closed again";

    // A link or a file in its place is refused, never followed.
    fs::remove(expected);
    fs::create_directory(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", expected);
    expect_error_texts([&] { return private_temp_dir().error(); },
                       "Dossier temporaire inutilisable : Not a directory",
                       "Unusable temporary folder: Not a directory");
    fs::remove(expected);
    write(expected, "");
    EXPECT_FALSE(private_temp_dir());
}

TEST(ProgramSearch, AncestorsAndPathEntries) {
    using V = std::vector<std::filesystem::path>;
    // The count includes the folder itself, so 2 gives it and one parent. A larger count stops at
    // "/", or for a relative path at its first component, and an empty path or a count of 0 gives
    // nothing.
    EXPECT_EQ(folder_and_ancestors("/a/b/c", 2), (V{"/a/b/c", "/a/b"}));
    EXPECT_EQ(folder_and_ancestors("/a/b", 9), (V{"/a/b", "/a", "/"}));
    EXPECT_EQ(folder_and_ancestors("a/b", 9), (V{"a/b", "a"}));
    EXPECT_EQ(folder_and_ancestors("", 3), V{});
    EXPECT_EQ(folder_and_ancestors("/x", 0), V{});
    using S = std::vector<std::string>;
    EXPECT_EQ(search_path_entries("/usr/bin:/bin"), (S{"/usr/bin", "/bin"}));
    // Empty and relative entries would be read from the working folder: dropped.
    EXPECT_EQ(search_path_entries("::/b:"), S{"/b"});
    EXPECT_EQ(search_path_entries(""), S{});
    // Only entries that begin with "/" stay: ".", "bin" and "./c" go. "/a/./b" is kept as written,
    // without being normalised.
    EXPECT_EQ(search_path_entries(".:bin:/a/./b:./c:/"), (S{"/a/./b", "/"}));
}

}  // namespace
