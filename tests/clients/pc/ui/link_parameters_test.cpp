// Meeting-link texts and opened URLs into the link state: each key at and below its shortest
// length, percent-decoding and the 255-byte cut, screenShare=true only exactly, unknown and
// short parts ignored, a GUID that does not parse leaves the GUID null, and guest passwords
// masked for printing.
#include "clients/pc/ui/call_setup/link.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using PcClient::Ui::LinkState;

const char* const kGuid = "0123abcd-4567-89ab-cdef-0123456789ab";

std::string guidText(const LinkState& state)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &state.guid);
    return text;
}

// The state as one line, for table comparisons.
std::string describe(const LinkState& s)
{
    return "url=" + s.url.toStdString() + " numericId=" + s.numericId.toStdString() +
           " guid=" + (zv_guid_null(&s.guid) ? std::string("null") : guidText(s)) +
           " passcode=" + s.passcode.toStdString() + " share=" + (s.screenShare ? "1" : "0") +
           " jid=" + s.guestJid + " pw=" + s.guestPassword;
}

const std::string kEmpty = "url= numericId= guid=null passcode= share=0 jid= pw=";

LinkState parsed(const std::string& text)
{
    LinkState state;
    PcClient::Ui::linkStateClear(&state);
    PcClient::Ui::linkParseText(&state, text.data(), unsigned(text.size()));
    return state;
}

TEST(LinkParameters, TextTable)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    const std::string g = kGuid;
    const Case cases[] = {
        // Each key with the shortest value, and one character less.
        {"url=a", "url=a numericId= guid=null passcode= share=0 jid= pw="},
        {"url=", kEmpty},
        {"numericId=7", "url= numericId=7 guid=null passcode= share=0 jid= pw="},
        {"numericId=", kEmpty},
        {"passcode=1", "url= numericId= guid=null passcode=1 share=0 jid= pw="},
        {"passcode=", kEmpty},
        {"guestJid=a", "url= numericId= guid=null passcode= share=0 jid=a pw="},
        {"guestJid=", kEmpty},
        {"guestPw=x", "url= numericId= guid=null passcode= share=0 jid= pw=x"},
        {"guestPw=", kEmpty},
        {"guid=" + g, "url= numericId= guid=" + g + " passcode= share=0 jid= pw="},
        // Percent-decoding of url and guestJid, not of guestPw.
        {"url=a%20b+c%2Fd&guestJid=g%40x.org&guestPw=p%41",
         "url=a b c/d numericId= guid=null passcode= share=0 jid=g@x.org pw=p%41"},
        // screenShare=true anywhere, never in capitals or with another value.
        {"screenShare=true&numericId=5", "url= numericId=5 guid=null passcode= share=1 jid= pw="},
        {"numericId=5&screenShare=true", "url= numericId=5 guid=null passcode= share=1 jid= pw="},
        {"screenShare=TRUE", kEmpty},
        {"screenShare=truee", kEmpty},
        {"screenShare=1", kEmpty},
        // Keys are case-sensitive; unknown and short parts are ignored.
        {"URL=abc&Guid=x&foo=bar&a=b&&&", kEmpty},
        // A GUID that does not parse leaves the GUID null.
        {"guid=not-a-guid", kEmpty},
        {"guid=" + g + "&guid=zz", kEmpty},
        // Later parts replace earlier ones.
        {"passcode=1&passcode=22", "url= numericId= guid=null passcode=22 share=0 jid= pw="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(parsed(c.text)), c.expected) << c.text;
}

TEST(LinkParameters, LongValuesAreCutAt255Bytes)
{
    const std::string longValue(400, 'x');
    LinkState state =
        parsed("url=" + longValue + "&guestJid=" + longValue + "&guestPw=" + longValue);
    EXPECT_EQ(state.url.size(), 255);
    EXPECT_EQ(strlen(state.guestJid), 255u);
    EXPECT_EQ(strlen(state.guestPassword), 255u);
    // Escapes count after decoding: 300 "%41" decode to 255 "A".
    std::string escaped;
    for (int i = 0; i < 300; ++i)
        escaped += "%41";
    EXPECT_EQ(parsed("url=" + escaped).url.toStdString(), std::string(255, 'A'));
}

// The link URL is held to 255 bytes in UTF-8, the form it is stored in: an invalid byte read
// as U+FFFD takes three, and the cut never splits a character.
TEST(LinkParameters, UrlIsCutByItsUtf8Size)
{
    struct Case
    {
        const char* title;
        std::string text;
        std::string url;
    };
    const std::string invalid(90, '\xff');
    std::string replacements;
    for (int i = 0; i < 85; ++i)
        replacements += "\xef\xbf\xbd"; // U+FFFD
    std::string euros;
    for (int i = 0; i < 85; ++i)
        euros += "\xe2\x82\xac";
    std::string clefs;
    for (int i = 0; i < 63; ++i)
        clefs += "\xf0\x9d\x84\x9e";
    const Case cases[] = {
        {"the fuzzer's input", "url=room%08" + invalid + "am20e%",
         "room\x08" + replacements.substr(0, 83 * 3)},
        {"invalid bytes alone", "url=" + invalid, replacements},
        {"three-byte characters", "url=" + euros + "x", euros},
        {"a character the buffer cut in two", "url=" + std::string(254, 'a') + "\xc3\xa9",
         std::string(254, 'a')},
        {"a four-byte character is dropped whole", "url=\xff\xff" + clefs,
         replacements.substr(0, 6) + clefs.substr(0, 62 * 4)},
        {"255 bytes of mixed widths", "url=" + std::string(252, 'b') + "\xc3\xa9" + "c\xe2\x82\xac",
         std::string(252, 'b') + "\xc3\xa9" + "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QByteArray url = parsed(c.text).url.toUtf8();
        EXPECT_LE(url.size(), 255);
        EXPECT_EQ(url.toStdString(), c.url);
    }
}

TEST(LinkParameters, UrlQueryTable)
{
    struct Case
    {
        std::string url;
        std::string expected;
    };
    const std::string g = kGuid;
    const Case cases[] = {
        {"orvik://join?guid=" + g + "&screenShare=true",
         "url= numericId= guid=" + g + " passcode= share=1 jid= pw="},
        {"orvik://join?screenShare=TRUE&numericId=42&passcode=9",
         "url= numericId=42 guid=null passcode=9 share=0 jid= pw="},
        // The query's own decoding keeps "%40" (a delimiter); the guest JID is decoded once more.
        {"orvik://join?url=room@example.org&guestJid=g%40x&guestPw=s3",
         "url=room@example.org numericId= guid=null passcode= share=0 jid=g@x pw=s3"},
        {"orvik://join?guid=bad", kEmpty},
        {"orvik://join", kEmpty},
    };
    for (const Case& c : cases) {
        LinkState state = parsed("url=old&numericId=1&passcode=2&guestJid=j&guestPw=p&guid=" + g +
                                 "&screenShare=true");
        // Every item is overwritten, a missing one with an empty value.
        PcClient::Ui::linkParseQuery(&state, QUrl(QString::fromStdString(c.url)));
        EXPECT_EQ(describe(state), c.expected) << c.url;
    }
}

TEST(LinkParameters, GuestPasswordIsMaskedForPrinting)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"?guestJid=a%40b&guestPw=secret&url=x", "?guestJid=a%40b&guestPw=***&url=x"},
        {"guestPw=secret", "guestPw=***"},
        {"?guestPw=&guestPw=two", "?guestPw=***&guestPw=***"},
        {"?xguestPw=keep", "?xguestPw=keep"},
        {"--updatesize=3", "--updatesize=3"},
        {"?\"guestPw=a&b\"&x=1", "?\"guestPw=***\"&x=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PcClient::Ui::linkTextForLog(c.in), c.out) << c.in;
}

} // namespace
