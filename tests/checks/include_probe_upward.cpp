// Built by tests/checks/include_boundary.cmake against the session library alone: the 3D scene
// sits above the session in the folder order, so this include must not resolve.
#include "scene3d/scene3d.hpp"
