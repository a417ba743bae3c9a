// The texts that explain how a video lines up with the open file: the information rows of the
// disjoint-clocks warning and the warning under a view's bar when the cursor leaves the video.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

struct ViewTexts;

// Three rows of an open two-column table (the warning's "disjoint_grid"): "Fichier ouvert" /
// "Open file", "Vidéo" / "Video" (each "{name}   {utc_span_text}") and "Écart" / "Gap"
// (format_gap of the gap).
void video_info_panel(const std::optional<std::pair<double, double>>& file_span,
                      std::string_view file_name,
                      const std::optional<std::pair<double, double>>& video_span,
                      std::string_view video_name, double gap_s);

// The warning line with the "triangle-alert" icon in the alert colour, then, from a quarter of an
// hour on, the wrapped local-clock hint. Its texts are kept in `kept` and made again only when
// the gap or the language changes.
void cursor_outside_warning(double gap_s, double gap_h, ViewTexts& kept);
