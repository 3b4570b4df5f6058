// Reads arbitrary bytes as the entity-capabilities cache file of the desktop's XMPP glue, then
// looks a key up and files a new set, as the roster list would after a restart.
#include "client_core/os/os.h"
#include "clients/pc/xmpp/xmpp_roster_data_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A caches folder of the fuzzer's own, made once.
std::string cacheFile()
{
    static std::string path = [] {
        char folder[] = "/tmp/zv_entity_cache_fuzz.XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        setenv("XDG_CACHE_HOME", folder, 1);
        ClientCore::Os::setAppIdentifier("zvfuzz", "entitycache");
        char file[1024];
        if (!ClientCore::Os::writePath(file, sizeof(file), "entity_cache.xml",
                                       ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE))
            std::abort();
        return std::string(file);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = cacheFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    PcClient::Xmpp::XmppRosterDataStore store;
    ClientCore::Xmpp::EntityCapabilities found;
    store.loadEntityCapabilities("http://zv.example/caps#AAAA", &found);
    ClientCore::Xmpp::EntityCapabilities added;
    added.identities.resize(1);
    std::strcpy(added.identities[0].category, "client");
    added.features.resize(1);
    std::strcpy(added.features[0].name, "urn:xmpp:ping");
    store.storeEntityCapabilities("http://zv.example/caps#BBBB", added);
    return 0;
}
