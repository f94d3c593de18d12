// A small Windows console program that drives the Windows platform layer, one piece per command,
// and prints what it sees as "key=value" lines. tst_platform_win runs it under Wine.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu_brand.h"
#include "platform/graphics_adapters.h"
#include "platform/memory_status.h"
#include "platform/named_mutex.h"
#include "platform/native_window.h"
#include "platform/screen_metrics.h"

namespace {

void Print(const char* key, const std::string& value) {
  std::printf("%s=%s\n", key, value.c_str());
  std::fflush(stdout);
}

void Print(const char* key, long long value) { Print(key, std::to_string(value)); }

std::string Utf8(const std::u16string& text) {
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.c_str());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, int(text.size()), &narrow[0], size, nullptr, nullptr);
  return narrow;
}

// Waits, pumping window messages, until `path` exists (the test's signal to go on), at most a minute.
void WaitForFile(const char* path) {
  for (int i = 0; i < 1200 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(50);
  }
}

std::string Rect(HWND window, HWND relativeTo) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(HWND_DESKTOP, relativeTo, reinterpret_cast<POINT*>(&r), 2);
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) +
         "," + std::to_string(r.bottom - r.top);
}

std::string WindowText(HWND window) {
  wchar_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return Utf8(reinterpret_cast<const char16_t*>(buffer));
}

// The machine profile's memory figure: whole GiB plus the remainder cut to whole MiB.
double Gigabytes(std::uint64_t bytes) {
  const std::uint64_t whole = bytes / 1073741824u;
  const std::uint64_t rest = bytes % 1073741824u;
  const double fraction = rest > 0 ? double(rest / 1048576u) / 1024.0 : 0.0;
  return fraction + double(whole);
}

int Mutex(const char* stopFile) {
  Print("already_exists", platform::OpenNamedMutexAlreadyExists("global_DORODA2019") ? 1 : 0);
  if (stopFile)
    WaitForFile(stopFile);
  return 0;
}

int Screen() {
  const platform::PixelSize screen = platform::PrimaryScreenSize();
  const platform::PixelSize client = platform::FullScreenClientSize();
  Print("screen", std::to_string(screen.width) + "x" + std::to_string(screen.height));
  Print("fullscreen", std::to_string(client.width) + "x" + std::to_string(client.height));
  Print("caption", GetSystemMetrics(SM_CYCAPTION));
  return 0;
}

// A top-level window with a child, both renamed and moved through the platform layer.
int Window(const char* stopFile) {
  const HWND top = CreateWindowExW(0, L"STATIC", L"before", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  const HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (!top || !child)
    return 2;
  platform::SetNativeWindowText(reinterpret_cast<platform::WindowHandle>(top), u"Quillmere 窗口 ✓");
  platform::SetNativeWindowText(reinterpret_cast<platform::WindowHandle>(child), u"子窗口");
  platform::MoveNativeWindow(reinterpret_cast<platform::WindowHandle>(top), 40, 30, 640, 480, true);
  platform::MoveNativeWindow(reinterpret_cast<platform::WindowHandle>(child), 10, 20, 300, 200, true);
  Print("top_text", WindowText(top));
  Print("child_text", WindowText(child));
  Print("top_rect", Rect(top, HWND_DESKTOP));
  Print("child_rect", Rect(child, top));
  if (stopFile)
    WaitForFile(stopFile);
  DestroyWindow(top);
  return 0;
}

int Memory() {
  platform::PhysicalMemory memory;
  if (!platform::QueryPhysicalMemory(&memory)) {
    Print("memory", "failed");
    return 1;
  }
  char text[256];
  std::snprintf(text, sizeof(text), "total %.2f GB (%.2f GB available)", Gigabytes(memory.totalBytes),
                Gigabytes(memory.availableBytes));
  Print("total_bytes", std::to_string(memory.totalBytes));
  Print("available_bytes", std::to_string(memory.availableBytes));
  Print("text", text);
  return 0;
}

int Adapters() {
  std::vector<std::u16string> descriptions;
  if (!platform::ListGraphicsAdapters(&descriptions)) {
    Print("adapters", "get GUI error");
    return 0;
  }
  Print("adapters", (long long)descriptions.size());
  for (const std::u16string& description : descriptions)
    Print("adapter", Utf8(description));
  return 0;
}

int Cpu() {
  Print("cpu", "[" + platform::CpuBrandString() + "]");
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: platform_win_check mutex [STOPFILE] | screen | window [STOPFILE] | memory | "
                       "adapters | cpu\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  const std::string command = argv[1];
  const char* extra = argc > 2 ? argv[2] : nullptr;
  if (command == "mutex")
    return Mutex(extra);
  if (command == "screen")
    return Screen();
  if (command == "window")
    return Window(extra);
  if (command == "memory")
    return Memory();
  if (command == "adapters")
    return Adapters();
  if (command == "cpu")
    return Cpu();
  return Usage();
}
