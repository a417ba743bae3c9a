// The zenity back end of the file dialogs.
#include "platform/core/dialogs.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/core/process.hpp"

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

DialogEnd zenity_end(int exit_code, std::string_view out, std::string_view err) {
    const bool no_display = err.find("cannot open display") != std::string_view::npos;
    if (exit_code == 0 || (exit_code == 1 && !no_display)) {
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
        if (exit_code == 0 && !out.empty())
            return {DialogEnd::Kind::Chosen, std::filesystem::path(std::string(out)), {}};
        return {};
    }
    std::string_view last;
    for (std::string_view rest = err; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, nl));
        if (!line.empty()) last = line;
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    std::string text = last.empty() ? trf("code de sortie {}", "exit status {}", exit_code)
                                    : from_utf8_lossy(last);
    return {DialogEnd::Kind::Failed, {}, std::move(text)};
}

namespace {

// A dialog whose end is known from the start: a failed start, or a fake's answer.
class EndedDialog final : public RunningDialog {
  public:
    explicit EndedDialog(DialogEnd end) : end_(std::move(end)) {}
    std::optional<DialogEnd> poll() override { return end_; }

  private:
    DialogEnd end_;
};

DialogEnd failed(std::string text) { return {DialogEnd::Kind::Failed, {}, std::move(text)}; }

// The program itself when it names a path, else the first executable file of that name in a
// folder of PATH (an empty entry is the current folder).
std::optional<std::filesystem::path> find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return std::filesystem::path(program);
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::filesystem::path candidate =
            std::filesystem::path(dir.empty() ? std::string(".") : std::string(dir)) / program;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// A zenity child: its two outputs are read as far as they go without waiting, at every poll,
// and its end is taken without waiting once it has exited.
class ZenityRun final : public RunningDialog {
  public:
    explicit ZenityRun(process::Child child) : child_(std::move(child)) {}

    std::optional<DialogEnd> poll() override {
        if (end_) return end_;
        drain(child_.out(), out_, false);
        drain(child_.err(), err_, true);
        auto code = child_.try_wait();
        if (!code) {
            end_ = failed(code.error());
        } else if (*code) {
            // Whatever it wrote before it exited is in the pipes now.
            drain(child_.out(), out_, false);
            drain(child_.err(), err_, true);
            end_ = zenity_end(**code, out_, err_);
        }
        return end_;
    }

  private:
    static constexpr std::size_t kKeep = 64 * 1024;

    // Reads what the pipe holds now; beyond kKeep bytes the output keeps its head (a path) and
    // the error output its tail (the last message).
    static void drain(process::Pipe& pipe, std::string& into, bool keep_tail) {
        std::uint8_t buf[4096];
        while (pipe.is_open()) {
            pollfd p{pipe.fd(), POLLIN, 0};
            const int ready = ::poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            auto got = pipe.read(buf);
            if (!got || *got == 0) {
                pipe.close();
                return;
            }
            into.append(reinterpret_cast<const char*>(buf), *got);
            if (into.size() > kKeep) {
                if (keep_tail)
                    into.erase(0, into.size() - kKeep);
                else
                    into.resize(kKeep);
            }
        }
    }

    process::Child child_;
    std::string out_, err_;
    std::optional<DialogEnd> end_;
};

}  // namespace

std::unique_ptr<RunningDialog> ZenityDialogs::show(const OpenRequest& request) {
    std::vector<std::string> args = zenity_open_arguments(request);
    const auto program = find_program(program_);
    if (!program) return std::make_unique<EndedDialog>(failed(system_error_text(ENOENT)));
    args.erase(args.begin());
    auto child = process::spawn({*program, std::move(args)});
    if (!child) return std::make_unique<EndedDialog>(failed(child.error()));
    return std::make_unique<ZenityRun>(std::move(child).value());
}

std::unique_ptr<RunningDialog> FakeDialogs::show(const OpenRequest& request) {
    requests.push_back(request);
    DialogEnd end;
    if (!answers.empty()) {
        if (answers.front()) end = {DialogEnd::Kind::Chosen, *answers.front(), {}};
        answers.pop_front();
    }
    return std::make_unique<EndedDialog>(std::move(end));
}

}  // namespace dialogs
