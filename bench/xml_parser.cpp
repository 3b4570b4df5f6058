// Parse throughput of a 10 MB XMPP-like stream: Xml::XmlParser with a counting client against
// raw expat with the same counting handlers, fed in the same 4096-byte network-sized pieces.
#include "common/xml/xml_parser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>

namespace {

const size_t STREAM_BYTES = 10 * 1024 * 1024;
const size_t PIECE_BYTES = 4096;

const std::string& xmppStream()
{
    static const std::string stream = [] {
        std::string s = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                        "xmlns:stream='http://etherx.jabber.org/streams' from='example.com' "
                        "id='c2s_123' version='1.0' xml:lang='en'>";
        char stanza[1024];
        for (unsigned i = 0; s.size() < STREAM_BYTES; ++i) {
            int n = 0;
            switch (i % 4) {
            case 0:
                n = snprintf(stanza, sizeof stanza,
                             "<message from='alice@example.com/desk' to='bob@example.com' "
                             "type='chat' id='m%u'><body>Hello Bob, message %u &amp; more "
                             "text to read.</body><active "
                             "xmlns='http://jabber.org/protocol/chatstates'/></message>",
                             i, i);
                break;
            case 1:
                n = snprintf(stanza, sizeof stanza,
                             "<presence from='carol@example.com/phone%u'><show>away</show>"
                             "<status>In a meeting</status><priority>5</priority><c "
                             "xmlns='http://jabber.org/protocol/caps' hash='sha-1' "
                             "node='http://example.com/client' ver='QgayPKawpkPSDYmwT/WM94uA1u0='/>"
                             "</presence>",
                             i);
                break;
            case 2:
                n = snprintf(stanza, sizeof stanza,
                             "<iq type='result' id='r%u' to='alice@example.com/desk'><query "
                             "xmlns='jabber:iq:roster'><item jid='dave@example.com' "
                             "name='Dave' subscription='both'><group>Friends</group></item>"
                             "<item jid='eve@example.com' subscription='to'/></query></iq>",
                             i);
                break;
            default:
                n = snprintf(stanza, sizeof stanza,
                             "<message from='pubsub.example.com' to='alice@example.com'><event "
                             "xmlns='http://jabber.org/protocol/pubsub#event'><items "
                             "node='/client/contacts'><item id='%u'><entry xmlns='urn:example:m' "
                             "a='1' b='2' c='3' d='4'><name>Entry %u</name></entry></item>"
                             "</items></event></message>",
                             i, i);
                break;
            }
            s.append(stanza, static_cast<size_t>(n));
        }
        s += "</stream:stream>";
        return s;
    }();
    return stream;
}

struct Counts
{
    unsigned long elements = 0;
    unsigned long attributes = 0;
    unsigned long textBytes = 0;
    unsigned long ends = 0;
};

class CountingClient : public Xml::XmlParserClient
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int count) override
    {
        ++m_counts.elements;
        m_counts.attributes += count;
    }
    void bodyData(const char*, unsigned long length) override { m_counts.textBytes += length; }
    void elementEnd(const char*, unsigned long, const char*, unsigned long) override
    {
        ++m_counts.ends;
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    Counts m_counts;
};

void rawStart(void* user, const char*, const char** attributes)
{
    Counts* counts = static_cast<Counts*>(user);
    ++counts->elements;
    for (const char** a = attributes; *a != nullptr; a += 2) {
        ++counts->attributes;
    }
}

void rawEnd(void* user, const char*)
{
    ++static_cast<Counts*>(user)->ends;
}

void rawText(void* user, const char*, int length)
{
    static_cast<Counts*>(user)->textBytes += static_cast<unsigned long>(length);
}

void BM_RawExpat(benchmark::State& state)
{
    const std::string& doc = xmppStream();
    Counts counts;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, rawStart, rawEnd);
        XML_SetCharacterDataHandler(parser, rawText);
        for (size_t at = 0; at < doc.size(); at += PIECE_BYTES) {
            const size_t n = std::min(PIECE_BYTES, doc.size() - at);
            if (XML_Parse(parser, doc.data() + at, static_cast<int>(n), at + n == doc.size()) !=
                XML_STATUS_OK) {
                state.SkipWithError("raw expat failed");
                break;
            }
        }
        XML_ParserFree(parser);
    }
    benchmark::DoNotOptimize(counts);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XmlParser(benchmark::State& state)
{
    const std::string& doc = xmppStream();
    CountingClient client;
    for (auto _ : state) {
        Xml::XmlParser parser;
        parser.setClient(&client);
        for (size_t at = 0; at < doc.size(); at += PIECE_BYTES) {
            const size_t n = std::min(PIECE_BYTES, doc.size() - at);
            if (!parser.parse(doc.data() + at, n, at + n == doc.size(), nullptr, nullptr)) {
                state.SkipWithError("XmlParser failed");
                break;
            }
        }
    }
    benchmark::DoNotOptimize(client.m_counts);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_RawExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParser)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
