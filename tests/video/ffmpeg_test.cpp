// Finding ffmpeg (search order, the vendor climb's trust check, PATH, the package tree), PE
// machine values, the architectures, and how files are named on ffmpeg's command line.
#include "video/ffmpeg.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "tests/support/ffmpeg_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using fftest::TempDir;

// A PE image head: "MZ", the header offset at 60, "PE\0\0" and the machine at the offset.
std::vector<std::uint8_t> pe_bytes(std::size_t size, std::uint32_t offset, std::uint16_t machine) {
    // The zero fill matters: it supplies the two zero bytes that end the "PE" signature, so only
    // the non-zero bytes are written below.
    std::vector<std::uint8_t> b(size, 0);
    if (size >= 2) b[0] = 'M', b[1] = 'Z';
    // The offset is stored low byte first, and bytes that would fall outside the image are
    // dropped. With size 63 only bytes 60 to 62 are written, so the offset field itself is cut
    // short.
    for (int i = 0; i < 4 && 60 + i < static_cast<int>(size); ++i) b[60 + i] = offset >> (8 * i);
    // The sum is done in 64 bits so that an offset such as 0xFFFFFFFF cannot wrap and pass the
    // test. If the six header bytes do not fit, no signature or machine is written: 1018 + 6 =
    // 1024 fits in 1024 bytes, 1019 + 6 = 1025 does not.
    if (std::uint64_t{offset} + 6 <= size) {
        b[offset] = 'P', b[offset + 1] = 'E';
        b[offset + 4] = machine & 0xFF, b[offset + 5] = machine >> 8;
    }
    return b;
}

// The limits come from two sides. A header needs six bytes from its offset, so 0x80 works in 134
// bytes but not in 133, and it must also end within the first 1024 bytes. At 1020 in an 1100-byte
// image the signature is really there, yet the expected answer is still nothing.
TEST(PeMachine, HeaderChecks) {
    auto not_pe = pe_bytes(300, 0x80, 0x8664);
    // Index 0x83 is the fourth signature byte, three past the header at 0x80. The rest of the
    // image stays valid, so only a check of all four bytes rejects it.
    not_pe[0x83] = 1;  // "PE\0\1"
    auto no_mz = pe_bytes(300, 0x80, 0x8664);
    no_mz[1] = 'X';
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // An unknown machine value is handed back as it is; an empty optional means that no valid
        // header was found.
        std::optional<std::uint16_t> machine;
    } cases[] = {
        {"300 bytes, header at 0x80", pe_bytes(300, 0x80, 0x8664), 0x8664},
        {"unknown machine", pe_bytes(300, 0x80, 0x01C4), 0x01C4},
        {"header ending on the last byte read", pe_bytes(1024, 1018, 0xAA64), 0xAA64},
        {"header one byte short of it", pe_bytes(1024, 1019, 0xAA64), std::nullopt},
        {"header at 1020 of a longer file", pe_bytes(1100, 1020, 0x8664), std::nullopt},
        {"header at 0x80 of a 134-byte file", pe_bytes(0x86, 0x80, 0x014C), 0x014C},
        {"header cut short", pe_bytes(0x85, 0x80, 0x014C), std::nullopt},
        // 32-bit arithmetic would wrap 0xFFFFFFFF + 5 round to 4 and read far outside.
        {"offset 0xFFFFFFFF", pe_bytes(300, 0xFFFFFFFF, 0x8664), std::nullopt},
        {"offset 0xFFFFFFFB", pe_bytes(300, 0xFFFFFFFB, 0x8664), std::nullopt},
        {"63 bytes", pe_bytes(63, 8, 0x8664), std::nullopt},
        {"no MZ", no_mz, std::nullopt},
        {"PE\\0\\1", not_pe, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, since all cases share the same expectation
        // line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pe_machine_of(std::span<const std::uint8_t>(c.bytes)), c.machine);
    }
}

TEST(PeMachine, Names) {
    // Values without a name give "?", including 0, which is what elf_machine_of returns for a
    // valid ELF file of a machine it does not know.
    const std::pair<std::uint16_t, const char*> names[] = {
        {0x014C, "x86"}, {0x8664, "x64"}, {0xAA64, "ARM64"}, {0x01C4, "?"}, {0, "?"}};
    for (auto [machine, name] : names) EXPECT_EQ(pe_machine_name(machine), name);
#if defined(__x86_64__)
    EXPECT_EQ(program_architecture(), "x64");
#endif
}

TEST(PeMachine, RealImageAndFiles) {
    // A real x64 PE image: the header is at 0x80.
    const fs::path efi = "/usr/lib/grub/x86_64-efi/monolithic/gcdx64.efi";
    // This needs the image to be installed on the test machine: a missing file gives an empty
    // optional, as the far simpler check on missing.exe below shows.
    EXPECT_EQ(pe_machine_of(efi), std::optional<std::uint16_t>(0x8664));

    TempDir dir;
    const auto far = dir.path() / "far.exe";
    // The header is complete and in range of the file (2048 + 6 is below 4096), so an empty result
    // can only come from the limit on how much is read.
    const auto bytes = pe_bytes(4096, 2048, 0x8664);  // header beyond the first 1024 bytes
    fftest::write_file(far, std::string(bytes.begin(), bytes.end()), fs::perms::owner_all);
    EXPECT_EQ(pe_machine_of(far), std::nullopt);
    EXPECT_EQ(pe_machine_of(dir.path() / "missing.exe"), std::nullopt);
    EXPECT_EQ(pe_machine_of(dir.path()), std::nullopt);  // a folder cannot be read
}

// An ELF header: magic, class, byte order and e_machine at 18, in `size` bytes.
std::vector<std::uint8_t> elf_bytes(std::size_t size, std::uint8_t cls, std::uint8_t data,
                                    std::uint16_t machine) {
    std::vector<std::uint8_t> b(size, 0);
    const std::uint8_t head[] = {0x7F, 'E', 'L', 'F', cls, data};
    // Both bounds are checked so that sizes below six, including zero, give a shortened header
    // instead of a write past the end.
    for (std::size_t i = 0; i < 6 && i < size; ++i) b[i] = head[i];
    // The machine field takes bytes 18 and 19, so 20 bytes is the smallest image that holds it.
    if (size >= 20) {
        // Only byte order 2 is written high byte first. The invalid order 0 therefore gets a
        // readable little-endian machine, and the case using it can fail only on the order byte.
        const bool le = data != 2;
        b[18] = le ? machine & 0xFF : machine >> 8;
        b[19] = le ? machine >> 8 : machine & 0xFF;
    }
    return b;
}

// ELF machine numbers are translated to the PE values, so both formats share one set of names: 62
// becomes 0x8664. A well-formed header with an unlisted machine gives 0, which differs from the
// empty result for a malformed one. For s390x, 22 is stored as 00 16 and would read as 0x1600 if
// the order byte were ignored.
TEST(ElfMachine, HeaderChecksAndArchitectures) {
    auto bad_magic = elf_bytes(64, 2, 1, 62);
    bad_magic[1] = 'X';
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint16_t> machine;
    } cases[] = {
        {"x86-64, 64-bit little-endian", elf_bytes(64, 2, 1, 62), 0x8664},
        {"i386, 32-bit", elf_bytes(52, 1, 1, 3), 0x014C},
        {"AArch64", elf_bytes(64, 2, 1, 183), 0xAA64},
        {"AArch64 big-endian", elf_bytes(64, 2, 2, 183), 0xAA64},
        {"RISC-V: unknown", elf_bytes(64, 2, 1, 243), 0},
        {"s390x read in the wrong order would be 0x1600", elf_bytes(64, 2, 2, 22), 0},
        {"20 bytes are enough", elf_bytes(20, 2, 1, 62), 0x8664},
        {"19 bytes are not", elf_bytes(19, 2, 1, 62), std::nullopt},
        {"class 3", elf_bytes(64, 3, 1, 62), std::nullopt},
        {"byte order 0", elf_bytes(64, 2, 0, 62), std::nullopt},
        {"not ELF", bad_magic, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elf_machine_of(std::span<const std::uint8_t>(c.bytes)), c.machine);
    }
}

#if defined(__x86_64__)
TEST(Architectures, AnElfFfmpegReadsNativeOrEmulated) {
    TempDir dir;
    // Writes a header-only file and returns its path. It is called while the case table is being
    // built, so the files exist before the loop starts.
    auto elf = [&](const char* name, std::uint16_t machine) {
        const auto p = dir.path() / name;
        const auto b = elf_bytes(64, 2, 1, machine);
        fftest::write_file(p, std::string(b.begin(), b.end()), fs::perms::owner_all);
        return p;
    };
    struct Case {
        const char* name;
        fs::path ffmpeg;
        // Empty when ffmpeg matches this build, while the reported name below is filled in for a
        // match too. An unknown machine counts as different and gives "?" in both.
        std::optional<std::string> emulated;
        std::optional<std::string> reported;
    } cases[] = {
        {"x86-64 like this build", elf("x64", 62), std::nullopt, "x64"},
        {"AArch64", elf("arm64", 183), "ARM64", "ARM64"},
        {"RISC-V", elf("riscv", 243), "?", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ffmpeg_architecture(c.ffmpeg), c.emulated);
        EXPECT_EQ(architecture_report(c.ffmpeg).ffmpeg_arch, c.reported);
    }
    // This machine's own executables are ELF files of this build's architecture.
    EXPECT_EQ(executable_machine_of("/bin/sh"), std::optional<std::uint16_t>(0x8664));
}

// The same two answers for PE files, plus the two ways to have no answer: a path that cannot be
// read (a folder) and no path at all. Both leave the architecture empty instead of "?", which is
// kept for a header that was read but not recognised.
TEST(Architectures, OfTheFfmpegFile) {
    TempDir dir;
    auto image = [&](const char* name, std::uint16_t machine) {
        const auto p = dir.path() / name;
        const auto b = pe_bytes(300, 0x80, machine);
        fftest::write_file(p, std::string(b.begin(), b.end()), fs::perms::owner_all);
        return p;
    };
    struct Case {
        const char* name;
        std::optional<fs::path> ffmpeg;
        std::optional<std::string> emulated;  // ffmpeg_architecture
        std::optional<std::string> reported;  // architecture_report().ffmpeg_arch
    } cases[] = {
        {"same as this build", image("x64", 0x8664), std::nullopt, "x64"},
        {"x86", image("x86", 0x014C), "x86", "x86"},
        {"ARM64", image("arm64", 0xAA64), "ARM64", "ARM64"},
        {"unknown", image("unknown", 0x01C4), "?", "?"},
        {"not readable", dir.path(), std::nullopt, std::nullopt},
        {"not found", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ffmpeg_architecture(c.ffmpeg), c.emulated);
        const ArchitectureReport r = architecture_report(c.ffmpeg);
        // The report passes the path on unchanged, even when the file could not be read.
        EXPECT_EQ(r.ffmpeg, c.ffmpeg);
        EXPECT_EQ(r.program, "x64");
        EXPECT_EQ(r.ffmpeg_arch, c.reported);
    }
}
#endif

// Sets or clears environment variables for one scope, putting the old values back.
class EnvScope {
  public:
    void set(const char* name, const char* value) {
        // Only the first change to a name records its old value. A second set of the same name
        // would otherwise save the test's own value and restore that at the end.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // The text is copied because a later setenv or unsetenv may invalidate the pointer
            // from getenv. An empty optional records "was not set", which is kept apart from "set
            // to an empty string".
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value removes the variable, which lets a test tell unset from empty.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Variables that did not exist before are removed again, not left behind as empty strings. The
    // environment belongs to the whole process, so no other thread should be reading it while a
    // scope begins or ends.
    ~EnvScope() {
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The second variable names the real machine when it differs from the first. The comparison
// ignores case, so "amd64" with "AMD64" means no emulation, and the result is in upper case:
// "arm64" gives "ARM64". An unset, empty or unreadable second variable gives no answer.
TEST(Architectures, OfTheMachineUnderEmulation) {
    struct Case {
        const char* arch;
        const char* wow;
        std::optional<std::string> expected;
    } cases[] = {
        {"AMD64", "arm64", "ARM64"},
        {"amd64", "AMD64", std::nullopt},
        {nullptr, "arm64", "ARM64"},
        {"", "x86", "X86"},
        {"AMD64", nullptr, std::nullopt},
        {"AMD64", "", std::nullopt},
        {"AMD64", "\xff\xfe", std::nullopt},
        {"\xff", "AMD64", "AMD64"},  // an unreadable first one counts as empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arch ? c.arch : "unset") + " / " + (c.wow ? c.wow : "unset"));
        // Declared inside the loop so that each case starts from the original environment, not
        // from what the case before it set.
        EnvScope env;
        env.set("PROCESSOR_ARCHITECTURE", c.arch);
        env.set("PROCESSOR_ARCHITEW6432", c.wow);
        EXPECT_EQ(machine_architecture(), c.expected);
        EXPECT_EQ(architecture_report(std::nullopt).host, c.expected);
    }
}

// A tree of folders and files for the search, all private to us.
struct Tree {
    // Folders made by the tests must not be writable by group or others, or the vendor search
    // would refuse them whatever the test is about. The mask is process-wide and stays in force
    // afterwards. The member dir is constructed before this body runs, so the mask applies to what
    // is created inside it.
    Tree() { ::umask(022); }
    TempDir dir;
    fs::path root() const { return dir.path(); }
    fs::path file(const fs::path& rel) const {
        const auto p = root() / rel;
        // The content is plain text, not a program: the search goes by name, type and permissions
        // and does not look inside. Callers name folders that do not exist yet and count on
        // write_file to create them.
        fftest::write_file(p, "ffmpeg", fs::perms::owner_all);
        return p;
    }
    fs::path folder(const fs::path& rel) const {
        fs::create_directories(root() / rel);
        return root() / rel;
    }
    // A search from a program at `exe`, with nothing from the environment.
    FfmpegSearch from(const fs::path& exe) const {
        // The other search fields stay empty, so a result can come only from the program's
        // location. The program file itself is never created; the search needs only its path.
        FfmpegSearch s;
        s.program = root() / exe;
        return s;
    }
};

// A value that names a folder, a missing file or nothing at all is passed over, and the search
// goes on to the next source. An ffmpeg beside the program exists in all cases, so falling through
// too far shows up as that path.
TEST(FindFfmpeg, EnvironmentVariablesFirst) {
    Tree t;
    const auto a = t.file("a/ffmpeg"), b = t.file("b/ffmpeg");
    const auto next_to_program = t.file("prog/ffmpeg");
    struct Case {
        const char* name;
        std::optional<std::string> xelo, vorl;
        fs::path expected;
    } cases[] = {
        {"xelo is a folder", t.folder("x").string(), b.string(), b},
        {"xelo is missing", (t.root() / "none").string(), b.string(), b},
        {"both valid", a.string(), b.string(), a},
        {"xelo empty", "", b.string(), b},
        {"neither", std::nullopt, std::nullopt, next_to_program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegSearch s = t.from("prog/app");
        s.xelo_ffmpeg = c.xelo;
        s.vorl_ffmpeg = c.vorl;
        EXPECT_EQ(find_ffmpeg(s), c.expected);
    }
}

TEST(FindFfmpeg, ProgramFolderOrder) {
    Tree t;
    const auto inner = t.file("prog/ffmpeg/ffmpeg");
    const auto bin = t.file("prog/ffmpeg/bin/ffmpeg");
    EXPECT_EQ(find_ffmpeg(t.from("prog/app")), inner);
    // Removing the winner reveals the next place in the order, which proves that the second one
    // was there all along and merely ranked lower.
    fs::remove(inner);
    EXPECT_EQ(find_ffmpeg(t.from("prog/app")), bin);
    // Kept as built, not made canonical.
    FfmpegSearch s;
    s.program = t.root() / "prog" / "." / "app";
    // Path comparison goes element by element, so the "." counts: a normalised result would name
    // the same file and still fail here.
    EXPECT_EQ(find_ffmpeg(s), t.root() / "prog" / "." / "ffmpeg/bin/ffmpeg");
}

TEST(FindFfmpeg, VendorClimb) {
    {
        // Program in A/B/C/D: A is the fourth folder and is searched; above A is not.
        Tree t;
        // Counting from the program, D, C, B and A are folders one to four, and the tree's root is
        // the fifth. Folders B, C and D are not created, so the climb works on the path's text.
        const auto found = t.file("A/vendor/ffmpeg/x64/ffmpeg");
        t.file("vendor/ffmpeg/ffmpeg");
        EXPECT_EQ(find_ffmpeg(t.from("A/B/C/D/app")), found);
        fs::remove(found);
        // The copy in the root's vendor folder still exists, so an empty result shows that the
        // climb stopped at four folders.
        EXPECT_EQ(find_ffmpeg(t.from("A/B/C/D/app")), std::nullopt);
    }
    {
        // In one folder the architecture's own wins; a nearer folder wins over the architecture.
        Tree t;
        const auto arch = t.file("P/vendor/ffmpeg/x64/ffmpeg");
        const auto plain = t.file("P/vendor/ffmpeg/ffmpeg");
        EXPECT_EQ(find_ffmpeg(t.from("P/app")), arch);
        const auto near = t.file("P/Q/vendor/ffmpeg/ffmpeg");
        // The order is folder first, architecture second: Q has only the plain file, yet it beats
        // the x64 one in P.
        EXPECT_EQ(find_ffmpeg(t.from("P/Q/app")), near);
        (void)plain;
    }
}

TEST(FindFfmpeg, VendorTreesOthersCanWriteAreRefused) {
    // A program below a folder others can write climbs into it: a planted vendor/ffmpeg there
    // must not be run.
    struct Case {
        const char* name;
        const char* weak;  // the path made writable by others (relative to the tree)
        fs::perms perms;
    } cases[] = {
        {"ancestor world-writable", "A", fs::perms::all},
        {"ancestor group-writable", "A", fs::perms::owner_all | fs::perms::group_all},
        {"vendor folder", "A/vendor", fs::perms::all},
        {"architecture folder", "A/vendor/ffmpeg/x64",
         fs::perms::owner_all | fs::perms::others_write},
        {"the file", "A/vendor/ffmpeg/x64/ffmpeg", fs::perms::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        const auto planted = t.file("A/vendor/ffmpeg/x64/ffmpeg");
        for (const char* f :
             {"A", "A/vendor", "A/vendor/ffmpeg", "A/vendor/ffmpeg/x64", "A/B", "A/B/C"}) {
            // Sets an exact starting point of owner-only access on all folders from A down, so
            // that one later change is the sole difference. For folders that already exist, the
            // creation does nothing.
            fs::create_directories(t.root() / f);
            fs::permissions(t.root() / f, fs::perms::owner_all);
        }
        // Checked before weakening anything: without it, the refusal below could also come from a
        // file that was never found.
        EXPECT_EQ(find_ffmpeg(t.from("A/B/C/app")), planted);
        fs::permissions(t.root() / c.weak, c.perms);
        // One weak link anywhere from the ancestor down to the file is enough to refuse it,
        // because write access to a folder allows its entries to be replaced.
        EXPECT_EQ(find_ffmpeg(t.from("A/B/C/app")), std::nullopt);
        // The folders above the climbed ancestor are not looked at.
        fs::permissions(t.root() / c.weak, fs::perms::owner_all);
        // The root is the direct parent of A, so this is the nearest folder that has to be
        // ignored.
        fs::permissions(t.root(), fs::perms::all);
        EXPECT_EQ(find_ffmpeg(t.from("A/B/C/app")), planted);
        fs::permissions(t.root(), fs::perms::owner_all);
    }
    // Giving files to another user needs root, so this part is skipped for ordinary users.
    if (::geteuid() == 0) {
        // Owned by another user: refused even without write access for others.
        Tree t;
        const auto planted = t.file("A/vendor/ffmpeg/ffmpeg");
        // An assertion, because if the change of owner failed the expectation below would be
        // testing an ordinary tree.
        ASSERT_EQ(::chown((t.root() / "A/vendor").c_str(), 65534, 65534), 0);
        EXPECT_EQ(find_ffmpeg(t.from("A/B/app")), std::nullopt);
        ASSERT_EQ(::chown((t.root() / "A/vendor").c_str(), 0, 0), 0);
        // With the owner put back the same file is accepted, so ownership alone caused the
        // refusal.
        EXPECT_EQ(find_ffmpeg(t.from("A/B/app")), planted);
    }
}

TEST(FindFfmpeg, PathFolders) {
    Tree t;
    t.folder("one/ffmpeg");  // a folder named ffmpeg is no candidate
    t.file("two/FFmpeg");    // nor another case
    t.file("two/ffmpeg.exe");
    const auto three = t.file("three/ffmpeg");
    const auto four = t.file("four/ffmpeg");
    FfmpegSearch s;
    const std::string r = t.root().string();
    // The entries are tried in order: "one" holds only a folder of that name, "two" only near
    // misses, the empty entry is skipped, and "three" wins before "four" is reached.
    s.path = r + "/one:" + r + "/two::" + r + "/three:" + r + "/four";
    EXPECT_EQ(find_ffmpeg(s), three);
    s.path = r + "/one:" + r + "/two";
    EXPECT_EQ(find_ffmpeg(s), std::nullopt);
    // Quotes are part of the folder's name here.
    s.path = "\"" + r + "/three\"";
    EXPECT_EQ(find_ffmpeg(s), std::nullopt);
    (void)four;
}

// Runs in a folder that holds an ffmpeg of its own, and in sub-folders "a" and "b": an empty or
// relative PATH entry must never make the search run one of them.
TEST(FindFfmpeg, PathNeverNamesTheWorkingFolder) {
    Tree t;
    t.file("ffmpeg");
    t.file("a/ffmpeg");
    t.file("b/ffmpeg");
    // Changes the process's working folder for the test and restores it on every way out. It is
    // declared after the tree and so destroyed first, which means the process has left the folder
    // before the tree goes away.
    struct InFolder {
        explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
        ~InFolder() { fs::current_path(before); }
        fs::path before;
    } in_folder(t.root());
    // With an error code, a missing or unreadable path gives false instead of an exception.
    std::error_code ec;
    const std::optional<fs::path> system = fs::is_regular_file("/usr/bin/ffmpeg", ec)
                                               ? std::optional<fs::path>("/usr/bin/ffmpeg")
                                               : std::nullopt;
    // Empty entries stand at the start, middle and end of the list, and "" is a list with nothing
    // in it. ":/usr/bin" shows that an empty entry is skipped without ending the search; its
    // answer depends on whether the machine has an ffmpeg there.
    struct Case {
        const char* path;
        std::optional<fs::path> expected;
    } cases[] = {
        {"/nonexistent:", std::nullopt}, {":/usr/bin", system},
        {"a::b", std::nullopt},          {"", std::nullopt},
        {".:./a", std::nullopt},         {"/nonexistent::", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FfmpegSearch s;
        s.path = c.path;
        EXPECT_EQ(find_ffmpeg(s), c.expected);
    }
}

// The depth limit counts folders below Packages: pkg/release/bin is three and is reached,
// pkg/release/x/bin is four and is not. The file name must match exactly, case included.
TEST(FindFfmpeg, PackageTree) {
    struct Case {
        const char* name;
        const char* file;  // below LOCALAPPDATA/Microsoft/WinGet/Packages
        bool found;
    } cases[] = {
        {"three folders below", "pkg/release/bin/ffmpeg", true},
        {"four folders below", "pkg/release/x/bin/ffmpeg", false},
        {"other case", "pkg/release/bin/FFmpeg", false},
        {"at the top", "ffmpeg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        const auto f = t.file(fs::path("local/Microsoft/WinGet/Packages") / c.file);
        FfmpegSearch s;
        s.localappdata = (t.root() / "local").string();
        EXPECT_EQ(find_ffmpeg(s), c.found ? std::optional<fs::path>(f) : std::nullopt);
        // The file is still on disk, so this shows that the package tree is searched only when the
        // variable is given.
        s.localappdata.reset();
        EXPECT_EQ(find_ffmpeg(s), std::nullopt);
    }
}

TEST(FindFfmpeg, BoundedWalk) {
    Tree t;
    const auto deep = t.file("a/b/ffmpeg");
    // The depth counts the starting folder itself: root is 1, a is 2 and b is 3. A depth of 2
    // therefore stops in a, and 0 looks nowhere.
    EXPECT_EQ(search_ffmpeg_in_dir(t.root(), "ffmpeg", 3), deep);
    EXPECT_EQ(search_ffmpeg_in_dir(t.root(), "ffmpeg", 2), std::nullopt);
    EXPECT_EQ(search_ffmpeg_in_dir(t.root(), "ffmpeg", 0), std::nullopt);
    // A starting folder that does not exist gives an empty result, not an exception.
    EXPECT_EQ(search_ffmpeg_in_dir(t.root() / "missing", "ffmpeg", 4), std::nullopt);
    // A file in a folder is found before anything in the folder's sub-folders.
    const auto shallow = t.file("z/ffmpeg");
    t.file("z/a/ffmpeg");
    EXPECT_EQ(search_ffmpeg_in_dir(t.root() / "z", "ffmpeg", 4), shallow);
}

TEST(FfmpegPath, FoundOnceForEveryThread) {
    // Sized up front and not resized, so the references held by the threads stay valid. Each
    // thread writes its own element, so no lock is needed.
    std::vector<const std::optional<fs::path>*> seen(8);
    {
        // The threads join when this inner scope ends, so all results are written before they are
        // read below.
        std::vector<std::jthread> threads;
        for (auto& s : seen) threads.emplace_back([&s] { s = &ffmpeg_path(); });
    }
    // Compares addresses, not values: equal paths in separate objects would fail, which shows that
    // all callers share one result.
    for (auto* s : seen) EXPECT_EQ(s, &ffmpeg_path());
    // An assertion, because the next line dereferences the result.
    ASSERT_TRUE(ffmpeg_path()) << "ffmpeg is not installed";
    EXPECT_EQ(ffmpeg_path()->filename(), "ffmpeg");
#if defined(__x86_64__)
    // The system's ffmpeg is an ELF executable of this build's architecture: native.
    EXPECT_EQ(architecture_report().ffmpeg_arch, "x64");
#endif
    EXPECT_EQ(ffmpeg_architecture(), std::nullopt);
}

// A bare name containing "concat:" or "http:" would be taken by ffmpeg as a protocol, and one
// starting with "-" as an option. The "file:" prefix with an absolute path makes each of them a
// plain file name. Relative names are joined to the working folder as text, so the double slash in
// the http case is kept.
TEST(FfmpegInput, AbsoluteWithTheFileProtocol) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        fs::path path;
        std::string expected;
    } cases[] = {
        {"/videos/a.mp4", "file:/videos/a.mp4"},
        {"concat:a.mp4|b.mp4", "file:" + cwd + "/concat:a.mp4|b.mp4"},
        {"http://example.com/v.mp4", "file:" + cwd + "/http://example.com/v.mp4"},
        {"-y.mp4", "file:" + cwd + "/-y.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(ffmpeg_input(c.path).value(), c.expected);
    }
}

}  // namespace
