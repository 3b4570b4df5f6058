#include "clients/pc/ui/call/participant_list.h"

#include "client_core/models/meetroom.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_menus.h"
#include "clients/pc/ui/startup/call_view_holder.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

const int FAILED_LINE_LIFE_MS = 60000;
const int SPINNER_FRAME_MS = 125;

QPixmap iconPixmap(const QString& path)
{
    return QIcon(path).pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off);
}

CallView* callView()
{
    return getCallView();
}

// The participant menu of the shown call's view (the row owns it), or null.
QMenu* participantMenuOf(Models::CallParticipation* participation)
{
    CallView* view = callView();
    return view ? view->getParticipantMenu(participation, false) : nullptr;
}

// Highlights (or stops highlighting) the participant's pane in the shown call's view.
void highlightPane(Models::CallParticipation* participation, bool on)
{
    if (CallView* view = callView())
        view->highlightParticipant(participation, on);
}

// The row layout shared by participants and dialling lines: avatar, name over status, stretch,
// then the row's own icons. The name is label text.
QHBoxLayout* rowLayout(QWidget* row, QLabel* avatar, QLabel* name, QLabel* status)
{
    showAsRichText(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(0);
    avatar->setMinimumWidth(32);
    layout->addWidget(avatar);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(12, 0, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(name);
    texts->addWidget(status);
    layout->addLayout(texts);
    layout->addStretch(1);
    row->setMaximumWidth(270);
    return layout;
}

QPixmap contactPicture(Models::CallParticipation* participation)
{
    auto* contact = static_cast<Models::Contact*>(participation->getContact());
    return contact ? contact->getUserPicture(QSize(32, 32)) : QPixmap();
}

Models::CallParticipation* bridgeOf(ClientCore::Models::CallParticipation* participation)
{
    return static_cast<Models::CallParticipation*>(participation);
}

} // namespace

void loadPreloaderFrames(const char* pattern, QPixmap frames[9])
{
    const bool doubled = qApp && static_cast<QGuiApplication*>(qApp)->devicePixelRatio() == 2.0;
    for (int i = 0; i < 9; ++i) {
        QString path = QString(pattern).arg(i + 1);
        if (doubled) {
            path.replace(".png", "@2x.png");
            frames[i] = QPixmap(path);
            frames[i].setDevicePixelRatio(2.0);
        } else {
            frames[i] = QPixmap(path);
        }
    }
}

QString
disconnectReasonToString(const ZvManagementClientMessages::DisconnectedCallInfoResponse* info)
{
    switch (info->m_reason) {
    case 3:
        return QObject::tr("lan_participant_list_status_busy");
    case 4:
        return QObject::tr("lan_participant_list_status_rejected");
    case 6:
        return QObject::tr("lan_participant_list_status_no_answer");
    case 7:
        return QObject::tr("lan_participan_list_status_cancelled");
    default:
        return QObject::tr("lan_participant_list_status_unable_to_connect");
    }
}

QString participantLabelName(Models::CallParticipation* participation)
{
    char name[256] = {};
    participation->getDisplayName(name, sizeof(name));
    const QString text = labelTextFromCore(name, sizeof(name));
    CallView* view = callView();
    Models::Call* call = view ? view->call() : nullptr;
    ClientCore::Models::MeetRoom* meetroom = call ? call->getMeetRoom() : nullptr;
    if (!meetroom)
        return text;
    ClientCore::Models::Contact* contact = participation->getContact();
    if (contact && contact->getMeetroomMembership(meetroom))
        return text;
    return QObject::tr("lan_participant_list_guest").arg(text);
}

// ---- Participant row ---------------------------------------------------------------------

ParticipantListItem::ParticipantListItem(Models::CallParticipation* participation, QWidget* parent)
    : SolidBackgroundWidget(parent), m_participation(participation),
      m_avatarLabel(new QLabel(this)), m_nameLabel(new QLabel(this)),
      m_statusLabel(new QLabel(this)), m_indicatorLabel(new QLabel(this)),
      m_sharingLabel(new QLabel(this)), m_emptyMenu(nullptr)
{
    QHBoxLayout* layout = rowLayout(this, m_avatarLabel, m_nameLabel, m_statusLabel);
    m_statusLabel->setObjectName("statusLabel");
    m_statusLabel->hide();
    layout->addWidget(m_indicatorLabel);
    layout->addWidget(m_sharingLabel);
    setFixedHeight(56);
    m_participation->reference(this, __FILE__, __LINE__);
    connect(m_participation, &Models::CallParticipation::signalInformationChanged, this,
            &ParticipantListItem::informationChanged);
    informationChanged();
    highlight(false);
}

ParticipantListItem::~ParticipantListItem()
{
    if (m_menu) {
        disconnect(m_menu, nullptr, this, nullptr);
        if (m_menu != m_emptyMenu)
            m_menu->deleteLater();
    }
    delete m_emptyMenu;
    m_participation->release(this, __FILE__, __LINE__);
}

void ParticipantListItem::informationChanged()
{
    if (m_participation->getContact())
        m_avatarLabel->setPixmap(contactPicture(m_participation));
    m_nameLabel->setText(participantLabelName(m_participation));
    if (m_participation->isBadAudio())
        m_indicatorIcon = ":/indicators-warning.png";
    else if (m_participation->isMuted())
        m_indicatorIcon = ":/indicators-mute.png";
    else if (m_participation->isSpeaking())
        m_indicatorIcon = ":/indicators-activespeaker.png";
    else
        m_indicatorIcon.clear();
    // A screen reader tells a muted microphone as the participant's menu does.
    m_indicatorLabel->setAccessibleName(!m_participation->isBadAudio() && m_participation->isMuted()
                                            ? tr("lan_participant_list_is_audio_muted")
                                            : QString());
    int shown = 0;
    if (m_indicatorIcon.isEmpty()) {
        m_indicatorLabel->clear();
        m_indicatorLabel->hide();
    } else {
        m_indicatorLabel->setPixmap(iconPixmap(m_indicatorIcon));
        m_indicatorLabel->show();
        ++shown;
    }
    if (m_participation->isPresenting()) {
        m_sharingLabel->setPixmap(iconPixmap(":/indicators-sharing.png"));
        m_sharingLabel->show();
        ++shown;
    } else {
        m_sharingLabel->clear();
        m_sharingLabel->hide();
    }
    m_nameLabel->setFixedWidth(205 - 25 * shown);
}

void ParticipantListItem::highlight(bool on)
{
    setObjectName(on || m_menu ? "highlighted" : "notHighlighted");
    setStyleSheet(QString());
}

void ParticipantListItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QMenu* menu = participantMenuOf(m_participation);
    if (!menu) {
        // Still a menu, so the row goes through the same highlight cycle.
        if (!m_emptyMenu) {
            m_emptyMenu = new QMenu(nullptr);
            m_emptyMenu->setFixedSize(0, 0);
        }
        menu = m_emptyMenu;
    }
    setObjectName("mousePressEvent");
    m_menu = menu;
    menu->popup(mapToGlobal(QPoint(44, height() - 8)));
    menu->setObjectName("menu");
    menu->setStyleSheet(QString());
    connect(menu, &QMenu::aboutToHide, this, &ParticipantListItem::menuHidden,
            Qt::UniqueConnection);
    event->accept();
    highlightPane(m_participation, true);
    highlight(false);
}

void ParticipantListItem::moveEvent(QMoveEvent* event)
{
    SolidBackgroundWidget::moveEvent(event);
    if (m_menu && m_menu->isVisible())
        m_menu->move(mapToGlobal(QPoint(40, height() - 8)));
}

void ParticipantListItem::menuHidden()
{
    setObjectName("menuHidden");
    setStyleSheet(QString());
    highlightPane(m_participation, false);
    if (m_menu) {
        disconnect(m_menu, nullptr, this, nullptr);
        // The call view's menu is the row's; it may still be inside its own hide.
        if (m_menu != m_emptyMenu)
            m_menu->deleteLater();
    }
    m_menu = nullptr;
    highlight(false);
}

// ---- Dialling line -------------------------------------------------------------------------

DiallingLine::DiallingLine(Models::CallParticipation* participation, QWidget* parent)
    : QWidget(parent), m_hasRung(false), m_readyToDelete(false), m_frame(0), m_timerId(0),
      m_avatarLabel(new QLabel(this)), m_nameLabel(new QLabel(this)),
      m_statusLabel(new QLabel(this)), m_spinnerLabel(new QLabel(this)), m_menu(new QMenu(this)),
      m_failedTimer(nullptr), m_participation(participation)
{
    QHBoxLayout* layout = rowLayout(this, m_avatarLabel, m_nameLabel, m_statusLabel);
    layout->addWidget(m_spinnerLabel);
    setMinimumHeight(56);
    m_nameLabel->setObjectName("nameLabel");
    m_statusLabel->setObjectName("statusLabel");
    m_menu->setObjectName("menu");
    if (participation->getContact())
        m_avatarLabel->setPixmap(contactPicture(participation));
    m_nameLabel->setText(participantLabelName(participation));
    if (participation->everBeenInCall()) {
        m_statusLabel->clear();
        m_spinnerLabel->hide();
    } else {
        // A line made while the participant already rings has rung: when the ringing stops
        // without a join, it shows "rejected" rather than "connecting" again.
        m_hasRung = participation->isRinging();
        m_statusLabel->setText(m_hasRung ? tr("lan_participant_list_status_ringing")
                                         : tr("lan_participant_list_status_connecting"));
        loadPreloaderFrames(":/preloader-white-000%1.png", m_frames);
        showSpinningLabel();
    }
    setMenuEntry(tr("lan_button_cancel"), &DiallingLine::cancelPressed);
    m_participation->reference(this, __FILE__, __LINE__);
    connect(m_participation, &Models::CallParticipation::signalInformationChanged, this,
            &DiallingLine::informationChanged);
    connect(m_participation, &Models::CallParticipation::signalDisconnectReason, this,
            &DiallingLine::disconnectReason);
}

DiallingLine::~DiallingLine()
{
    if (m_participation)
        m_participation->release(this, __FILE__, __LINE__);
}

void DiallingLine::setMenuEntry(const QString& text, void (DiallingLine::*slot)())
{
    m_menu->clear();
    auto* entry = new ListDialogItemWithTextMoved(labelText(text), 0, m_menu);
    entry->setMinimumSize(88, 44);
    auto* action = new QWidgetAction(m_menu);
    action->setDefaultWidget(entry);
    m_menu->addAction(action);
    connect(entry, &QPushButton::clicked, this, slot);
}

void DiallingLine::showSpinningLabel()
{
    m_frame = 0;
    m_spinnerLabel->setPixmap(m_frames[0]);
    m_spinnerLabel->show();
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = startTimer(SPINNER_FRAME_MS, Qt::CoarseTimer);
}

void DiallingLine::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    m_frame = m_frame >= 8 ? 0 : m_frame + 1;
    m_spinnerLabel->setPixmap(m_frames[m_frame]);
}

void DiallingLine::informationChanged()
{
    if (!m_participation)
        return;
    if (m_participation->isRinging()) {
        m_statusLabel->setText(tr("lan_participant_list_status_ringing"));
        m_hasRung = true;
    } else {
        m_statusLabel->setText(m_hasRung ? tr("lan_participant_list_status_rejected")
                                         : tr("lan_participant_list_status_connecting"));
    }
}

void DiallingLine::noLongerInvited()
{
    if (!m_participation)
        return;
    if (m_participation->everBeenInCall()) {
        becomeReadyToDelete();
        return;
    }
    m_statusLabel->setText(tr("lan_participant_list_status_failed"));
    m_spinnerLabel->hide();
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    setMenuEntry(tr("lan_participant_list_button_retry"), &DiallingLine::retryPressed);
    if (!m_failedTimer) {
        m_failedTimer = new QTimer(this);
        m_failedTimer->setSingleShot(true);
        m_failedTimer->setInterval(FAILED_LINE_LIFE_MS);
        connect(m_failedTimer, &QTimer::timeout, this, &DiallingLine::timerFired);
    }
    m_failedTimer->start();
    if (m_participation->getDisconnectInfo(nullptr) || !m_participation->requestDisconnectInfo())
        disconnectReason();
}

int DiallingLine::failedLifeMs() const
{
    return m_failedTimer && m_failedTimer->isActive() ? m_failedTimer->interval() : 0;
}

void DiallingLine::disconnectReason()
{
    if (!m_participation)
        return;
    ZvManagementClientMessages::DisconnectedCallInfoResponse info = {};
    if (m_participation->getDisconnectInfo(&info))
        m_statusLabel->setText(disconnectReasonToString(&info));
    else
        m_statusLabel->setText(QObject::tr("lan_participant_list_status_unable_to_connect"));
    disconnect(m_participation, nullptr, this, nullptr);
}

void DiallingLine::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_menu->popup(event->globalPos());
    event->accept();
}

void DiallingLine::becomeReadyToDelete()
{
    m_readyToDelete = true;
    Q_EMIT readyToDelete(this);
}

void DiallingLine::timerFired()
{
    becomeReadyToDelete();
}

void DiallingLine::cancelPressed()
{
    m_menu->close();
    if (m_participation) {
        m_participation->removeFromCall();
        disconnect(m_participation, nullptr, this, nullptr);
        m_participation->release(this, __FILE__, __LINE__);
        m_participation = nullptr;
    }
    becomeReadyToDelete();
}

void DiallingLine::retryPressed()
{
    m_menu->close();
    if (m_participation) {
        CallView* view = callView();
        ClientCore::Models::Call* call =
            view && view->call() ? view->call() : m_participation->getCall();
        m_participation->retry(call);
    }
    becomeReadyToDelete();
}

// ---- The list ------------------------------------------------------------------------------

ParticipantList::ParticipantList(Models::ParticipantList* participantList, Models::Call* call,
                                 QWidget* parent)
    : QWidget(parent), m_enumeratingInvited(false), m_participantList(participantList), m_call(call)
{
    // The lines' signal may travel in queued connections.
    static const int lineType = qRegisterMetaType<DiallingLine*>("DiallingLine*");
    Q_UNUSED(lineType);
    m_participantList->reference(this, __FILE__, __LINE__);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new SolidBackgroundWidget(nullptr);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_inCallHeader = new QLabel(tr("lan_participant_list_title_in_call").toUpper(), content);
    m_inCallHeader->setObjectName("header");
    column->addWidget(m_inCallHeader);
    m_inCallLayout = new QVBoxLayout();
    m_inCallLayout->setContentsMargins(0, 0, 0, 0);
    m_inCallLayout->setSpacing(0);
    column->addLayout(m_inCallLayout);
    m_invitedHeader = new QLabel(tr("lan_participant_list_title_invited").toUpper(), content);
    m_invitedHeader->setObjectName("invited");
    m_invitedHeader->hide();
    column->addWidget(m_invitedHeader);
    m_invitedLayout = new QVBoxLayout();
    m_invitedLayout->setContentsMargins(0, 0, 0, 0);
    m_invitedLayout->setSpacing(0);
    column->addLayout(m_invitedLayout);
    column->addStretch(1);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* scroll = new ScrollArea(false, this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    using PL = Models::ParticipantList;
    connect(m_participantList, &PL::signalParticipantAdded, this,
            &ParticipantList::participantAdded);
    connect(m_participantList, &PL::signalParticipantRemoved, this,
            &ParticipantList::participantRemoved);
    connect(m_participantList, &PL::signalInvitedParticipantAdded, this,
            &ParticipantList::invitedParticipantAdded);
    connect(m_participantList, &PL::signalInvitedParticipantRemoved, this,
            &ParticipantList::invitedParticipantRemoved);
    connect(m_participantList, &PL::signalParticipantJoined, this,
            &ParticipantList::participantJoined);
    connect(m_participantList, &PL::signalParticipantLeft, this, &ParticipantList::participantLeft);
    connect(m_participantList, &PL::signalParticipantDuplicate, this,
            [this](Models::CallParticipation* duplicate, Models::CallParticipation*) {
                participantDuplicate(duplicate);
            });
    m_participantList->enumerateParticipants(this);
    m_enumeratingInvited = true;
    m_participantList->enumerateInvitedParticipants(this);
    m_enumeratingInvited = false;
}

ParticipantList::~ParticipantList()
{
    m_participantList->release(this, __FILE__, __LINE__);
}

void ParticipantList::participant(ClientCore::Models::CallParticipation* participation)
{
    if (m_enumeratingInvited)
        invitedParticipantAdded(bridgeOf(participation));
    else
        participantAdded(bridgeOf(participation));
}

void ParticipantList::highlightParticipant(Models::CallParticipation* participant)
{
    for (ParticipantListItem* item : m_items)
        item->highlight(item->getParticipation() == participant);
}

void ParticipantList::updateInvitedHeader()
{
    m_invitedHeader->setVisible(!m_lines.isEmpty());
}

void ParticipantList::diallingLineReadyToDelete(DiallingLine* line)
{
    if (m_lines.removeOne(line)) {
        m_invitedLayout->removeWidget(line);
        line->hide();
        line->deleteLater();
    }
    updateInvitedHeader();
}

void ParticipantList::participantAdded(Models::CallParticipation* participant)
{
    auto* item = new ParticipantListItem(participant, nullptr);
    m_items.append(item);
    m_inCallLayout->insertWidget(0, item);
    Q_EMIT participantsNumberChanged(m_items.size());
}

void ParticipantList::participantRemoved(Models::CallParticipation* participant)
{
    for (ParticipantListItem* item : m_items) {
        if (item->getParticipation() != participant)
            continue;
        m_inCallLayout->removeWidget(item);
        item->hide();
        item->deleteLater();
        m_items.removeOne(item);
        break;
    }
    Q_EMIT participantsNumberChanged(m_items.size());
}

void ParticipantList::invitedParticipantAdded(Models::CallParticipation* participant)
{
    auto* line = new DiallingLine(participant, nullptr);
    m_lines.append(line);
    m_invitedLayout->insertWidget(0, line);
    m_invitedHeader->show();
    Q_EMIT participantsNumberChanged(m_items.size());
    if (line->readyToDelete())
        diallingLineReadyToDelete(line);
    else
        connect(line, qOverload<DiallingLine*>(&DiallingLine::readyToDelete), this,
                &ParticipantList::diallingLineReadyToDelete);
}

void ParticipantList::invitedParticipantRemoved(Models::CallParticipation* participant)
{
    for (DiallingLine* line : m_lines) {
        if (line->getParticipation() == participant) {
            line->noLongerInvited();
            break;
        }
    }
    updateInvitedHeader();
    Q_EMIT participantsNumberChanged(m_items.size());
}

bool ParticipantList::removeLineOf(Models::CallParticipation* participant)
{
    for (DiallingLine* line : m_lines) {
        if (line->getParticipation() != participant)
            continue;
        m_lines.removeOne(line);
        m_invitedLayout->removeWidget(line);
        line->hide();
        line->deleteLater();
        updateInvitedHeader();
        return true;
    }
    updateInvitedHeader();
    return false;
}

void ParticipantList::participantJoined(Models::CallParticipation* participant)
{
    removeLineOf(participant);
    participantAdded(participant);
}

void ParticipantList::participantLeft(Models::CallParticipation* participant)
{
    participantRemoved(participant);
    invitedParticipantAdded(participant);
}

void ParticipantList::participantDuplicate(Models::CallParticipation* duplicateParticipant)
{
    removeLineOf(duplicateParticipant);
}

} // namespace Ui
} // namespace PcClient
