// A small Windows console program that drives the Windows platform layer, one piece per command,
// and prints what it sees as "key=value" lines. tst_platform_win runs it under Wine.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/command_line_text.h"
#include "platform/cpu_brand.h"
#include "platform/graphics_adapters.h"
#include "platform/memory_status.h"
#include "platform/named_mutex.h"
#include "platform/native_window.h"
#include "platform/process_arguments.h"
#include "platform/screen_metrics.h"
#include "platform/title_bar.h"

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

std::u16string Utf16(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::u16string wide(size, u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), reinterpret_cast<wchar_t*>(&wide[0]), size);
  return wide;
}

// Takes the window messages waiting for this thread.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Waits, pumping window messages, until `path` exists (the test's signal to go on), at most a minute.
void WaitForFile(const char* path) {
  for (int i = 0; i < 1200 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; ++i) {
    PumpMessages();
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

// Appends `count` numbered lines of this writer's `tag` to `file` once `goFile` exists, each line
// through its own AppendToFile call as the log writer makes them.
int Append(const std::string& file, const char* goFile, const std::string& tag, int count) {
  const std::u16string path = Utf16(file);
  Print("ready", 1);
  WaitForFile(goFile);
  int appended = 0;
  for (int i = 0; i < count; ++i) {
    const std::string line = tag + " " + std::to_string(i) + " " + std::string(size_t(40 + i % 200), char('a' + i % 26)) + "\r\n";
    if (platform::AppendToFile(path, line))
      ++appended;
  }
  Print("appended", appended);
  return 0;
}

// The process's own words as the layer reads them, its command line, and that line split again.
int Arguments() {
  for (const std::string& word : platform::ProcessArguments())
    Print("arg", word);
  const std::u16string line = platform::ProcessCommandLine();
  Print("line", Utf8(line));
  for (const std::u16string& word : platform::SplitCommandLine(line))
    Print("split", Utf8(word));
  return 0;
}

// Each line of the UTF-8 file `cases` is a command line: prints how Windows splits it and how
// SplitCommandLine does, the words joined by " | ".
int Split(const char* cases) {
  std::ifstream in(cases, std::ios::binary);
  std::string text;
  while (std::getline(in, text)) {
    const std::u16string line = Utf16(text);
    std::string windows, ours;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &count)) {
      for (int i = 0; i < count; ++i)
        windows += (i ? " | " : "") + Utf8(reinterpret_cast<const char16_t*>(argv[i]));
      LocalFree(argv);
    }
    const std::vector<std::u16string> words = platform::SplitCommandLine(line);
    for (size_t i = 0; i < words.size(); ++i)
      ours += (i ? " | " : "") + Utf8(words[i]);
    Print("windows", windows);
    Print("ours", ours);
  }
  return 0;
}

// A title-bar window whose procedure hands every message to the layer first, as Qt hands it to
// QWidget::nativeEvent, and (with `swallow`) drops what the layer calls a title-bar double click.
bool g_swallowTitleBarDoubleClicks = false;
int g_titleBarDoubleClicks = 0;
int g_clientDoubleClicks = 0;

LRESULT CALLBACK TitleBarWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg = {};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (platform::IsTitleBarDoubleClick("windows_generic_MSG", &msg)) {
    ++g_titleBarDoubleClicks;
    if (g_swallowTitleBarDoubleClicks)
      return 0;
  }
  if (message == WM_LBUTTONDBLCLK)
    ++g_clientDoubleClicks;
  return DefWindowProcW(window, message, wParam, lParam);
}

void DoubleClickAt(POINT point) {
  SetCursorPos(point.x, point.y);
  INPUT clicks[4] = {};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  SendInput(4, clicks, sizeof(INPUT));
}

// Waits, pumping messages, until `done` holds, at most ten seconds.
template <typename Done>
void PumpUntil(Done done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    PumpMessages();
    Sleep(50);
  }
  PumpMessages();
}

// Double-clicks the caption, then the client area, and reports what the layer saw and whether the
// window got maximized. "swallow" drops the layer's title-bar double clicks; "pass" lets them by.
int TitleBar(const std::string& mode) {
  g_swallowTitleBarDoubleClicks = mode == "swallow";
  WNDCLASSW windowClass = {};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = TitleBarWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = L"QuillmereTitleBarCheck";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Title bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      100, 100, 480, 320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window)
    return 2;
  SetForegroundWindow(window);
  PumpUntil([] { return false; });

  TITLEBARINFO titleBar = {};
  titleBar.cbSize = sizeof(titleBar);
  GetTitleBarInfo(window, &titleBar);
  const POINT caption = {titleBar.rcTitleBar.left + 60, (titleBar.rcTitleBar.top + titleBar.rcTitleBar.bottom) / 2};
  Print("caption_hit", static_cast<long long>(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y))));
  DoubleClickAt(caption);
  PumpUntil([window] { return g_titleBarDoubleClicks > 0 || IsZoomed(window); });
  Print("title_bar_double_clicks", g_titleBarDoubleClicks);
  Print("zoomed", IsZoomed(window) ? 1 : 0);

  // A double click inside the window is the page's, not the title bar's.
  ShowWindow(window, SW_RESTORE);
  PumpUntil([window] { return !IsZoomed(window); });
  RECT client;
  GetClientRect(window, &client);
  POINT inside = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  ClientToScreen(window, &inside);
  const int before = g_titleBarDoubleClicks;
  Sleep(GetDoubleClickTime() + 100);  // the next two clicks must not pair with the earlier ones
  DoubleClickAt(inside);
  PumpUntil([] { return g_clientDoubleClicks > 0; });
  Print("client_double_clicks", g_clientDoubleClicks);
  Print("title_bar_double_clicks_inside", g_titleBarDoubleClicks - before);
  DestroyWindow(window);
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: platform_win_check mutex [STOPFILE] | screen | window [STOPFILE] | memory | "
                       "adapters | cpu | append FILE GOFILE TAG COUNT | args [WORD...] | split CASEFILE | "
                       "titlebar swallow|pass\n");
  return 64;
}

}  // namespace

// The arguments are read through the layer (UTF-8), not from argv (the ANSI code page).
int main() {
  const std::vector<std::string> words = platform::ProcessArguments();
  if (words.size() < 2)
    return Usage();
  const std::string command = words[1];
  const char* extra = words.size() > 2 ? words[2].c_str() : nullptr;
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
  if (command == "append" && words.size() == 6)
    return Append(words[2], words[3].c_str(), words[4], std::atoi(words[5].c_str()));
  if (command == "args")
    return Arguments();
  if (command == "split" && extra)
    return Split(extra);
  if (command == "titlebar" && extra)
    return TitleBar(extra);
  return Usage();
}
