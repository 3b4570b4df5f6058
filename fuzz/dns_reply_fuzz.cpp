// DNS reply messages as a server sends them: the first byte picks SRV or TXT, the rest is the
// message.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dns/zv_dns.h"

namespace {

void check(const ZvDnsAnswer* answer, void*)
{
    // Touch everything handed over, so that the sanitizers see any bad pointer.
    size_t sum = 0;
    for (unsigned i = 0; i < answer->srvCount; i++)
        sum += strlen(answer->srv[i].target) + answer->srv[i].port;
    for (unsigned i = 0; i < answer->textCount; i++)
        for (unsigned j = 0; j < answer->texts[i].length; j++)
            sum += answer->texts[i].data[j];
    if (answer->status == ZV_DNS_STATUS_OK && answer->srvCount + answer->textCount == 0)
        __builtin_trap();
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ZvDnsRecordType type = (data[0] & 1) ? ZV_DNS_RECORD_SRV : ZV_DNS_RECORD_TXT;
    zv_dns_read_reply(type, data + 1, size - 1, check, nullptr);
    return 0;
}
