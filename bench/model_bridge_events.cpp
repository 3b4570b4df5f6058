// The desktop bridges' event path under load: 10,000 contacts' presence changes go from the
// core's queues to connected slots (each change is queued on its contact under the events
// mutex, as the roster's receive thread does, and posts one Qt event; the UI thread takes the
// core event off the contact's queue and emits signalPresenceChanged), against a
// QStandardItemModel of 10,000 rows receiving one setData per row with a slot connected to
// dataChanged. Both run on the Qt main thread of an offscreen application.
//
// Why ours stays above 10 ms per 10,000: the bridge posts one Qt event to its handler object for
// every event queued on the core side (QCoreApplication::postEvent at normal priority), and the
// profile gives more than half of the rest to the toolkit's event dispatcher writing its wake-up
// eventfd on each post (a system call per change); the rival only calls setData.
#include "client_core/models/contact.h"
#include "client_core/models/user_models.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/client_core/models/support/roster_entry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int CONTACTS = 10000;

struct Desktop
{
    Desktop()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_model_bridge_events";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        zv_environment_initialise_multithreading(nullptr);
        zv_timer_init();
        ZvRandom::initialise();
        PcClient::Xmpp::init(nullptr);
        PcClient::Models::init(false, nullptr);
        user = PcClient::Models::getUserModels();
        auto* roster = (ClientCore::Xmpp::RosterListEventHandler*)user;
        for (int i = 0; i < CONTACTS; ++i) {
            entries.emplace_back("person" + std::to_string(i) + "@example.com",
                                 ::Xmpp::PRESENCE_STATE_AVAILABLE, ::Xmpp::CLIENT_TYPE_PC);
        }
        for (modeltest::RosterEntry& entry : entries)
            roster->contactAdded(&entry);
        QCoreApplication::sendPostedEvents();
        for (modeltest::RosterEntry& entry : entries) {
            auto* contact = static_cast<PcClient::Models::Contact*>(
                user->findContactByJid(entry.getJid().c_str()));
            QObject::connect(
                contact, &PcClient::Models::Contact::signalPresenceChanged,
                [this](ClientCore::Models::PRESENCE_STATUS, ::Xmpp::CLIENT_TYPE) { ++signalled; });
            contacts.push_back(contact);
        }
    }
    QApplication* application;
    ClientCore::Models::UserModels* user;
    std::vector<modeltest::RosterEntry> entries;
    std::vector<PcClient::Models::Contact*> contacts; // in the order of entries
    long signalled = 0;
    bool busy = false; // the presence every contact has now; each round flips it
};

Desktop& desktop()
{
    static Desktop instance;
    return instance;
}

void BM_BridgePresenceChanges(benchmark::State& state)
{
    Desktop& d = desktop();
    for (auto _ : state) {
        state.PauseTiming();
        const ::Xmpp::PRESENCE_STATE presence =
            d.busy ? ::Xmpp::PRESENCE_STATE_AVAILABLE : ::Xmpp::PRESENCE_STATE_DND;
        std::vector<modeltest::RosterEntry> changed;
        changed.reserve(CONTACTS);
        for (const modeltest::RosterEntry& entry : d.entries)
            changed.emplace_back(entry.getJid(), presence, ::Xmpp::CLIENT_TYPE_PC);
        d.busy = !d.busy;
        const long before = d.signalled;
        state.ResumeTiming();
        // The receive thread's part: one change queued per contact, each under the events mutex.
        for (int i = 0; i < CONTACTS; ++i) {
            d.user->deletingObject();
            d.contacts[i]->update(&changed[i]);
            d.user->doneDeletingObject();
        }
        QCoreApplication::sendPostedEvents();
        state.PauseTiming();
        if (d.signalled - before != CONTACTS) {
            const std::string error =
                "presence changes signalled: " + std::to_string(d.signalled - before) + " of " +
                std::to_string(CONTACTS);
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_BridgePresenceChanges)->Unit(benchmark::kMillisecond);

void BM_StandardItemModelSetData(benchmark::State& state)
{
    desktop();
    QStandardItemModel model(CONTACTS, 1);
    long changes = 0;
    QObject::connect(&model, &QStandardItemModel::dataChanged, [&] { ++changes; });
    int value = 0;
    for (auto _ : state) {
        ++value;
        for (int row = 0; row < CONTACTS; ++row)
            model.setData(model.index(row, 0), value);
    }
    benchmark::DoNotOptimize(changes);
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_StandardItemModelSetData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
