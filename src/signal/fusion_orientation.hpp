// The `Orientation` fusion mode: roll, pitch and yaw of the IMU over the whole session from a
// 6-state error-state Kalman filter (attitude error on the body side, gyro bias) with the
// accelerometer as the vertical and the GNSS course as the heading.
#pragma once

#include <vector>

#include "session/data.hpp"
#include "signal/fusion_records.hpp"

// The three channels fused_roll, fused_pitch, fused_yaw (degrees, yaw in [0, 360)), one value
// per session sample, computed, without unit or own time base; an empty list when the session has
// fewer than 2 samples. Inertial inputs on their own time base are interpolated onto the
// session's (input_values), GNSS ones held from fix to fix (gnss_input_values); a missing
// accelerometer axis switches the gravity update off and starts level,
// a missing gyro axis reads as 0. At pitch ±90° the yaw is taken as 0, for the output and for the
// heading update alike. Non-finite gyro samples are not screened and spread through the attitude.
// The session is only read.
// `control`, when given, can stop the run (no channel then) and follows its progress.
std::vector<Channel> run_orientation_fusion(const SessionData& session, const FusionConfig& config,
                                            const FusionControl* control = nullptr);
