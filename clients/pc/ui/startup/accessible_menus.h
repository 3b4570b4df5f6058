// The rows of menus made of widgets in the accessibility tree. Many of this program's menus host
// widgets (a QWidgetAction's widget: the share menu, the panel for adding participants, the
// participant menus), and Qt lists neither a menu's widgets (only its actions) nor an open
// menu (a popup window is no child of the application's accessible object). With this, an open
// menu that hosts widgets is a child of the application, and its children are those widgets,
// with all they hold: every row is reachable by its accessible name.
//
// How to use: installAccessibleMenus() once, when the application object is made, before any
// menu exists; UI thread only.
#pragma once

namespace PcClient {
namespace Ui {

void installAccessibleMenus();

} // namespace Ui
} // namespace PcClient
