// The participants page of the call's side bar and its block-all-audio menu.
#include "clients/pc/ui/call/participant_list.h"

#include "clients/pc/ui/call_setup/invitation.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/startup/main_window_access.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace PcClient {
namespace Ui {

namespace {

ZvManagementClientMessages::ConferenceInfo conferenceOf(Models::Call* call)
{
    ZvManagementClientMessages::ConferenceInfo info;
    call->getConferenceInfo(&info);
    return info;
}

} // namespace

// ---- Block all audio -----------------------------------------------------------------------

BlockAllMediaConfirmationDialog::BlockAllMediaConfirmationDialog(bool block, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    setMinimumWidth(404);
    setMaximumHeight(168);
    const QString title = block ? tr("lan_participant_list_popup_confirmation_prompt")
                                : tr("lan_participant_list_popup_confirmation_prompt_unblock");
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName("bodyTitleLabel");
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(titleLabel);
    auto* textLabel = new QLabel(tr("lan_participant_list_popup_block_permission"), this);
    textLabel->setObjectName("bodyTextLabel");
    textLabel->setAlignment(Qt::AlignHCenter);
    textLabel->setVisible(block);
    layout->addWidget(textLabel);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->setAlignment(Qt::AlignHCenter);
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("lan_button_cancel"), this);
    cancel->setObjectName("greyButton");
    cancel->setFixedSize(172, 32);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* proceed = new QPushButton(tr("lan_button_continue"), this);
    proceed->setObjectName("greenButton");
    proceed->setFixedSize(172, 32);
    connect(proceed, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(proceed);
    layout->addLayout(buttons);
}

BlockAllMediaControlMenu::BlockAllMediaControlMenu(Models::Call* call, QWidget* parent)
    : SlightlyDroopyMenu(parent), m_call(call)
{
    if (!m_call->canBlockOthersAudio())
        return;
    const struct
    {
        QString text;
        void (BlockAllMediaControlMenu::*slot)();
    } items[] = {
        {tr("lan_participant_list_mute_all_audio"), &BlockAllMediaControlMenu::blockAllAudio},
        {tr("lan_participant_list_unmute_all_audio"), &BlockAllMediaControlMenu::unblockAllAudio},
    };
    for (const auto& item : items) {
        auto* entry = new ListDialogItemWithTextMoved(labelText(item.text), 0, this);
        entry->setMinimumSize(88, 44);
        auto* action = new QWidgetAction(this);
        action->setDefaultWidget(entry);
        addAction(action);
        connect(entry, &QPushButton::clicked, this, item.slot);
    }
}

void BlockAllMediaControlMenu::confirmAndBlock(bool block)
{
    BlockAllMediaConfirmationDialog dialog(block, this);
    if (dialog.exec() == QDialog::Accepted)
        m_call->blockAllAudioButSelf(block);
    close();
}

void BlockAllMediaControlMenu::blockAllAudio()
{
    confirmAndBlock(true);
}

void BlockAllMediaControlMenu::unblockAllAudio()
{
    confirmAndBlock(false);
}

// ---- The participants page -----------------------------------------------------------------

ParticipantsWidget::ParticipantsWidget(Models::Call* call, QWidget* parent)
    : QWidget(parent), m_call(call), m_arrow(nullptr), m_invitationPanel(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 15, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    header->addSpacing(1);
    header->addWidget(new QLabel(tr("lan_participant_list_sidebar_header"), this));
    if (m_call->canBlockOthersAudio() || m_call->canBlockOthersVideo()) {
        m_arrow = new QPushButton(this);
        m_arrow->setObjectName("participantArrow");
        m_arrow->setIcon(QIcon(":/arrow-down-white.png"));
        m_arrow->setMenu(new BlockAllMediaControlMenu(m_call, m_arrow));
        header->addWidget(m_arrow);
    }
    header->addSpacing(1);
    layout->addLayout(header);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(8, 15, 8, 8);
    buttons->setSpacing(8);
    m_callButton = new QPushButton(tr("lan_participant_list_sidebar_button_call"), this);
    m_callButton->setToolTip(tr("lan_in_call_call_participants_tooltip"));
    buttons->addWidget(m_callButton, 1);
    m_inviteButton = new QPushButton(tr("lan_participant_list_sidebar_button_invite"), this);
    m_inviteButton->setToolTip(tr("lan_in_call_add_participants_tooltip"));
    buttons->addWidget(m_inviteButton, 1);
    layout->addLayout(buttons);

    auto* participants = static_cast<Models::ParticipantList*>(m_call->getParticipantList());
    m_addMenu = new SlightlyDroopyMenu(this);
    m_addList = new AddParticipantList(participants, m_addMenu, m_call);
    auto* addAction = new QWidgetAction(m_addMenu);
    addAction->setDefaultWidget(m_addList);
    m_addMenu->addAction(addAction);
    connect(m_addMenu, &QMenu::aboutToShow, this, &ParticipantsWidget::addParticipantsShown);
    m_callButton->setMenu(m_addMenu);
    m_callButton->setVisible(m_call->canModifyParticipants());

    if (conferenceInvitationOffered(conferenceOf(m_call))) {
        m_inviteButton->setVisible(m_call->canModifyParticipants());
        makeInvitationPanel();
    } else {
        m_inviteButton->hide();
    }
    connect(m_call, &Models::Call::signalInfoChanged, this, &ParticipantsWidget::infoChanged);

    m_participantList = new ParticipantList(participants, m_call, this);
    layout->addWidget(m_participantList, 1);
    connect(this, &ParticipantsWidget::participantHighlighted, m_participantList,
            &ParticipantList::highlightParticipant);
    connect(m_participantList, &ParticipantList::participantsNumberChanged, this,
            &ParticipantsWidget::participantsNumberChanged);
}

void ParticipantsWidget::makeInvitationPanel()
{
    m_invitationPanel = new InvitationPanel(m_call, this);
    m_inviteButton->setMenu(m_invitationPanel);
    m_inviteButton->setEnabled(m_invitationPanel->inviteButtonCanBeEnabled());
    connect(m_invitationPanel, &InvitationPanel::enableButton, this,
            &ParticipantsWidget::enableInviteButton);
}

int ParticipantsWidget::getNumParticipants() const
{
    return m_participantList->getNumParticipants();
}

void ParticipantsWidget::infoChanged()
{
    if (conferenceInvitationOffered(conferenceOf(m_call)) && m_call->canModifyParticipants()) {
        m_inviteButton->show();
        if (!m_invitationPanel)
            makeInvitationPanel();
    } else {
        m_inviteButton->hide();
        if (m_invitationPanel) {
            // Deferred: the panel may be open, inside its own event loop.
            m_inviteButton->setMenu(nullptr);
            m_invitationPanel->deleteLater();
            m_invitationPanel = nullptr;
        }
    }
    m_callButton->setVisible(m_call->canModifyParticipants());
}

void ParticipantsWidget::addParticipantsShown()
{
    QWidget* window = getMainWindowWidget();
    const int mainHeight = window ? window->height() : this->window()->height();
    // A small main window still leaves the panel room for its search box and a row.
    const int height = std::max(mainHeight - 200, m_addList->minimumSizeHint().height());
    m_addList->setFixedSize(254, height);
    m_addMenu->setFixedSize(254, height);
}

void ParticipantsWidget::hideEvent(QHideEvent* event)
{
    m_addMenu->hide();
    QWidget::hideEvent(event);
}

void ParticipantsWidget::enableInviteButton()
{
    m_inviteButton->setEnabled(true);
}

} // namespace Ui
} // namespace PcClient
