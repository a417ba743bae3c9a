// The zenity back end of the file dialogs.
#include "platform/core/dialogs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace dialogs {

namespace {

// "*.[cC][sS][vV]": zenity's patterns are case-sensitive globs.
std::string any_case_pattern(const std::string& ext) {
    std::string out = "*.";
    for (char c : ext) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
            out += c;
            continue;
        }
        const char lower = static_cast<char>(c | 0x20), upper = static_cast<char>(lower & ~0x20);
        out += '[';
        out += lower;
        out += upper;
        out += ']';
    }
    return out;
}

}  // namespace

std::vector<std::string> zenity_open_arguments(const OpenRequest& request) {
    std::vector<std::string> args{"zenity", "--file-selection"};
    if (request.folder) args.push_back("--directory");
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    if (request.start_folder || !request.proposed_name.empty()) {
        std::string folder = request.start_folder ? request.start_folder->native() : "";
        if (request.start_folder && (folder.empty() || folder.back() != '/')) folder += '/';
        args.push_back("--filename=" + folder + request.proposed_name);
    }
    for (const FileFilter& f : request.filters) {
        // "|" separates the name from the patterns in zenity's syntax.
        std::string name;
        for (char c : f.name) name += c == '|' ? '/' : c;
        std::string arg = "--file-filter=" + name + " |";
        for (const std::string& ext : f.extensions) arg += " " + any_case_pattern(ext);
        args.push_back(std::move(arg));
    }
    return args;
}

std::optional<std::filesystem::path> ZenityDialogs::open_file(const OpenRequest& request) {
    const std::vector<std::string> args = zenity_open_arguments(request);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (out.size() < 64 * 1024) out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return std::nullopt;
    return std::filesystem::path(out);
}

}  // namespace dialogs
