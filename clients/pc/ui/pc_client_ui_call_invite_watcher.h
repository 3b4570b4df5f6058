// Watches one known call for the invitations the user should hear about. The main window keeps
// one per call of the call list; until invitation notices are built it watches nothing.
#pragma once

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
    explicit CallInviteWatcher(Models::Call* call);

    Models::Call* call() const { return m_call; }

private:
    Models::Call* m_call;
};

} // namespace Ui
} // namespace PcClient
