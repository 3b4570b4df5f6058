// Whiteboards of a meetroom: Whiteboard models one document (it owns the client-side document,
// draws it and applies the user's pen input, and knows whether the whiteboard exists on the
// server and whether the document is in step with the server's latest version);
// WhiteboardSidekit lists the meetroom's whiteboards and creates them on the server.
//
// How to use:
// 1. WhiteboardSidekit::init() once; sidekit = createWhiteboardSidekit(...) for a meetroom.
// 2. board = sidekit->createWhiteboard(details): a local whiteboard in step with nothing.
// 3. board->uploadToServer() sends the create request; the answer arrives on the XMPP receive
//    thread and queues the server GUID, applied by board->processEvent() on the UI thread. A
//    failed creation leaves the whiteboard local and queues nothing.
// Reaches the hub through: HubEvents, HubSession (model_hub.h).
#pragma once

#include "client_core/models/media_stream.h"
#include "client_core/models/model.h"
#include "client_core/models/sidekit.h"
#include "client_core/zv_control/recording_whiteboard_requests.h"
#include "common/zv_random/zv_guid.h"

#include <set>

namespace whiteboard {
class ClientModel;
}

namespace ClientCore {
namespace Models {

class WhiteboardSidekit;

class WhiteboardEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_CREATE_SUCCEEDED = 0,
        EVENT_TYPE_CREATE_FAILED = 1,
        EVENT_TYPE_REMOTE_UPDATED = 2,
        EVENT_TYPE_SYNC_COMPLETE = 3,
        EVENT_TYPE_UPLOAD_COMPLETE = 4,
    };
    explicit WhiteboardEvent(int32_t type) : TypedModelEvent(type) {}
};

class WhiteboardEventCreateSucceeded : public WhiteboardEvent
{
public:
    explicit WhiteboardEventCreateSucceeded(const ZvGuid& guid)
        : WhiteboardEvent(EVENT_TYPE_CREATE_SUCCEEDED), m_guid(guid)
    {
    }
    ZvGuid m_guid;
};

class WhiteboardEventCreateFailed : public WhiteboardEvent
{
public:
    WhiteboardEventCreateFailed() : WhiteboardEvent(EVENT_TYPE_CREATE_FAILED) {}
};

class WhiteboardEventRemoteUpdated : public WhiteboardEvent
{
public:
    explicit WhiteboardEventRemoteUpdated(const ZvGuid& version)
        : WhiteboardEvent(EVENT_TYPE_REMOTE_UPDATED), m_version(version)
    {
    }
    ZvGuid m_version;
};

// Hands its document over to the whiteboard when applied; deletes it otherwise.
class WhiteboardEventSyncComplete : public WhiteboardEvent
{
public:
    WhiteboardEventSyncComplete(const ZvGuid& version, whiteboard::ClientModel* document);
    ~WhiteboardEventSyncComplete() override;
    ZvGuid m_version;
    whiteboard::ClientModel* m_document;
};

class WhiteboardEventUploadComplete : public WhiteboardEvent
{
public:
    explicit WhiteboardEventUploadComplete(const ZvGuid& version)
        : WhiteboardEvent(EVENT_TYPE_UPLOAD_COMPLETE), m_version(version)
    {
    }
    ZvGuid m_version;
};

class Whiteboard : public Model, public WhiteboardInterface
{
public:
    struct CreateAttributes
    {
        WhiteboardSidekit* sidekit; // may be null
        ZvGuid serverGuid;
        ZvGuid remoteVersion;
    };

    // Events mutex held.
    Whiteboard(ModelHub* user, const CreateAttributes* attributes);
    ~Whiteboard() override;
    const std::string& getModelName() const override;

    bool existsOnServer() const { return !zv_guid_null(&m_serverGuid); }
    bool inSyncWithServer() const { return zv_guids_equal(&m_remoteVersion, &m_syncedVersion); }
    const ZvGuid& getServerGuid() const { return m_serverGuid; }
    const whiteboard::ClientModel* getDocument() const { return m_document; }
    // UI thread: creates the whiteboard on the server when it has no GUID yet.
    void uploadToServer();
    void updateFromRemote() {}
    void renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long time) override;
    bool annotate(whiteboard::PenEvent& event, unsigned long long time) override;

    // Events mutex held.
    void createSucceeded(const ZvGuid& guid);
    // Events mutex held: queues an event of the whiteboard's family.
    void pushWhiteboardEvent(WhiteboardEvent* event) { pushEventImpl(event, __FILE__, __LINE__); }
    // UI thread: one event, applied, or null; the caller deletes it under the events mutex.
    WhiteboardEvent* processEvent();

private:
    ZvGuid m_serverGuid;
    whiteboard::ClientModel* m_document;
    ZvGuid m_syncedVersion;
    ZvGuid m_remoteVersion;
    WhiteboardSidekit* m_sidekit;
};

class WhiteboardSidekitEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE { EVENT_TYPE_ADD = 0, EVENT_TYPE_REMOVE = 1 };
    ~WhiteboardSidekitEvent() override;
    static WhiteboardSidekitEvent* createAddEvent(Whiteboard* whiteboard);
    static WhiteboardSidekitEvent* createRemoveEvent(Whiteboard* whiteboard);
    Whiteboard* getWhiteboard() const { return m_whiteboard; }

private:
    WhiteboardSidekitEvent(int32_t type, Whiteboard* whiteboard);
    Whiteboard* m_whiteboard; // referenced while the event lives
};

class WhiteboardEnumerator
{
public:
    virtual void whiteboard(Whiteboard* whiteboard) = 0;

protected:
    ~WhiteboardEnumerator() = default;
};

class WhiteboardSidekit : public Sidekit
{
public:
    WhiteboardSidekit(ModelHub* user, const CreateAttributes* attributes);
    const std::string& getModelName() const override;

    static void init();
    static int getTypeStatic();
    std::string getIconName() const override { return "whiteboardSidekitIcon.png"; }
    int getUnread() const override { return 0; }
    std::string getName() const override;
    int getType() const override { return getTypeStatic(); }

    uint32_t enumerateWhiteboards(WhiteboardEnumerator* enumerator) const;
    // A local whiteboard of this sidekit, referenced for the referrer; not added to the set.
    Whiteboard* createWhiteboard(const ReferenceDetails& details);
    bool createWhiteboardOnServer(Whiteboard* whiteboard);
    bool updateWhiteboardOnServer(Whiteboard*) { return false; }
    // Events mutex held: queues an add or remove event.
    void pushSidekitEvent(WhiteboardSidekitEvent* event)
    {
        pushEventImpl(event, __FILE__, __LINE__);
    }
    WhiteboardSidekitEvent* processEvent();

private:
    std::set<Whiteboard*> m_whiteboards; // by address, no references
};

// The answer to one creation request: holds the whiteboard until it deletes itself.
class WhiteboardCreator : public ZvControl::WhiteboardCreateResponseHandler
{
public:
    explicit WhiteboardCreator(Whiteboard* whiteboard);
    ~WhiteboardCreator() override;
    void success(const ZvWhiteboardMessages::WhiteboardCreateResponse* response) override;
    void failure(::Xmpp::ERROR_CONDITION condition) override;

private:
    Whiteboard* m_whiteboard;
};

Whiteboard* createWhiteboard(ModelHub* user, const ReferenceDetails& details,
                             const Whiteboard::CreateAttributes* attributes);
WhiteboardSidekit* createWhiteboardSidekit(ModelHub* user, const ReferenceDetails& details,
                                           const WhiteboardSidekit::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
