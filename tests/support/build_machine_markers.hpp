#pragma once
// The voice-activity runtime keeps its telemetry quiet on its own when it
// sees one of these variables, which build services set. A test about what
// the runtime would write on a user's desk clears them first; otherwise a
// test that passes on a build service proves nothing about a user's machine.
#include <array>

namespace rara::testing {

inline constexpr std::array kBuildMachineMarkers = {
    "CI",       "GITHUB_ACTIONS", "GITLAB_CI",          "TF_BUILD",    "TRAVIS",
    "CIRCLECI", "BUILDKITE",      "CODEBUILD_BUILD_ID", "JENKINS_URL", "TEAMCITY_VERSION",
};

}  // namespace rara::testing
