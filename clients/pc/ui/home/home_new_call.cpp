#include "clients/pc/ui/home/home_new_call.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// Until the server sends a profile, every permission counts as allowed (the hub's default).
ZvManagementClientMessages::UserProfile currentProfile()
{
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    return profile;
}

} // namespace

PaddingWidget::PaddingWidget(int height, QWidget* parent) : QWidget(parent), m_baseHeight(height)
{
    setFixedHeight(height);
}

void PaddingWidget::changeSize(int numRows)
{
    setFixedHeight(std::max(0, m_baseHeight - 19 * numRows));
}

HintItem::HintItem(QString text, QString iconPath, QWidget* parent) : QWidget(parent)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* icon = new QLabel(this);
    icon->setPixmap(QIcon(iconPath).pixmap(QSize(14, 14), QIcon::Normal, QIcon::Off));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(text, this), 1);
}

HintWindow::HintWindow(QWidget* parent) : SolidBackgroundWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_hints[0] = new HintItem(tr("lan_new_call_hint_video_call"), ":/icon-hint-meetroom.png", this);
    m_hints[1] = new HintItem(tr("lan_new_call_hint_video_system"), ":/icon-hint-sip.png", this);
    m_hints[2] = new HintItem(tr("lan_new_call_hint_contact"), ":/icon-hint-search.png", this);
    m_hints[3] = new HintItem(tr("lan_new_call_hint_phone"), ":/icon-hint-phone.png", this);
    for (HintItem* hint : m_hints)
        layout->addWidget(hint);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalUserProfileReceived, this,
            &HintWindow::userProfileReceived);
    userProfileReceived();
}

void HintWindow::userProfileReceived()
{
    const ZvManagementClientMessages::UserProfile profile = currentProfile();
    m_hints[1]->setVisible(profile.m_canCreateCall);
    m_hints[2]->setVisible(profile.m_canCreateCall);
    m_hints[3]->setVisible(profile.m_canCallPhones && profile.m_canCreateCall);
}

ConversationEditor::ConversationEditor(QWidget* window, QWidget* parent)
    : SolidBackgroundWidget(parent)
{
    setObjectName("HomeScreenInfoPane");
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName("header");
    QFont font;
    font.setWeight(QFont::Light);
    m_titleLabel->setFont(font);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalUserProfileReceived, this,
            &ConversationEditor::userProfileReceived);
    QVBoxLayout* titleLayout = new QVBoxLayout();
    titleLayout->setContentsMargins(0, 80, 0, 0);
    titleLayout->setSpacing(12);
    titleLayout->addWidget(m_titleLabel, 0, Qt::AlignCenter);
    outer->addLayout(titleLayout);

    m_upperPadding = new PaddingWidget(48, this);
    m_upperPadding->setObjectName("padding");
    outer->addWidget(m_upperPadding);
    connect(this, &ConversationEditor::conferenceNotFound, m_upperPadding,
            &PaddingWidget::changeSize);

    m_notFoundLabel = new QLabel(tr("lan_new_call_call_not_found"), this);
    m_notFoundLabel->setObjectName("noCallFound");
    m_notFoundLabel->setAlignment(Qt::AlignCenter);
    m_notFoundLabel->hide();
    outer->addWidget(m_notFoundLabel);

    PaddingWidget* middle = new PaddingWidget(26, this);
    middle->setObjectName("padding");
    outer->addWidget(middle);

    m_memberList = new HomeScreenMemberListWidget(false, true, window, this);
    connect(m_memberList, &HomeScreenMemberListWidget::conferenceStateChanged, this,
            &ConversationEditor::conferenceStateChanged);
    connect(m_memberList, &HomeScreenMemberListWidget::makeCall, this,
            &ConversationEditor::makeCall);
    connect(m_memberList, &HomeScreenMemberListWidget::conferenceFound, this,
            &ConversationEditor::conferenceErrorVisibility);
    connect(m_memberList, &HomeScreenMemberListWidget::lookupFinished, this,
            &ConversationEditor::lookupFinished);

    m_callButton = new HomeScreenCallButton(false, false, this);
    connect(m_callButton,
            static_cast<void (HomeScreenCallButton::*)(Models::CallParameters)>(
                &HomeScreenCallButton::callPressed),
            this, &ConversationEditor::startMeetingPressed);
    m_callButton->setEnabled(false);
    connect(m_memberList, &HomeScreenMemberListWidget::somethingEntered, m_callButton,
            &QWidget::setEnabled);

    QHBoxLayout* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addSpacing(32);
    row->addStretch(0);
    m_memberList->setMaximumWidth(512);
    row->addWidget(m_memberList, 1);
    row->addWidget(m_callButton);
    row->addStretch(0);
    row->addSpacing(32);
    outer->addLayout(row);

    // Why the field and the button do nothing while the connection is down.
    m_offlineLabel = new QLabel(tr("lan_new_call_offline"), this);
    m_offlineLabel->setObjectName("noCallFound");
    m_offlineLabel->setAlignment(Qt::AlignCenter);
    m_offlineLabel->setWordWrap(true);
    m_offlineLabel->hide();
    outer->addWidget(m_offlineLabel);

    m_lowerPadding = new PaddingWidget(80, this);
    outer->addWidget(m_lowerPadding);
    connect(m_memberList, &HomeScreenMemberListWidget::numberRowsChanged, m_lowerPadding,
            &PaddingWidget::changeSize);
    connect(m_memberList, &HomeScreenMemberListWidget::numberRowsChanged, m_upperPadding,
            &PaddingWidget::changeSize);

    m_hintWindow = new HintWindow(this);
    QVBoxLayout* hints = new QVBoxLayout();
    hints->addWidget(m_hintWindow, 1, Qt::AlignCenter);
    outer->addLayout(hints);
    outer->addStretch(1);

    connectionStatusChanged();
    connect(eventCannon, &UiEventCannon::xmppConnected, this,
            &ConversationEditor::connectionStatusChanged);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
            &ConversationEditor::connectionStatusChanged);
    userProfileReceived();
}

ConversationEditor::~ConversationEditor()
{
    if (m_call)
        m_call->release(this, __FILE__, __LINE__);
}

void ConversationEditor::scheduleDestroy()
{
    deleteLater();
}

void ConversationEditor::makeCall()
{
    Models::CallParameters parameters;
    parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
    startMeetingPressed(parameters);
}

void ConversationEditor::startMeetingPressed(Models::CallParameters callParameters)
{
    // The video source chosen in the call button is not carried into the call.
    m_pendingEndpoint = callParameters.m_endpoint;
    m_pendingPresentationOnly = callParameters.m_presentationOnly;
    m_pending = true;
    if (m_memberList->pressReturn())
        lookupFinished();
}

void ConversationEditor::conferenceStateChanged(bool) {}

void ConversationEditor::lookupFinished()
{
    if (!m_pending)
        return;
    m_pending = false;
    Models::CallParameters parameters;
    parameters.m_endpoint = m_pendingEndpoint;
    parameters.m_presentationOnly = m_pendingPresentationOnly;

    ZvManagementClientMessages::ConferenceUriLookupResultRequest request;
    std::memset(&request, 0, sizeof(request));
    QString uri;
    if (m_memberList->getConference(&request, &uri)) {
        joinCall(&request, uri, QString(), parameters);
        Q_EMIT discardConversationPressed();
        return;
    }
    const int count = m_memberList->enumerateMembers(nullptr);
    if (count == 0)
        return;
    if (!m_call) {
        ClientCore::Models::CallCreateParameters details;
        std::memset(&details, 0, sizeof(details));
        details.pointToPoint = count == 1;
        m_call = Models::createCall({this, __FILE__, __LINE__}, &details);
    }
    m_participations.clear();
    m_memberList->enumerateMembers(this);
    if (CallStarter* starter = callStarter())
        starter->startCall(m_call, parameters, m_participations.data(),
                           unsigned(m_participations.size()));
    for (ClientCore::Models::CallParticipation* participation : m_participations)
        static_cast<Models::CallParticipation*>(participation)->release(this, __FILE__, __LINE__);
    m_participations.clear();
    Q_EMIT discardConversationPressed();
}

void ConversationEditor::member(Models::Contact* contact,
                                const ClientCore::Models::ContactMethod* method)
{
    if (!m_call)
        return;
    const ClientCore::Models::ParticipantInvitation invitation = {
        contact, const_cast<ClientCore::Models::ContactMethod*>(method)};
    ClientCore::Models::CallParticipation* participation = nullptr;
    m_call->invite({this, __FILE__, __LINE__}, &invitation, &participation, 1);
    printf("Performed invite; got participation %p\n", static_cast<void*>(participation));
    if (participation)
        m_participations.push_back(participation);
}

void ConversationEditor::userProfileReceived()
{
    m_titleLabel->setText(currentProfile().m_canCreateCall ? tr("lan_toolbar_new_call_tooltip")
                                                           : tr("lan_new_call_title_text_join"));
}

void ConversationEditor::conferenceErrorVisibility(bool isConference)
{
    const bool wasVisible = !m_notFoundLabel->isHidden();
    m_notFoundLabel->setVisible(!isConference);
    if (!wasVisible && !isConference)
        Q_EMIT conferenceNotFound(1);
    else if (wasVisible && isConference)
        Q_EMIT conferenceNotFound(0);
}

void ConversationEditor::connectionStatusChanged()
{
    const bool connected = PcClient::Xmpp::isConnected();
    m_memberList->setEnabled(connected);
    m_callButton->setEnabled(connected);
    m_offlineLabel->setVisible(!connected);
}

void ConversationEditor::showEvent(QShowEvent* event)
{
    SolidBackgroundWidget::showEvent(event);
    m_memberList->setFocus(Qt::OtherFocusReason);
}

NewCallScreen::NewCallScreen(QWidget* window, QWidget* parent) : QWidget(parent), m_editor(nullptr)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    createConversationEditor(window);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &NewCallScreen::xmppDisconnected);
}

void NewCallScreen::createConversationEditor(QWidget* window)
{
    m_editor = new ConversationEditor(window, this);
    connect(m_editor, &ConversationEditor::discardConversationPressed, this,
            &NewCallScreen::restoreConversationEditor);
    m_layout->addWidget(m_editor);
}

void NewCallScreen::restoreConversationEditor()
{
    // Deleted on return to the event loop: the old editor's own signal may still be running.
    m_layout->removeWidget(m_editor);
    m_editor->hide();
    m_editor->deleteLater();
    createConversationEditor(getMainWindowWidget());
    Q_EMIT newCallDiscarded();
}

void NewCallScreen::xmppDisconnected(::Xmpp::DISCONNECT_REASON reason)
{
    if (reason == ::Xmpp::DISCONNECT_REASON_NONE)
        restoreConversationEditor();
}

} // namespace Ui
} // namespace PcClient
