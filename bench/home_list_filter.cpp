// A home list of 2,000 contact rows under typing and renaming, against QSortFilterProxyModel over
// a QListView with the same 2,000 names, both shown on the Qt main thread of an offscreen
// application:
// - BM_HomeListKeystrokes / BM_ProxyKeystrokes: one search text per iteration from a cycle of
//   typed prefixes and clearings, applied to every row, then the layout settled;
// - BM_HomeListReinsert / BM_ProxyReinsert: 100 rows renamed and put back in order (the list
//   takes each row out and inserts it again; the proxy re-sorts on the source's change).
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/resources/compiled_resources.h"
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using PcClient::Ui::HomeScreenList;
using PcClient::Ui::HomeScreenListButton;

const int ROWS = 2000;
const int RENAMED = 100;

const char* const FIRST[] = {"Ann", "Bert", "Cora", "Dan", "Eve", "Finn", "Gus",  "Hana",
                             "Ivo", "Jo",   "Kai",  "Lea", "Mo",  "Nia",  "Otto", "Pia"};
const char* const LAST[] = {"Abbott", "Berg", "Castro", "Dahl", "Eklund", "Fox",  "Gray",
                            "Holm",   "Ito",  "Jensen", "Kaur", "Lind",   "Moss", "Nord",
                            "Olsen",  "Park", "Quinn",  "Ross", "Stone",  "Tran"};
const char* const TYPED[] = {"a", "an", "ann", "", "l", "li", "lin", "lind", "", "s", "st", ""};

class ContactList : public HomeScreenList
{
public:
    ContactList() : HomeScreenList("Search", QString(), nullptr) {}
    void searchStringEntered(QString searchString) override { filterButtons(searchString); }
};

struct Lists
{
    Lists()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_home_list_filter";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        zv_environment_initialise_multithreading(nullptr);
        zv_timer_init();
        ZvRandom::initialise();
        PcClient::Resources::initCompiledResources();
        PcClient::Resources::initCompiledResourcesX2();
        PcClient::Xmpp::init(nullptr);
        PcClient::Models::init(false, nullptr);
        // The lists listen to the XMPP connection events, as in the program.
        PcClient::Ui::initEvents();

        QStringList names;
        for (int i = 0; i < ROWS; ++i) {
            const std::string display =
                std::string(FIRST[i % 16]) + " " + LAST[(i / 16) % 20] + " " + std::to_string(i);
            const std::string jid = "person" + std::to_string(i) + "@example.com";
            ZvManagementClientMessages::DirectoryServiceRecord record = {};
            zv_string_copy(record.m_jid, sizeof(record.m_jid), jid.c_str());
            zv_string_copy(record.m_displayName, sizeof(record.m_displayName), display.c_str());
            zv_string_copy(record.m_firstName, sizeof(record.m_firstName), FIRST[i % 16]);
            zv_string_copy(record.m_lastName, sizeof(record.m_lastName), LAST[(i / 16) % 20]);
            contacts.push_back(
                PcClient::Models::createContact({this, __FILE__, __LINE__}, &record));
            names << QString::fromStdString(display);
        }
        QCoreApplication::sendPostedEvents();

        list = new ContactList();
        for (PcClient::Models::Contact* contact : contacts) {
            auto* row = new HomeScreenListButton(contact, list);
            rows.push_back(row);
            list->insertButton(row, PcClient::Ui::HOME_SCREEN_LIST_ORDER_ALPHABETICAL);
        }
        list->resize(270, 700);
        list->show();

        source = new QStringListModel(names);
        proxy = new QSortFilterProxyModel();
        proxy->setSourceModel(source);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy->setDynamicSortFilter(true);
        proxy->sort(0);
        view = new QListView();
        view->setModel(proxy);
        view->resize(270, 700);
        view->show();
        QCoreApplication::processEvents();
    }
    QApplication* application;
    std::vector<PcClient::Models::Contact*> contacts;
    std::vector<HomeScreenListButton*> rows;
    ContactList* list;
    QStringListModel* source;
    QSortFilterProxyModel* proxy;
    QListView* view;
};

Lists& lists()
{
    static Lists instance;
    return instance;
}

const int TYPED_COUNT = int(sizeof(TYPED) / sizeof(TYPED[0]));

void BM_HomeListKeystrokes(benchmark::State& state)
{
    Lists& l = lists();
    int i = 0;
    for (auto _ : state) {
        l.list->filterButtons(QString::fromLatin1(TYPED[i++ % TYPED_COUNT]));
        QCoreApplication::processEvents();
    }
    l.list->filterButtons(QString());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_HomeListKeystrokes)->Unit(benchmark::kMillisecond);

void BM_ProxyKeystrokes(benchmark::State& state)
{
    Lists& l = lists();
    int i = 0;
    for (auto _ : state) {
        l.proxy->setFilterFixedString(QString::fromLatin1(TYPED[i++ % TYPED_COUNT]));
        QCoreApplication::processEvents();
    }
    l.proxy->setFilterFixedString(QString());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ProxyKeystrokes)->Unit(benchmark::kMillisecond);

void BM_HomeListReinsert(benchmark::State& state)
{
    Lists& l = lists();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int k = 0; k < RENAMED; ++k) {
            HomeScreenListButton* row = l.rows[size_t(k * (ROWS / RENAMED))];
            row->setText(QString("%1 renamed %2").arg(LAST[(k + round) % 20]).arg(round));
            l.list->removeButton(row);
            l.list->insertButton(row, PcClient::Ui::HOME_SCREEN_LIST_ORDER_ALPHABETICAL);
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_HomeListReinsert)->Unit(benchmark::kMillisecond);

void BM_ProxyReinsert(benchmark::State& state)
{
    Lists& l = lists();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int k = 0; k < RENAMED; ++k) {
            const QModelIndex index = l.source->index(k * (ROWS / RENAMED), 0);
            l.source->setData(index,
                              QString("%1 renamed %2").arg(LAST[(k + round) % 20]).arg(round));
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ProxyReinsert)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
