#include "tools/test_server/server_text.h"

#include <cctype>

namespace ZvTestServer {

std::string guidText(const ZvGuid& guid)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &guid);
    return text;
}

std::string bareJid(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace ZvTestServer
