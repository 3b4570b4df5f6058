// The in-call menu bar's leave control and its menu of leave options.
//
// CallLeaveButton offers to cancel while an outgoing call is set up and to leave once it is
// established; a small arrow next to it opens the leave options when the call view offers more
// than one way to leave (CallView::getLeaveOptions). The options are a CallLeaveDialog
// (call_leave_dialog.h). Everything runs on the UI thread.
#pragma once

#include "clients/pc/ui/call/call_leave_dialog.h"
#include "clients/pc/ui/widgets/toolbar.h"

namespace PcClient {
namespace Ui {

class CallLeaveButton : public ToolbarButton
{
    Q_OBJECT

public:
    explicit CallLeaveButton(QWidget* parent);

    // True while its menu of leave options is on screen.
    bool isMenuOpen() const;
    ToolbarButton* leaveButton() const { return m_leaveButton; }
    ToolbarButton* optionsButton() const { return m_optionsButton; }
    MagicMenu* optionsMenu() const { return m_optionsMenu; }

Q_SIGNALS:
    // The user chose to leave.
    void endCallClicked(bool clicked);

public Q_SLOTS:
    // Rebuilds the leave options from the main window's call view.
    void callChanged();
    void updateLeaveButtonText();

private:
    ToolbarButton* m_leaveButton;
    ToolbarButton* m_optionsButton;
    MagicMenu* m_optionsMenu;
};

} // namespace Ui
} // namespace PcClient
