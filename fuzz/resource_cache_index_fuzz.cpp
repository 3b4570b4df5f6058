// Reads arbitrary bytes as the downloaded-file cache's index, as a restarted program does, and
// checks that every entry it keeps names a GUID file and is written back to a line that reads
// as the same entry.
#include "clients/pc/ui/startup/resource_cache_index.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace PcClient::Ui;
    const std::vector<ResourceCacheIndexEntry> entries =
        readResourceCacheIndex(reinterpret_cast<const char*>(data), size);
    for (const ResourceCacheIndexEntry& entry : entries) {
        if (entry.file.size() != 36 || entry.file.find('/') != std::string::npos)
            std::abort();
        const std::string line = resourceCacheIndexLine(entry.url, entry.file);
        const std::vector<ResourceCacheIndexEntry> again =
            readResourceCacheIndex(line.data(), line.size());
        if (again.size() != 1 || again[0].url != entry.url || again[0].file != entry.file)
            std::abort();
    }
    return 0;
}
