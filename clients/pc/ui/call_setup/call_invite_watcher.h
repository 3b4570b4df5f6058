// Watches one known call for the invitations the user should hear about. The main window keeps
// one per call of the call list: a call already listed (a meetroom's running call) that starts
// ringing for the user, or whose ringing arrives after its state, raises the call alert; in a
// guest session every state change joins the call.
#pragma once

#include "client_core/models/call.h"

#include <QObject>

namespace PcClient {
namespace Models {
class Call;
}

namespace Ui {

class CallInviteWatcher : public QObject
{
    Q_OBJECT
public:
    // Holds a model reference on the call until destroyed.
    explicit CallInviteWatcher(Models::Call* call);
    ~CallInviteWatcher() override;

    Models::Call* call() const { return m_call; }

private Q_SLOTS:
    void callStateChanged(ClientCore::Models::Call::CALL_STATE state,
                          ClientCore::Models::Call::CALL_STATE oldState);
    void callInfoChanged();

private:
    Models::Call* m_call;
};

} // namespace Ui
} // namespace PcClient
