// The call view the main window shows, for the screens and widgets that follow it without the
// window's header: the main window implements CallViewHolder and registers it while it is built.
// The side bar's pages and the control centre find the view of the window they are built in by
// walking up to it (callViewOf); the rest ask for the shown one.
#pragma once

#include <cstdint>

class QObject;
class QWidget;

namespace PcClient {
namespace Models {
class Call;
enum PARTICIPATION_MODE : int32_t;
} // namespace Models

namespace Ui {

class CallView;

class CallViewHolder
{
public:
    virtual ~CallViewHolder() = default;

    // The view of the call the window shows; null while there is none.
    virtual CallView* getCallView() const = 0;
    // How this computer takes part in it (PARTICIPATION_MODE_NONE without a view), the view as an
    // object to connect to by name, and its call (null without a view or call).
    virtual Models::PARTICIPATION_MODE shownCallParticipation() const = 0;
    virtual QObject* shownCallView() const = 0;
    virtual Models::Call* shownCall() const = 0;
};

// The call view of the first holder among the widget and its parents; null when there is none.
CallView* callViewOf(QWidget* widget);

// The main window's answers, registered by the window (null to unregister); null, empty or
// PARTICIPATION_MODE_NONE while there is none.
void setCallViewHolder(CallViewHolder* holder);
CallView* getCallView();
Models::PARTICIPATION_MODE shownCallParticipation();
QObject* shownCallView();
Models::Call* shownCall();

} // namespace Ui
} // namespace PcClient
