#pragma once
// The speech-window record (one message on the speech-window channel, from
// the capture pipeline to speech recognition's intake) is defined with the
// segment hand-off that produces it; this header names it for its readers.

#include "capture/segments.hpp"
