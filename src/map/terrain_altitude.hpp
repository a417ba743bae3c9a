// The computed channel `altitude`: the ground height under every GPS position of the session,
// from an elevation service, one query per grid cell of the model's resolution, smoothed over
// time between per-cell anchors. The request gathers the positions, a job queries the service,
// and the per-frame poll inserts the channel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "map/elevation.hpp"

// Heights (m) along the track, one per latitude sample, NaN where unknown. A sample is usable
// when it is within every list (time, longitude, validity), valid, finite and not (0, 0). Errors:
// "Aucune position GPS valide pour interroger l'altitude." / "No valid GPS position to query
// elevation for." (no request sent); those of http_get_with_retry; "Réponse d'élévation
// incomplète." / "Incomplete elevation response.". Blocking (pauses between batches).
Result<std::vector<double>> elevation_along_track(const GeoServices& services, DemSource source,
                                                  std::span<const double> time,
                                                  std::span<const double> latitude,
                                                  std::span<const double> longitude,
                                                  std::span<const std::uint8_t> valid);

// A running altitude job: where its result goes and which session it was started on.
struct TerrainAltitudeJob {
    Job<std::vector<double>> job;
    std::optional<TimeBase> time;  // the latitude channel's own base; none: the session's
    std::size_t samples = 0;       // values of that time base
    std::uint64_t session_id = 0;
};

// Gathers the position data of the session (position source, the latitude channel's time base,
// `gps_valid` flags) and starts the job. Error: "Canaux gps_lat / gps_lng absents." / "Channels
// gps_lat / gps_lng are missing." (no job starts).
Result<TerrainAltitudeJob> request_terrain_altitude(const SessionData& session,
                                                    std::uint64_t session_id, DemSource source,
                                                    GeoServices services);

enum class AltitudePoll : std::uint8_t { Idle, Running, Inserted, Failed, Discarded };

// The per-frame poll, never waiting. On heights: when `session` is the one the job started on,
// the computed channel `altitude` (no unit) is upserted on the latitude channel's time base and
// the status cleared; otherwise the result is dropped. On an error, the status becomes
// "Altitude : {}" / "Elevation: {}". The slot is emptied once a message is taken or the channel
// closes. Running asks the caller to poll again (in 150 ms).
AltitudePoll poll_terrain_altitude(std::optional<TerrainAltitudeJob>& slot, SessionData* session,
                                   std::uint64_t session_id, std::string& status);

// Asks a running job to stop and waits for it (shutdown, before the HTTP library is cleaned up).
void stop_terrain_altitude(std::optional<TerrainAltitudeJob>& slot);
