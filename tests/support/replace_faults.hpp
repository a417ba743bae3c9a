// The replace of an existing file through a backup, against a real server that refuses to
// rename over an existing file, with a fault at each point between the moves: the server stopped
// (the transport gone, as after a kill or a dropped connection), the upload taken away so that
// placing it fails, or the file being replaced deleted by the server. Whatever happens, the file
// being replaced stays readable under its name or its backup's (unless the server deleted it),
// and the upload under the name or, kept under its temporary name, named in the error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stockage/remote_shared.hpp"
#include "stockage/stockage.hpp"
#include "tests/support/storage_servers.hpp"

namespace replace_faults {

namespace fs = std::filesystem;

enum class Fault { None, StopServer, RemoveUpload, RemoveTarget };

struct Case {
    const char* name;
    ReplaceStep step = ReplaceStep::MoveAside;
    Fault fault = Fault::None;
    bool succeeds = false;
    const char* under_name = nullptr;  // what "a.qxr" holds afterwards; null: no such file
    bool backup_left = false;          // a backup holding the old text is left beside it
    // The upload is left on the server under its temporary name, and the error names it.
    bool upload_left = false;
    // A second fault, later on.
    ReplaceStep then_step = ReplaceStep::MoveAside;
    Fault then_fault = Fault::None;
};

// RemoveTarget stands for a server that deleted the destination of the overwriting move and
// then failed that move: the file being replaced is gone before the replace begins.
inline const Case kCases[] = {
    {"nothing breaks", ReplaceStep::MoveAside, Fault::None, true, "new", false},
    {"stopped before moving aside", ReplaceStep::MoveAside, Fault::StopServer, false, "old", false,
     true},
    {"stopped before placing", ReplaceStep::Place, Fault::StopServer, false, nullptr, true, true},
    {"stopped before removing the backup", ReplaceStep::RemoveBackup, Fault::StopServer, true,
     "new", true},
    {"upload gone before placing", ReplaceStep::Place, Fault::RemoveUpload, false, "old", false},
    {"target deleted by the failed move", ReplaceStep::MoveAside, Fault::RemoveTarget, true, "new",
     false},
    {"target deleted, then stopped before placing", ReplaceStep::MoveAside, Fault::RemoveTarget,
     false, nullptr, false, true, ReplaceStep::PlaceWithoutBackup, Fault::StopServer},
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
        const auto apply = [&](Fault fault) {
            if (fault == Fault::StopServer) server.stop();
            if (fault == Fault::RemoveUpload) {
                for (const fs::path& p : hidden(folder, ".a.qxr.envoi-")) fs::remove(p);
            }
            if (fault == Fault::RemoveTarget) fs::remove(folder / "a.qxr");
        };
        replace_step_hook() = [&](ReplaceStep s) {
            seen.push_back(s);
            if (s == c.step) apply(c.fault);
            if (s == c.then_step && c.then_fault != Fault::None) apply(c.then_fault);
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
        // The old text is never gone from both places unless the new one took its name, or
        // the server lost it itself.
        const bool old_kept = (c.under_name && std::string(c.under_name) == "old") || c.backup_left;
        EXPECT_TRUE(old_kept || r.has_value() || c.fault == Fault::RemoveTarget);
        // The upload is never lost: it is under the name, or kept and named in the error.
        const auto uploads = hidden(folder, ".a.qxr.envoi-");
        EXPECT_EQ(uploads.size(), c.upload_left ? 1u : 0u);
        if (c.upload_left && uploads.size() == 1 && !r.has_value()) {
            EXPECT_EQ(storage_servers::read_text(uploads[0]), "new");
            EXPECT_NE(r.error().find(uploads[0].filename().string()), std::string::npos)
                << r.error();
            if (c.backup_left && !backups.empty()) {
                EXPECT_NE(r.error().find(backups[0].filename().string()), std::string::npos)
                    << r.error();
            }
        }
        const bool new_kept = (c.under_name && std::string(c.under_name) == "new") || c.upload_left;
        EXPECT_TRUE(new_kept || c.fault == Fault::RemoveUpload);
        server.stop();
    }
    return true;
}

}  // namespace replace_faults
