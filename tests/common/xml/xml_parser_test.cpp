#include "common/xml/xml_parser.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string qualified(const char* ns, unsigned long nsLength, const char* name)
{
    if (ns == nullptr) {
        return name;
    }
    return "{" + std::string(ns, nsLength) + "}" + name;
}

// Records every callback as one line; adjacent text runs are merged so that traces of the same
// document fed in different pieces compare equal.
class TraceClient : public Xml::XmlParserClient
{
public:
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        EXPECT_EQ(nameLength, strlen(name));
        std::string line = "start " + qualified(ns, nsLength, name);
        for (unsigned int i = 0; i < count; ++i) {
            const ElementAttribute& a = attributes[i];
            EXPECT_EQ(a.m_nameLength, strlen(a.m_name));
            EXPECT_EQ(a.m_valueLength, strlen(a.m_value));
            if (a.m_namespace == nullptr) {
                EXPECT_EQ(a.m_namespaceLength, 0u);
            } else {
                // The URI is followed by the separator and the local name, not by a NUL.
                EXPECT_EQ(a.m_namespace[a.m_namespaceLength], ' ');
                EXPECT_EQ(a.m_namespace + a.m_namespaceLength + 1, a.m_name);
            }
            line += " " + qualified(a.m_namespace, a.m_namespaceLength, a.m_name) + "=" +
                    std::string(a.m_value, a.m_valueLength);
        }
        add(line);
        if (resetInStart) {
            parser->reset();
            resetInStart = false;
        }
    }
    void bodyData(const char* text, unsigned long length) override
    {
        ++textRuns;
        if (!trace.empty() && trace.back().compare(0, 5, "text ") == 0) {
            trace.back().append(text, length);
        } else {
            add("text " + std::string(text, length));
        }
    }
    void elementEnd(const char* ns, unsigned long nsLength, const char* name,
                    unsigned long nameLength) override
    {
        EXPECT_EQ(nameLength, strlen(name));
        add("end " + qualified(ns, nsLength, name));
    }
    void payloadComplete() override { add("complete"); }
    void payloadAborted() override { add("aborted"); }

    void add(const std::string& line) { trace.push_back(line); }

    std::vector<std::string> trace;
    int textRuns = 0;
    bool resetInStart = false;
    Xml::XmlParser* parser = nullptr;
};

struct Fed
{
    bool ok;
    std::vector<std::string> trace;
};

// Feeds the document in pieces of the given size (0: whole), the last one final.
Fed feed(const std::string& doc, size_t pieceSize)
{
    Xml::XmlParser parser;
    TraceClient client;
    parser.setClient(&client);
    bool ok = true;
    if (pieceSize == 0) {
        ok = parser.parse(doc.data(), doc.size(), true, nullptr, nullptr);
    } else {
        for (size_t at = 0; at < doc.size() && ok; at += pieceSize) {
            const size_t n = std::min(pieceSize, doc.size() - at);
            // Each piece in its own exact-size allocation, so reading past it is caught.
            std::vector<char> piece(doc.begin() + at, doc.begin() + at + n);
            ok = parser.parse(piece.data(), n, at + n == doc.size(), nullptr, nullptr);
        }
    }
    return {ok, client.trace};
}

struct DocumentCase
{
    const char* title;
    std::string doc;
    std::vector<std::string> expected;
};

const std::vector<DocumentCase>& documentCases()
{
    static const std::vector<DocumentCase> cases = {
        {"namespaces split, attributes in document order",
         "<a xmlns='urn:x' xmlns:p='urn:y' b='1' p:d='2'/>",
         {"start {urn:x}a b=1 {urn:y}d=2", "end {urn:x}a", "complete"}},
        {"no namespace at all",
         "<root id='7'><child>hi</child></root>",
         {"start root id=7", "start child", "text hi", "end child", "end root", "complete"}},
        {"prefixed element, prefix not delivered",
         "<s:stream xmlns:s='http://etherx.jabber.org/streams' xmlns='jabber:client' to='x'>"
         "<message type='chat'><body>a &amp; b &lt; &#x41;</body></message></s:stream>",
         {"start {http://etherx.jabber.org/streams}stream to=x",
          "start {jabber:client}message type=chat", "start {jabber:client}body", "text a & b < A",
          "end {jabber:client}body", "end {jabber:client}message",
          "end {http://etherx.jabber.org/streams}stream", "complete"}},
        {"CDATA content as text, markers dropped",
         "<x>one<![CDATA[<two> & ]]>three</x>",
         {"start x", "text one<two> & three", "end x", "complete"}},
        {"attribute values normalised",
         "<?xml version='1.0' encoding='UTF-8'?>\n<x v='a&#10;b&quot;\tc' w=\"&apos;\"/>",
         {"start x v=a\nb\" c w='", "end x", "complete"}},
        {"multi-byte UTF-8 text",
         "<x>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</x>",
         {"start x", "text \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "end x", "complete"}},
    };
    return cases;
}

TEST(XmlParser, SameTraceWholeBytewiseAndInPieces)
{
    for (const DocumentCase& c : documentCases()) {
        SCOPED_TRACE(c.title);
        for (size_t pieceSize : {0, 1, 2, 3, 7, 64}) {
            SCOPED_TRACE(pieceSize);
            const Fed fed = feed(c.doc, pieceSize);
            EXPECT_TRUE(fed.ok);
            EXPECT_EQ(fed.trace, c.expected);
        }
    }
}

TEST(XmlParser, ExactlyMaxAttributesDelivered)
{
    std::string doc = "<e";
    std::string expected = "start e";
    for (unsigned i = 0; i < Xml::XmlParser::MAX_ATTRIBUTES; ++i) {
        doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
        expected += " a" + std::to_string(i) + "=" + std::to_string(i);
    }
    doc += " xmlns='urn:q' xmlns:z='urn:z'/>"; // declarations do not count
    const Fed fed = feed(doc, 0);
    EXPECT_TRUE(fed.ok);
    ASSERT_EQ(fed.trace.size(), 3u);
    EXPECT_EQ(fed.trace[0], "start {urn:q}e" + expected.substr(7));
}

TEST(XmlParser, TooManyAttributesRefusedCleanly)
{
    std::string tooMany = "<e";
    for (unsigned i = 0; i <= Xml::XmlParser::MAX_ATTRIBUTES; ++i) {
        tooMany += " a" + std::to_string(i) + "='v'";
    }
    for (const char* tail : {"/>", "><f/></e>"}) {
        const std::string doc = "<r><ok/>" + tooMany + tail + "<after/></r>";
        Xml::XmlParser parser;
        TraceClient client;
        parser.setClient(&client);
        int code = 0;
        unsigned long offset = 99;
        EXPECT_FALSE(parser.parse(doc.data(), doc.size(), false, &code, &offset));
        EXPECT_EQ(code, XML_ERROR_ABORTED);
        EXPECT_EQ(offset, 8u); // the refused start tag
        EXPECT_EQ(client.trace, (std::vector<std::string>{"start r", "start ok", "end ok"}));

        // Stays refused until reset, then reads a new document.
        EXPECT_FALSE(parser.parse("<x/>", 4, false, &code, &offset));
        EXPECT_EQ(offset, 0u);
        parser.reset();
        client.trace.clear();
        const std::string next = "<x xmlns='urn:r'/>"; // namespaces still processed
        EXPECT_TRUE(parser.parse(next.data(), next.size(), true, nullptr, nullptr));
        EXPECT_EQ(client.trace,
                  (std::vector<std::string>{"start {urn:r}x", "end {urn:r}x", "complete"}));
    }

    // A refused tag that began in an earlier piece lies before this piece: offset 0.
    Xml::XmlParser parser;
    TraceClient client;
    parser.setClient(&client);
    const std::string doc = "<r>" + tooMany + "/>";
    ASSERT_TRUE(parser.parse(doc.data(), 20, false, nullptr, nullptr));
    unsigned long offset = 99;
    EXPECT_FALSE(parser.parse(doc.data() + 20, doc.size() - 20, false, nullptr, &offset));
    EXPECT_EQ(offset, 0u);
}

struct MalformedCase
{
    const char* title;
    std::string doc;
    unsigned long offset;
    int code;
    size_t callbacksBefore;
};

TEST(XmlParser, MalformedInputStopsWithErrorAndOffset)
{
    const std::vector<MalformedCase> cases = {
        {"mismatched end tag", "<a><b></a>", 8, XML_ERROR_TAG_MISMATCH, 2},
        {"unbound prefix", "<a><p:b/></a>", 3, XML_ERROR_UNBOUND_PREFIX, 1},
        {"duplicate attribute", "<a x='1' x='2'/>", 9, XML_ERROR_DUPLICATE_ATTRIBUTE, 0},
        {"undefined entity", "<a>x&nope;</a>", 4, XML_ERROR_UNDEFINED_ENTITY, 2},
        {"junk after root", "<a/><b/>", 4, XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 2},
        {"bad byte", "<a>\xff</a>", 3, XML_ERROR_INVALID_TOKEN, 1},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.title);
        Xml::XmlParser parser;
        TraceClient client;
        parser.setClient(&client);
        // A good first piece, so the offset must be relative to the failing piece.
        const std::string first = "<!-- -->";
        ASSERT_TRUE(parser.parse(first.data(), first.size(), false, nullptr, nullptr));
        int code = 0;
        unsigned long offset = 0;
        EXPECT_FALSE(parser.parse(c.doc.data(), c.doc.size(), false, &code, &offset));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(client.trace.size(), c.callbacksBefore);

        // Later pieces fail at once, offset 0, and deliver nothing; a final one still
        // completes the payload.
        offset = 99;
        EXPECT_FALSE(parser.parse("<c/>", 4, true, &code, &offset));
        EXPECT_EQ(offset, 0u);
        ASSERT_EQ(client.trace.size(), c.callbacksBefore + 1);
        EXPECT_EQ(client.trace.back(), "complete");
    }
}

TEST(XmlParser, TextSplitAcrossPiecesArrivesInRuns)
{
    Xml::XmlParser parser;
    TraceClient client;
    parser.setClient(&client);
    ASSERT_TRUE(parser.parse("<a>hel", 6, false, nullptr, nullptr));
    ASSERT_TRUE(parser.parse("lo</a>", 6, true, nullptr, nullptr));
    EXPECT_GE(client.textRuns, 2);
    EXPECT_EQ(client.trace,
              (std::vector<std::string>{"start a", "text hello", "end a", "complete"}));
}

TEST(XmlParser, ResetFromCallbackWaitsForParseToReturn)
{
    Xml::XmlParser parser;
    TraceClient client;
    client.parser = &parser;
    parser.setClient(&client);
    ASSERT_TRUE(parser.parse("<!-- some bytes before -->", 26, false, nullptr, nullptr));
    client.resetInStart = true;
    // The reset is asked for at <stream>; the rest of the piece still arrives.
    const std::string piece = "<stream><x/></stream>";
    ASSERT_TRUE(parser.parse(piece.data(), piece.size(), true, nullptr, nullptr));
    EXPECT_EQ(client.trace, (std::vector<std::string>{"start stream", "start x", "end x",
                                                      "end stream", "complete"}));

    // Now a fresh document: a new root is fine, and error offsets count from 0 again.
    client.trace.clear();
    int code = 0;
    unsigned long offset = 0;
    EXPECT_FALSE(parser.parse("<n></m>", 7, false, &code, &offset));
    EXPECT_EQ(client.trace, (std::vector<std::string>{"start n"}));
    EXPECT_EQ(code, XML_ERROR_TAG_MISMATCH);
    EXPECT_EQ(offset, 5u);
}

struct BoundCase
{
    const char* title;
    std::string doc;
    Xml::XmlParser::REFUSAL refusal; // REFUSAL_NONE: the document is accepted
    unsigned long offset;            // where the refusal is reported, the document fed whole
};

// Markup is bounded at 64 bytes and attribute values at 16; restricted XML is on. Every case is
// fed whole and in 5-byte pieces: the bounds hold across piece boundaries, and nothing past the
// point of refusal reaches the client.
TEST(XmlParser, BoundsAndRestrictedXmlRefuseAtTheirPoint)
{
    const std::string x16(16, 'x');
    const std::vector<BoundCase> cases = {
        {"attribute value at its bound", "<r><e a='" + x16 + "'/></r>",
         Xml::XmlParser::REFUSAL_NONE, 0},
        {"attribute value one byte over", "<r><e a=\"" + x16 + "y\"/></r>",
         Xml::XmlParser::REFUSAL_ATTRIBUTE_TOO_LONG, 25},
        {"unclosed attribute value", "<r><e a='" + std::string(5000, 'v'),
         Xml::XmlParser::REFUSAL_ATTRIBUTE_TOO_LONG, 25},
        {"start tag over its bound",
         "<r><e a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='1' k='2'/>",
         Xml::XmlParser::REFUSAL_MARKUP_TOO_LONG, 67},
        {"'>' inside values does not end the tag",
         "<r><e a='>>>>>>>>' b='>>>>>>>>' c='>>>>>>>>' d='>>>>>>>>' e='>>>>>>>>'/></r>",
         Xml::XmlParser::REFUSAL_MARKUP_TOO_LONG, 67},
        {"unclosed end tag", "<r></r" + std::string(100, 'r'),
         Xml::XmlParser::REFUSAL_MARKUP_TOO_LONG, 67},
        {"unclosed comment", "<r><!--" + std::string(100, 'c'),
         Xml::XmlParser::REFUSAL_MARKUP_TOO_LONG, 67},
        {"long text is not bounded", "<r>" + std::string(10000, 't') + "</r>",
         Xml::XmlParser::REFUSAL_NONE, 0},
        {"CDATA with markup characters is text",
         "<r><![CDATA[<a b='" + std::string(200, '>') + "]]></r>", Xml::XmlParser::REFUSAL_NONE, 0},
        {"XML declaration allowed", "<?xml version='1.0'?><r/>", Xml::XmlParser::REFUSAL_NONE, 0},
        {"DOCTYPE with an internal entity", "<!DOCTYPE r [<!ENTITY m \"PLAIN\">]><r>&m;</r>",
         Xml::XmlParser::REFUSAL_RESTRICTED_XML, 12},
        {"processing instruction", "<r><?pi data?></r>", Xml::XmlParser::REFUSAL_RESTRICTED_XML, 3},
        {"comment", "<r><!-- note --></r>", Xml::XmlParser::REFUSAL_RESTRICTED_XML, 3},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> wholeTrace;
        for (size_t pieceSize : {size_t(0), size_t(5)}) {
            Xml::XmlParser parser;
            TraceClient client;
            parser.setClient(&client);
            parser.setLimits(64, 16);
            parser.setRestrictedXml(true);
            bool ok = true;
            int code = 0;
            unsigned long offset = 0;
            const size_t step = pieceSize ? pieceSize : c.doc.size();
            for (size_t at = 0; at < c.doc.size() && ok; at += step) {
                const size_t n = std::min(step, c.doc.size() - at);
                std::vector<char> piece(c.doc.begin() + at, c.doc.begin() + at + n);
                ok = parser.parse(piece.data(), n, false, &code, &offset);
            }
            EXPECT_EQ(ok, c.refusal == Xml::XmlParser::REFUSAL_NONE);
            EXPECT_EQ(parser.refusal(), c.refusal);
            if (pieceSize == 0) {
                wholeTrace = client.trace;
                if (!ok) {
                    EXPECT_EQ(offset, c.offset);
                }
            } else {
                EXPECT_EQ(client.trace, wholeTrace);
            }
            if (!ok) {
                // Refused for good until reset; then the bounds apply to the new document.
                EXPECT_FALSE(parser.parse("<n/>", 4, false, nullptr, nullptr));
                parser.reset();
                EXPECT_EQ(parser.refusal(), Xml::XmlParser::REFUSAL_NONE);
                EXPECT_TRUE(parser.parse("<n a='1'/>", 10, true, nullptr, nullptr));
            }
        }
    }
}

// A client refuses the document from a callback; event positions say where it stands.
class RefusingClient : public TraceClient
{
public:
    void bodyData(const char* text, unsigned long length) override
    {
        TraceClient::bodyData(text, length);
        if (parser->eventEnd() - start > 20)
            parser->refuse();
    }
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        TraceClient::elementStart(ns, nsLength, name, nameLength, attributes, count);
        start = parser->eventStart();
    }
    long long start = 0;
};

TEST(XmlParser, ClientRefusalStopsTheDocument)
{
    Xml::XmlParser parser;
    RefusingClient client;
    client.parser = &parser;
    parser.setClient(&client);
    const std::string doc = "<s><r>0123456789</r><x>" + std::string(100, 'y') + "</x></s>";
    ASSERT_TRUE(parser.parse(doc.data(), 20, false, nullptr, nullptr));
    EXPECT_EQ(client.start, 3);
    EXPECT_FALSE(parser.parse(doc.data() + 20, doc.size() - 20, false, nullptr, nullptr));
    EXPECT_EQ(parser.refusal(), Xml::XmlParser::REFUSAL_BY_CLIENT);
    EXPECT_EQ(client.trace.back(), "text " + std::string(100, 'y'));
    EXPECT_EQ(parser.documentBytes(), doc.size());
}

TEST(XmlParser, NoClientMeansNoCallbacks)
{
    Xml::XmlParser parser;
    EXPECT_TRUE(parser.parse("<a b='c'>t</a>", 14, true, nullptr, nullptr));
}

} // namespace
