// The signal catalogue of the bridges and the handler, checked against their meta objects: every
// class's own signals in declaration order with their normalized signatures and parameter names,
// the meta-object parents and class names, connections by the signature texts widgets write, and
// the casts by class name that answer the core part.
#include "desktop_fixture.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"

#include <QMetaMethod>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace Pc = PcClient::Models;

struct Row
{
    const char* className; // inside PcClient::Models
    int index;             // among the class's own methods
    const char* signature; // normalized
    const char* names;     // comma-separated parameter names
};

// clang-format off
const Row kCatalogue[] = {
    {"ModelEventHandler", 0, "signalActiveEndpointChanged(Models::SipEndpoint*,bool)", "endpoint,setLocally"},
    {"ModelEventHandler", 1, "signalActiveCallChanged(Models::Call*,bool)", "call,setLocally"},
    {"ModelEventHandler", 2, "signalLocalSourcePresented(Models::LocalVideoSource*)", "source"},
    {"ModelEventHandler", 3, "signalAudioMuteChanged(ClientCore::Models::MUTE_STATE)", "muted"},
    {"ModelEventHandler", 4, "signalAudioEchoStatusChanged(bool)", "echoDetected"},
    {"ModelEventHandler", 5, "signalVideoMuteChanged(ClientCore::Models::MUTE_STATE)", "muted"},
    {"ModelEventHandler", 6, "signalNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON)", "reason"},
    {"ModelEventHandler", 7, "signalManagementServerTimedOut(ClientCore::ZvControl::HELLO_FAILURE_REASON)", "reason"},
    {"ModelEventHandler", 8, "signalManagementServerDiscovered(uint32_t)", "lastLogin"},
    {"ModelEventHandler", 9, "signalUserProfileReceived()", ""},
    {"ModelEventHandler", 10, "signalServerStatus(bool)", "up"},
    {"ModelEventHandler", 11, "signalAllModelsDestroyed()", ""},
    {"ModelEventHandler", 12, "signalContactMessage(Models::Contact*,time_t,QString)", "contact,time,body"},
    {"ModelEventHandler", 13, "signalCallMessage(Models::MessageBoard*,int64_t,bool,Models::Contact*,QString)", "board,timestamp,seen,from,message"},
    {"ModelEventHandler", 14, "signalCallMessage(Models::MessageBoard*,int64_t,bool,QString,QString)", "board,timestamp,seen,from,message"},
    {"ModelEventHandler", 15, "signalMeetroomMessage(Models::MessageBoard*,int64_t,bool,Models::Contact*,QString)", "board,timestamp,seen,from,message"},
    {"ModelEventHandler", 16, "signalMeetroomMessage(Models::MessageBoard*,int64_t,bool,QString,QString)", "board,timestamp,seen,from,message"},
    {"Call", 0, "signalStateChanged(ClientCore::Models::Call::CALL_STATE,ClientCore::Models::Call::CALL_STATE)", "state,oldState"},
    {"Call", 1, "signalInfoChanged()", ""},
    {"Call", 2, "signalMediaStreamsChanged()", ""},
    {"Call", 3, "signalConnectionCreated(Models::SipEndpoint*,const ZvManagementClientMessages::ResourceConnectionParameters*)", "destination,parameters"},
    {"Call", 4, "signalConnectionDestroyed(Models::SipEndpoint*)", "destination"},
    {"Call", 5, "signalIncomingConnectionCreated()", ""},
    {"Call", 6, "signalIncomingConnectionDestroyed()", ""},
    {"Call", 7, "signalCallParticipationAdded(QString,bool,bool,bool,bool)", "jid,phone,audio,video,presentation"},
    {"Call", 8, "signalCallParticipationModified(QString,bool,bool,bool,bool)", "jid,phone,audio,video,presentation"},
    {"Call", 9, "signalCallParticipationRemoved(QString,bool,bool,bool,bool)", "jid,phone,audio,video,presentation"},
    {"Call", 10, "signalSessionConnected()", ""},
    {"Call", 11, "signalSessionFailed()", ""},
    {"Call", 12, "signalActivateFailed()", ""},
    {"Call", 13, "signalOutgoingStateChanged(ClientCore::Models::OUTGOING_CALL_STATE,ClientCore::Models::OUTGOING_CALL_STATE)", "state,oldState"},
    {"Call", 14, "signalConferenceLookupAlreadyKnown(Models::Call*)", "existingCall"},
    {"Call", 15, "signalAuthenticationFailure()", ""},
    {"Call", 16, "signalCustomInviteTextChanged()", ""},
    {"Call", 17, "signalCustomInviteFailure()", ""},
    {"CallList", 0, "signalCallAdded(Models::Call*)", "call"},
    {"CallList", 1, "signalCallRemoved(Models::Call*)", "call"},
    {"CallParticipation", 0, "signalInformationChanged()", ""},
    {"CallParticipation", 1, "signalDisconnectReason()", ""},
    {"ParticipantList", 0, "signalParticipantAdded(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 1, "signalParticipantRemoved(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 2, "signalInvitedParticipantAdded(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 3, "signalInvitedParticipantRemoved(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 4, "signalParticipantJoined(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 5, "signalParticipantLeft(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 6, "signalParticipantDuplicate(Models::CallParticipation*,Models::CallParticipation*)", "participant,existingParticipant"},
    {"ParticipantList", 7, "signalParticipantInvitedLocally(Models::CallParticipation*)", "participant"},
    {"ParticipantList", 8, "signalFocusChanged(Models::CallParticipation*)", "participant"},
    {"ActivityList", 0, "signalItemAdded(Models::ActivityListItem*,ClientCore::Models::ACTIVITY_LIST_POSITION)", "item,position"},
    {"ActivityList", 1, "signalItemRemoved(Models::ActivityListItem*,ClientCore::Models::ACTIVITY_LIST_POSITION)", "item,position"},
    {"ActivityList", 2, "signalItemMoved(Models::ActivityListItem*,ClientCore::Models::ACTIVITY_LIST_POSITION,ClientCore::Models::ACTIVITY_LIST_POSITION)", "item,oldPosition,newPosition"},
    {"ActivityList", 3, "signalPromoteItem(Models::ActivityListItem*)", "item"},
    {"ActivityListItem", 0, "signalInfoChanged()", ""},
    {"ActivityListItem", 1, "signalRecentAdded(Models::RecentCall*)", "recent"},
    {"ActivityListItem", 2, "signalTimestampChanged(int64_t)", "timestamp"},
    {"Contact", 0, "signalPresenceChanged(ClientCore::Models::PRESENCE_STATUS,::Xmpp::CLIENT_TYPE)", "presence,clientType"},
    {"Contact", 1, "signalInfoChanged()", ""},
    {"Contact", 2, "signalDisplayNameChanged()", ""},
    {"Contact", 3, "signalMessageSent(time_t,::Xmpp::CHAT_TYPE,QString,QString,const ClientCore::Models::ConversationHandle*)", "time,type,body,subject,conversation"},
    {"Contact", 4, "signalMessageReceived(time_t,::Xmpp::CHAT_TYPE,QString,QString,const ClientCore::Models::ConversationHandle*)", "time,type,body,subject,conversation"},
    {"Contact", 5, "signalChatStateReceived(time_t,::Xmpp::CHAT_STATE)", "time,state"},
    {"Contact", 6, "signalSubscriptionRequest()", ""},
    {"Contact", 7, "signalRecentCall(Models::RecentCall*,bool)", "recent,pointToPoint"},
    {"Contact", 8, "signalLastReadChanged(int64_t)", "timestamp"},
    {"ContactList", 0, "signalContactAdded(Models::Contact*)", "contact"},
    {"ContactList", 1, "signalContactRemoved(Models::Contact*)", "contact"},
    {"Meetroom", 0, "signalMemberAdded(Models::MeetroomMember*)", "member"},
    {"Meetroom", 1, "signalMemberRemoved(Models::MeetroomMember*)", "member"},
    {"Meetroom", 2, "signalCallAdded(Models::Call*)", "call"},
    {"Meetroom", 3, "signalCallRemoved(Models::Call*)", "call"},
    {"Meetroom", 4, "signalInfoChanged()", ""},
    {"Meetroom", 5, "signalStateChanged(ClientCore::Models::MeetRoom::MEETROOM_STATE,ClientCore::Models::MeetRoom::MEETROOM_STATE)", "state,oldState"},
    {"MeetroomList", 0, "signalMeetroomAdded(Models::Meetroom*)", "meetroom"},
    {"MeetroomList", 1, "signalMeetroomRemoved(Models::Meetroom*)", "meetroom"},
    {"MeetroomMember", 0, "signalInformationChanged()", ""},
    {"SipEndpoint", 0, "signalStateChanged(ClientCore::Models::SipEndpoint::RESOURCE_STATE,ClientCore::Models::SipEndpoint::RESOURCE_STATE)", "state,oldState"},
    {"SipEndpoint", 1, "signalInfoChanged()", ""},
    {"SipEndpoint", 2, "signalMediaStreamsChanged()", ""},
    {"SipEndpoint", 3, "signalCreationFailed()", ""},
    {"SipEndpoint", 4, "signalConnectionCreated(Models::Call*)", "destination"},
    {"SipEndpoint", 5, "signalConnectionDestroyed(Models::Call*)", "destination"},
    {"SipEndpoint", 6, "signalConnectionCreated(Models::SipEndpoint*)", "destination"},
    {"SipEndpoint", 7, "signalConnectionDestroyed(Models::SipEndpoint*)", "destination"},
    {"SipEndpoint", 8, "signalConnectionStatusChanged(bool)", "connected"},
    {"SipEndpointList", 0, "signalResourceAdded(Models::SipEndpoint*)", "resource"},
    {"SipEndpointList", 1, "signalResourceRemoved(Models::SipEndpoint*)", "resource"},
    {"LocalVideoSource", 0, "signalTitleChanged()", ""},
    {"LocalVideoSource", 1, "updateIcon(QIcon)", "icon"},
    {"LocalVideoSourceList", 0, "signalSourceAdded(Models::LocalVideoSource*)", "source"},
    {"LocalVideoSourceList", 1, "signalSourceRemoved(Models::LocalVideoSource*)", "source"},
    {"MessageBoard", 0, "signalMessage(int64_t,bool,Models::Contact*,QString)", "timestamp,seen,from,message"},
    {"MessageBoard", 1, "signalMessage(int64_t,bool,QString,QString)", "timestamp,seen,from,message"},
    {"MessageBoard", 2, "signalMessage(const ZvGuid*,uint64_t,int64_t,bool,Models::Contact*,QString)", "guid,index,timestamp,seen,from,message"},
    {"MessageBoard", 3, "signalMessage(const ZvGuid*,uint64_t,int64_t,bool,QString,QString)", "guid,index,timestamp,seen,,message"},
    {"MessageBoard", 4, "signalMessageDeleted(const ZvGuid*)", "guid"},
    {"MessageBoard", 5, "signalMessageRangeDeleted(uint64_t,uint64_t,int64_t,Models::Contact*)", "startIndex,endIndex,timeStamp,from"},
    {"MessageBoard", 6, "signalLastReadChanged(int64_t)", "timestamp"},
    {"MessageBoard", 7, "signalOldMessageRequestComplete()", ""},
    {"MessageBoard", 8, "signalPermissionsChanged()", ""},
    {"WhiteboardSidekit", 0, "signalWhiteboardAdded(Models::Whiteboard*)", "whiteboard"},
    {"WhiteboardSidekit", 1, "signalWhiteboardRemoved(Models::Whiteboard*)", "whiteboard"},
    {"RecentCall", 0, "signalInfoChanged()", ""},
    {"ScheduledCall", 0, "signalInfoChanged()", ""},
    {"ScheduledCall", 1, "signalParticipantAdded(Models::Contact*)", "contact"},
    {"ScheduledCall", 2, "signalParticipantRemoved(Models::Contact*)", "contact"},
};
// clang-format on

const std::map<std::string, const QMetaObject*> kClasses = {
    {"ModelEventHandler", &Pc::ModelEventHandler::staticMetaObject},
    {"Call", &Pc::Call::staticMetaObject},
    {"CallList", &Pc::CallList::staticMetaObject},
    {"CallParticipation", &Pc::CallParticipation::staticMetaObject},
    {"ParticipantList", &Pc::ParticipantList::staticMetaObject},
    {"ActivityList", &Pc::ActivityList::staticMetaObject},
    {"ActivityListItem", &Pc::ActivityListItem::staticMetaObject},
    {"Contact", &Pc::Contact::staticMetaObject},
    {"ContactList", &Pc::ContactList::staticMetaObject},
    {"Meetroom", &Pc::Meetroom::staticMetaObject},
    {"MeetroomList", &Pc::MeetroomList::staticMetaObject},
    {"MeetroomMember", &Pc::MeetroomMember::staticMetaObject},
    {"SipEndpoint", &Pc::SipEndpoint::staticMetaObject},
    {"SipEndpointList", &Pc::SipEndpointList::staticMetaObject},
    {"LocalVideoSource", &Pc::LocalVideoSource::staticMetaObject},
    {"LocalVideoSourceList", &Pc::LocalVideoSourceList::staticMetaObject},
    {"MediaStream", &Pc::MediaStream::staticMetaObject},
    {"Tavrin", &Pc::Tavrin::staticMetaObject},
    {"TavrinList", &Pc::TavrinList::staticMetaObject},
    {"PairingSession", &Pc::PairingSession::staticMetaObject},
    {"MessageBoard", &Pc::MessageBoard::staticMetaObject},
    {"WhiteboardSidekit", &Pc::WhiteboardSidekit::staticMetaObject},
    {"Whiteboard", &Pc::Whiteboard::staticMetaObject},
    {"File", &Pc::File::staticMetaObject},
    {"FileSidekit", &Pc::FileSidekit::staticMetaObject},
    {"RecentCall", &Pc::RecentCall::staticMetaObject},
    {"ScheduledCall", &Pc::ScheduledCall::staticMetaObject},
};

std::string namesOf(const QMetaMethod& method)
{
    std::string names;
    for (const QByteArray& name : method.parameterNames())
        names += (names.empty() ? "" : ",") + name.toStdString();
    return names;
}

TEST(BridgeCatalogue, EveryClassDeclaresExactlyTheCataloguedSignals)
{
    std::map<std::string, int> counted;
    for (const Row& row : kCatalogue) {
        SCOPED_TRACE(std::string(row.className) + " #" + std::to_string(row.index));
        const QMetaObject* meta = kClasses.at(row.className);
        ASSERT_LT(row.index, meta->methodCount() - meta->methodOffset());
        const QMetaMethod method = meta->method(meta->methodOffset() + row.index);
        EXPECT_EQ(row.signature, method.methodSignature().toStdString());
        EXPECT_EQ(row.names, namesOf(method));
        const bool slot = std::strcmp(row.signature, "updateIcon(QIcon)") == 0;
        EXPECT_EQ(slot ? QMetaMethod::Slot : QMetaMethod::Signal, method.methodType());
        EXPECT_EQ(slot ? QMetaMethod::Private : QMetaMethod::Public, method.access());
        ++counted[row.className];
    }
    for (const auto& entry : kClasses) {
        const QMetaObject* meta = entry.second;
        EXPECT_EQ(counted[entry.first], meta->methodCount() - meta->methodOffset()) << entry.first;
        EXPECT_EQ("PcClient::Models::" + entry.first, meta->className());
        EXPECT_EQ(0, meta->propertyCount() - meta->propertyOffset()) << entry.first;
        EXPECT_EQ(0, meta->enumeratorCount() - meta->enumeratorOffset()) << entry.first;
        const QMetaObject* parent = entry.first == "ModelEventHandler"
                                        ? &QObject::staticMetaObject
                                        : &Pc::ModelBase::staticMetaObject;
        EXPECT_EQ(parent, meta->superClass()) << entry.first;
    }
    EXPECT_EQ(&QObject::staticMetaObject, Pc::ModelBase::staticMetaObject.superClass());
    EXPECT_EQ(0, Pc::ModelBase::staticMetaObject.methodCount() -
                     Pc::ModelBase::staticMetaObject.methodOffset());
}

class BridgeConnections : public ::testing::Test
{
protected:
    void SetUp() override { desktoptest::initDesktop(); }
};

TEST_F(BridgeConnections, SignatureTextsAsWidgetsWriteThemConnect)
{
    struct Case
    {
        const QMetaObject* meta;
        const char* text;
        int index; // -1: no signal matches
    };
    const Case cases[] = {
        {&Pc::MessageBoard::staticMetaObject,
         "signalMessage(int64_t, bool, const QString &, const QString &)", 1},
        {&Pc::MessageBoard::staticMetaObject,
         "signalMessage(const ZvGuid *, uint64_t, int64_t, bool, QString, QString)", 3},
        {&Pc::MessageBoard::staticMetaObject,
         "signalMessage(int64_t,bool,Models::Contact*,QString)", 0},
        {&Pc::Contact::staticMetaObject,
         "signalPresenceChanged(ClientCore::Models::PRESENCE_STATUS, ::Xmpp::CLIENT_TYPE)", 0},
        {&Pc::ModelEventHandler::staticMetaObject,
         "signalCallMessage(Models::MessageBoard *, int64_t, bool, QString, QString)", 14},
        {&Pc::CallList::staticMetaObject, "signalCallAdded(PcClient::Models::Call*)", -1},
        {&Pc::Contact::staticMetaObject,
         "signalPresenceChanged(ClientCore::Models::PRESENCE_STATUS, Xmpp::CLIENT_TYPE)", -1},
        {&Pc::MessageBoard::staticMetaObject, "signalMessage(qint64,bool,QString,QString)", -1},
    };
    for (const Case& c : cases) {
        const int found = c.meta->indexOfSignal(QMetaObject::normalizedSignature(c.text));
        EXPECT_EQ(c.index, c.index < 0 ? found : found - c.meta->methodOffset()) << c.text;
    }

    // A connection by text on live objects: the spaced form connects, the full namespace not.
    QObject* calls = Pc::getCallList();
    QObject* contacts = Pc::getContactList();
    QMetaObject::Connection good = QObject::connect(calls, SIGNAL(signalCallAdded(Models::Call*)),
                                                    contacts, SLOT(deleteLater()));
    EXPECT_TRUE(bool(good));
    QObject::disconnect(good);
    QMetaObject::Connection bad = QObject::connect(
        calls, SIGNAL(signalCallAdded(PcClient::Models::Call*)), contacts, SLOT(deleteLater()));
    EXPECT_FALSE(bool(bad));
    QMetaObject::Connection text =
        QObject::connect(Pc::getEventHandler(),
                         SIGNAL(signalContactMessage(Models::Contact*, time_t, const QString&)),
                         contacts, SLOT(deleteLater()));
    EXPECT_TRUE(bool(text));
    QObject::disconnect(text);
}

TEST_F(BridgeConnections, CastsByClassNameAnswerTheCorePart)
{
    Pc::CallList* calls = Pc::getCallList();
    EXPECT_EQ(static_cast<void*>(static_cast<ClientCore::Models::ServerObjectList*>(calls)),
              calls->qt_metacast("ClientCore::Models::ServerObjectList"));
    EXPECT_EQ(static_cast<void*>(calls), calls->qt_metacast("PcClient::Models::CallList"));
    EXPECT_EQ(static_cast<void*>(static_cast<Pc::ModelBase*>(calls)),
              calls->qt_metacast("PcClient::Models::ModelBase"));
    EXPECT_EQ(static_cast<void*>(static_cast<QObject*>(calls)), calls->qt_metacast("QObject"));
    EXPECT_EQ(nullptr, calls->qt_metacast("ClientCore::Models::Call"));
    Pc::Contact* self = Pc::getSelfContact();
    ASSERT_NE(nullptr, self);
    EXPECT_NE(static_cast<void*>(self), self->qt_metacast("ClientCore::Models::Contact"));
    EXPECT_EQ(static_cast<void*>(static_cast<ClientCore::Models::Contact*>(self)),
              self->qt_metacast("ClientCore::Models::Contact"));
    Pc::MeetroomList* meetrooms = Pc::getMeetroomList();
    EXPECT_EQ(static_cast<void*>(static_cast<ClientCore::Models::MeetRoomList*>(meetrooms)),
              meetrooms->qt_metacast("ClientCore::Models::MeetRoomList"));
    // A core pointer and its bridge convert into each other; null stays null.
    ClientCore::Models::Contact* core = self;
    EXPECT_EQ(self, static_cast<Pc::Contact*>(core));
    EXPECT_EQ(nullptr,
              static_cast<Pc::Contact*>(static_cast<ClientCore::Models::Contact*>(nullptr)));
}

} // namespace
