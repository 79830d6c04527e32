// Transport-stream helpers for tests: a copy of a stream whose clocks run on after the original
// (ShiftTimestamps, shared with the receiver simulator's looping streams).
#pragma once

#include "TsLoop.h"
