// Built by tests/checks/include_boundary.cmake against the reports' drawing library alone: the
// plot window record sits above the reports, which draw from their own base of it.
#include "windows/plot_window.hpp"
