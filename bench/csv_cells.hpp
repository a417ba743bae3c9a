// The cells of the generated column files the load benchmarks read: a time in hundredths of a
// second, then channels cycling through four shapes (signed with 3 decimals, engine-speed-like,
// latitude-like with 6 decimals, a small gear-like value).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Appends the time cell of `row`.
inline void append_time_cell(std::string& line, std::size_t row) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.2f", static_cast<double>(row) * 0.01);
    line += cell;
}

// Appends column `c`'s next value after `sep`, drawn from the xorshift state `rng`; the gear-like
// column is an integer when `integer_gear`, else it has 2 decimals.
inline void append_channel_cell(std::string& line, char sep, int c, std::uint64_t& rng,
                                bool integer_gear) {
    rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
    const double u = static_cast<double>(rng >> 11) / 9007199254740992.0;
    char cell[64];
    switch (c % 4) {
        case 0:
            std::snprintf(cell, sizeof cell, "%.3f", 300.0 * u - 150.0);
            break;
        case 1:
            std::snprintf(cell, sizeof cell, "%.1f", 9000.0 * u);
            break;
        case 2:
            std::snprintf(cell, sizeof cell, "%.6f", 46.0 + u * 1e-3);
            break;
        default:
            if (integer_gear)
                std::snprintf(cell, sizeof cell, "%d", static_cast<int>(u * 8));
            else
                std::snprintf(cell, sizeof cell, "%.2f", u * 8);
            break;
    }
    line += sep;
    line += cell;
}
