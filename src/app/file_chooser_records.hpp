// The file and folder dialogs on screen as the application keeps them between frames, and what
// each chosen path is for.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/dialogs.hpp"

class App;

// What a chosen path is for, run on the UI thread with the application as it is then.
using PathChosen = std::function<void(App&, const std::filesystem::path&)>;

// A dialog on screen and what its answer is for.
struct OpenChooser {
    std::unique_ptr<dialogs::RunningDialog> dialog;
    PathChosen then;
};

// The dialogs on screen, in the order they were asked for.
struct FileChoosers {
    std::vector<OpenChooser> open;
};
