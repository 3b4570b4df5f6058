// Expands arbitrary bytes as an invitation template: only the expander's own exceptions may
// come out, and the text never holds more than the template with every token at its longest.
#include "client_core/models/custom_invite.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    std::strcpy(info.m_name, "Name");
    std::strcpy(info.m_passcode, "%passcode%");
    std::strcpy(info.m_dialIn, "+1 555");
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string out = ClientCore::Invites::parseCustomInvite(text, info);
        // Each token is at least three bytes ("%x%") and expands to at most 13 ("%BAD TOKEN%"
        // and the longest field here); "%%" shrinks.
        if (out.size() > size * 5 + 1)
            std::abort();
    } catch (const ClientCore::Invites::ParseError& e) {
        if (e.offset() >= size || std::strlen(e.what()) == 0)
            std::abort();
    }
    return 0;
}
