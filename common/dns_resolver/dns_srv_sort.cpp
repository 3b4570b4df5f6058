// Connection order of SRV records (RFC 2782, "Usage rules"): ascending priority, and within
// one priority a weighted random pick of each next record from those left.
#include "common/dns_resolver/dns_resolver.h"

#include <stdlib.h>

#include "common/zv_random/zv_random.h"

namespace Dns {

namespace {

const void* nextTyped(const void* record)
{
    return static_cast<const SrvResult*>(record) + 1;
}

uint16_t priorityTyped(const void* record)
{
    return static_cast<const SrvResult*>(record)->priority;
}

// A weight of 0 still gets a chance (the typed form counts it as 1).
uint16_t weightTyped(const void* record)
{
    uint16_t w = static_cast<const SrvResult*>(record)->weight;
    return w == 0 ? 1 : w;
}

int compareTyped(const void* a, const void* b)
{
    uint16_t pa = (*static_cast<const SrvResult* const*>(a))->priority;
    uint16_t pb = (*static_cast<const SrvResult* const*>(b))->priority;
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

} // namespace

unsigned sortSrvResults(const void** order, const void* first, unsigned count,
                        int (*compare)(const void*, const void*), uint16_t (*priority)(const void*),
                        uint16_t (*weight)(const void*), const void* (*next)(const void*))
{
    if (count == 0)
        return 0;
    const void* record = first;
    for (unsigned i = 0; i < count; i++) {
        order[i] = record;
        if (i + 1 < count)
            record = next(record);
    }
    qsort(order, count, sizeof(order[0]), compare);

    for (unsigned p = 0; p < count; p++) {
        uint16_t runPriority = priority(order[p]);
        unsigned end = p;
        uint64_t sum = 0;
        while (end < count && priority(order[end]) == runPriority)
            sum += weight(order[end++]);
        if (sum == 0)
            continue; // only a weight function that breaks its contract gets here
        int64_t value = (int64_t)(ZvRandom::generateU32() % sum);
        unsigned chosen = p;
        for (unsigned i = p; i < end; i++) {
            value -= weight(order[i]);
            chosen = i;
            if (value < 0)
                break;
        }
        const void* swap = order[p];
        order[p] = order[chosen];
        order[chosen] = swap;
    }
    return count;
}

unsigned sortSrvResults(const SrvResult** order, const SrvResult* records, unsigned count)
{
    return sortSrvResults(reinterpret_cast<const void**>(order), records, count, compareTyped,
                          priorityTyped, weightTyped, nextTyped);
}

} // namespace Dns
