// What the application keeps between frames for the options window and the MapTiler key window:
// the storage locations' connection tests and the key window's state.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/jobs.hpp"
#include "stockage/storage_probe.hpp"

// One location's connection test: the running job (none when idle) and the last result.
struct StorageTestState {
    std::optional<Job<StorageTestOutcome>> job;
    std::optional<StorageTestOutcome> last;
    bool running() const { return job.has_value(); }
};

// What App keeps for the two windows between frames.
struct OptionsUi {
    std::array<StorageTestState, 2> tests;  // rover, base
    bool maptiler_open = false;
    bool maptiler_request = false;  // raised by the 3D scene's key button, taken next frame
    std::string maptiler_key;       // kept in the credential store by the workspace save
};
