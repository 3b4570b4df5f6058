// The in-call menu bar's leave control. Provided by the in-call user interface; until it lands
// the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include "clients/pc/ui/pc_client_ui_toolbar.h"

namespace PcClient {
namespace Ui {

// A plain toolbar button that opens the leave-call menu.
class CallLeaveButton : public ToolbarButton
{
    Q_OBJECT

public:
    explicit CallLeaveButton(QWidget* parent);

    // True while its menu of leave options is on screen.
    bool isMenuOpen() const;

Q_SIGNALS:
    // The user chose to leave.
    void endCallClicked(bool clicked);

public Q_SLOTS:
    void callChanged();
    void updateLeaveButtonText();
};

} // namespace Ui
} // namespace PcClient
