// The leave options of a call: up to three large choices (leave, disconnect this computer, end the
// call for everybody). The call view builds one when there is more than one way to leave
// (CallView::getLeaveOptions) and the in-call bar's leave control shows it in its menu.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/ui/widgets/toolbar.h"

#include <QPushButton>
#include <QSize>
#include <QString>

namespace PcClient {
namespace Ui {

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
