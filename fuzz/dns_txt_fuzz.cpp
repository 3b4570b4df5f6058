// TXT character strings matched against a key: the first byte gives the key's length, the key
// follows, the rest is the character string as it came from the server.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/dns_resolver/dns_resolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t keyLength = data[0] < size - 1 ? data[0] : size - 1;
    std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    if (key.find('\0') != std::string::npos)
        return 0;
    std::string text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
    unsigned long valueLength = 0;
    const char* value = Dns::txtValueForKey(reinterpret_cast<const unsigned char*>(text.data()),
                                            text.size(), key.c_str(), &valueLength);
    if (value && (value < text.data() || value + valueLength > text.data() + text.size()))
        __builtin_trap();
    return 0;
}
