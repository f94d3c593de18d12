#pragma once
#include <QString>

// An X window of the test's own, laid over the whole screen, to see another window come to the front.
class CoverWindow {
 public:
  CoverWindow() = default;
  ~CoverWindow();
  CoverWindow(const CoverWindow&) = delete;
  CoverWindow& operator=(const CoverWindow&) = delete;

  // Maps the cover on top of every window of `display`.
  bool open(const QString& display);
  // True when the top-level `window` is stacked above the cover.
  bool isBelow(unsigned long window);

 private:
  void* m_display = nullptr;
  unsigned long m_window = 0;
};
