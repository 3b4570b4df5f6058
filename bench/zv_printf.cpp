// The house formatter against the C library's snprintf and libfmt's format_to_n, over the mix of
// formats the program prints most: stanza headers, log lines, addresses, GUIDs and padded
// numbers. The other formatters know no %I or %G, so their runs convert the address with
// inet_ntop and the GUID with uuid_unparse_lower each time, as their callers would have to.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <uuid/uuid.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/ip_address/ip_address.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_guid.h"

namespace {

struct Inputs
{
    IpAddress v4;
    IpAddress v6;
    ZvGuid guid;
    const char* jid = "alice@example.com/desktop-5f3a";
    const char* id = "a1b2c3d4e5f60718";
    const char* text = "Online with the client";
    unsigned long long millis = 1734100000123ull;
    unsigned port = 5061;
    unsigned ssrc = 0x3ad1f00d;
    int count = -42;
};

const Inputs& inputs()
{
    static Inputs in = [] {
        Inputs made;
        ipAddressFromString(&made.v4, "192.168.100.23", 14);
        ipAddressFromString(&made.v6, "2001:db8:85a3::8a2e:370:7334", 28);
        zv_guid_from_string(&made.guid, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
        return made;
    }();
    return in;
}

// The mix, once per formatter. Each returns the characters formatted, so nothing is optimised
// away.

unsigned mixOurs(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    unsigned n = 0;
    n += zv_sprintf(buf, size, "<iq to=\"%s\" id=\"%s\" type=\"set\">", in.jid, in.id);
    n += zv_sprintf(buf, size, "%L64u: %s\n", in.millis, in.text);
    n += zv_sprintf(buf, size, "candidate %I:%u and %#I", &in.v4, in.port, &in.v6);
    n += zv_sprintf(buf, size, "<meetroom guid=\"%G\" />", &in.guid);
    n += zv_sprintf(buf, size, "ssrc %08x count %5d name %-12s|", in.ssrc, in.count, in.id);
    n += zv_sprintf(buf, size, "configure %s\npayload_type %L8u\nbit_rate %u\n", "video", 96,
                    512000);
    return n;
}

unsigned mixTextBuffer(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    TextBuffer<char> out(buf, size);
    unsigned n = 0;
    n += out.printf("<iq to=\"%s\" id=\"%s\" type=\"set\">", in.jid, in.id);
    out.reset();
    n += out.printf("%L64u: %s\n", in.millis, in.text);
    out.reset();
    n += out.printf("candidate %I:%u and %#I", &in.v4, in.port, &in.v6);
    out.reset();
    n += out.printf("<meetroom guid=\"%G\" />", &in.guid);
    out.reset();
    n += out.printf("ssrc %08x count %5d name %-12s|", in.ssrc, in.count, in.id);
    out.reset();
    n += out.printf("configure %s\npayload_type %L8u\nbit_rate %u\n", "video", 96, 512000);
    return n;
}

unsigned mixSnprintf(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    char v4[INET6_ADDRSTRLEN];
    char v6[INET6_ADDRSTRLEN];
    char guid[37];
    unsigned n = 0;
    n += snprintf(buf, size, "<iq to=\"%s\" id=\"%s\" type=\"set\">", in.jid, in.id);
    n += snprintf(buf, size, "%llu: %s\n", in.millis, in.text);
    inet_ntop(AF_INET, in.v4.address, v4, sizeof(v4));
    inet_ntop(AF_INET6, in.v6.address, v6, sizeof(v6));
    n += snprintf(buf, size, "candidate %s:%u and [%s]", v4, in.port, v6);
    uuid_unparse_lower(in.guid.bytes, guid);
    n += snprintf(buf, size, "<meetroom guid=\"%s\" />", guid);
    n += snprintf(buf, size, "ssrc %08x count %5d name %-12s|", in.ssrc, in.count, in.id);
    n += snprintf(buf, size, "configure %s\npayload_type %u\nbit_rate %u\n", "video", 96, 512000);
    return n;
}

unsigned mixFmt(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    char v4[INET6_ADDRSTRLEN];
    char v6[INET6_ADDRSTRLEN];
    char guid[37];
    size_t n = 0;
    size_t room = size - 1;
    n += fmt::format_to_n(buf, room, "<iq to=\"{}\" id=\"{}\" type=\"set\">", in.jid, in.id).size;
    n += fmt::format_to_n(buf, room, "{}: {}\n", in.millis, in.text).size;
    inet_ntop(AF_INET, in.v4.address, v4, sizeof(v4));
    inet_ntop(AF_INET6, in.v6.address, v6, sizeof(v6));
    n += fmt::format_to_n(buf, room, "candidate {}:{} and [{}]", v4, in.port, v6).size;
    uuid_unparse_lower(in.guid.bytes, guid);
    n += fmt::format_to_n(buf, room, "<meetroom guid=\"{}\" />", guid).size;
    n +=
        fmt::format_to_n(buf, room, "ssrc {:08x} count {:5} name {:<12}|", in.ssrc, in.count, in.id)
            .size;
    n += fmt::format_to_n(buf, room, "configure {}\npayload_type {}\nbit_rate {}\n", "video", 96,
                          512000)
             .size;
    return unsigned(n);
}

// Numbers and strings only: the formatting itself, without address or GUID conversion.

unsigned plainOurs(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    unsigned n = 0;
    n += zv_sprintf(buf, size, "<iq to=\"%s\" id=\"%s\" type=\"set\">", in.jid, in.id);
    n += zv_sprintf(buf, size, "%L64u: %s\n", in.millis, in.text);
    n += zv_sprintf(buf, size, "ssrc %08x count %5d name %-12s|", in.ssrc, in.count, in.id);
    n += zv_sprintf(buf, size, "configure %s\npayload_type %L8u\nbit_rate %u\n", "video", 96,
                    512000);
    return n;
}

unsigned plainTextBuffer(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    TextBuffer<char> out(buf, size);
    unsigned n = 0;
    n += out.printf("<iq to=\"%s\" id=\"%s\" type=\"set\">", in.jid, in.id);
    out.reset();
    n += out.printf("%L64u: %s\n", in.millis, in.text);
    out.reset();
    n += out.printf("ssrc %08x count %5d name %-12s|", in.ssrc, in.count, in.id);
    out.reset();
    n += out.printf("configure %s\npayload_type %L8u\nbit_rate %u\n", "video", 96, 512000);
    return n;
}

unsigned plainSnprintf(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    unsigned n = 0;
    n += snprintf(buf, size, "<iq to=\"%s\" id=\"%s\" type=\"set\">", in.jid, in.id);
    n += snprintf(buf, size, "%llu: %s\n", in.millis, in.text);
    n += snprintf(buf, size, "ssrc %08x count %5d name %-12s|", in.ssrc, in.count, in.id);
    n += snprintf(buf, size, "configure %s\npayload_type %u\nbit_rate %u\n", "video", 96, 512000);
    return n;
}

unsigned plainFmt(char* buf, unsigned size)
{
    const Inputs& in = inputs();
    size_t n = 0;
    size_t room = size - 1;
    n += fmt::format_to_n(buf, room, "<iq to=\"{}\" id=\"{}\" type=\"set\">", in.jid, in.id).size;
    n += fmt::format_to_n(buf, room, "{}: {}\n", in.millis, in.text).size;
    n +=
        fmt::format_to_n(buf, room, "ssrc {:08x} count {:5} name {:<12}|", in.ssrc, in.count, in.id)
            .size;
    n += fmt::format_to_n(buf, room, "configure {}\npayload_type {}\nbit_rate {}\n", "video", 96,
                          512000)
             .size;
    return unsigned(n);
}

template <unsigned (*Mix)(char*, unsigned), int Formats> void runMix(benchmark::State& state)
{
    char buf[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mix(buf, sizeof(buf)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Formats);
}

} // namespace

BENCHMARK(runMix<mixOurs, 6>)->Name("mix/zv_sprintf");
BENCHMARK(runMix<mixTextBuffer, 6>)->Name("mix/TextBuffer_printf");
BENCHMARK(runMix<mixSnprintf, 6>)->Name("mix/snprintf");
BENCHMARK(runMix<mixFmt, 6>)->Name("mix/fmt_format_to_n");
BENCHMARK(runMix<plainOurs, 4>)->Name("plain/zv_sprintf");
BENCHMARK(runMix<plainTextBuffer, 4>)->Name("plain/TextBuffer_printf");
BENCHMARK(runMix<plainSnprintf, 4>)->Name("plain/snprintf");
BENCHMARK(runMix<plainFmt, 4>)->Name("plain/fmt_format_to_n");

BENCHMARK_MAIN();
