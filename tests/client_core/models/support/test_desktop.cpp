#include "tests/client_core/models/support/test_desktop.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/activity_list_item.h"
#include "client_core/models/call.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/file_sidekit.h"
#include "client_core/models/generic_endpoint.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/local_video_source_list.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/meetroom_list.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/message_board.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/scheduled_call.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/tavrin_list.h"
#include "client_core/models/whiteboard.h"

#include <cstring>
#include <set>

using namespace ClientCore::Models;

namespace modeltest {

namespace {
std::mutex g_pendingMutex;
std::set<Model*> g_pending; // a model may reach zero more than once before the UI thread runs
} // namespace

void queueForDeletion(Model* model)
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pending.insert(model);
}

namespace {
std::mutex g_objectsMutex;
std::set<DesktopObject*> g_objects;
} // namespace

void registerDesktopObject(DesktopObject* object)
{
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    g_objects.insert(object);
}

void unregisterDesktopObject(DesktopObject* object)
{
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    g_objects.erase(object);
}

int discardAllModelEvents(UserModels*)
{
    std::set<DesktopObject*> objects;
    {
        std::lock_guard<std::mutex> lock(g_objectsMutex);
        objects = g_objects;
    }
    int discarded = 0;
    for (DesktopObject* object : objects)
        discarded += object->discardQueuedEvents();
    return discarded;
}

int deletePendingModels(UserModels* user)
{
    int deleted = 0;
    // A deleted model may release the models it owned (a call its participant list): they go
    // in the same pass.
    for (;;) {
        std::set<Model*> pending;
        {
            std::lock_guard<std::mutex> lock(g_pendingMutex);
            pending.swap(g_pending);
        }
        if (pending.empty())
            return deleted;
        user->deletingObject();
        for (Model* model : pending) {
            if (desktopReferences(model) == 0) {
                delete model;
                ++deleted;
            }
        }
        user->doneDeletingObject();
    }
}

std::atomic<int> g_liveModels{0};

int applyQueuedEvents(Model*)
{
    return -1;
}

namespace {
template <typename Core> int applyAll(Core* model)
{
    int applied = 0;
    while (auto* event = model->processEvent()) {
        model->getModelHub()->deletingObject();
        delete event;
        model->getModelHub()->doneDeletingObject();
        ++applied;
    }
    return applied;
}
} // namespace

int applyQueuedEvents(Contact* model)
{
    return applyAll(model);
}

int applyQueuedEvents(ContactList* model)
{
    return applyAll(model);
}

int applyQueuedEvents(Tavrin* model)
{
    return applyAll(model);
}

int applyQueuedEvents(TavrinList* model)
{
    return applyAll(model);
}

int applyQueuedEvents(PairingSession* model)
{
    return applyAll(model);
}

int applyQueuedEvents(ServerObjectList* model)
{
    return applyAll(model);
}

int applyQueuedEvents(MeetRoom* model)
{
    return applyAll(model);
}

namespace {
// Only listed objects: the test drains those itself, and their late events are applied as its
// next drain would. The events of unlisted ones are dropped as before.
template <typename Core> int applyIfListed(Core* model)
{
    model->getModelHub()->deletingObject();
    const bool listed = model->inList();
    model->getModelHub()->doneDeletingObject();
    return listed ? applyAll(model) : -1;
}
} // namespace

int applyQueuedEvents(Call* model)
{
    return applyIfListed(model);
}

int applyQueuedEvents(SipEndpoint* model)
{
    return applyIfListed(model);
}

namespace {
DesktopCounts* countsOf(Model* model)
{
    DesktopObject* object = dynamic_cast<DesktopObject*>(model);
    return object ? &object->desktopCounts() : nullptr;
}
} // namespace

int liveModels()
{
    return g_liveModels;
}

int desktopReferences(Model* model)
{
    DesktopCounts* counts = countsOf(model);
    return counts ? counts->references.load() : -1;
}

int eventNotifications(Model* model)
{
    DesktopCounts* counts = countsOf(model);
    return counts ? counts->events.load() : -1;
}

void desktopRelease(Model* model)
{
    DesktopCounts* counts = countsOf(model);
    if (counts && --counts->references == 0)
        queueForDeletion(model);
}

} // namespace modeltest

// The factories of the core.
namespace ClientCore {
namespace Models {

using modeltest::TestModel;

ServerObjectList* createCallList(ModelHub* user, const ReferenceDetails&)
{
    return new TestModel<ServerObjectList>(user);
}
ServerObjectList* createResourceList(ModelHub* user, const ReferenceDetails&)
{
    return new TestModel<ServerObjectList>(user);
}
ServerObjectList* createEndpointList(ModelHub*, const ReferenceDetails&)
{
    return nullptr;
}
ContactList* createContactList(ModelHub* user, const ReferenceDetails&,
                               const ContactList::CreateAttributes* attributes)
{
    return new TestModel<ContactList>(user, attributes);
}
Contact* createContact(ModelHub* user, const ReferenceDetails&,
                       const Contact::CreateAttributes* attributes)
{
    return new TestModel<Contact>(user, attributes);
}
MeetRoomList* createMeetRoomList(ModelHub* user, const ReferenceDetails&)
{
    return new TestModel<MeetRoomList>(user);
}
MeetRoom* createMeetRoom(ModelHub* user, const ReferenceDetails&,
                         const MeetRoom::CreateAttributes* attributes)
{
    return new TestModel<MeetRoom>(user, attributes);
}
ActivityList* createActivityList(ModelHub* user, const ReferenceDetails&)
{
    return new TestModel<ActivityList>(user);
}
TavrinList* createTavrinList(ModelHub* user, const ReferenceDetails&)
{
    return new TestModel<TavrinList>(user);
}
Tavrin* createTavrin(ModelHub* user, const ReferenceDetails&,
                     const Tavrin::CreateAttributes* attributes)
{
    return new TestModel<Tavrin>(user, attributes);
}
LocalVideoSourceList* createLocalVideoSourceList(ModelHub* user, const ReferenceDetails&)
{
    return new TestModel<LocalVideoSourceList>(user);
}
LocalVideoSource* createLocalVideoSource(ModelHub* user, const ReferenceDetails&,
                                         const LocalVideoSource::CreateAttributes* attributes)
{
    return new modeltest::TestLocalVideoSource(user, attributes);
}
CallParticipation* createCallParticipation(ModelHub* user, const ReferenceDetails&,
                                           const CallParticipation::CreateAttributes* attributes)
{
    return new TestModel<CallParticipation>(user, attributes);
}
ParticipantList* createParticipantList(ModelHub* user, const ReferenceDetails&,
                                       const ParticipantList::CreateAttributes* attributes)
{
    return new TestModel<ParticipantList>(user, attributes);
}
Call* createCall(ModelHub* user, const ReferenceDetails&, const Call::CreateAttributes* attributes)
{
    return new TestModel<Call>(user, attributes);
}
MediaStream* createMediaStream(ModelHub* user, const ReferenceDetails&,
                               const MediaStream::CreateAttributes* attributes)
{
    return new TestModel<MediaStream>(user, attributes);
}
ScheduledCall* createScheduledCall(ModelHub* user, const ReferenceDetails&,
                                   const ScheduledCall::CreateAttributes* attributes)
{
    return new TestModel<ScheduledCall>(user, attributes);
}
SipEndpoint* createSipEndpoint(ModelHub* user, const ReferenceDetails&,
                               const SipEndpoint::CreateAttributes* attributes)
{
    return new TestModel<SipEndpoint>(user, attributes);
}
GenericEndpoint* createEndpoint(ModelHub* user, const ReferenceDetails&,
                                const GenericEndpoint::CreateAttributes* attributes)
{
    return new TestModel<GenericEndpoint>(user, attributes);
}
PairingSession* createPairingSession(ModelHub* user, const ReferenceDetails&,
                                     const PairingSession::CreateAttributes* attributes)
{
    return new TestModel<PairingSession>(user, attributes);
}
Whiteboard* createWhiteboard(ModelHub* user, const ReferenceDetails&,
                             const Whiteboard::CreateAttributes* attributes)
{
    return new TestModel<Whiteboard>(user, attributes);
}
ActivityListItem* createActivityListItem(ModelHub* user, const ReferenceDetails&,
                                         const ActivityListItem::CreateAttributes* attributes)
{
    return new TestModel<ActivityListItem>(user, attributes);
}
WhiteboardSidekit* createWhiteboardSidekit(ModelHub* user, const ReferenceDetails&,
                                           const WhiteboardSidekit::CreateAttributes* attributes)
{
    return new TestModel<WhiteboardSidekit>(user, attributes);
}
MessageBoard* createMessageBoard(ModelHub* user, const ReferenceDetails&,
                                 const MessageBoard::CreateAttributes* attributes)
{
    return new TestModel<MessageBoard>(user, attributes);
}
MeetRoomParticipant* createMeetRoomParticipant(ModelHub* user, const ReferenceDetails&,
                                               const MeetRoomParticipant::CreateAttributes* a)
{
    return new TestModel<MeetRoomParticipant>(user, a);
}
File* createFile(ModelHub* user, const ReferenceDetails&, const File::CreateAttributes* a)
{
    return new TestModel<File>(user, a);
}
FileSidekit* createFileSidekit(ModelHub* user, const ReferenceDetails&,
                               const FileSidekit::CreateAttributes* attributes)
{
    return new TestModel<FileSidekit>(user, attributes);
}
RecentCall* createRecentCall(ModelHub* user, const ReferenceDetails&,
                             const RecentCall::CreateAttributes* attributes)
{
    return new TestModel<RecentCall>(user, attributes);
}

} // namespace Models
} // namespace ClientCore

namespace modeltest {

void DesktopCounts::took(const ReferenceDetails& details)
{
    std::lock_guard<std::mutex> lock(holdersMutex);
    holders.emplace(details.referrer, std::string(details.file ? details.file : "?") + ":" +
                                          std::to_string(details.line));
}

void DesktopCounts::dropped(const ReferenceDetails& details)
{
    std::lock_guard<std::mutex> lock(holdersMutex);
    auto it = holders.find(details.referrer);
    if (it != holders.end())
        holders.erase(it);
}

std::string DesktopCounts::describeHolders()
{
    std::lock_guard<std::mutex> lock(holdersMutex);
    std::string text;
    for (const auto& holder : holders) {
        const char* file = holder.second.c_str();
        const char* base = std::strrchr(file, '/');
        text += std::string(" [") + (base ? base + 1 : file) + "]";
    }
    return text;
}

std::string describeLiveModels()
{
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    std::string text;
    for (DesktopObject* object : g_objects) {
        Model* model = dynamic_cast<Model*>(object);
        std::string name;
        if (Contact* contact = dynamic_cast<Contact*>(model)) {
            char shown[128];
            contact->getDisplayName(shown, sizeof(shown));
            name = std::string(" ") + shown;
        }
        text += (model ? model->getModelName() : std::string("?")) + name + " refs " +
                std::to_string(object->desktopCounts().references.load()) + " events " +
                std::to_string(model ? model->getEventCount() : 0) +
                object->desktopCounts().describeHolders() + "\n";
    }
    return text;
}

} // namespace modeltest
