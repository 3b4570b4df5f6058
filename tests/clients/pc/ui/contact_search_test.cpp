// test-labels: network
// The directory search engine against prosody and the test conferencing server, with the Qt
// event loop on the test's main thread: scripted pages of results reach the owner on the main
// thread, text typed while a lookup runs is searched once after it, a cleared text starts
// nothing more, and an owner destroyed mid-lookup cancels it and hears nothing further.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/contact_search.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "sign_in_support.h"
#include "tests/support/test_support.h"
#include "tools/test_server/test_conferencing_server.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZvTestServer;
using ZvManagementClientMessages::DirectoryServiceRecord;

const char* const MANAGEMENT = "mgmt.localhost";

DirectoryServiceRecord person(const char* jid)
{
    DirectoryServiceRecord r = {};
    zv_string_copy(r.m_jid, sizeof(r.m_jid), jid);
    return r;
}

// Two held pages per lookup: two people, then one and the end of the session.
ServerBehaviour management()
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    DirectoryPage first;
    first.m_records = {person("dee@localhost"), person("dan@localhost")};
    DirectoryPage last;
    last.m_records = {person("don@localhost")};
    last.m_sessionComplete = true;
    b.m_directoryPages = {first, last};
    b.m_holdDirectoryPages = true;
    return b;
}

// A list as the engine's owners write one: what it hears, in order.
class Owner : private PcClient::Ui::ContactSearch
{
public:
    explicit Owner(std::vector<std::string>* heard) : m_heard(heard) {}

    void type(const QString& text)
    {
        m_text = text;
        updateSearchString(text);
        if (!text.isEmpty())
            makeRequest();
    }
    bool busy() const { return searchHasToKeepGoing() || requestInFlight(); }

private:
    void processRecord(DirectoryServiceRecord*) override {}
    void partialResultsReceived(QList<DirectoryServiceRecord>* records) override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            m_heard->push_back("off the main thread");
        if (searchHasToKeepGoing()) {
            m_heard->push_back("ignored " + std::to_string(records->size()));
            return;
        }
        for (const DirectoryServiceRecord& r : *records)
            m_heard->push_back(r.m_jid);
    }
    void searchComplete() override
    {
        terminateRequest();
        m_heard->push_back("complete");
        if (!m_text.isEmpty())
            makeMoreRequests();
    }

    std::vector<std::string>* m_heard;
    QString m_text;
};

// Before signing in no lookup can be sent: the owner hears of it as an empty search that
// completed, so it is not left waiting with a request in flight.
TEST(ContactSearchUnsent, ALookupThatCannotBeSentCompletesEmpty)
{
    uitest::initDesktop();
    PcClient::Ui::LookupResponseHandler::init();
    std::vector<std::string> heard;
    Owner owner(&heard);
    owner.type("q");
    ASSERT_TRUE(uitest::runUntil([&] { return !heard.empty(); }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(std::vector<std::string>{"complete"}, heard);
    EXPECT_FALSE(owner.busy());
}

class ContactSearchTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_caches = new zvtest::TempDir();
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management());
        s_server->setTls(true);
        if (!s_server->start({"user"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        unsetenv("XDG_CACHE_HOME");
        delete s_caches;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        uitest::initDesktop();
        PcClient::Ui::LookupResponseHandler::init();
        if (!s_signedIn) {
            ASSERT_TRUE(uitest::signIn(s_server->port()));
            s_signedIn = true;
        }
        m_searches = s_server->requests("directorySearch").size();
    }

    // The terms of the directory searches sent since the test began.
    std::vector<std::string> terms() const
    {
        std::vector<std::string> all;
        const auto requests = s_server->requests("directorySearch");
        for (size_t i = m_searches; i < requests.size(); ++i)
            all.push_back(requests[i].m_payload.m_text);
        return all;
    }
    bool waitForSearches(size_t count)
    {
        return uitest::runUntil([&] { return terms().size() >= count; });
    }
    // Lets the loop run a while to show that nothing more happens.
    static void settle()
    {
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    // Sends the newest lookup's next page (its pages are held from the moment the server has
    // handled the search, a little after the search shows among the requests).
    bool release(std::vector<std::string>* heard, size_t expectedLines)
    {
        return uitest::runUntil([] { return s_server->releaseDirectoryPage(); }) &&
               uitest::runUntil([&] { return heard->size() >= expectedLines; });
    }

    static zvtest::TempDir* s_caches;
    static TestConferencingServer* s_server;
    static std::string s_error;
    static bool s_signedIn;
    size_t m_searches = 0;
};

zvtest::TempDir* ContactSearchTest::s_caches = nullptr;
TestConferencingServer* ContactSearchTest::s_server = nullptr;
std::string ContactSearchTest::s_error;
bool ContactSearchTest::s_signedIn = false;

TEST_F(ContactSearchTest, PagesReachTheMainThreadAndTypingDuringALookupSearchesOnceAfter)
{
    std::vector<std::string> heard;
    Owner owner(&heard);
    owner.type("d");
    ASSERT_TRUE(waitForSearches(1));
    EXPECT_TRUE(owner.busy());
    ASSERT_TRUE(release(&heard, 2));
    EXPECT_EQ((std::vector<std::string>{"dee@localhost", "dan@localhost"}), heard);

    // Three changes while the first lookup runs: nothing is sent yet, its last page is ignored,
    // and one lookup for the newest text follows its end.
    owner.type("de");
    owner.type("dee");
    owner.type("deeX");
    settle();
    EXPECT_EQ(std::vector<std::string>{"d"}, terms());
    ASSERT_TRUE(release(&heard, 4));
    ASSERT_TRUE(waitForSearches(2));
    EXPECT_EQ((std::vector<std::string>{"d", "deeX"}), terms());
    EXPECT_EQ((std::vector<std::string>{"dee@localhost", "dan@localhost", "ignored 1", "complete"}),
              heard);
    EXPECT_TRUE(owner.busy());

    heard.clear();
    ASSERT_TRUE(release(&heard, 2));
    ASSERT_TRUE(release(&heard, 4));
    EXPECT_EQ(
        (std::vector<std::string>{"dee@localhost", "dan@localhost", "don@localhost", "complete"}),
        heard);
    settle();
    EXPECT_EQ(2u, terms().size());
    EXPECT_FALSE(owner.busy());
}

TEST_F(ContactSearchTest, ClearedTextStartsNothingAndADestroyedOwnerHearsNothing)
{
    std::vector<std::string> heard;
    {
        Owner owner(&heard);
        owner.type("x");
        ASSERT_TRUE(waitForSearches(1));
        owner.type("");
        ASSERT_TRUE(release(&heard, 1));
        // Completion with an empty text: the owner drops its results, no lookup follows.
        ASSERT_TRUE(release(&heard, 4));
        EXPECT_EQ((std::vector<std::string>{"dee@localhost", "dan@localhost", "don@localhost",
                                            "complete"}),
                  heard);
        settle();
        EXPECT_EQ(1u, terms().size());
        EXPECT_FALSE(owner.busy());
    }

    // Destroyed while its lookup waits for pages: the lookup is cancelled and a page released
    // afterwards reaches no one (the sanitizers see any touch of the destroyed owner).
    heard.clear();
    {
        auto owner = std::make_unique<Owner>(&heard);
        owner->type("y");
        ASSERT_TRUE(waitForSearches(2));
        settle();
    }
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    settle();
    ASSERT_TRUE(s_server->releaseDirectoryPage());
    settle();
    EXPECT_TRUE(heard.empty());
}

} // namespace
