// The channel aliases window: the table of target channels and their equivalent channels (each
// with a slope and an offset), edited in place, and the aliases applied again after a change.
#pragma once

#include <string_view>
#include <vector>

#include "session/aliases.hpp"
#include "session/data.hpp"

class App;

// The resolution mark of a target: none for a blank name, resolved when the session has a
// channel of exactly the trimmed name, else unresolved.
enum class AliasResolution : std::uint8_t { None, Resolved, Unresolved };
AliasResolution alias_resolution(const SessionData& session, std::string_view target);

// The window's content over the main session (null: only "Ouvrez d'abord un fichier." / "Open
// a file first."). Whether the table changed in a way that changes what applying it gives
// (adding an empty entry or candidate does not).
bool aliases_dialog(const SessionData* session, std::vector<AliasConfig>& aliases);

// After a change: the channels every window shows are noted, the aliases applied again, the
// distance channel made when the session had none and can now have one, every curve of every tab
// bound again by name, then laps, sectors and the speed channel recomputed.
void reapply_aliases(App& app);

// The window "Alias de canaux" / "Channel aliases" (id "alias_canaux"), drawn while
// App.dialogs.aliases_open is set, followed by the re-application when the table changed.
void aliases_window(App& app);
