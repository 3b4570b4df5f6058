// The entity-capabilities cache file: the exact lines of a block, a restart reading back what
// was stored (values with markup characters included), one block per key, and the reader's
// answers to hand-made files (absent attributes, a block without a node, long values across
// the reader's pieces, damage part way through).
#include "clients/pc/xmpp/xmpp_roster_data_store.h"
#include "glue_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using ClientCore::Xmpp::EntityCapabilities;

::Xmpp::ServiceDiscoveryIdentity identity(const char* category, const char* type, const char* name)
{
    ::Xmpp::ServiceDiscoveryIdentity out = {};
    std::strncpy(out.category, category, sizeof(out.category) - 1);
    std::strncpy(out.type, type, sizeof(out.type) - 1);
    std::strncpy(out.name, name, sizeof(out.name) - 1);
    ::Xmpp::fillParsedType(&out);
    return out;
}

::Xmpp::ServiceDiscoveryFeature feature(const char* name)
{
    ::Xmpp::ServiceDiscoveryFeature out = {};
    std::strncpy(out.name, name, sizeof(out.name) - 1);
    return out;
}

// Identities and features as one comparable text.
std::string describe(const EntityCapabilities& capabilities)
{
    std::string out;
    for (const auto& i : capabilities.identities)
        out += std::string("[") + i.category + "|" + i.type + "|" + i.name + "|" +
               std::to_string(i.clientType) + "]";
    for (const auto& f : capabilities.features)
        out += std::string("{") + f.name + "}";
    return out;
}

std::string load(PcClient::Xmpp::XmppRosterDataStore* store, const std::string& node)
{
    EntityCapabilities found;
    return store->loadEntityCapabilities(node, &found) ? describe(found) : "not found";
}

class EntityCacheTest : public ::testing::Test
{
protected:
    std::string cacheFile() const { return m_cache.file("entity_cache.xml"); }
    gluetest::CacheFolder m_cache;
};

TEST_F(EntityCacheTest, ABlockIsWrittenLineByLineAndReadBackAfterARestart)
{
    EntityCapabilities pc;
    pc.identities = {identity("client", "pc", "Orvik"), identity("client", "phone", "Pocket")};
    pc.features = {feature("urn:xmpp:ping"), feature("http://jabber.org/protocol/caps"),
                   feature("http://jabber.org/protocol/disco#info")};
    {
        PcClient::Xmpp::XmppRosterDataStore store;
        EXPECT_EQ("not found", load(&store, "http://orvik.example/caps#abc="));
        store.storeEntityCapabilities("http://orvik.example/caps#abc=", pc);
        EXPECT_EQ(describe(pc), load(&store, "http://orvik.example/caps#abc="));
    }
    EXPECT_EQ("<discoCache node=\"http://orvik.example/caps#abc=\">\n"
              "  <identity category=\"client\" type=\"pc\" name=\"Orvik\"/>\n"
              "  <identity category=\"client\" type=\"phone\" name=\"Pocket\"/>\n"
              "  <feature var=\"urn:xmpp:ping\"/>\n"
              "  <feature var=\"http://jabber.org/protocol/caps\"/>\n"
              "  <feature var=\"http://jabber.org/protocol/disco#info\"/>\n"
              "</discoCache>\n",
              zvtest::readFile(cacheFile()));
    EXPECT_EQ(0600u, gluetest::modeOf(cacheFile()));

    PcClient::Xmpp::XmppRosterDataStore restarted;
    EXPECT_EQ(describe(pc), load(&restarted, "http://orvik.example/caps#abc="));
}

TEST_F(EntityCacheTest, MarkupInValuesSurvivesARestartAndLaterBlocksStayReadable)
{
    EntityCapabilities hostile;
    hostile.identities = {identity("client", "pc", "Bob's \"best\" <pc> & more")};
    hostile.features = {feature("urn:x:a&b<c>\"d\"")};
    EntityCapabilities plain;
    plain.identities = {identity("client", "web", "Web")};
    {
        PcClient::Xmpp::XmppRosterDataStore store;
        store.storeEntityCapabilities("node\"with'quote#1", hostile);
        store.storeEntityCapabilities("plain#2", plain);
        // A key held already is not written again, even with other contents.
        store.storeEntityCapabilities("plain#2", hostile);
        EXPECT_EQ(describe(plain), load(&store, "plain#2"));
    }
    const std::string text = zvtest::readFile(cacheFile());
    // Four lines for the first block, three for the second, written once.
    EXPECT_EQ(7, std::count(text.begin(), text.end(), '\n')) << text;
    EXPECT_NE(std::string::npos,
              text.find("name=\"Bob&apos;s &quot;best&quot; &lt;pc&gt; &amp; more\"/>"))
        << text;

    PcClient::Xmpp::XmppRosterDataStore restarted;
    EXPECT_EQ(describe(hostile), load(&restarted, "node\"with'quote#1"));
    EXPECT_EQ(describe(plain), load(&restarted, "plain#2"));
}

TEST_F(EntityCacheTest, HandMadeFilesAreReadAsFarAsTheyCanBe)
{
    const std::string longName(200, 'n');
    const std::string longFeature(1500, 'f');
    struct Case
    {
        const char* title;
        std::string file;
        std::vector<std::pair<std::string, std::string>> expected; // node -> contents
    } cases[] = {
        {"absent attributes give empty fields",
         "<discoCache node=\"k#1\">\n  <identity category=\"client\" type=\"pc\"/>\n"
         "  <identity/>\n  <feature/>\n</discoCache>\n",
         {{"k#1", "[client|pc||4][|||0]{}"}}},
        {"a block without a node is not filed; the next one is",
         "<discoCache>\n  <feature var=\"lost\"/>\n</discoCache>\n"
         "<discoCache node=\"k#2\">\n  <feature var=\"kept\"/>\n</discoCache>\n",
         {{"", "not found"}, {"k#2", "{kept}"}}},
        {"other elements are ignored; a later block replaces an earlier one of the same node",
         "<other node=\"k#3\"/><discoCache node=\"k#3\"><feature var=\"old\"/></discoCache>"
         "<discoCache node=\"k#3\"><x><feature var=\"new\"/></x><bogus/></discoCache>",
         {{"k#3", "{new}"}}},
        {"long values are cut to their fields across the reader's pieces",
         "<discoCache node=\"k#4\">\n  <identity category=\"client\" type=\"pc\" name=\"" +
             longName + "\"/>\n  <feature var=\"" + longFeature +
             "\"/>\n</discoCache>\n<discoCache node=\"k#5\"><feature var=\"after\"/>"
             "</discoCache>\n",
         {{"k#4",
           "[client|pc|" + longName.substr(0, 127) + "|4]{" + longFeature.substr(0, 127) + "}"},
          {"k#5", "{after}"}}},
        {"an unescaped quote ends the reading: later blocks are not loaded",
         "<discoCache node=\"k#6\"><feature var=\"ok\"/></discoCache>\n"
         "<discoCache node=\"k#7\"><identity name=\"Bob \"the\" pc\"/></discoCache>\n" +
             std::string(2000, ' ') + "<discoCache node=\"k#8\"></discoCache>\n",
         {{"k#6", "{ok}"}, {"k#7", "not found"}, {"k#8", "not found"}}},
        {"a file that closes the reader's wrapper loads nothing after it",
         "</cache><discoCache node=\"k#9\"></discoCache>",
         {{"k#9", "not found"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::FILE* out = std::fopen(cacheFile().c_str(), "w");
        ASSERT_NE(nullptr, out);
        std::fputs(c.file.c_str(), out);
        std::fclose(out);
        PcClient::Xmpp::XmppRosterDataStore store;
        for (const auto& entry : c.expected)
            EXPECT_EQ(entry.second, load(&store, entry.first)) << entry.first;
    }
}

TEST_F(EntityCacheTest, DamageIsReportedForEveryPieceFromItOn)
{
    std::string file = "<discoCache node=\"k#1\"><feature var=\"ok\"/></discoCache>\n"
                       "<discoCache node=\"k#2\" bad\"/>\n";
    file += std::string(3000 - file.size(), ' ');
    std::FILE* out = std::fopen(cacheFile().c_str(), "w");
    std::fputs(file.c_str(), out);
    std::fclose(out);

    testing::internal::CaptureStdout();
    PcClient::Xmpp::XmppRosterDataStore store;
    std::fflush(stdout);
    EXPECT_EQ("Failed to parse 1024 bytes of entity capabilities data store\n"
              "Failed to parse 1024 bytes of entity capabilities data store\n"
              "Failed to parse 952 bytes of entity capabilities data store\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ("{ok}", load(&store, "k#1"));
}

} // namespace
