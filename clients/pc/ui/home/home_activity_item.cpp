// The pane of an activity-list entry known only by its calls: a header over its newest recent
// call (people, call again or rejoin) and its call history as read-only chat lines.
#include "clients/pc/ui/home/home_conversations.h"

#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

// ---- Header --------------------------------------------------------------------------------

ActivityListItemHeader::ActivityListItemHeader(Models::ActivityListItem* item, QWidget* parent)
    : QWidget(parent), m_item(item), m_memberList(nullptr), m_call(nullptr)
{
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QHBoxLayout* top = new QHBoxLayout();
    top->setContentsMargins(8, 11, 8, 11);
    top->setSpacing(8);
    outer->addLayout(top);

    m_picture = new QLabel(this);
    m_picture->setPixmap(item->getPicture(QSize(42, 42)));
    top->addWidget(m_picture);
    char name[256] = {};
    item->getDisplayName(name, sizeof(name));
    m_title = richTextLabel(this, labelTextFromCore(name, sizeof(name)));
    m_title->setObjectName("titleLabel");
    top->addWidget(m_title);
    top->addStretch(1);
    m_callButton = new HomeScreenCallButton(false, false, this);
    connect(m_callButton, qOverload<Models::CallParameters>(&HomeScreenCallButton::callPressed),
            this, &ActivityListItemHeader::joinCallPressed);
    top->addWidget(m_callButton);

    QFrame* line = makeHomePaneLine(this);
    outer->addWidget(line);
    m_memberList = new HomeScreenMemberListWidget(false, false, this, nullptr);
    m_memberList->setLayoutEnabled(false);
    if (item->enumerateParticipants(this) != 0) {
        outer->addWidget(m_memberList);
        m_memberList->setLayoutEnabled(true);
    } else {
        m_memberList->deleteLater();
        m_memberList = nullptr;
        delete line;
    }

    xmppConnectionState(Xmpp::isConnected());
    connect(eventCannon, &UiEventCannon::xmppConnected, this,
            &ActivityListItemHeader::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
            &ActivityListItemHeader::xmppDisconnected);
}

void ActivityListItemHeader::participant(const ClientCore::Models::RecentCallParticipant* p)
{
    if (p && p->contact)
        m_memberList->addContact(static_cast<Models::Contact*>(p->contact));
}

void ActivityListItemHeader::xmppConnectionState(bool connected)
{
    m_callButton->setEnabled(connected);
}

void ActivityListItemHeader::xmppConnected()
{
    xmppConnectionState(true);
}

void ActivityListItemHeader::xmppDisconnected()
{
    xmppConnectionState(false);
}

void ActivityListItemHeader::joinCallPressed(Models::CallParameters callParameters)
{
    if (m_memberList)
        startCall(callParameters);
    else
        rejoin(callParameters);
}

void ActivityListItemHeader::startCall(const Models::CallParameters& parameters)
{
    ClientCore::Models::CallCreateParameters details;
    std::memset(&details, 0, sizeof(details));
    details.pointToPoint = m_memberList->enumerateMembers(nullptr) == 1;
    m_call = Models::createCall({this, __FILE__, __LINE__}, &details);
    if (!m_call)
        return;
    // The button keeps a guarded pointer: the call may go once released below.
    m_callButton->setCall(m_call);
    m_participations.clear();
    m_memberList->enumerateMembers(this);
    if (CallStarter* starter = callStarter())
        starter->startCall(m_call, parameters, m_participations.data(),
                           unsigned(m_participations.size()));
    m_call->release(this, __FILE__, __LINE__);
    m_call = nullptr;
    for (ClientCore::Models::CallParticipation* participation : m_participations)
        static_cast<Models::CallParticipation*>(participation)->release(this, __FILE__, __LINE__);
    m_participations.clear();
}

void ActivityListItemHeader::member(Models::Contact* contact,
                                    const ClientCore::Models::ContactMethod* method)
{
    if (!m_call)
        return;
    const ClientCore::Models::ParticipantInvitation invitation = {
        contact, const_cast<ClientCore::Models::ContactMethod*>(method)};
    ClientCore::Models::CallParticipation* participation = nullptr;
    m_call->invite({this, __FILE__, __LINE__}, &invitation, &participation, 1);
    if (participation)
        m_participations.push_back(participation);
}

void ActivityListItemHeader::rejoin(const Models::CallParameters& parameters)
{
    ZvGuid configured;
    char uri[200] = {};
    if (!m_item->getConfiguredGuid(&configured, uri, sizeof(uri)))
        return;
    ZvManagementClientMessages::ConferenceUriLookupResultRequest request;
    std::memset(&request, 0, sizeof(request));
    request.m_failed = false;
    m_item->getDisplayName(request.m_name, sizeof(request.m_name));
    request.m_configuredGuid = configured;
    uri[sizeof(uri) - 1] = 0;
    if (CallStarter* starter = callStarter())
        starter->joinCall(&request, QString::fromLatin1(uri), QString(), parameters);
}

// ---- Chat view -----------------------------------------------------------------------------

ActivityListItemChatWindow::ActivityListItemChatWindow(Models::ActivityListItem* item,
                                                       QWidget* parent)
    : ChatWindow(false, false, parent != nullptr, nullptr)
{
    item->enumerateRecentCalls(this);
    connect(item, &Models::ActivityListItem::signalRecentAdded, this,
            &ActivityListItemChatWindow::recentAdded);
}

ActivityListItemChatWindow::~ActivityListItemChatWindow() = default;

bool ActivityListItemChatWindow::sendMessage(const QString&)
{
    return false;
}

void ActivityListItemChatWindow::recentAdded(Models::RecentCall* recent)
{
    if (recent)
        this->recent(recent);
}

void ActivityListItemChatWindow::insertLine(long time, QWidget* content)
{
    bool atEnd = false;
    QList<DisplayedMessage*>::iterator at =
        insertMessage(new DisplayedMessage(nullptr, time, content, nullptr, 0), &atEnd);
    recalculateHeaders(at);
}

void ActivityListItemChatWindow::recent(ClientCore::Models::RecentCall* recent)
{
    const int64_t start = recent->getStartTime();
    const int64_t end = recent->getEndTime();
    insertLine(long(start), writeCallStart(recent->getDirection() == 0));
    insertLine(long(end), writeCallEnd(static_cast<long long>(end - start)));
}

// ---- Pane ----------------------------------------------------------------------------------

ActivityListItemInfo::ActivityListItemInfo(Models::ActivityListItem* item, QWidget* parent)
    : SolidBackgroundWidget(parent), m_item(item)
{
    m_item->reference(this, __FILE__, __LINE__);
    setObjectName("HomeScreenInfoPane");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new ActivityListItemHeader(item, this);
    layout->addWidget(m_header);
    layout->addWidget(makeHomePaneLine(this));
    m_chat = new ActivityListItemChatWindow(item, this);
    layout->addWidget(m_chat, 1);
}

ActivityListItemInfo::~ActivityListItemInfo()
{
    // The children go first: they read the entry while they are taken down.
    delete m_chat;
    delete m_header;
    m_item->release(this, __FILE__, __LINE__);
}

void ActivityListItemInfo::scheduleDestroy()
{
    deleteLater();
}

} // namespace Ui
} // namespace PcClient
