// The contact's picture cache under the home screens' load: 10,000 requests for the 24-pixel
// picture over 1,000 contacts (every picture is drawn and scaled once before timing, so each
// request is a cache hit), against QPixmapCache::find of the same 10,000 keys. Both run on the
// Qt main thread of an offscreen application.
#include "client_core/models/contact.h"
#include "client_core/models/user_models.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/resources/compiled_resources.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/client_core/models/support/roster_entry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPixmapCache>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int CONTACTS = 1000;
const int REQUESTS = 10000;

struct PictureDesktop
{
    PictureDesktop()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_contact_pictures";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        zv_environment_initialise_multithreading(nullptr);
        zv_timer_init();
        ZvRandom::initialise();
        PcClient::Resources::initCompiledResources();
        PcClient::Resources::initCompiledResourcesX2();
        PcClient::Xmpp::init(nullptr);
        PcClient::Models::init(false, nullptr);
        ClientCore::Models::UserModels* user = PcClient::Models::getUserModels();
        auto* roster = (ClientCore::Xmpp::RosterListEventHandler*)user;
        for (int i = 0; i < CONTACTS; ++i)
            entries.emplace_back("person" + std::to_string(i) + "@example.com",
                                 ::Xmpp::PRESENCE_STATE_AVAILABLE, ::Xmpp::CLIENT_TYPE_PC);
        for (modeltest::RosterEntry& entry : entries)
            roster->contactAdded(&entry);
        QCoreApplication::sendPostedEvents();
        QPixmapCache::setCacheLimit(64 * 1024);
        for (modeltest::RosterEntry& entry : entries) {
            auto* contact = static_cast<PcClient::Models::Contact*>(
                user->findContactByJid(entry.getJid().c_str()));
            contacts.push_back(contact);
            // The first request draws and scales; the rival's cache gets the same picture.
            const QPixmap picture = contact->getUserPicture(QSize(24, 24));
            keys.push_back(QString::fromStdString(entry.getJid()) + QStringLiteral("/24"));
            QPixmapCache::insert(keys.back(), picture);
        }
    }
    QApplication* application;
    std::vector<modeltest::RosterEntry> entries;
    std::vector<PcClient::Models::Contact*> contacts;
    std::vector<QString> keys;
};

PictureDesktop& pictureDesktop()
{
    static PictureDesktop instance;
    return instance;
}

void BM_ContactPictureCacheHits(benchmark::State& state)
{
    PictureDesktop& d = pictureDesktop();
    const QSize size(24, 24);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < REQUESTS; ++i)
            sum += d.contacts[size_t(i % CONTACTS)]->getUserPicture(size).cacheKey();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}
BENCHMARK(BM_ContactPictureCacheHits)->Unit(benchmark::kMicrosecond);

void BM_QPixmapCacheFind(benchmark::State& state)
{
    PictureDesktop& d = pictureDesktop();
    for (auto _ : state) {
        qint64 sum = 0;
        QPixmap picture;
        for (int i = 0; i < REQUESTS; ++i) {
            if (QPixmapCache::find(d.keys[size_t(i % CONTACTS)], &picture))
                sum += picture.cacheKey();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}
BENCHMARK(BM_QPixmapCacheFind)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
