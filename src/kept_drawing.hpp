// What a piece of a window's picture was last drawn as, kept so that a steady frame copies it
// into the draw list instead of drawing it again (plot_window/kept_draw.hpp draws through it).
#pragma once

#include <cstdint>
#include <vector>

// The draw list's vertices (position, texture coordinates, colour) and 16-bit indices of one
// drawing, in pieces each indexed from its own first vertex, with the key they were drawn under.
struct KeptDrawing {
    struct Vertex {
        float x = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
        std::uint32_t colour = 0;
    };
    struct Piece {
        std::uint32_t vertices = 0;
        std::uint32_t indices = 0;
    };
    std::uint64_t key = 0;
    bool valid = false;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<Piece> pieces;
};
