// A fusion run away from the UI thread: what the filters read is copied out of the session (its
// time base, the channels the settings name and "gps_valid"), the filter of the settings' mode
// runs on that copy in a job that can be stopped and reports its progress, and the channels it
// returns are handed back for the application to install.
#pragma once

#include <vector>

#include "base/jobs.hpp"
#include "session/data.hpp"
#include "signal/fusion_records.hpp"

// The part of `session` the filters read for `config`: the time base (shared, not copied) and
// the first channel of each name the inputs give, plus "gps_valid", in session order and once
// each. Throws std::bad_alloc when the copy does not fit.
SessionData fusion_inputs_copy(const SessionData& session, const FusionConfig& config);

// The filter of `config.mode` over `inputs`: its channels, or none when it cannot run or was
// stopped through `control`.
std::vector<Channel> run_fusion_filter(const SessionData& inputs, const FusionConfig& config,
                                       const FusionControl* control = nullptr);

// The job running run_fusion_filter on a copy of the inputs taken now, on the calling thread.
// Its result is the channels (empty when the filter had nothing to give); a stopped job sends
// nothing. A copy that does not fit fails the job with the out-of-memory text.
Job<std::vector<Channel>> start_fusion_job(const SessionData& session, const FusionConfig& config);
