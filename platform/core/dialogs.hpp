// Native file dialogs: one interface whose dialogs are polled without blocking, a back end that
// runs zenity as a child process (argument vector, no shell) and a scripted fake for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dialogs {

// One filter of an open dialog: its shown name and its extensions (lower case, without dot),
// matched in any letter case.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// A single-file open dialog; the first filter is the one selected when it opens. With `folder`
// it picks a folder instead; with `save` it asks where to write, proposing `proposed_name`.
struct OpenRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    std::vector<FileFilter> filters;
    bool folder = false;
    bool save = false;
    std::string proposed_name;
    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

// How a dialog ended: a chosen path, a cancel, or a failure with the system's text (the program
// could not be started, or it stopped with an error).
struct DialogEnd {
    enum class Kind : std::uint8_t { Chosen, Cancelled, Failed };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // Chosen
    std::string error;           // Failed
    friend bool operator==(const DialogEnd&, const DialogEnd&) = default;
};

// A dialog on screen. Destroying it before it ends closes it.
class RunningDialog {
  public:
    virtual ~RunningDialog() = default;
    // Never blocks: none while the dialog is still open, then its end (every later call gives
    // the same end).
    virtual std::optional<DialogEnd> poll() = 0;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Shows the dialog and returns at once; never null. A dialog that cannot be shown ends at
    // its first poll with Failed.
    virtual std::unique_ptr<RunningDialog> show(const OpenRequest& request) = 0;
};

// The argument vector of zenity for a request (program name first).
std::vector<std::string> zenity_open_arguments(const OpenRequest& request);

// How a finished zenity run ended, from its exit code (128 + the signal number when a signal
// ended it), its output and its error output: 0 with a path on the output is that path (the
// trailing line end dropped), 0 without one and 1 (the user's Cancel) are a cancel, except that
// 1 with the toolkit's "cannot open display" is a failure; any other code is a failure. A
// failure's text is the last non-blank line of the error output, else "code de sortie {}" /
// "exit status {}".
DialogEnd zenity_end(int exit_code, std::string_view out, std::string_view err);

// Runs the zenity program as a child process (argument vector, no shell), polled without
// blocking. `program` is looked up on PATH unless it holds a "/".
class ZenityDialogs final : public Dialogs {
  public:
    explicit ZenityDialogs(std::string program = "zenity") : program_(std::move(program)) {}
    std::unique_ptr<RunningDialog> show(const OpenRequest& request) override;

  private:
    std::string program_;
};

// Answers at once from a queue (a cancel when it is empty) and records every request.
class FakeDialogs final : public Dialogs {
  public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<OpenRequest> requests;
    std::unique_ptr<RunningDialog> show(const OpenRequest& request) override;
};

}  // namespace dialogs
