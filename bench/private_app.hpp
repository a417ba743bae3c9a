// An application for a benchmark whose profile lives in a scratch folder: home, data, settings
// and cache all point there, the keyring is a fake, so a run never reads or writes the user's own.
#pragma once

#include <cstdlib>
#include <memory>

#include "app/mod.hpp"
#include "bench_support.hpp"
#include "platform/core/keyring.hpp"
#include "workspace/prefs.hpp"

namespace bench_support {

inline std::unique_ptr<App> private_app(const Scratch& scratch) {
    setenv("HOME", scratch.dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch.dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch.dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch.dir / "cache").c_str(), 1);
    AppStart start;
    start.keyring = std::make_unique<keyring::FakeKeyring>();
    start.prefs = std::make_unique<PrefsStore>(scratch.dir / "prefs.json", *start.keyring);
    return std::make_unique<App>(std::move(start));
}

}  // namespace bench_support
