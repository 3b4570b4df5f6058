// The starting-call screen: joins or starts a call and switches the main window to the call
// view when the call's session connects. Provided by the call-setup user interface; until it
// lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include "clients/pc/models/models_facade.h"

#include <QString>
#include <QWidget>

struct ZvGuid;

namespace ClientCore {
namespace Models {
class CallParticipation;
}
} // namespace ClientCore

namespace ZvManagementClientMessages {
struct ConferenceUriLookupResultRequest;
}

namespace PcClient {
namespace Ui {

class StartingCallWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StartingCallWindow(QWidget* parent);

    void clear();
    void cancel();
    void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters);
    void joinCall(const ZvGuid* guid, const PcClient::Models::CallParameters& parameters);
    // Joins the conference by the record's configuredGuid, the address and the passcode;
    // failures are reported on the starting-call screen.
    void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                  const QString& uri, const QString& passcode,
                  const PcClient::Models::CallParameters& parameters);
    void
    joinCallByNumericId(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                        const QString& uri, const QString& passcode,
                        const PcClient::Models::CallParameters& parameters);
    void startCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters,
                   ClientCore::Models::CallParticipation** participations, unsigned count);
    void setConnectingServer(const QString& server);
};

} // namespace Ui
} // namespace PcClient
