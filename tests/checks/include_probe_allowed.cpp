// Built by tests/checks/include_boundary.cmake against the session library alone: a header of
// the folder it links resolves.
#include "session/data.hpp"
