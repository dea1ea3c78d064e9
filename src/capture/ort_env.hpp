#pragma once
// ONNX Runtime's one environment for the whole process. Everything that runs
// a model through the runtime (the detector, tests, benchmarks) takes it from
// here, so none of them can reach the runtime with its telemetry still on.
#include <onnxruntime_cxx_api.h>

namespace rara::capture {

// Created on first use and never destroyed: a detector may still be running
// on a detached task while the process exits. Before the environment exists,
// ORT_DISABLE_TELEMETRY=1 is put into the process environment whatever the
// user set there (the runtime reads it when it builds its telemetry provider,
// which would otherwise keep a device id and an event queue in the user's
// cache folder and files in TMPDIR); the environment then also switches off
// telemetry events through the runtime's own API.
Ort::Env& ort_env();

}  // namespace rara::capture
