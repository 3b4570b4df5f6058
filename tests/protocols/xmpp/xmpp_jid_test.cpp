// JID splitting, validation, XEP-0106 escaping and comparison, and IQ id generation.
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "xmpp_test_harness.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// "-" stands for a null part.
std::string part(const char* p, unsigned long length)
{
    return p ? std::string(p, length) : std::string("-");
}

TEST(XmppJid, SplitsIntoNodeDomainAndResource)
{
    struct Case
    {
        const char* jid;
        const char* node;
        const char* domain;
        const char* resource;
        const char* bare;
    } cases[] = {
        {"user@example.com/desk", "user", "example.com", "desk", "user@example.com"},
        {"example.com/desk", "-", "example.com", "desk", "example.com"},
        {"user@example.com", "user", "example.com", "-", "user@example.com"},
        {"example.com", "-", "example.com", "-", "example.com"},
        {"user@example.com/a/b@c", "user", "example.com", "a/b@c", "user@example.com"},
        {"a/b@example.com", "a/b", "example.com", "-", "a/b@example.com"},
        {"@example.com", "", "example.com", "-", "@example.com"},
        {"user@", "user", "", "-", "user@"},
        {"example.com/", "-", "example.com", "", "example.com"},
        {"", "-", "", "-", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jid);
        const char *node, *domain, *resource, *bare, *resource2;
        unsigned long nodeLength, domainLength, resourceLength, bareLength, resourceLength2;
        Xmpp::splitJid(&node, &nodeLength, &domain, &domainLength, &resource, &resourceLength,
                       c.jid, std::strlen(c.jid));
        EXPECT_EQ(part(node, nodeLength), c.node);
        EXPECT_EQ(part(domain, domainLength), c.domain);
        EXPECT_EQ(part(resource, resourceLength), c.resource);
        Xmpp::splitJid(&bare, &bareLength, &resource2, &resourceLength2, c.jid, std::strlen(c.jid));
        EXPECT_EQ(part(bare, bareLength), c.bare);
        EXPECT_EQ(part(resource2, resourceLength2), c.resource);
    }
    // Any out pair may be left out, and the text need not be terminated.
    const char text[] = {'u', '@', 'd', '/', 'r', 'X'};
    const char* domain;
    unsigned long domainLength;
    Xmpp::splitJid(nullptr, nullptr, &domain, &domainLength, nullptr, nullptr, text, 5);
    EXPECT_EQ(std::string(domain, domainLength), "d");
}

TEST(XmppJid, ValidatesBareAndFullJids)
{
    struct Case
    {
        const char* jid;
        bool requireNode;
        int expected;
    } cases[] = {
        {"user@example.com", true, 1},
        {"user@example.com/desk", true, 2},
        {"user@example.com/", true, 0},
        {"example.com", true, 0},
        {"example.com", false, 1},
        {"example.com/desk", false, 2},
        {"@example.com", true, 0},
        {"user@.example.com", true, 0},
        {"user@example.com.", false, 0},
        {".example.com", false, 0},
        {"user@host@example.com", false, 0},
        {"", false, 0},
        {"/desk", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jid) + (c.requireNode ? " (node required)" : ""));
        EXPECT_EQ(Xmpp::validateJid(c.jid, c.requireNode), c.expected);
        EXPECT_EQ(Xmpp::validateJid(c.jid, std::strlen(c.jid), c.requireNode), c.expected);
    }
    EXPECT_EQ(Xmpp::validateJid(nullptr, false), 0);
}

// XEP-0106 section 5.1, less the forms that need "@" escaped (here only the text before the
// first "@" is a local part).
TEST(XmppJid, EscapesAndUnescapesLocalParts)
{
    struct Case
    {
        const char* unescaped;
        const char* escaped;
    } cases[] = {
        {"space cadet@example.com", "space\\20cadet@example.com"},
        {"call me \"ishmael\"@example.com", "call\\20me\\20\\22ishmael\\22@example.com"},
        {"at&t guy@example.com", "at\\26t\\20guy@example.com"},
        {"d'artagnan@example.com", "d\\27artagnan@example.com"},
        {"/.fanboy@example.com", "\\2f.fanboy@example.com"},
        {"::foo::@example.com", "\\3a\\3afoo\\3a\\3a@example.com"},
        {"<foo>@example.com", "\\3cfoo\\3e@example.com"},
        {"c:\\net@example.com", "c\\3a\\5cnet@example.com"},
        {"c:\\\\net@example.com", "c\\3a\\5c\\5cnet@example.com"},
        {"c:\\cool stuff@example.com", "c\\3a\\5ccool\\20stuff@example.com"},
        {"c:\\5commas@example.com", "c\\3a\\5c5commas@example.com"},
        {"a b@c d/e f", "a\\20b@c d/e f"},
        {"no specials", "no\\20specials"},
        {"plain@example.com", "plain@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unescaped);
        char out[128];
        unsigned long n = Xmpp::escapeJid(out, sizeof(out), c.unescaped, std::strlen(c.unescaped));
        EXPECT_EQ(std::string(out), c.escaped);
        EXPECT_EQ(n, std::strlen(c.escaped));
        n = Xmpp::unescapeJid(out, sizeof(out), c.escaped, std::strlen(c.escaped));
        EXPECT_EQ(std::string(out), c.unescaped);
        EXPECT_EQ(n, std::strlen(c.unescaped));
    }
}

TEST(XmppJid, UnescapingLeavesOtherBackslashSequences)
{
    struct Case
    {
        const char* input;
        const char* expected;
    } cases[] = {
        {"\\41bc@example.com", "\\41bc@example.com"}, // "A" is not in the table
        {"a\\2F\\3A@x", "a/:@x"},                     // either case of hex digit
        {"a\\2", "a\\2"},                             // cut sequence
        {"a\\zz", "a\\zz"},
        {"a@b\\20c", "a@b\\20c"}, // after the "@" nothing changes
        {"\\", "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        char out[64];
        Xmpp::unescapeJid(out, sizeof(out), c.input, std::strlen(c.input));
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(XmppJid, EscapingIsCutToTheBufferAndTerminated)
{
    char out[6];
    std::memset(out, 'x', sizeof(out));
    unsigned long n = Xmpp::escapeJid(out, sizeof(out), "a b c@d", 7);
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(out, "a\\20b");
    char untouched = 'x';
    EXPECT_EQ(Xmpp::escapeJid(&untouched, 0, "a b", 3), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(XmppJid, CallbackFormsProcessTheWholeText)
{
    auto collect = [](void* context, const char* text, unsigned length) {
        static_cast<std::string*>(context)->append(text, length);
    };
    std::string escaped;
    Xmpp::escapeJid("a b@c d", 7, collect, &escaped);
    EXPECT_EQ(escaped, "a\\20b@c\\20d");
    std::string unescaped;
    Xmpp::unescapeJid(escaped.data(), static_cast<unsigned>(escaped.size()), collect, &unescaped);
    EXPECT_EQ(unescaped, "a b@c d");
}

TEST(XmppJid, ComparesIgnoringAsciiCaseOnly)
{
    EXPECT_EQ(Xmpp::compareJids("User@Example.COM/Desk", "user@example.com/desk"), 0);
    EXPECT_NE(Xmpp::compareJids("user@example.com", "user@example.com/desk"), 0);
    EXPECT_NE(Xmpp::compareJids("user@example.com", "user@example.org"), 0);
}

TEST(XmppId, GeneratesCharactersOfTheBase64Alphabet)
{
    xmpptest::initialiseRuntime();
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char out[17];
    out[16] = '#';
    Xmpp::CommonInterface::generateId(out, 16);
    EXPECT_EQ(out[16], '#');
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(alphabet.find(out[i]), std::string::npos) << out[i];
    char other[16];
    Xmpp::CommonInterface::generateId(other, 16);
    EXPECT_NE(std::string(out, 16), std::string(other, 16));
}

} // namespace
