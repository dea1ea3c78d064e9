#pragma once
// Clean-up of recognised text: drops stock hallucination phrases, strings of
// too few distinct characters and repetition loops; collapses stutters and
// immediate phrase repeats. Log target zuna_rara_lib::stt::text.

#include <string>
#include <string_view>

namespace rara::stt::text {

// The cleaned text; empty means "drop it". Pure apart from debug logging;
// callable from any thread.
std::string clean(std::string_view text);

}  // namespace rara::stt::text
