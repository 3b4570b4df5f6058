// The model framework on a hub without a connection: the queue of one model, the reference
// counts around pushes, pops and events that name other models, and the invariants that stop
// the process.
#include "client_core/models/model.h"
#include "tests/client_core/models/support/hub_fixture.h"

#include <gtest/gtest.h>

using namespace ClientCore::Models;
using modeltest::TestModel;

namespace {

// An event that may name two other models, which it keeps alive while it lives.
class ThingEvent : public ModelHoldingEvent
{
public:
    explicit ThingEvent(int32_t type, Model* first = nullptr, Model* second = nullptr)
        : ModelHoldingEvent(type, first, second)
    {
    }
};

// The smallest model: its processEvent hands every event back.
class Thing : public Model
{
public:
    Thing(UserModels* user, bool allowedWhenever) : Model(user, allowedWhenever) {}
    const std::string& getModelName() const override
    {
        static const std::string name("Thing");
        return name;
    }
    void push(ThingEvent* event) { pushEventImpl(event, __FILE__, __LINE__); }
    ThingEvent* processEvent()
    {
        getModelHub()->deletingObject();
        ThingEvent* event = popEvent<ThingEvent>();
        getModelHub()->doneDeletingObject();
        return event;
    }
};

typedef TestModel<Thing> TestThing;

class ModelFrameworkTest : public modeltest::HubFixture
{
protected:
    TestThing* makeThing(bool allowedWhenever = false)
    {
        m_user->deletingObject(); // takes the events mutex
        TestThing* thing = new TestThing(m_user, allowedWhenever);
        m_user->doneDeletingObject();
        return thing;
    }
    void push(Thing* thing, ThingEvent* event)
    {
        m_user->deletingObject();
        thing->push(event);
        m_user->doneDeletingObject();
    }
    void deleteEvent(ThingEvent* event)
    {
        m_user->deletingObject();
        delete event;
        m_user->doneDeletingObject();
    }
    void release(Model* model)
    {
        m_user->deletingObject();
        model->signalRelease(this, __FILE__, __LINE__);
        m_user->doneDeletingObject();
    }
};

TEST_F(ModelFrameworkTest, QueueKeepsOrderAndCountsFollowPushAndPop)
{
    TestThing* thing = makeThing();
    EXPECT_EQ(1, thing->getCoreReferenceCount());
    EXPECT_EQ(1, thing->counts().references.load());

    struct Step
    {
        const char* title;
        int push;            // type to push, or -1 to process one event
        int expectedType;    // type processEvent returns, -1 for none
        int expectedCore;    // core count afterwards
        int expectedNotices; // event() calls so far
    };
    const Step steps[] = {
        {"first push", 10, -1, 2, 1},      {"second push", 11, -1, 3, 2},
        {"third push", 12, -1, 4, 3},      {"oldest first", -1, 10, 3, 3},
        {"then the second", -1, 11, 2, 3}, {"then the third", -1, 12, 1, 3},
        {"then none", -1, -1, 1, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        if (step.push >= 0) {
            push(thing, new ThingEvent(step.push));
        } else {
            ThingEvent* event = thing->processEvent();
            if (step.expectedType < 0) {
                EXPECT_EQ(nullptr, event);
            } else {
                ASSERT_NE(nullptr, event);
                EXPECT_EQ(step.expectedType, event->getType());
                deleteEvent(event);
            }
        }
        EXPECT_EQ(step.expectedCore, thing->getCoreReferenceCount());
        EXPECT_EQ(step.expectedCore, thing->counts().references.load());
        EXPECT_EQ(step.expectedNotices, thing->counts().events.load());
    }
    release(thing);
    EXPECT_TRUE(thing->isDestroyed());
    EXPECT_EQ(1, modeltest::deletePendingModels(m_user));
}

TEST_F(ModelFrameworkTest, EventNamingTwoModelsKeepsBothAlive)
{
    TestThing* owner = makeThing();
    TestThing* first = makeThing();
    TestThing* second = makeThing();
    push(owner, new ThingEvent(1, first, second));
    // Their own holders let go: the queued event still holds them.
    release(first);
    release(second);
    EXPECT_EQ(0, modeltest::deletePendingModels(m_user));
    EXPECT_FALSE(first->isDestroyed());
    EXPECT_FALSE(second->isDestroyed());

    ThingEvent* event = owner->processEvent();
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(1, first->getCoreReferenceCount());
    deleteEvent(event);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_EQ(2, modeltest::deletePendingModels(m_user));
    release(owner);
    EXPECT_EQ(1, modeltest::deletePendingModels(m_user));
}

TEST_F(ModelFrameworkTest, ModelsOnlyForWheneverCanBeCreatedWhileDestroying)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_user->destroy();
    EXPECT_DEATH(makeThing(false), "m_destroying");
    TestThing* late = makeThing(true);
    ASSERT_NE(nullptr, late);
    release(late);
    // The standing models and the late one go; the hub then reports its end and is deleted.
    EXPECT_GT(modeltest::deletePendingModels(m_user), 1);
    std::vector<int> types = modeltest::drainHubEvents(&m_user);
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(USER_MODELS_EVENT_DESTROYED, types[0]);
    EXPECT_EQ(nullptr, m_user);
}

TEST_F(ModelFrameworkTest, ReleaseAtZeroStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestThing* thing = makeThing();
    // The UI holds it alone: the core count is 0 while the object lives.
    m_user->deletingObject();
    thing->desktopReference();
    thing->signalRelease(this, __FILE__, __LINE__);
    m_user->doneDeletingObject();
    EXPECT_TRUE(thing->isDestroyed());
    EXPECT_DEATH(release(thing), "isDestroyed");
    thing->desktopRelease();
    EXPECT_EQ(1, modeltest::deletePendingModels(m_user));
}

} // namespace
