/*
 * Turns Qt's context menu data into the runtime's menu parameters and item list, lets the client's
 * handler edit the items, shows them in a QMenu and routes the chosen command. ContextMenuParams
 * computes its type flags once, at construction. MenuModel::defaultFor picks items from those
 * flags, and runContextMenu ties the steps together. defaultWebAction maps default command ids to
 * page actions for commands the handler leaves alone.
 */
#include "cef/context_menu.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "cef/web_page.h"

namespace cef_internal {

ContextMenuParams::ContextMenuParams(const QWebEngineContextMenuData& data, const QPoint& position)
    : m_data(data), m_position(position), m_typeFlags(typeFlags(data)) {}

// Every menu of the main frame's document is a page menu; links, media, selections and editable
// fields add their own bits.
int ContextMenuParams::typeFlags(const QWebEngineContextMenuData& data) {
  // The page bit is always set. Example: selected text inside a link gives PAGE|LINK|SELECTION =
  // 1|4|16 = 21.
  int flags = CM_TYPEFLAG_PAGE;
  if (!data.linkUrl().isEmpty())
    flags |= CM_TYPEFLAG_LINK;
  if (data.mediaType() != QWebEngineContextMenuData::MediaTypeNone)
    flags |= CM_TYPEFLAG_MEDIA;
  if (!data.selectedText().isEmpty())
    flags |= CM_TYPEFLAG_SELECTION;
  if (data.isContentEditable())
    flags |= CM_TYPEFLAG_EDITABLE;
  return flags;
}

CefRefPtr<MenuModel> MenuModel::defaultFor(CefRefPtr<CefContextMenuParams> params) {
  CefRefPtr<MenuModel> model = new MenuModel();
  const int flags = params->GetTypeFlags();
  // Editable beats selection, which beats plain page. So a selection inside an editable field gets
  // the full edit set, not just Copy.
  if (flags & CM_TYPEFLAG_EDITABLE) {
    model->AddItem(MENU_ID_UNDO, "&Undo");
    model->AddItem(MENU_ID_REDO, "&Redo");
    model->AddSeparator();
    model->AddItem(MENU_ID_CUT, "Cu&t");
    model->AddItem(MENU_ID_COPY, "&Copy");
    model->AddItem(MENU_ID_PASTE, "&Paste");
    model->AddSeparator();
    model->AddItem(MENU_ID_SELECT_ALL, "Select &All");
  } else if (flags & CM_TYPEFLAG_SELECTION) {
    model->AddItem(MENU_ID_COPY, "&Copy");
  } else {
    model->AddItem(MENU_ID_BACK, "&Back");
    model->AddItem(MENU_ID_FORWARD, "&Forward");
    model->AddSeparator();
    model->AddItem(MENU_ID_RELOAD, "Re&load");
    model->AddItem(MENU_ID_VIEW_SOURCE, "View s&ource");
  }
  return model;
}

bool MenuModel::Clear() {
  m_items.clear();
  return true;
}

bool MenuModel::AddItem(int command_id, const CefString& label) {
  m_items.append({command_id, label});
  return true;
}

bool MenuModel::AddSeparator() {
  // A separator is stored as command id 0, and runContextMenu reads any id 0 back as a separator,
  // including an AddItem call made with id 0.
  m_items.append({0, CefString()});
  return true;
}

int MenuModel::GetCommandIdAt(int index) {
  // Out-of-range indexes give -1 here and empty text in GetLabelAt.
  return index >= 0 && index < m_items.size() ? m_items[index].commandId : -1;
}

CefString MenuModel::GetLabelAt(int index) {
  return index >= 0 && index < m_items.size() ? m_items[index].label : CefString();
}

int defaultWebAction(int commandId) {
  switch (commandId) {
    case MENU_ID_BACK: return QWebEnginePage::Back;
    case MENU_ID_FORWARD: return QWebEnginePage::Forward;
    case MENU_ID_RELOAD: return QWebEnginePage::Reload;
    case MENU_ID_STOPLOAD: return QWebEnginePage::Stop;
    case MENU_ID_UNDO: return QWebEnginePage::Undo;
    case MENU_ID_REDO: return QWebEnginePage::Redo;
    case MENU_ID_CUT: return QWebEnginePage::Cut;
    case MENU_ID_COPY: return QWebEnginePage::Copy;
    case MENU_ID_PASTE: return QWebEnginePage::Paste;
    case MENU_ID_SELECT_ALL: return QWebEnginePage::SelectAll;
    case MENU_ID_VIEW_SOURCE: return QWebEnginePage::ViewSource;
    default: return QWebEnginePage::NoWebAction;
  }
}

void runContextMenu(CefRefPtr<BrowserImpl> browser, WebPage* page, QWidget* view, const QPoint& position) {
  const QWebEngineContextMenuData& data = page->contextMenuData();
  // Without valid menu data no menu is built and the handler is not called.
  if (!data.isValid())
    return;
  CefRefPtr<CefContextMenuParams> params = new ContextMenuParams(data, position);
  CefRefPtr<MenuModel> model = MenuModel::defaultFor(params);
  CefRefPtr<CefClient> client = browser->client();
  CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
  if (handler)
    handler->OnBeforeContextMenu(browser.get(), browser->GetMainFrame(), params, model.get());
  // The handler may have cleared every item, and then nothing is shown.
  if (model->GetCount() == 0)
    return;

  QMenu menu(view);
  for (int i = 0; i < model->GetCount(); ++i) {
    const int commandId = model->GetCommandIdAt(i);
    // Each action carries its command id in its data so the chosen action can be mapped back after
    // exec.
    if (commandId == 0)
      menu.addSeparator();
    else
      menu.addAction(toQString(model->GetLabelAt(i)))->setData(commandId);
  }
  // menu.exec runs a nested event loop in which the page may be deleted. The QPointer turns null
  // in that case, and the command is then dropped.
  QPointer<WebPage> guardedPage(page);
  const QAction* chosen = menu.exec(view->mapToGlobal(position));
  if (!chosen || !guardedPage)
    return;
  const int commandId = chosen->data().toInt();
  // A handler returning true consumes the command; otherwise the default action, if any, runs.
  if (handler && handler->OnContextMenuCommand(browser.get(), browser->GetMainFrame(), params, commandId, 0))
    return;
  const int action = defaultWebAction(commandId);
  // Ids without a page action, such as those in the user range, do nothing here.
  if (action != QWebEnginePage::NoWebAction)
    guardedPage->triggerAction(QWebEnginePage::WebAction(action));
}

}  // namespace cef_internal
