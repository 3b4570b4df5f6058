// Matching a contact against a search text, an address or a directory record.
#include "client_core/models/contact.h"

#include "client_core/branding/jid_mangling.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first n characters of both texts equal, ignoring ASCII case; a shorter text differs.
bool equalIgnoringCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

bool beginsWith(const std::string& text, const char* prefix, size_t length)
{
    return text.size() >= length && equalIgnoringCase(text.c_str(), prefix, length);
}

} // namespace

// A word starts at the beginning and after every blank.
bool aWordBeginsWith(const std::string& text, const char* prefix, size_t length)
{
    for (size_t i = 0; i + length <= text.size(); ++i)
        if ((i == 0 || text[i - 1] == ' ') && equalIgnoringCase(text.c_str() + i, prefix, length))
            return true;
    return false;
}

bool Contact::matchesSearchString(const char* text) const
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0)
        return true;
    if (aWordBeginsWith(m_displayName, text, length) || beginsWith(m_firstName, text, length) ||
        beginsWith(m_lastName, text, length))
        return true;
    std::string mangled;
    bool mangledKnown = false;
    for (const auto& method : m_methods) {
        if (method->m_type != CONTACT_METHOD_TYPE_XMPP) {
            if (beginsWith(method->m_address, text, length))
                return true;
            continue;
        }
        // What the user types is turned into the wire form the way the directory search does.
        if (!mangledKnown) {
            Branding::BrandingData options;
            getModelHub()->getBrandingOptions(&options);
            mangled = Branding::mangleJid(text, &options, true);
            mangledKnown = true;
        }
        if (method->m_address.size() >= length &&
            equalIgnoringCase(method->m_address.c_str(), mangled.c_str(), length))
            return true;
    }
    return false;
}

bool Contact::matchesContactMethod(CONTACT_METHOD_TYPE type, const char* address,
                                   unsigned long length, ContactMethod** found) const
{
    iMustHaveEventsMutexLocked();
    if (!address)
        return false;
    if (length == 0)
        length = std::strlen(address);
    for (const auto& method : m_methods) {
        if (type != CONTACT_METHOD_TYPE_UNKNOWN && method->m_type != type)
            continue;
        if (method->m_address.size() == length &&
            equalIgnoringCase(method->m_address.c_str(), address, length)) {
            if (found)
                *found = method.get();
            return true;
        }
    }
    return false;
}

bool Contact::matchesDirectoryRecord(
    const ZvManagementClientMessages::DirectoryServiceRecord* record) const
{
    const std::string jid(record->m_jid, strnlen(record->m_jid, sizeof(record->m_jid)));
    EventsLock lock(getModelHub()->m_eventsMutex);
    return !jid.empty() &&
           matchesContactMethod(CONTACT_METHOD_TYPE_XMPP, jid.c_str(), jid.size(), nullptr);
}

} // namespace Models
} // namespace ClientCore
