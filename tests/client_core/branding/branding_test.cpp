// The branding document reader and the JID mangling rules.
#include "client_core/branding/brand_config_reader.h"
#include "client_core/branding/jid_mangling.h"

#include <gtest/gtest.h>

#include <string>

using namespace ClientCore::Branding;

namespace {

const Colour kWhite = {{0, 0, 0xffffff}};
const Colour kToolbarGradient = {{0, 0, 0x7c8995}, {0, 1.0f, 0x5c6571}};
const Colour kBadgeRed = {{0, 0, 0xff3b30}};

bool load(const std::string& text, BrandingData* out)
{
    return loadBrandingData(text.data(), text.size(), out);
}

std::string solid(const char* element, const char* text)
{
    return std::string("<") + element + "><solid>" + text + "</solid></" + element + ">";
}

TEST(BrandingDocument, Table)
{
    struct Case
    {
        const char* title;
        std::string document;
        void (*check)(const BrandingData&);
    };
    const Case cases[] = {
        {"empty root: defaults only", "<brandingConfiguration/>",
         [](const BrandingData& d) {
             EXPECT_FALSE(d.disallowSignIn || d.lastLoginMessage || d.federalWarning ||
                          d.commonAccessCard || d.disallowEmailInvite || d.disallowCreateMeetroom ||
                          d.showConnectionAddress);
             EXPECT_TRUE(d.mangling.forward.empty() && d.mangling.reverse.empty());
             EXPECT_TRUE(d.login.background.empty() && d.signInButton.foreground.empty());
             EXPECT_EQ(kWhite, d.toolbar.foreground);
             EXPECT_EQ(kToolbarGradient, d.toolbar.background);
             EXPECT_EQ(kWhite, d.toolbarBadge.foreground);
             EXPECT_EQ(kBadgeRed, d.toolbarBadge.background);
         }},
        {"toolbar without style: no toolbar defaults",
         "<brandingConfiguration><appearance><toolbar/></appearance></brandingConfiguration>",
         [](const BrandingData& d) {
             EXPECT_TRUE(d.toolbar.foreground.empty() && d.toolbar.background.empty());
             EXPECT_EQ(kBadgeRed, d.toolbarBadge.background);
         }},
        {"mixed-case solids; number sign or blanks give 0",
         "<brandingConfiguration><appearance><login><style>" + solid("background", "AbC12f") +
             solid("foreground", "#abc12f") + solid("border", " abc12f ") +
             "</style></login></appearance></brandingConfiguration>",
         [](const BrandingData& d) {
             EXPECT_EQ((Colour{{0, 0, 0xabc12f}}), d.login.background);
             EXPECT_EQ((Colour{{0, 0, 0}}), d.login.foreground);
             EXPECT_EQ((Colour{{0, 0, 0}}), d.login.border);
         }},
        {"a style given twice: the second replaces the first",
         "<brandingConfiguration><appearance><login><signInButton><style>" +
             solid("background", "111111") + solid("border", "222222") + "</style><style>" +
             solid("background", "333333") +
             "</style></signInButton></login></appearance></brandingConfiguration>",
         [](const BrandingData& d) {
             EXPECT_EQ((Colour{{0, 0, 0x333333}}), d.signInButton.background);
             EXPECT_TRUE(d.signInButton.border.empty());
         }},
        {"gradient stops, and a gradient after a solid left out",
         "<brandingConfiguration><appearance><toolbarBadge><style><background><gradient>"
         "<stop x='0.5' y='1'>00ff00</stop><stop x='1' y='0'>0000ff</stop></gradient>"
         "</background><foreground><solid>ffffff</solid><gradient><stop>123456</stop>"
         "</gradient></foreground></style></toolbarBadge></appearance></brandingConfiguration>",
         [](const BrandingData& d) {
             EXPECT_EQ((Colour{{0.5f, 1.0f, 0x00ff00}, {1.0f, 0, 0x0000ff}}),
                       d.toolbarBadge.background);
             EXPECT_EQ(kWhite, d.toolbarBadge.foreground);
             EXPECT_EQ(kWhite, d.toolbar.foreground); // the toolbar keeps its defaults
         }},
        {"features and rules; partial=\"false\" is still partial",
         "<brandingConfiguration><features><lastLoginMessage>no</lastLoginMessage>"
         "<disallowSignIn/><mangle><forward><regex partial='false'>/a/b/</regex>"
         "<regex>/c/d/</regex></forward><reverse><regex>/b/a/</regex></reverse></mangle>"
         "</features></brandingConfiguration>",
         [](const BrandingData& d) {
             EXPECT_TRUE(d.lastLoginMessage);
             EXPECT_TRUE(d.disallowSignIn);
             EXPECT_FALSE(d.federalWarning);
             ASSERT_EQ(2u, d.mangling.forward.size());
             EXPECT_EQ("/a/b/", d.mangling.forward[0].expression);
             EXPECT_TRUE(d.mangling.forward[0].partial);
             EXPECT_FALSE(d.mangling.forward[1].partial);
             ASSERT_EQ(1u, d.mangling.reverse.size());
         }},
        {"expected elements inside unknown ones are still found",
         "<brandingConfiguration><extra><appearance><login><wrapper><style>" +
             solid("background", "010203") +
             "</style></wrapper></login></appearance></extra></brandingConfiguration>",
         [](const BrandingData& d) {
             EXPECT_EQ((Colour{{0, 0, 0x010203}}), d.login.background);
         }},
        {"wrong case is not an element of the document",
         "<brandingConfiguration><Features><disallowSignIn/></Features>"
         "<features><DisallowSignIn/></features></brandingConfiguration>",
         [](const BrandingData& d) { EXPECT_FALSE(d.disallowSignIn); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        BrandingData data;
        ASSERT_TRUE(load(c.document, &data));
        c.check(data);
    }
}

TEST(BrandingDocument, NotWellFormedLeavesTheOutputAlone)
{
    const char* documents[] = {"", "<brandingConfiguration>", "<a></b>", "no xml"};
    for (const char* document : documents) {
        BrandingData data;
        data.federalWarning = true;
        EXPECT_FALSE(load(document, &data)) << document;
        EXPECT_TRUE(data.federalWarning);
        EXPECT_TRUE(data.toolbar.foreground.empty());
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(loadBrandingData("<x", 2), "brandingParser.parse\\(data, dataLength, true\\)");
    loadBrandingData("<brandingConfiguration/>", 24);
    EXPECT_EQ(kBadgeRed, brandingOptions.toolbarBadge.background);
}

TEST(JidMangling, RulesTable)
{
    struct Case
    {
        const char* title;
        std::vector<MangleRule> forward;
        std::vector<MangleRule> reverse;
        std::string input;
        std::string mangled;        // all forward rules
        std::string mangledPartial; // partial forward rules only
        std::string demangled;
    };
    const Case cases[] = {
        {"domain swap forward and back",
         {{"/@corp\\.example$/@xmpp.example/", false}},
         {{"/@xmpp\\.example$/@corp.example/", false}},
         "alice@corp.example",
         "alice@xmpp.example",
         "alice@corp.example",
         "alice@corp.example"},
        {"partial-only applies the partial rule alone",
         {{"/a/A/", true}, {"/b/B/", false}},
         {},
         "abab",
         "ABAB",
         "AbAb",
         "abab"},
        {"rules run in order on the previous result",
         {{"/x/y/", false}, {"/y/z/", false}},
         {},
         "x",
         "z",
         "x",
         "x"},
        {"groups in the replacement; another delimiter",
         {{"#^([^@]+)@(.*)$#$2\\\\$1#", false}},
         {},
         "bob@example.org",
         "example.org\\bob",
         "bob@example.org",
         "bob@example.org"},
        {"escaped delimiter inside the pattern",
         {{"/a\\/b/c/", false}},
         {},
         "xa/by",
         "xcy",
         "xa/by",
         "xa/by"},
        {"delete-only rule: slash and text without a further slash",
         {{"/.guest", false}},
         {{"/.guest", false}},
         "carol.guest@example.com.guest",
         "carol@example.com",
         "carol.guest@example.com.guest",
         "carol@example.com"},
        {"empty rule changes nothing", {{"", false}}, {}, "dave", "dave", "dave", "dave"},
        {"second delimiter without a third: skipped",
         {{"/e/E", false}, {"/d/D/", false}},
         {},
         "ed",
         "eD",
         "ed",
         "ed"},
        {"invalid expression: skipped",
         {{"/([a/X/", false}, {"/a/b/", false}},
         {},
         "a",
         "b",
         "a",
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        BrandingData data;
        data.mangling.forward = c.forward;
        data.mangling.reverse = c.reverse;
        EXPECT_EQ(c.mangled, mangleJid(c.input, &data, false));
        EXPECT_EQ(c.mangledPartial, mangleJid(c.input, &data, true));
        EXPECT_EQ(c.demangled, demangleJid(c.input, &data));
        EXPECT_EQ(c.input, mangleGuestJid(c.input, &data));
    }
}

} // namespace
