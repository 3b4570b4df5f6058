// Jingle session description throughput: writing a two-content description, and reading it
// back compared with parsing the same XML into a client that keeps nothing, so the ratio shows
// what the reader adds to the parser.
#include "protocols/jingle/jingle_session_description.h"
#include "common/xml/xml_parser.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "tests/common/session_description/session_description_fixture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

class NullClient : public Xml::XmlParserClient
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void payloadComplete() override {}
    void payloadAborted() override {}
};

std::string sampleDocument()
{
    SessionDescription* sd = sdtest::sample();
    std::vector<char> buffer(1 << 16);
    unsigned length = Xmpp::Jingle::writeSessionDescription(
        buffer.data(), static_cast<unsigned>(buffer.size()), sd);
    SessionDescription::free(sd);
    return "<sessionDescription>" + std::string(buffer.data(), length) + "</sessionDescription>";
}

void BM_JingleWrite(benchmark::State& state)
{
    SessionDescription* sd = sdtest::sample();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        unsigned length = Xmpp::Jingle::writeSessionDescription(
            buffer.data(), static_cast<unsigned>(buffer.size()), sd);
        benchmark::DoNotOptimize(length);
    }
    SessionDescription::free(sd);
}
BENCHMARK(BM_JingleWrite);

void BM_XmlParseOnly(benchmark::State& state)
{
    const std::string document = sampleDocument();
    NullClient client;
    Xml::XmlParser parser;
    parser.setClient(&client);
    for (auto _ : state) {
        parser.reset();
        benchmark::DoNotOptimize(
            parser.parse(document.data(), document.size(), true, nullptr, nullptr));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_XmlParseOnly);

void BM_JingleRead(benchmark::State& state)
{
    const std::string document = sampleDocument();
    Xmpp::Jingle::SessionDescriptionReader reader;
    Xml::XmlParser parser;
    parser.setClient(&reader);
    for (auto _ : state) {
        parser.reset();
        parser.parse(document.data(), document.size(), true, nullptr, nullptr);
        SessionDescription::free(reader.getSessionDescription());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_JingleRead);

} // namespace

BENCHMARK_MAIN();
