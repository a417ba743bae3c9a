// GoPro camera metadata from the "GPMF" user-data box: model, firmware, serial number, the
// 360-degree projection, the lens calibration values and the devices themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "vorl-gpmf/klv.hpp"

enum class ProjectionKind : std::uint8_t { EacOverlap, Eac, Equirectangular, Fisheye, Other };

struct ProjectionInfo {
    ProjectionKind kind = ProjectionKind::Other;
    std::string code;                         // the first 4 characters of "PRJT", space-padded
    std::array<std::uint32_t, 4> pmod{};      // "PMOD", 0 where missing
    std::array<std::uint32_t, 2> vres{};      // "VRES", 0 where missing
    std::array<std::uint32_t, 2> vfps{0, 1};  // "VFPS"
    double srot = 0.0;                        // "SROT"
    std::uint32_t soff = 0;                   // "SOFF"
};

// From the device whose "DVID" is "GEOC".
struct GeocCalibration {
    std::array<double, 3> shift{};                // "SHFX", "SHFY", "SHFZ"
    std::array<double, 3> angle{};                // "ANGX", "ANGY", "ANGZ"
    std::uint32_t cal_width = 0, cal_height = 0;  // "CALW", "CALH"
    std::uint32_t cap_width = 0, cap_height = 0;  // "CAPW", "CAPH"
    double scale_h = 1.0, scale_v = 1.0;          // "SCLH", "SCLV"
};

// From a device whose "DVID" is "BACK" or "FRNT".
struct LensInfo {
    std::string name;  // the device name
    FourCc id;
    std::vector<double> klns;                   // "KLNS"
    double ctrx = 0.0, ctry = 0.0, mfov = 0.0;  // first number of "CTRX", "CTRY", "MFOV"
    double sftr = 1.0;                          // first number of "SFTR"
};

struct GoProMetadata {
    std::string model;                         // "MINF"
    std::string firmware;                      // "FMWR"
    std::string serial;                        // "CASN"
    std::string lens_info;                     // "LINF"
    std::string rfrm;                          // "RFRM"
    bool is_360 = false;                       // "A360" is exactly "Y"
    std::optional<ProjectionInfo> projection;  // when a device has "PRJT"
    std::optional<GeocCalibration> geoc;
    std::vector<LensInfo> lenses;
    std::vector<GpmfDevice> devices;
};

// Reads the camera metadata; never fails (missing keys take their defaults). A key is taken from
// the first device that holds it.
GoProMetadata gopro_metadata(Bytes gpmf_bytes);

// The text form of an attribute: its text, else its single number ("5", "1.5"), else its numbers
// in brackets ("[1.0, 2.5]", "[]").
std::string gpmf_attribute_text(const GpmfAttribute& a);
