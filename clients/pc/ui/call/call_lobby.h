// The in-call menu bar's leave control and its menu of leave options.
//
// CallLeaveButton offers to cancel while an outgoing call is set up and to leave once it is
// established; a small arrow next to it opens the leave options when the call view offers more
// than one way to leave (CallView::getLeaveOptions). CallLeaveDialog is that menu's content: up to
// three large choices (leave, disconnect this computer, end the call for everybody).
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/ui/widgets/toolbar.h"

#include <QPushButton>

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

// One large choice: a title over a description line.
class AudioChooserButton : public QPushButton
{
    Q_OBJECT

public:
    AudioChooserButton(QString title, QString description, QWidget* parent);

    QSize sizeHint() const override;
};

class CallLeaveDialog : public MagicMenuWidget
{
    Q_OBJECT

public:
    // participantCount is not used.
    CallLeaveDialog(unsigned int participantCount, bool showLeave, bool isMeetroom, bool showEnd,
                    bool showDisconnect, QWidget* parent);

    // Null when not offered.
    AudioChooserButton* leaveOption() const { return m_leaveOption; }
    AudioChooserButton* disconnectOption() const { return m_disconnectOption; }
    AudioChooserButton* endOption() const { return m_endOption; }

Q_SIGNALS:
    void leavePressed();
    void endPressed();
    void disconnectPressed();
    void callLeaveDialogOptionClicked();

private Q_SLOTS:
    void leaveButtonPressed();
    void endButtonPressed();
    void disconnectButtonPressed();

private:
    AudioChooserButton* m_leaveOption;
    AudioChooserButton* m_disconnectOption;
    AudioChooserButton* m_endOption;
};

} // namespace Ui
} // namespace PcClient
