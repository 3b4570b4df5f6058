// What every page's right-hand pane of the home screen shares: the pane's questions about what it
// shows, the blank pane, and the swapping of a page's pane (see home.h).
#pragma once

#include "clients/pc/ui/widgets/widgets.h"

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;

namespace PcClient {
namespace Models {
class ActivityListItem;
class Call;
class Contact;
class Meetroom;
} // namespace Models

namespace Ui {

// What every right-hand pane answers about what it shows. A pane derives from its widget class
// first and from this second. The queries return the bridge the pane was built for, or null,
// and reference nothing.
class HomeScreenInfoPane
{
public:
    virtual ~HomeScreenInfoPane() = default;
    // Deletion on return to the event loop (QObject::deleteLater on the pane).
    virtual void scheduleDestroy() = 0;
    // True for a pane that edits or creates an object.
    virtual bool isEditor() const { return false; }
    virtual Models::Meetroom* getMeetroom() const { return nullptr; }
    virtual Models::Call* getCall() const { return nullptr; }
    virtual Models::Contact* getContact() const { return nullptr; }
    virtual Models::ActivityListItem* getActivityItem() const { return nullptr; }
};

// The pane shown while nothing is chosen.
class BlankHomeScreenPane : public SolidBackgroundWidget, public HomeScreenInfoPane
{
    Q_OBJECT
public:
    explicit BlankHomeScreenPane(QWidget* parent);
    void scheduleDestroy() override;
};

// A page's current pane: the widget in the page's layout and its pane interface (the same
// object).
struct HomeScreenPaneSlot
{
    QWidget* widget = nullptr;
    HomeScreenInfoPane* pane = nullptr;
};

// Puts a new pane in place of the slot's one: a BlankHomeScreenPane when widget is null. The
// new pane goes into the layout with stretch 1, the old one leaves the layout and is scheduled
// for deletion unless keepOld (an editor the page keeps for reuse). The caller has already
// checked that the old pane does not show the object.
// The layout every page shares: a row without margins or spacing, holding a blank pane to begin
// with (in slot).
QHBoxLayout* makeHomeScreenPageLayout(QWidget* page, HomeScreenPaneSlot* slot);

template <typename Pane>
void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, Pane* pane,
                           bool keepOld = false);
void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, QWidget* widget,
                           HomeScreenInfoPane* pane, bool keepOld);

template <typename Pane>
void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, Pane* pane, bool keepOld)
{
    replaceHomeScreenPane(layout, slot, static_cast<QWidget*>(pane),
                          static_cast<HomeScreenInfoPane*>(pane), keepOld);
}

} // namespace Ui
} // namespace PcClient
