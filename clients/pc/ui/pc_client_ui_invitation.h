// A call's invitation menu, used as an invite button's menu. Provided by the in-call user
// interface; until it lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include "clients/pc/ui/pc_client_ui_control_centre.h"

namespace PcClient {
namespace Models {
class Call;
}

namespace Ui {

// Opens on its aboutToShow().
class InvitationPanel : public SlightlyDroopyMenu
{
    Q_OBJECT
public:
    InvitationPanel(PcClient::Models::Call* call, QWidget* parent);

    // Whether an invitation can be offered now.
    bool inviteButtonCanBeEnabled() const;

Q_SIGNALS:
    // The invite button may now be enabled.
    void enableButton();

private:
    PcClient::Models::Call* m_call;
};

} // namespace Ui
} // namespace PcClient
