// The recorder's H.264 encoder settings, shared by the recorder and its benchmark.
#pragma once

#include <wels/codec_api.h>

#include <cstdint>

// Fills `p` with the encoder's defaults, then the recorder's settings for a picture of that size:
// real-time camera use, quality rate control at 120 kbit/s, one spatial and one temporal layer,
// a single slice, intra frames only at the start, frame skipping on.
void recorder_encoder_settings(ISVCEncoder& encoder, SEncParamExt& p, std::uint32_t width,
                               std::uint32_t height);
