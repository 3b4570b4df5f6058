// The leave button and the leave options (see call_lobby.h).
#include "clients/pc/ui/call/call_lobby.h"

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/startup/call_view_holder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

CallView* currentCallView()
{
    return getCallView();
}

} // namespace

// Leave button.

CallLeaveButton::CallLeaveButton(QWidget* parent)
    : ToolbarButton(QString(), QString(), TOOLBAR_BUTTON_PLAIN, false, false, parent)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_leaveButton =
        new ToolbarButton(tr("lan_leave_call_button_cancel"), tr("lan_leave_call_button_cancel"),
                          TOOLBAR_BUTTON_PLAIN, false, true, this);
    m_leaveButton->setObjectName("noBorder");
    // A tool button shows assistive technology no children: the whole button is named by the
    // text its inner button shows (its tool tip stays its description).
    setAccessibleName(m_leaveButton->text());
    connect(m_leaveButton, &QAbstractButton::clicked, this, &CallLeaveButton::endCallClicked);
    m_optionsButton = new ToolbarButton(":/action-call-arrow.png",
                                        tr("lan_leave_call_button_leave_options_tooltip"),
                                        TOOLBAR_BUTTON_PLAIN, false, false, this);
    m_optionsButton->setFixedIcon(QIcon(":/action-call-arrow.png"));
    m_optionsButton->setObjectName("endCallIcon");
    m_optionsButton->hide();
    connect(m_optionsButton, &QAbstractButton::clicked, this, &CallLeaveButton::endCallClicked);
    layout->addStretch(1);
    layout->addWidget(m_leaveButton);
    layout->addStretch(1);
    layout->addWidget(m_optionsButton);
    m_optionsMenu = new MagicMenu(nullptr, m_optionsButton, this);
    m_optionsMenu->setObjectName("endCallMenu");
    connect(this, &QAbstractButton::clicked, this, &CallLeaveButton::endCallClicked);
}

bool CallLeaveButton::isMenuOpen() const
{
    return m_optionsMenu->isVisible();
}

void CallLeaveButton::callChanged()
{
    CallView* view = currentCallView();
    if (!view || !view->call()) {
        m_optionsMenu->setWidget(nullptr);
        m_optionsButton->setMenu(nullptr);
        m_optionsButton->hide();
        return;
    }
    bool endsConference = false;
    CallLeaveDialog* dialog = view->getLeaveOptions(&endsConference);
    setToolTip(endsConference ? tr("lan_leave_call_button_tooltip_end")
                              : tr("lan_leave_call_button_tooltip_leave"));
    if (dialog) {
        m_optionsMenu->setWidget(dialog);
        m_optionsButton->setMenu(m_optionsMenu);
        m_optionsButton->show();
    } else {
        m_optionsMenu->setWidget(nullptr);
        m_optionsButton->setMenu(nullptr);
        m_optionsButton->hide();
    }
}

void CallLeaveButton::updateLeaveButtonText()
{
    CallView* view = currentCallView();
    if (!view || !view->call()) {
        m_leaveButton->setText(tr("lan_leave_call_button_cancel"));
        setAccessibleName(m_leaveButton->text());
        return;
    }
    Models::Call* call = view->call();
    if (call->getCallState() == ClientCore::Models::Call::CALL_STATE_IN_CALL &&
        (call->isMeetRoomCall() ||
         call->getOutgoingCallState() == ClientCore::Models::OUTGOING_CALL_STATE_CONNECTED))
        m_leaveButton->setText(tr("lan_leave_call_button_leave"));
    setAccessibleName(m_leaveButton->text());
}

} // namespace Ui
} // namespace PcClient
