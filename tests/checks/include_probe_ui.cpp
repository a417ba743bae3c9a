// Built by tests/checks/include_boundary.cmake against the formats library alone: a headless
// library never reaches the drawing, not even its own folder's ui/.
#include "formats/ui/folder_browser.hpp"
