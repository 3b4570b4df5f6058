// Reads arbitrary bytes as a branding document; the result, when there is one, must then
// survive being copied and its rules applied.
#include "client_core/branding/brand_config_reader.h"
#include "client_core/branding/jid_mangling.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClientCore::Branding::BrandingData result;
    if (!ClientCore::Branding::loadBrandingData(reinterpret_cast<const char*>(data), size, &result))
        return 0;
    ClientCore::Branding::BrandingData copy = result;
    if (copy.mangling.forward.size() + copy.mangling.reverse.size() <= 4) {
        ClientCore::Branding::mangleJid("user@example.com", &copy, false);
        ClientCore::Branding::demangleJid("user@example.com", &copy);
    }
    return 0;
}
