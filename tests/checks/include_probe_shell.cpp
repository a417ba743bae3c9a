// Built by tests/checks/include_boundary.cmake against the formats drawing library alone: the
// shell sits above every subsystem, so its App must not resolve from a subsystem's drawing.
#include "app/mod.hpp"
