// The main window of the desktop client, as the start-up and the rest of the core use it. The
// window with its screens belongs to the UI shell; until that lands the program links a
// stand-in (clients/pc/stand_ins/).
#pragma once

#include <QMainWindow>

namespace ClientCore {
namespace Models {
class CallParticipation;
}
} // namespace ClientCore

namespace ZvManagementClientMessages {
struct ConferenceUriLookupResultRequest;
}

namespace PcClient {
namespace Models {
class Call;
struct CallParameters;
} // namespace Models

namespace Ui {

class CallView;

class MainWindow : public QMainWindow
{
public:
    enum SCREEN_STATE {
        SCREEN_STATE_HOME = 1,
        SCREEN_STATE_STARTING_CALL = 2,
        SCREEN_STATE_CALL_VIEW = 3,
    };

    MainWindow(int argc, char** argv, QWidget* parent);
    ~MainWindow() override;

    // EventUrlProvided, EventProcessRestarted and EventInterfacesChanged (ui_event_cannon.h).
    bool event(QEvent* event) override;

    void joinCallLocally(PcClient::Models::Call* call, bool withMedia);
    void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters);
    void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                  const QString& uri, const QString& passcode,
                  const PcClient::Models::CallParameters& parameters);
    void startCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters,
                   ClientCore::Models::CallParticipation** participations, unsigned count);
    void showScreen(SCREEN_STATE state);
    // The session manager asked the program to quit.
    void shutdownRequested();
    // Shows the window when it is minimised or hidden, else minimises it.
    void systemTrayRestoreSelected();
    void updateScreenSaveDisable();
    // The view of the call on the call-view screen; null while there is none.
    CallView* getCallView() const;
};

// The diagnostics window's own event type, registered once at start-up.
class DiagnosticsWindow
{
public:
    static void init();
};

} // namespace Ui
} // namespace PcClient
