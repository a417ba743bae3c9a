// Built by tests/checks/include_boundary.cmake against the session library alone: a headless
// library never reaches the drawing, not even its own folder's ui/.
#include "session/ui/vchan_panel.hpp"
