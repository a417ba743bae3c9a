/*
 * Checks a keyring through its store, lookup and erase calls, first on the in-memory fake, then on
 * the system back end without a bus, then on a real daemon. The real case runs in two processes:
 * the outer test has run_child start a session bus, a shell script and this same binary again,
 * filtered down to the inner test. An environment variable tells the inner test that it is in that
 * session, and the outer one judges it by exit code and captured output. All cases share one
 * attribute set, kEntry.
 */
#include "platform/core/keyring.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/records_test_support.hpp"

using records_test::English;
using records_test::TempDir;

namespace {

// The order matters to one test, which changes the host through index 1.
const keyring::Attributes kEntry{{"application", "ostrale-test"}, {"host", "h"}, {"user", "u"}};

TEST(FakeKeyring, StoresLooksUpAndErases) {
    keyring::FakeKeyring k;
    // Two layers: the star opens the call's result, and what is inside is empty when no entry
    // matches. A failed lookup shows in the outer layer, as with "refused" below.
    EXPECT_FALSE(*k.lookup(kEntry));
    ASSERT_TRUE(k.store(kEntry, "label", "s1"));
    // Attribute order does not matter.
    const keyring::Attributes reversed(kEntry.rbegin(), kEntry.rend());
    EXPECT_EQ(*k.lookup(reversed), "s1");
    // Same attributes in another order, so this replaces s1 and the entry count stays at 1.
    ASSERT_TRUE(k.store(reversed, "label", "s2"));
    EXPECT_EQ(k.entries().size(), 1u);
    EXPECT_EQ(*k.lookup(kEntry), "s2");
    ASSERT_TRUE(k.erase(kEntry));
    ASSERT_TRUE(k.erase(kEntry));  // nothing left: still a success
    EXPECT_FALSE(*k.lookup(kEntry));

    English en;
    k.set_available(false);
    EXPECT_FALSE(k.available());
    EXPECT_EQ(k.store(kEntry, "l", "s").error(), "No desktop keyring available");
    k.set_available(true);
    k.set_failing(true);
    EXPECT_EQ(k.lookup(kEntry).error(), "Keyring: refused");
}

// Sets environment variables for the life of the object.
class ScopedEnv {
  public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // nullopt records that the variable was unset, which differs from set but empty: the
        // destructor unsets the first and restores the second.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // A null value removes the variable for the life of the object.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // Newest first, so a name set twice ends at its first saved value: with X=a, then set to b
        // and c, the list holds a, b and the undo writes b, then a.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemKeyring, UnavailableWithoutASessionBus) {
    TempDir runtime;
    // Declared after the folder and so destroyed before it: the variables are restored while the
    // folder object still exists.
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Clearing the address is not enough, as a bus socket may also be found in the runtime folder;
    // this one is new and holds none.
    env.set("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto k = keyring::make_system_keyring();
    EXPECT_FALSE(k->available());
    English en;
    EXPECT_EQ(k->store(kEntry, "l", "s").error(), "No desktop keyring available");
    EXPECT_FALSE(k->lookup(kEntry));
    EXPECT_FALSE(k->erase(kEntry));
}

// The program of that name on PATH, if any.
std::optional<std::string> on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // Without a colon left, find gives npos and substr takes the whole rest. For "/a:/b" the
        // passes give "/a" with rest "/b", then "/b" with an empty rest, which ends the loop.
        const std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty element between colons stands for the current folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// exit_code stays -1 when the pipe or fork failed and when a signal ended the child, so it cannot
// be mistaken for a real exit code, which is 0 to 255.
struct ChildResult {
    bool timed_out = false;
    int exit_code = -1;
    std::string output;
};

// Runs argv in a process group of its own with the given environment additions, its output
// captured, and kills the whole group at the time limit.
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      std::chrono::seconds limit) {
    ChildResult result;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        // Runs after the fork, so the additions change the child's environment and leave the test
        // program's alone.
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // execv wants a null-terminated array of mutable pointers. They point into argv's strings,
        // which stay alive until the program is replaced.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        return result;
    }
    ::setpgid(pid, pid);
    // Reads while the loop below waits; otherwise a child writing more than the pipe holds would
    // block and run into the time limit.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) result.output.append(buf, n);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        // WNOHANG returns 0 while the child runs, so the deadline is checked about every 20 ms.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);  // whatever of the group is left (a daemon that stayed)
    // The reader stops at end of file, which comes when the last write end closes; hence the group
    // is killed first. The join also has to precede the return, since the thread appends to
    // result.output.
    reader.join();
    ::close(pipe_fds[0]);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

// The real back end against GNOME Keyring on a private session bus: this test starts the bus
// and the daemon around a second run of this program, which runs the test below.
TEST(SystemKeyring, StoresLooksUpAndErasesOnARealKeyring) {
    const auto bus = on_path("dbus-run-session");
    const auto daemon = on_path("gnome-keyring-daemon");
    if (!bus || !daemon) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    // A home of its own, so that no keyring of the user is touched.
    TempDir home;
    const auto runtime = home / "runtime";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    // In the script $1 is the daemon and $2 this program; passing them as arguments spares quoting
    // their paths. The daemon reads the unlocking password from standard input. Exit code 77 marks
    // a daemon that failed to start, and exec makes the test program's exit code the shell's own.
    const std::string script =
        "printf %s ostrale-test | \"$1\" --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
        "exec \"$2\" --gtest_filter=SystemKeyringInSession.*";
    const ChildResult r = run_child({*bus, "--", "/bin/sh", "-c", script, "sh", *daemon,
                                     std::filesystem::read_symlink("/proc/self/exe").string()},
                                    {{"OSTRALE_KEYRING_SESSION", "1"},
                                     {"HOME", home.path().string()},
                                     {"XDG_RUNTIME_DIR", runtime.string()},
                                     {"XDG_DATA_HOME", (home / "data").string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"XDG_CACHE_HOME", (home / "cache").string()}},
                                    std::chrono::seconds(60));
    ASSERT_FALSE(r.timed_out) << r.output;
    if (r.exit_code == 77) GTEST_SKIP() << "gnome-keyring-daemon did not start:\n" << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Exit code 0 alone proves little: a filter that matches nothing, or a skipped test, also
    // gives 0. So the output must report one passed test and no skip.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("SKIPPED"), std::string::npos) << r.output;
}

TEST(SystemKeyringInSession, StoreLookupReplaceErase) {
    // In an ordinary run of the whole program this test has no private bus, and going on would
    // reach the user's own keyring.
    if (!std::getenv("OSTRALE_KEYRING_SESSION")) {
        GTEST_SKIP() << "run by SystemKeyring.StoresLooksUpAndErasesOnARealKeyring inside its "
                        "session bus";
    }
    auto k = keyring::make_system_keyring();
    ASSERT_TRUE(k->available());
    auto none = k->lookup(kEntry);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
    ASSERT_TRUE(k->store(kEntry, "Ostrale test", "first")) << "store";
    const keyring::Attributes reversed(kEntry.rbegin(), kEntry.rend());
    // The two escaped bytes are one UTF-8 letter, so this also checks that a non-ASCII secret
    // comes back byte for byte.
    ASSERT_TRUE(k->store(reversed, "Ostrale test", "se\xC3\xA7ond"));
    auto other = keyring::make_system_keyring();  // a second connection sees the same entry
    auto found = other->lookup(kEntry);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, std::optional<std::string>("se\xC3\xA7ond"));
    keyring::Attributes different = kEntry;
    // One differing value out of three is enough for no match.
    different[1].second = "other-host";
    EXPECT_FALSE(*k->lookup(different));
    ASSERT_TRUE(k->erase(kEntry));
    EXPECT_FALSE(*other->lookup(kEntry));
    EXPECT_TRUE(k->erase(kEntry));  // nothing left to erase
}

}  // namespace
