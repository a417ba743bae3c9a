// The last run of the window settings table (windows/plot_records.hpp): the settings of the
// table, histogram, spectrum, instrument, trend and XYZ windows, each
// X(type, name, value of a new window).
#pragma once

#include <cstdint>

#include "plots/curve_records.hpp"  // TrendStat
#include "signal/fourier.hpp"       // PsdWindow

#define OSTRALE_WINDOW_KIND_SETTINGS(X)               \
    X(double, table_hz, 1.0)                          \
    X(std::uint64_t, hist_bins, 40)                   \
    X(bool, hist_percent, true)                       \
    X(bool, hist_overlay, false)                      \
    X(bool, hist_follow, true)                        \
    X(std::uint64_t, psd_nfft, 1024)                  \
    X(bool, psd_db, true)                             \
    X(PsdWindow, psd_window, PsdWindow::Hann)         \
    X(bool, psd_follow, true)                         \
    X(std::uint64_t, rain_nfft, 256)                  \
    X(float, rain_db, 80.0f)                          \
    X(bool, rain_follow, true)                        \
    X(bool, gg_follow, true)                          \
    X(double, gg_max, 0.0) /* 0 or less: automatic */ \
    X(TrendStat, trend_stat, TrendStat::Max)          \
    X(bool, bars_follow, true)                        \
    X(float, xyz_yaw, 0.7f)                           \
    X(float, xyz_pitch, 0.42f)                        \
    X(float, xyz_zoom, 1.0f)                          \
    X(bool, xyz_persp, false)                         \
    X(bool, xyz_connect, false)                       \
    X(bool, xyz_follow, true)
