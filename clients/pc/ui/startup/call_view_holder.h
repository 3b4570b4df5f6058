// A window that shows a call view: the main window implements it, so that the side bar's pages and
// the control centre built inside it find the call they belong to without the window's header.
#pragma once

class QWidget;

namespace PcClient {
namespace Ui {

class CallView;

class CallViewHolder
{
public:
    virtual ~CallViewHolder() = default;

    // The view of the call the window shows; null while there is none.
    virtual CallView* getCallView() const = 0;
};

// The call view of the first holder among the widget and its parents; null when there is none.
CallView* callViewOf(QWidget* widget);

} // namespace Ui
} // namespace PcClient
