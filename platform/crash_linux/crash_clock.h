#pragma once
#include <cstdint>

#include "platform/crash_handler.h"

// Local time without the C library's time-zone machinery, which takes locks and may read files:
// the zone's UTC offsets for the coming year are looked up once, outside any crash.
namespace platform {

// Records the local zone's UTC offsets from a day ago to a year ahead, with their changes.
void PrepareCrashClock();

// The calendar fields of `secondsSinceEpoch`, counted in the proleptic Gregorian calendar.
CrashTime CalendarTime(std::int64_t secondsSinceEpoch);

}  // namespace platform
