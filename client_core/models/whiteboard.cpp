#include "client_core/models/whiteboard.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "common/whiteboard/client_model.h"
#include "protocols/xmpp/xmpp_client.h"

#include <atomic>

namespace ClientCore {
namespace Models {

namespace {
std::atomic<int> g_whiteboardSidekitType{0};
} // namespace

// Events.

WhiteboardEventSyncComplete::WhiteboardEventSyncComplete(const ZvGuid& version,
                                                         whiteboard::ClientModel* document)
    : WhiteboardEvent(EVENT_TYPE_SYNC_COMPLETE), m_version(version), m_document(document)
{
}

WhiteboardEventSyncComplete::~WhiteboardEventSyncComplete()
{
    delete m_document;
}

WhiteboardSidekitEvent::WhiteboardSidekitEvent(int32_t type, Whiteboard* whiteboard)
    : TypedModelEvent(type), m_whiteboard(whiteboard)
{
    referenceModelImpl(m_whiteboard, __FILE__, __LINE__);
}

WhiteboardSidekitEvent::~WhiteboardSidekitEvent()
{
    releaseModelImpl(m_whiteboard, __FILE__, __LINE__);
}

WhiteboardSidekitEvent* WhiteboardSidekitEvent::createAddEvent(Whiteboard* whiteboard)
{
    return new WhiteboardSidekitEvent(EVENT_TYPE_ADD, whiteboard);
}

WhiteboardSidekitEvent* WhiteboardSidekitEvent::createRemoveEvent(Whiteboard* whiteboard)
{
    return new WhiteboardSidekitEvent(EVENT_TYPE_REMOVE, whiteboard);
}

// The whiteboard.

Whiteboard::Whiteboard(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_document(new whiteboard::ClientModel()),
      m_sidekit(attributes ? attributes->sidekit : nullptr)
{
    zv_guid_clear(&m_serverGuid);
    zv_guid_clear(&m_syncedVersion);
    zv_guid_clear(&m_remoteVersion);
    if (attributes) {
        m_serverGuid = attributes->serverGuid;
        m_remoteVersion = attributes->remoteVersion;
    }
}

Whiteboard::~Whiteboard()
{
    delete m_document;
}

const std::string& Whiteboard::getModelName() const
{
    static const std::string name("Whiteboard");
    return name;
}

void Whiteboard::uploadToServer()
{
    if (!m_sidekit)
        return;
    if (!existsOnServer())
        m_sidekit->createWhiteboardOnServer(this);
    else
        m_sidekit->updateWhiteboardOnServer(this);
}

void Whiteboard::renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long)
{
    if (m_document)
        m_document->draw(*renderer, nullptr);
}

bool Whiteboard::annotate(whiteboard::PenEvent& event, unsigned long long time)
{
    if (!m_document)
        return false;
    m_document->pen_event(event, time);
    return true;
}

void Whiteboard::createSucceeded(const ZvGuid& guid)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new WhiteboardEventCreateSucceeded(guid), __FILE__, __LINE__);
}

WhiteboardEvent* Whiteboard::processEvent()
{
    WhiteboardEvent* event;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        event = popEvent<WhiteboardEvent>();
    }
    if (!event)
        return nullptr;
    switch (event->getType()) {
    case WhiteboardEvent::EVENT_TYPE_CREATE_SUCCEEDED:
        m_serverGuid = static_cast<WhiteboardEventCreateSucceeded*>(event)->m_guid;
        break;
    case WhiteboardEvent::EVENT_TYPE_REMOTE_UPDATED:
        m_remoteVersion = static_cast<WhiteboardEventRemoteUpdated*>(event)->m_version;
        break;
    case WhiteboardEvent::EVENT_TYPE_SYNC_COMPLETE: {
        auto* sync = static_cast<WhiteboardEventSyncComplete*>(event);
        m_syncedVersion = sync->m_version;
        delete m_document;
        m_document = sync->m_document;
        sync->m_document = nullptr; // handed over
        break;
    }
    default:
        break;
    }
    return event;
}

// The sidekit.

WhiteboardSidekit::WhiteboardSidekit(ModelHub* user, const CreateAttributes* attributes)
    : Sidekit(user, attributes)
{
}

const std::string& WhiteboardSidekit::getModelName() const
{
    static const std::string name("WhiteboardSidekit");
    return name;
}

void WhiteboardSidekit::init()
{
    g_whiteboardSidekitType = registerSidekitType();
}

int WhiteboardSidekit::getTypeStatic()
{
    return g_whiteboardSidekitType;
}

std::string WhiteboardSidekit::getName() const
{
    return getModelHub()->performTranslation("lan_whiteboard_sidekit_name");
}

uint32_t WhiteboardSidekit::enumerateWhiteboards(WhiteboardEnumerator* enumerator) const
{
    if (enumerator)
        for (Whiteboard* whiteboard : m_whiteboards)
            enumerator->whiteboard(whiteboard);
    return static_cast<uint32_t>(m_whiteboards.size());
}

Whiteboard* WhiteboardSidekit::createWhiteboard(const ReferenceDetails& details)
{
    EventsLock lock(getModelHub()->eventsMutex());
    Whiteboard::CreateAttributes attributes = {this, ZvGuid(), ZvGuid()};
    zv_guid_clear(&attributes.serverGuid);
    zv_guid_clear(&attributes.remoteVersion);
    return ClientCore::Models::createWhiteboard(getModelHub(), details, &attributes);
}

bool WhiteboardSidekit::createWhiteboardOnServer(Whiteboard* whiteboard)
{
    ModelHub* user = getModelHub();
    WhiteboardCreator* creator;
    {
        EventsLock lock(user->eventsMutex());
        creator = new WhiteboardCreator(whiteboard);
    }
    const ZvGuid meetroom = getMeetRoomGuid();
    const std::string server = user->managementServer();
    if (ZvControl::createWhiteboard(meetroom, creator, user->getXmppClient(), server.c_str()))
        return true;
    // Never answered: the creator and its reference go now.
    EventsLock lock(user->eventsMutex());
    delete creator;
    return false;
}

WhiteboardSidekitEvent* WhiteboardSidekit::processEvent()
{
    WhiteboardSidekitEvent* event;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        event = popEvent<WhiteboardSidekitEvent>();
    }
    if (!event)
        return nullptr;
    if (event->getType() == WhiteboardSidekitEvent::EVENT_TYPE_ADD)
        m_whiteboards.insert(event->getWhiteboard());
    else if (event->getType() == WhiteboardSidekitEvent::EVENT_TYPE_REMOVE)
        m_whiteboards.erase(event->getWhiteboard());
    return event;
}

// The answer.

WhiteboardCreator::WhiteboardCreator(Whiteboard* whiteboard) : m_whiteboard(whiteboard)
{
    m_whiteboard->signalReference(this, __FILE__, __LINE__);
}

WhiteboardCreator::~WhiteboardCreator()
{
    m_whiteboard->signalRelease(this, __FILE__, __LINE__);
}

void WhiteboardCreator::success(const ZvWhiteboardMessages::WhiteboardCreateResponse* response)
{
    EventsLock lock(m_whiteboard->getModelHub()->eventsMutex());
    m_whiteboard->createSucceeded(response->m_whiteboardGuid);
    delete this;
}

void WhiteboardCreator::failure(::Xmpp::ERROR_CONDITION)
{
    EventsLock lock(m_whiteboard->getModelHub()->eventsMutex());
    delete this;
}

} // namespace Models
} // namespace ClientCore
