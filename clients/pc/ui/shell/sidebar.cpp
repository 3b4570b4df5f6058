#include "clients/pc/ui/shell/sidebar.h"

#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/control_centre.h"
#include "clients/pc/ui/call/participant_list.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/shell/user_menu.h"
#include "clients/pc/ui/startup/call_view_holder.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include <cassert>

namespace PcClient {
namespace Ui {

SidebarWidget::SidebarWidget(bool inCall, QWidget* parent)
    : SolidBackgroundWidget(parent), m_opened(false)
{
    m_pages = new QStackedLayout();
    if (inCall) {
        QVBoxLayout* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addSpacing(50);
        layout->addLayout(m_pages);
    } else {
        setLayout(m_pages);
    }
    setMinimumHeight(420);

    ConnectDeviceBody* connectDevice = new ConnectDeviceBody(false, true, false, this);
    connect(connectDevice, &ConnectDeviceBody::resourceChosen, this,
            &SidebarWidget::connectDeviceOptionPressed);
    connect(connectDevice, &ConnectDeviceBody::anyOptionsAvailable, this,
            &SidebarWidget::connectDeviceAnyOptionsAvailable);
    m_pages->addWidget(connectDevice);
    m_pages->addWidget(new UserMenu(inCall, this));

    if (!inCall)
        return;
    CallView* callView = callViewOf(parent);
    assert(callView != NULL && "callView != NULL");
    if (!callView || !callView->call())
        return;
    Models::Call* call = callView->call();
    m_participants = new ParticipantsWidget(call, this);
    connect(callView, &CallView::participantHighlighted, m_participants,
            &ParticipantsWidget::participantHighlighted);
    connect(m_participants, &ParticipantsWidget::participantsNumberChanged, this,
            &SidebarWidget::participantsNumberChanged);
    m_pages->addWidget(m_participants);
    Models::MessageBoard* board = static_cast<Models::MessageBoard*>(call->getMessageBoard());
    if (board) {
        m_messageBoard = new CallMessageBoard(board, true, this);
        m_pages->addWidget(m_messageBoard);
    } else {
        // The stack keeps its indexes: an empty page stands where the board would be.
        m_pages->addWidget(new QWidget(this));
    }
    m_pages->addWidget(new ControlCentre(this));
}

bool SidebarWidget::wasOpened() const
{
    return m_opened;
}

void SidebarWidget::setIsOpened(bool opened)
{
    m_opened = opened;
}

int SidebarWidget::getNumParticipants() const
{
    return m_participants ? m_participants->getNumParticipants() : 0;
}

bool SidebarWidget::showingMessageBoard() const
{
    return m_opened && m_messageBoard && m_pages->currentIndex() == SIDEBAR_PAGE_MESSAGE_BOARD;
}

int SidebarWidget::currentPage() const
{
    return m_pages->currentIndex();
}

int SidebarWidget::pageCount() const
{
    return m_pages->count();
}

void SidebarWidget::showPage(bool checked, SIDEBAR_PAGE page)
{
    // A page that this side bar does not have is ignored, as the stack ignores it.
    if (checked && int(page) < m_pages->count())
        m_pages->setCurrentIndex(page);
}

void SidebarWidget::participantsButtonPressed(bool checked)
{
    showPage(checked, SIDEBAR_PAGE_PARTICIPANTS);
}

void SidebarWidget::messageBoardButtonPressed(bool checked)
{
    showPage(checked, SIDEBAR_PAGE_MESSAGE_BOARD);
}

void SidebarWidget::connectDeviceButtonPressed(bool checked)
{
    showPage(checked, SIDEBAR_PAGE_CONNECT_DEVICE);
}

void SidebarWidget::userMenuButtonPressed(bool checked)
{
    showPage(checked, SIDEBAR_PAGE_USER_MENU);
}

void SidebarWidget::controlCentreButtonPressed(bool checked)
{
    showPage(checked, SIDEBAR_PAGE_CONTROL_CENTRE);
}

} // namespace Ui
} // namespace PcClient
