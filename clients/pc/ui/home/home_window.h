// What the home screen asks of the window it stands in: the main window implements
// HomeScreenWindow, so the home pages need no more of the window than this.
#pragma once

class QWidget;

namespace PcClient {
namespace Ui {

class HomeScreenWindow
{
public:
    virtual ~HomeScreenWindow() = default;

    // The window itself: the home screen's parent and the member lists' pop-ups' parent.
    virtual QWidget* homeScreenParent() = 0;
    // Presses the home menu bar's activity or new-call tab, as the user would.
    virtual void pressActivityTab() = 0;
    virtual void pressNewCallTab() = 0;
    // While set, the first activity-list item switches the home screen to the activity tab.
    virtual bool showActivityOnFirstItem() const = 0;
    virtual void setShowActivityOnFirstItem(bool show) = 0;
};

} // namespace Ui
} // namespace PcClient
