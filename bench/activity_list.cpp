// The activity list under load: 10,000 contacts each report a chat message and the list's drain
// turns every report into an item placed in its section, against inserting the same keys into a
// std::set with one std::unordered_map lookup per report.
#include "client_core/models/activity_list.h"
#include "bench/support/model_hub.h"
#include "client_core/models/activity_list_item.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_conversation.h"
#include "tests/client_core/models/support/test_desktop.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace ClientCore::Models;

const int CONTACTS = 10000;

benchhub::ModelHub& hub()
{
    static benchhub::ModelHub instance;
    return instance;
}

// Contacts with one stored message each, made once.
const std::vector<Contact*>& contacts()
{
    static std::vector<Contact*> made;
    if (!made.empty())
        return made;
    UserModels* user = hub().user;
    for (int i = 0; i < CONTACTS; ++i) {
        const std::string jid = "person" + std::to_string(i) + "@example.com";
        user->deletingObject();
        Contact* contact =
            user->createContact({&made, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP, jid.c_str(),
                                0, CONTACT_METHOD_SOURCE_ROSTER, "");
        user->doneDeletingObject();
        contact->addMessage(new ContactMessage(1000 + i, "hello", true));
        made.push_back(contact);
    }
    return made;
}

// Drains the list; returns the outward events.
int drain(UserModels* user)
{
    int shown = 0;
    while (ActivityListEvent* event = user->getActivityList()->processEvent()) {
        ++shown;
        user->deletingObject();
        delete event;
        user->doneDeletingObject();
    }
    return shown;
}

class Items : public ActivityListEnumerator
{
public:
    bool item(ActivityListItem* item) override
    {
        m_items.push_back(item);
        return true;
    }
    std::vector<ActivityListItem*> m_items;
};

// Takes every item off the list again: each contact's report of a cleared history empties its
// item, which the item's own event then removes.
void clear(UserModels* user, const std::vector<Contact*>& made)
{
    ActivityList* list = user->getActivityList();
    drain(user);
    Items items;
    list->enumerateRecentItems(&items);
    user->deletingObject();
    for (Contact* contact : made)
        list->contactDestroyed(contact);
    user->doneDeletingObject();
    drain(user);
    for (ActivityListItem* item : items.m_items)
        while (ActivityListItemEvent* event = item->processEvent()) {
            user->deletingObject();
            delete event;
            user->doneDeletingObject();
        }
    drain(user);
    modeltest::deletePendingModels(user);
}

void BM_ContactMessagesIntoActivityList(benchmark::State& state)
{
    UserModels* user = hub().user;
    const std::vector<Contact*>& made = contacts();
    ActivityList* list = user->getActivityList();
    // The reports the stored messages made are not part of the run.
    clear(user, made);
    for (auto _ : state) {
        user->deletingObject();
        for (Contact* contact : made)
            list->contactMessage(contact);
        user->doneDeletingObject();
        benchmark::DoNotOptimize(drain(user));

        // The items leave again (untimed): the histories are reported cleared.
        state.PauseTiming();
        clear(user, made);
        state.ResumeTiming();
    }
}

void BM_ContactKeysIntoSet(benchmark::State& state)
{
    const std::vector<Contact*>& made = contacts();
    std::unordered_map<const Contact*, int> index;
    for (size_t i = 0; i < made.size(); ++i)
        index.emplace(made[i], int(i));
    for (auto _ : state) {
        std::set<const Contact*> section;
        for (Contact* contact : made) {
            auto found = index.find(contact);
            benchmark::DoNotOptimize(found);
            section.insert(contact);
        }
        benchmark::DoNotOptimize(section.size());
    }
}

} // namespace

BENCHMARK(BM_ContactMessagesIntoActivityList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactKeysIntoSet)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
