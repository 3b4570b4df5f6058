// Menus of widgets in the accessibility tree (see accessible_menus.h).
#include "clients/pc/ui/startup/accessible_menus.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QWidgetAction>

namespace PcClient {
namespace Ui {

namespace {

bool hostsWidgets(const QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        auto* hosting = qobject_cast<QWidgetAction*>(action);
        if (hosting && hosting->defaultWidget())
            return true;
    }
    return false;
}

// A menu that hosts widgets: its children are those widgets, in the menu's order (such menus
// hold no plain actions).
class WidgetMenuAccessible : public QAccessibleWidget
{
public:
    explicit WidgetMenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    int childCount() const override { return int(rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> shown = rows();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? rows().indexOf(qobject_cast<QWidget*>(child->object())) : -1;
    }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(qApp);
    }

private:
    QList<QWidget*> rows() const
    {
        QList<QWidget*> out;
        for (QAction* action : widget()->actions()) {
            auto* hosting = qobject_cast<QWidgetAction*>(action);
            QWidget* row = hosting ? hosting->defaultWidget() : nullptr;
            if (row && action->isVisible() && row->parentWidget() == widget())
                out.append(row);
        }
        return out;
    }
};

// The application with its open menus of widgets after its windows.
class ApplicationAccessible : public QAccessibleApplication
{
public:
    int childCount() const override
    {
        return QAccessibleApplication::childCount() + int(openMenus().size());
    }
    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu*> menus = openMenus();
        return index - windows < menus.size()
                   ? QAccessible::queryAccessibleInterface(menus[index - windows])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int found = QAccessibleApplication::indexOfChild(child);
        if (found >= 0 || !child)
            return found;
        const int menu = openMenus().indexOf(qobject_cast<QMenu*>(child->object()));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }

private:
    static QList<QMenu*> openMenus()
    {
        QList<QMenu*> out;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu && menu->isVisible() && hostsWidgets(menu))
                out.append(menu);
        }
        return out;
    }
};

QAccessibleInterface* menusFactory(const QString&, QObject* object)
{
    if (object && object == qApp)
        return new ApplicationAccessible();
    auto* menu = qobject_cast<QMenu*>(object);
    if (menu && hostsWidgets(menu))
        return new WidgetMenuAccessible(menu);
    return nullptr;
}

} // namespace

void installAccessibleMenus()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(menusFactory);
    // An application object made before the factory would stay in use.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    if (application && !dynamic_cast<ApplicationAccessible*>(application))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
}

} // namespace Ui
} // namespace PcClient
