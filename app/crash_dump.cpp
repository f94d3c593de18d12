#include "app/crash_dump.h"

#include <atomic>
#include <chrono>
#include <thread>

// Everything here runs inside a crashed process: no allocation, no locks, no stdio. Lock-free
// atomics and sleeping are safe there.
namespace {

const char kVersionLabel[] = "v1.0";

// The thread that is writing the process's dump; 0 while nobody is.
std::atomic<long> g_writingThread{0};

// A dump whose name is taken (another user may have put files under the names a crash would use)
// goes under the first free name with a suffix, "_1" up to this.
constexpr int kMaxNameSuffix = 99;

// How long a second faulting thread waits for the first one's dump before ending the process itself.
constexpr std::chrono::seconds kWaitForWriter{10};

class NameBuilder {
 public:
  explicit NameBuilder(char (&buffer)[kCrashDumpNameSize]) : m_buffer(buffer) {}

  void text(const char* text) {
    while (*text)
      put(*text++);
  }
  // Decimal, left-padded with zeros to `width` digits; negative numbers get a leading '-'.
  void number(long value, int width = 1) {
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : value;
    char digits[24];
    int count = 0;
    do {
      digits[count++] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (value < 0)
      put('-');
    for (int pad = count; pad < width; ++pad)
      put('0');
    while (count)
      put(digits[--count]);
  }

 private:
  void put(char c) {
    if (m_length + 1 < kCrashDumpNameSize)
      m_buffer[m_length++] = c;
  }

  char (&m_buffer)[kCrashDumpNameSize];
  std::size_t m_length = 0;
};

}  // namespace

void FormatCrashDumpName(char (&name)[kCrashDumpNameSize], const platform::CrashTime& time,
                         long processId, long threadId, int suffix) {
  for (char& c : name)
    c = 0;
  NameBuilder builder(name);
  builder.text(kVersionLabel);
  builder.text("-");
  builder.number(time.year, 4);
  builder.number(time.month, 2);
  builder.number(time.day, 2);
  builder.text("-");
  builder.number(time.hour, 2);
  builder.number(time.minute, 2);
  builder.number(time.second, 2);
  builder.text("-");
  builder.number(processId);
  builder.text("-");
  builder.number(threadId);
  if (suffix > 0) {
    builder.text("_");
    builder.number(suffix);
  }
  builder.text(".dmp");
}

int CreateMiniDump(platform::DumpFile file, platform::CrashInfo* info) {
  const platform::MiniDumpWriter writer;
  if (!writer.available())
    return 1;
  const bool ownFile = !platform::IsValidDumpFile(file);
  if (ownFile) {
    const platform::CrashTime time = platform::CrashLocalTime();
    char name[kCrashDumpNameSize];
    bool nameTaken = true;
    for (int suffix = 0; suffix <= kMaxNameSuffix && nameTaken; ++suffix) {
      FormatCrashDumpName(name, time, platform::CrashProcessId(), platform::CrashThreadId(), suffix);
      file = platform::CreateDumpFile(name, &nameTaken);
    }
    platform::DebugOutput(name);
  }
  if (platform::IsValidDumpFile(file)) {
    writer.write(file, info);
    if (ownFile)
      platform::CloseDumpFile(file);
  }
  return 1;
}

long TopLevelExceptionFilter(platform::CrashInfo* info) {
  if (platform::DebuggerAttached())
    return platform::kCrashContinueSearch;
  // One dump per process. A thread that faults while another writes waits until the writer ends
  // the process; a fault inside the writer itself ends the process at once.
  const long self = platform::CrashThreadId();
  long writer = 0;
  if (!g_writingThread.compare_exchange_strong(writer, self)) {
    if (writer != self) {
      const auto giveUp = std::chrono::steady_clock::now() + kWaitForWriter;
      while (std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return platform::kCrashExecuteHandler;
  }
  return CreateMiniDump(platform::kNoDumpFile, info);
}

void InstallCrashDumpFilter() { platform::InstallCrashHandler(&TopLevelExceptionFilter); }
