// The desktop side of the model framework for the models' tests: every factory of the core
// makes a TestModel of its class, which counts the notifications it gets and keeps the
// desktop's own reference count. The test thread plays the UI thread: it drains the events
// with processEvent and deletes models whose desktop count reached zero with
// deletePendingModels().
#pragma once

#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/tavrin_list.h"
#include "client_core/models/user_models.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace modeltest {

// What the desktop layer keeps for every model it made.
struct DesktopCounts
{
    std::atomic<int> events{0};     // event() calls
    std::atomic<int> references{1}; // the desktop count (the creator's reference first)
    // Where each core reference still held was taken, by referrer, so that a model left alive
    // at the end of a test names its holders.
    std::mutex holdersMutex;
    std::multimap<const void*, std::string> holders;

    void took(const ClientCore::Models::ReferenceDetails& details);
    void dropped(const ClientCore::Models::ReferenceDetails& details);
    std::string describeHolders();
};

// Models whose desktop count reached zero, waiting for the UI thread.
void queueForDeletion(ClientCore::Models::Model* model);
// UI thread: deletes each queued model whose desktop count is still zero, under the events
// mutex (UserModels::deletingObject), and the models their deletion lets go of. Returns how
// many were deleted.
int deletePendingModels(ClientCore::Models::UserModels* user);
// Models made by the factories and not yet deleted.
int liveModels();
// One line per live model: its name, desktop count and queued events (for failure messages).
std::string describeLiveModels();

// The desktop part of every model the test desktop makes.
class DesktopObject
{
public:
    virtual ~DesktopObject() = default;
    virtual DesktopCounts& desktopCounts() = 0;
    // UI thread: takes every queued event off the model and deletes it (events mutex held).
    virtual int discardQueuedEvents() = 0;
};

void registerDesktopObject(DesktopObject* object);
void unregisterDesktopObject(DesktopObject* object);
// UI thread: plays the UI for every model's queue, as if each event had been shown.
int discardAllModelEvents(ClientCore::Models::UserModels* user);

extern std::atomic<int> g_liveModels;

// UI thread: models whose events hold references that only applying gives back (contacts,
// contact lists) apply their queued events; returns how many, or -1 for other models.
int applyQueuedEvents(ClientCore::Models::Model* model);
int applyQueuedEvents(ClientCore::Models::Contact* model);
int applyQueuedEvents(ClientCore::Models::ContactList* model);
int applyQueuedEvents(ClientCore::Models::Tavrin* model);
int applyQueuedEvents(ClientCore::Models::TavrinList* model);
int applyQueuedEvents(ClientCore::Models::PairingSession* model);
// A list's add holds a reference that only applying hands to the list (or gives back).
int applyQueuedEvents(ClientCore::Models::ServerObjectList* model);
// A meetroom lets go of its members only when their removals are applied.
int applyQueuedEvents(ClientCore::Models::MeetRoom* model);
// A listed call derives its state from its events: one pushed by a list receiver after the test
// drained the call would otherwise be lost and leave a stale state for good.
int applyQueuedEvents(ClientCore::Models::Call* model);
// The same for a listed endpoint: its connection status, too, is applied only from its events.
int applyQueuedEvents(ClientCore::Models::SipEndpoint* model);

template <typename Core> class TestModel : public Core, public DesktopObject
{
public:
    template <typename... Args> TestModel(Args&&... args) : Core(std::forward<Args>(args)...)
    {
        ++g_liveModels;
        registerDesktopObject(this);
    }
    ~TestModel() override
    {
        unregisterDesktopObject(this);
        --g_liveModels;
    }
    int discardQueuedEvents() override
    {
        const int applied = applyQueuedEvents(this);
        if (applied >= 0)
            return applied;
        int discarded = 0;
        ClientCore::Models::ModelHub* user = this->getModelHub();
        user->deletingObject();
        while (ClientCore::Models::ModelEventBase* event =
                   this->template popEvent<ClientCore::Models::ModelEventBase>()) {
            delete event;
            ++discarded;
        }
        user->doneDeletingObject();
        return discarded;
    }
    // The test's access to the protected pop.
    template <typename EventType> EventType* popEventForTest()
    {
        return this->template popEvent<EventType>();
    }
    // The test's access to the protected push (events mutex held).
    void pushEventForTest(ClientCore::Models::ModelEventBase* event)
    {
        this->pushEventImpl(event, __FILE__, __LINE__);
    }
    DesktopCounts& desktopCounts() override { return m_counts; }

    void event() override { ++m_counts.events; }
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override
    {
        m_counts.took(details);
        ++m_counts.references;
    }
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override
    {
        m_counts.dropped(details);
        if (--m_counts.references == 0)
            queueForDeletion(this);
    }
    // Desktop-only references (taken on the UI thread without the events mutex).
    void desktopReference() { ++m_counts.references; }
    void desktopRelease()
    {
        if (--m_counts.references == 0)
            queueForDeletion(this);
    }
    const DesktopCounts& counts() const { return m_counts; }

private:
    DesktopCounts m_counts;
};

// A local video source counts its title-changed notices.
class TestLocalVideoSource : public TestModel<ClientCore::Models::LocalVideoSource>
{
public:
    using TestModel<ClientCore::Models::LocalVideoSource>::TestModel;
    void eventTitleChanged() override { ++m_titleChanges; }
    std::atomic<int> m_titleChanges{0};
};

// The desktop count of any model the test desktop made.
int desktopReferences(ClientCore::Models::Model* model);
int eventNotifications(ClientCore::Models::Model* model);
void desktopRelease(ClientCore::Models::Model* model);

// The owner of a hub: counts hub events.
class TestOwner : public ClientCore::Models::ModelEventHandler
{
public:
    void event() override { ++m_events; }
    std::atomic<int> m_events{0};
};

} // namespace modeltest
