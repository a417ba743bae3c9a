// The names of the workspace's own settings files (preferences, workspace) in the texts of
// base/settings_file, which reads and writes them.
#pragma once

#include "base/settings_file.hpp"

inline constexpr SettingsName kPrefsName{"des préférences", "preferences"};
inline constexpr SettingsName kWorkspaceName{"de la disposition", "workspace"};
