// Applies arbitrary rule expressions to arbitrary JIDs: the input is "<JID>\n<rule>\n<rule>...",
// the first byte of each rule line choosing forward (even) or reverse and partial (bit 1).
#include "client_core/branding/jid_mangling.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = text.find('\n');
    const std::string jid = text.substr(0, at);
    ClientCore::Branding::BrandingData branding;
    while (at != std::string::npos && branding.mangling.forward.size() < 8) {
        const size_t next = text.find('\n', at + 1);
        const std::string line =
            text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        if (line.empty())
            continue;
        const unsigned char selector = static_cast<unsigned char>(line[0]);
        ClientCore::Branding::MangleRule rule = {line.substr(1), (selector & 2) != 0};
        if (selector & 1)
            branding.mangling.reverse.push_back(rule);
        else
            branding.mangling.forward.push_back(rule);
    }
    ClientCore::Branding::mangleJid(jid, &branding, false);
    ClientCore::Branding::mangleJid(jid, &branding, true);
    ClientCore::Branding::demangleJid(jid, &branding);
    return 0;
}
