// Native file dialogs: one interface, a back end that runs zenity as a child process (argument
// vector, no shell) and a scripted fake for tests.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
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

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // The chosen file; none when the user cancels or no dialog can be shown. Blocks.
    virtual std::optional<std::filesystem::path> open_file(const OpenRequest& request) = 0;
};

// The argument vector of zenity for a request (program name first).
std::vector<std::string> zenity_open_arguments(const OpenRequest& request);

// Runs `zenity` found on PATH.
class ZenityDialogs final : public Dialogs {
  public:
    std::optional<std::filesystem::path> open_file(const OpenRequest& request) override;
};

// Answers from a queue (none when it is empty) and records every request.
class FakeDialogs final : public Dialogs {
  public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<OpenRequest> requests;
    std::optional<std::filesystem::path> open_file(const OpenRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace dialogs
