// Parse and dispatch throughput of the XMPP stanza core against raw expat walking the same bytes.
// The stream is a recording of large publish-subscribe items (a participant list of 500
// entries each) carried in IQ sets to a registered request handler, fed in 4096-byte pieces as
// a socket delivers them. Both sides count elements, attributes and text bytes.
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <string>

namespace {

const size_t PIECE_BYTES = 4096;
const unsigned ITEMS = 40;
const unsigned PARTICIPANTS = 500;

const std::string& streamHeader()
{
    static const std::string header =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' from='example.com' version='1.0'>";
    return header;
}

const std::string& recordedItems()
{
    static const std::string stream = [] {
        std::string s;
        char line[512];
        for (unsigned item = 0; item < ITEMS; ++item) {
            std::snprintf(line, sizeof line,
                          "<iq type='set' id='push%u' from='pubsub.example.com' "
                          "to='user@example.com/desk'><pubsub xmlns='urn:bench:pubsub'><items "
                          "node='/management/conferences/%08u'><item id='current'>"
                          "<participantList xmlns='urn:bench:management' count='%u'>",
                          item, item, PARTICIPANTS);
            s += line;
            for (unsigned p = 0; p < PARTICIPANTS; ++p) {
                std::snprintf(line, sizeof line,
                              "<participant guid='%08x-1f2e-4d3c-8b7a-%012u' state='connected' "
                              "muted='false' video='true'><name>Participant %u &amp; co</name>"
                              "<uri>sip:participant%u@example.com</uri></participant>",
                              item * 1000 + p, p, p, p);
                s += line;
            }
            s += "</participantList></item></items></pubsub></iq>";
        }
        return s;
    }();
    return stream;
}

struct Counts
{
    unsigned long elements = 0;
    unsigned long attributes = 0;
    unsigned long textBytes = 0;
};

class ItemReader : public Xmpp::IqRequestHandler
{
public:
    void requestReceived() override {}
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int count) override
    {
        ++counts.elements;
        counts.attributes += count;
    }
    void bodyData(const char*, unsigned long length) override { counts.textBytes += length; }
    Counts counts;
};

void feed(const std::string& text, bool (*parse)(void*, const char*, unsigned long), void* user)
{
    for (size_t at = 0; at < text.size(); at += PIECE_BYTES) {
        size_t n = text.size() - at < PIECE_BYTES ? text.size() - at : PIECE_BYTES;
        if (!parse(user, text.data() + at, n))
            std::abort();
    }
}

void BM_StanzaCore(benchmark::State& state)
{
    static bool initialised = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_timer_init();
        ZvRandom::initialise();
        return true;
    }();
    (void)initialised;
    xmpptest::TestAllocator allocator;
    xmpptest::EventRecorder events;
    xmpptest::TestConnection* connection = new xmpptest::TestConnection(&events, &allocator);
    ItemReader reader;
    Xmpp::IqHandlerRegistration* registration =
        XMPP_REGISTER_IQ_HANDLER(connection, &reader, "urn:bench:pubsub");
    connection->notifyConnecting();
    connection->notifyConnect();
    connection->handshakeComplete();
    const std::string& items = recordedItems();
    auto parse = [](void* user, const char* data, unsigned long length) {
        return static_cast<Xmpp::Network*>(user)->dataReceived(data, length);
    };
    for (auto _ : state) {
        connection->resetParser();
        feed(streamHeader(), parse, connection->network());
        feed(items, parse, connection->network());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.size()));
    state.counters["elements"] = static_cast<double>(reader.counts.elements / state.iterations());
    connection->deregisterIqHandler(registration);
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    connection->destroy();
}

void XMLCALL rawStart(void* user, const XML_Char*, const XML_Char** attributes)
{
    Counts* counts = static_cast<Counts*>(user);
    ++counts->elements;
    for (const XML_Char** a = attributes; *a; a += 2)
        ++counts->attributes;
}

void XMLCALL rawEnd(void*, const XML_Char*) {}

void XMLCALL rawText(void* user, const XML_Char*, int length)
{
    static_cast<Counts*>(user)->textBytes += static_cast<unsigned long>(length);
}

void BM_RawExpat(benchmark::State& state)
{
    const std::string& items = recordedItems();
    Counts counts;
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    auto parse = [](void* user, const char* data, unsigned long length) {
        return XML_Parse(static_cast<XML_Parser>(user), data, static_cast<int>(length), 0) ==
               XML_STATUS_OK;
    };
    for (auto _ : state) {
        XML_ParserReset(parser, nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, rawStart, rawEnd);
        XML_SetCharacterDataHandler(parser, rawText);
        feed(streamHeader(), parse, parser);
        feed(items, parse, parser);
    }
    XML_ParserFree(parser);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.size()));
    state.counters["elements"] = static_cast<double>(counts.elements / state.iterations());
}

BENCHMARK(BM_StanzaCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawExpat)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
