// The zenity back end of the file dialogs: how a run's exit code and outputs read as an end, and
// fake dialog programs that are missing, fail, are cancelled, answer, or wait while polled.
#include "platform/core/dialogs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/i18n.hpp"

namespace fs = std::filesystem;
using dialogs::DialogEnd;
using Kind = dialogs::DialogEnd::Kind;

namespace {

// A private folder for fake dialog programs, removed afterwards.
class ScriptFolder {
  public:
    ScriptFolder() {
        std::string t = (fs::temp_directory_path() / "dialogs_test.XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~ScriptFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // An executable shell script of that name.
    fs::path script(const std::string& name, const std::string& body) const {
        const fs::path p = path_ / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }

  private:
    fs::path path_;
};

// Polls until the dialog ends, with a bound so that a fault fails instead of hanging.
DialogEnd end_of(dialogs::RunningDialog& d) {
    for (int i = 0; i < 5000; ++i) {
        if (auto end = d.poll()) return *end;
        ::usleep(2000);
    }
    ADD_FAILURE() << "the dialog never ended";
    return {};
}

struct LangGuard {
    std::uint8_t saved = LANG.load();
    ~LangGuard() { LANG.store(saved); }
};

TEST(ZenityEnd, ExitCodesAndOutputs) {
    LangGuard g;
    const std::string no_display =
        "(zenity:1): Gtk-WARNING **: 10:23:58.519: cannot open display: :97";
    struct Case {
        const char* name;
        int code;
        std::string out, err;
        std::uint8_t lang;
        DialogEnd expected;
    };
    const Case cases[] = {
        {"chosen", 0, "/runs/a b.csv\n", "", 0, {Kind::Chosen, "/runs/a b.csv", {}}},
        {"chosen, CRLF", 0, "/runs/a.csv\r\n", "", 0, {Kind::Chosen, "/runs/a.csv", {}}},
        {"success without a path", 0, "\n", "", 0, {}},
        {"cancel", 1, "", "", 0, {}},
        {"cancel with the toolkit's chatter",
         1,
         "",
         "Gtk-Message: 10:00:00.000: GtkDialog mapped without a transient parent.\n",
         0,
         {}},
        {"no display", 1, "", "\n" + no_display + "\n", 0, {Kind::Failed, {}, no_display}},
        {"error code, last line",
         255,
         "/ignored\n",
         "first\n  last words  \n\n",
         0,
         {Kind::Failed, {}, "last words"}},
        {"silent error code, French", 5, "", "", 0, {Kind::Failed, {}, "code de sortie 5"}},
        {"silent error code, English", 5, "", "", 1, {Kind::Failed, {}, "exit status 5"}},
        {"killed", 128 + 9, "", "", 1, {Kind::Failed, {}, "exit status 137"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LANG = c.lang;
        EXPECT_EQ(dialogs::zenity_end(c.code, c.out, c.err), c.expected);
    }
}

TEST(ZenityDialogs, AProgramThatCannotStartEndsAsAFailureWithTheSystemsText) {
    ScriptFolder dir;
    const fs::path plain = dir.path() / "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    fs::permissions(plain, fs::perms::owner_read);
    struct Case {
        const char* name;
        std::string program;
        int err;
    };
    const Case cases[] = {
        {"missing path", (dir.path() / "zenity").string(), ENOENT},
        {"not on PATH", "no-such-dialog-program-xq", ENOENT},
        {"not executable", plain.string(), EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs::ZenityDialogs zenity(c.program);
        auto d = zenity.show({});
        ASSERT_TRUE(d);
        auto end = d->poll();
        ASSERT_TRUE(end) << "known at the first poll";
        EXPECT_EQ(*end, (DialogEnd{Kind::Failed, {}, system_error_text(c.err)}));
        EXPECT_EQ(d->poll(), end);
    }
}

TEST(ZenityDialogs, TheProgramGetsTheArgumentsAndItsAnswerIsTheChosenPath) {
    ScriptFolder dir;
    const fs::path args = dir.path() / "args";
    dir.script("fake-zenity",
               "printf '%s\\n' \"$@\" > '" + args.string() + "'\necho '/runs/chosen.qxr'\n");
    dialogs::OpenRequest request;
    request.title = "Save";
    request.save = true;
    request.proposed_name = "run.qxr";
    request.filters = {{"QXR", {"qxr"}}};
    // Found on PATH by its bare name, as zenity is.
    const char* saved_path = std::getenv("PATH");
    const std::string old_path = saved_path ? saved_path : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    dialogs::ZenityDialogs zenity("fake-zenity");
    auto d = zenity.show(request);
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(end_of(*d), (DialogEnd{Kind::Chosen, "/runs/chosen.qxr", {}}));

    std::ifstream in(args);
    std::vector<std::string> got{"zenity"};
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, dialogs::zenity_open_arguments(request));
}

TEST(ZenityDialogs, ADialogThatWaitsIsPolledWithoutBlocking) {
    ScriptFolder dir;
    const fs::path go = dir.path() / "go";
    const fs::path program =
        dir.script("waiting", "while [ ! -e '" + go.string() +
                                  "' ]; do sleep 0.01; done\necho /runs/late.csv\n");
    dialogs::ZenityDialogs zenity(program.string());
    auto d = zenity.show({});
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(d->poll()) << "still open at poll " << i;
    std::ofstream(go) << "";
    EXPECT_EQ(end_of(*d), (DialogEnd{Kind::Chosen, "/runs/late.csv", {}}));
    EXPECT_EQ(d->poll(), (DialogEnd{Kind::Chosen, "/runs/late.csv", {}}));
    // A dialog dropped while open is closed with it.
    fs::remove(go);
    auto open = zenity.show({});
    EXPECT_FALSE(open->poll());
    open.reset();
}

TEST(FakeDialogs, AnswersAtOnceAndRecordsTheRequests) {
    dialogs::FakeDialogs fake;
    fake.answers = {fs::path("/a.csv"), std::nullopt};
    dialogs::OpenRequest r;
    r.folder = true;
    EXPECT_EQ(fake.show(r)->poll(), (DialogEnd{Kind::Chosen, "/a.csv", {}}));
    EXPECT_EQ(fake.show({})->poll(), DialogEnd{});
    EXPECT_EQ(fake.show({})->poll(), DialogEnd{}) << "an empty queue cancels";
    ASSERT_EQ(fake.requests.size(), 3u);
    EXPECT_TRUE(fake.requests[0].folder);
}

}  // namespace
