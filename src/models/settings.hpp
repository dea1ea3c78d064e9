#pragma once
// Where model files come from. The base address is one setting: the
// downloads build their URLs on it and the probe's connectivity check
// derives its host from it.

#include <optional>
#include <string>
#include <string_view>

namespace rara::models {

// The public repository that serves the ggml weights files: an absolute
// HTTPS address without a trailing slash.
inline constexpr std::string_view MODEL_BASE_URL =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";

// The host name of an http(s) address ("huggingface.co" for the default
// base), without user info or port; nothing when it has none.
std::optional<std::string> url_host(std::string_view url);

// Base + "/" + file name.
std::string model_file_url(std::string_view base_url, std::string_view file);

}  // namespace rara::models
