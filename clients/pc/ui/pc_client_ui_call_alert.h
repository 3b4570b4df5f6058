// The incoming-call alerts. Provided by the call-setup user interface; until it lands the
// program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QWidget>

namespace PcClient {
namespace Models {
class Call;
}

namespace Ui {

class CallAlertBox : public QWidget
{
    Q_OBJECT
public:
    explicit CallAlertBox(QWidget* parent);

    // One alert per incoming call.
    void addCall(PcClient::Models::Call* call);
};

} // namespace Ui
} // namespace PcClient
