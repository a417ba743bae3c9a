// The replace of an existing file through a backup, against a real server that refuses to
// rename over an existing file, with a fault at each point between the moves: the server stopped
// (the transport gone, as after a kill or a dropped connection), or the upload taken away so
// that placing it fails. Whatever happens, the file being replaced stays readable under its name
// or its backup's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stockage/stockage.hpp"
#include "storage_servers.hpp"

namespace replace_faults {

namespace fs = std::filesystem;

enum class Fault { None, StopServer, RemoveUpload };

struct Case {
    const char* name;
    ReplaceStep step = ReplaceStep::MoveAside;
    Fault fault = Fault::None;
    bool succeeds = false;
    const char* under_name = nullptr;  // what "a.qxr" holds afterwards; null: no such file
    bool backup_left = false;          // a backup holding the old text is left beside it
};

inline const Case kCases[] = {
    {"nothing breaks", ReplaceStep::MoveAside, Fault::None, true, "new", false},
    {"stopped before moving aside", ReplaceStep::MoveAside, Fault::StopServer, false, "old", false},
    {"stopped before placing", ReplaceStep::Place, Fault::StopServer, false, nullptr, true},
    {"stopped before removing the backup", ReplaceStep::RemoveBackup, Fault::StopServer, true,
     "new", true},
    {"upload gone before placing", ReplaceStep::Place, Fault::RemoveUpload, false, "old", false},
};

// One server for one case: started on a folder, its files on disk, stopped on demand.
struct Server {
    // Starts a fresh server; false when it cannot run here.
    std::function<bool()> start;
    // The folder on disk that the location names.
    std::function<fs::path()> folder;
    std::function<void()> stop;
    // Sends "new" as "a.qxr" of the location.
    std::function<Result<void>()> write;
};

// The hidden files of the folder whose name starts with `prefix`.
inline std::vector<fs::path> hidden(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(folder)) {
        if (f.path().filename().string().starts_with(prefix)) out.push_back(f.path());
    }
    return out;
}

// Runs every case on its own server. Skips (false) when the server cannot start.
inline bool run_cases(Server& server) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!server.start()) return false;
        const fs::path folder = server.folder();
        storage_servers::write_text(folder / "a.qxr", "old");
        std::vector<ReplaceStep> seen;
        replace_step_hook() = [&](ReplaceStep s) {
            seen.push_back(s);
            if (s != c.step) return;
            if (c.fault == Fault::StopServer) server.stop();
            if (c.fault == Fault::RemoveUpload) {
                for (const fs::path& p : hidden(folder, ".a.qxr.envoi-")) fs::remove(p);
            }
        };
        const Result<void> r = server.write();
        replace_step_hook() = nullptr;

        EXPECT_EQ(r.has_value(), c.succeeds) << r.error();
        if (c.fault != Fault::None) {
            EXPECT_NE(std::find(seen.begin(), seen.end(), c.step), seen.end());
        } else {
            EXPECT_EQ(seen, (std::vector<ReplaceStep>{ReplaceStep::MoveAside, ReplaceStep::Place,
                                                      ReplaceStep::RemoveBackup}));
        }
        if (c.under_name) {
            EXPECT_EQ(storage_servers::read_text(folder / "a.qxr"), c.under_name);
        } else {
            EXPECT_FALSE(fs::exists(folder / "a.qxr"));
        }
        const auto backups = hidden(folder, ".a.qxr.ancien-");
        EXPECT_EQ(backups.size(), c.backup_left ? 1u : 0u);
        if (c.backup_left && !backups.empty()) {
            EXPECT_EQ(storage_servers::read_text(backups[0]), "old");
        }
        // The old text is never gone from both places unless the new one took its name.
        const bool old_kept = (c.under_name && std::string(c.under_name) == "old") || c.backup_left;
        EXPECT_TRUE(old_kept || r.has_value());
        if (c.fault != Fault::StopServer) {
            EXPECT_TRUE(hidden(folder, ".a.qxr.envoi-").empty());  // the upload left nothing
        }
        server.stop();
    }
    return true;
}

}  // namespace replace_faults
