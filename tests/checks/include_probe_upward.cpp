// Built by tests/checks/include_boundary.cmake against the session library alone: the views sit
// above the session in the folder order, so this include must not resolve.
#include "views/xy_window.hpp"
