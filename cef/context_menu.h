#pragma once
#include <QPoint>
#include <QVector>
#include <QWebEngineContextMenuData>

#include "cef/browser_impl.h"
#include "cef/qt_string.h"

class QWidget;

namespace cef_internal {

class WebPage;

// What a context menu was asked for, from Qt's context menu data.
class ContextMenuParams : public CefContextMenuParams {
 public:
  ContextMenuParams(const QWebEngineContextMenuData& data, const QPoint& position);

  // CefContextMenuParams methods:
  int GetXCoord() override { return m_position.x(); }
  int GetYCoord() override { return m_position.y(); }
  int GetTypeFlags() override { return m_typeFlags; }
  CefString GetLinkUrl() override { return toCefString(m_data.linkUrl().toString()); }
  CefString GetSelectionText() override { return toCefString(m_data.selectedText()); }
  bool IsEditable() override { return m_data.isContentEditable(); }

  // The type flags a context menu with `data` has (CM_TYPEFLAG_*).
  static int typeFlags(const QWebEngineContextMenuData& data);

 private:
  QWebEngineContextMenuData m_data;
  QPoint m_position;
  int m_typeFlags;
  IMPLEMENT_REFCOUNTING(ContextMenuParams);
};

// The items of a menu: command ids with labels; id 0 is a separator.
class MenuModel : public CefMenuModel {
 public:
  // The default items for a menu with `params`' type flags and editability.
  static CefRefPtr<MenuModel> defaultFor(CefRefPtr<CefContextMenuParams> params);

  // CefMenuModel methods:
  int GetCount() override { return m_items.size(); }
  bool Clear() override;
  bool AddItem(int command_id, const CefString& label) override;
  bool AddSeparator() override;
  int GetCommandIdAt(int index) override;
  CefString GetLabelAt(int index) override;

 private:
  struct Item {
    int commandId;
    CefString label;
  };
  QVector<Item> m_items;
  IMPLEMENT_REFCOUNTING(MenuModel);
};

// Builds the default menu for `page` at `position` of `view`, lets the client's context menu
// handler change it, shows what is left and hands the chosen command to the handler; commands it
// does not handle run their default action.
void runContextMenu(CefRefPtr<BrowserImpl> browser, WebPage* page, QWidget* view, const QPoint& position);

// The page action behind a default command id; QWebEnginePage::NoWebAction for others.
int defaultWebAction(int commandId);

}  // namespace cef_internal
