// Icons of the video view drawn without allocating: the framework's icon_image builds its
// source's name on every call, so the view keeps one source per icon name for the process.
#pragma once

#include <string_view>

#include "platform/gui/color.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/response.hpp"

// The icon's source ("circle-help" for an unknown name), made on first use and kept.
const platform::ImageSource& kept_icon_source(std::string_view name);

// icon_label from a kept source: the icon at 14 × 14 points tinted with `colour`, then the text
// in that colour on the same line; the response of the row.
platform::Response kept_icon_label(std::string_view icon_name, platform::Color32 colour,
                                   std::string_view text);
