// The 3D view's window: the settings row, the chase-camera picture painted from the headless
// frame geometry (scene3d.hpp) through the 2D painter, and the face painter the 3D render window
// shares. The shell runs it once a frame (app/scene3d_windows.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gui/kept_mesh.hpp"
#include "platform/gui/painter.hpp"
#include "scene3d/scene3d.hpp"

struct SessionData;

// The window's part of the application: the view's state, the geometry kept between frames, the
// ground texture made from the last image, and where the requests go.
struct Scene3dWindow {
    Scene3dState state;
    Scene3dDrawing drawing;
    // The grid and track lines of `drawing` as last painted, kept while what decides them (the
    // car's pose, the camera, the viewport, the smoothed track and the relief) stays.
    platform::KeptMesh lines;
    // What decided `drawing`'s grid and track lines when they were last built.
    std::optional<std::uint64_t> lines_built_key;
    std::shared_ptr<void> ground_texture;  // "scene3d_ground"
    std::uint64_t texture_generation = 0;
    Scene3dServices services;
    // How jobs start: threads on `services`, made at the first frame that starts one (tests set
    // fakes before).
    std::optional<Scene3dStarters> starters;
};

// Paints faces far to near as closed convex paths (an outline of 1 point in RGB (32, 32, 36)
// where asked), shaded by shade_faces; `scratch` keeps its storage between frames.
void paint_faces(const platform::Painter& painter, const ViewCamera& camera,
                 std::span<const Face3d> faces, FacePaintList& scratch);
// The same with a list of its own.
void paint_faces(const platform::Painter& painter, const ViewCamera& camera,
                 std::span<const Face3d> faces);

// The settings row (play, speed, ground kind, zoom, relief, key, buildings, height, smoothing).
void scene3d_panel(Scene3dWindow& window, double& cursor, std::array<double, 2> range);

// The window content: settings row, replay clock, jobs and picture. It may advance `cursor`.
void scene3d_view(Scene3dWindow& window, const SessionData& session, double& cursor);

// "Vue 3D" / "3D view" (id "scene3d_window", 640 × 480, close button) while `open`.
void show_scene3d_window(Scene3dWindow& window, const SessionData* session, double& cursor);
