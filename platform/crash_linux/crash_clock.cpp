#include "platform/crash_linux/crash_clock.h"

#include <time.h>

#include <atomic>

namespace platform {
namespace {

struct OffsetSpan {
  std::int64_t from;  // first second (UTC) with this offset
  long offset;        // seconds east of UTC
};

constexpr int kMaxSpans = 16;
constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr int kDaysAhead = 400;

OffsetSpan g_spans[kMaxSpans];
std::atomic<int> g_spanCount{0};

long OffsetAt(std::int64_t when) {
  const time_t t = static_cast<time_t>(when);
  struct tm local;
  return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

// The first second in (before, after] whose offset is no longer the one at `before`.
std::int64_t FindChange(std::int64_t before, std::int64_t after) {
  const long offsetBefore = OffsetAt(before);
  while (after - before > 1) {
    const std::int64_t middle = before + (after - before) / 2;
    if (OffsetAt(middle) == offsetBefore)
      before = middle;
    else
      after = middle;
  }
  return after;
}

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

void PrepareCrashClock() {
  tzset();
  OffsetSpan spans[kMaxSpans];
  int count = 0;
  std::int64_t day = static_cast<std::int64_t>(time(nullptr)) - kDay;
  spans[count++] = {INT64_MIN, OffsetAt(day)};
  for (int i = 0; i < kDaysAhead && count < kMaxSpans; ++i, day += kDay) {
    if (OffsetAt(day + kDay) != spans[count - 1].offset) {
      const std::int64_t change = FindChange(day, day + kDay);
      spans[count++] = {change, OffsetAt(change)};
    }
  }
  // Published only whole: a crash while this runs again sees the old table or the new one.
  g_spanCount.store(0);
  for (int i = 0; i < count; ++i)
    g_spans[i] = spans[i];
  g_spanCount.store(count);
}

CrashTime CalendarTime(std::int64_t secondsSinceEpoch) {
  const std::int64_t days = FloorDivide(secondsSinceEpoch, kDay);
  const std::int64_t secondOfDay = secondsSinceEpoch - days * kDay;
  // Civil date from a day count: years of 400 (146097 days), starting on 1 March 0000 so that
  // the leap day is the last day of a year.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = FloorDivide(shifted, 146097);
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  CrashTime time;
  time.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  time.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  return time;
}

CrashTime CrashLocalTime() {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t utc = now.tv_sec;
  long offset = 0;
  const int count = g_spanCount.load();
  for (int i = 0; i < count && g_spans[i].from <= utc; ++i)
    offset = g_spans[i].offset;
  return CalendarTime(utc + offset);
}

}  // namespace platform
