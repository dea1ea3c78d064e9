#pragma once
// The JSON form of the probe's values: members in declaration order, tagged
// values as objects whose first member is the tag, absent values as null,
// doubles in shortest round-trip form (".0" kept; NaN and infinity null).
// Serialise with rara::json::dump for the compact text.

#include "core/json.hpp"
#include "probe/model.hpp"

namespace rara::probe {

Json to_json(const ProbePhase& phase);
Json to_json(const ProbeVerdict& verdict);
Json to_json(const HardwareInventory& inventory);
Json to_json(const BucketVerdict& bucket);
Json to_json(const BucketReason& reason);
Json to_json(const QuietConditions& conditions);
Json to_json(const LoudReason& reason);
Json to_json(const PassTimings& passes);
Json to_json(const Projection& projection);
Json to_json(const NetworkFinding& network);

// The answer of the probe-state command: {"phase": ..., "verdict": ... or null}.
Json state_view_json(const ProbePhase& phase, const ProbeVerdict* verdict);

}  // namespace rara::probe
