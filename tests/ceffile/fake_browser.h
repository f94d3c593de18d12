/*
 * Test doubles stand in for a browser, its host and its main frame, and keep the page loads and
 * DevTools requests made of them in public members that a test reads afterwards. FakeBrowser is
 * both browser and host, so GetHost and GetBrowser return the same object, and each FakeBrowser
 * owns one FakeFrame created with it.
 */
#pragma once
#include <QStringList>
#include <vector>

#include "cef/cef_client.h"

// Fakes of the runtime's browser objects that record what the program asks of them.

struct ShownDevTools {
  CefWindowInfo windowInfo;
  CefRefPtr<CefClient> client;
  CefPoint inspectAt;
};

class FakeFrame : public CefFrame {
 public:
  void LoadURL(const CefString& url) override { loadedUrls << QString::fromStdU16String(url.ToString16()); }
  void LoadString(const CefString& string_val, const CefString& url) override {
    loadedStrings.push_back({string_val.ToString(), url.ToString()});
  }
  CefString GetURL() override { return CefString(); }
  bool IsMain() override { return true; }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }

  QStringList loadedUrls;
  std::vector<std::pair<std::string, std::string>> loadedStrings;  // (document, address)

 private:
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowser : public CefBrowser, public CefBrowserHost {
 public:
  explicit FakeBrowser(int id, CefWindowHandle window = 0) : m_id(id), m_window(window) {}

  // CefBrowser methods:
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame; }
  // Two browsers count as the same when their identifiers match, so two fakes built with one id
  // are equal, and a null argument never is.
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
  int GetIdentifier() override { return m_id; }

  // CefBrowserHost methods:
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  CefWindowHandle GetWindowHandle() override { return m_window; }
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client, const CefBrowserSettings&,
                    const CefPoint& inspect_element_at) override {
    // The browser settings are dropped; each call adds one entry holding the window info, client
    // and inspect point.
    devTools.push_back({window_info, client, inspect_element_at});
  }
  void CloseDevTools() override {}
  // Closing does nothing here, so a browser's recorded state stays readable after the code under
  // test closes it.
  void CloseBrowser(bool) override {}

  CefRefPtr<FakeFrame> frame = new FakeFrame();
  std::vector<ShownDevTools> devTools;

 private:
  const int m_id;
  const CefWindowHandle m_window;
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};
