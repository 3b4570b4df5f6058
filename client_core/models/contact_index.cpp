#include "client_core/models/contact_index.h"

#include "client_core/models/contact.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
const unsigned INDEXED_TYPES = CONTACT_METHOD_TYPE_MEETING + 1;

unsigned typeSlot(int type)
{
    return type >= 0 && static_cast<unsigned>(type) < INDEXED_TYPES ? type : 0;
}
} // namespace

std::string ContactIndex::key(const char* address, size_t length)
{
    std::string folded;
    folded.reserve(length);
    for (size_t i = 0; i < length && address[i]; ++i) {
        const char c = address[i];
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return folded;
}

void ContactIndex::reindex(Contact* contact)
{
    remove(contact);
    struct Collect : ContactMethodEnumerator
    {
        void contactMethod(ContactMethod* method) override
        {
            entries.emplace_back(key(method->getAddress().data(), method->getAddress().size()),
                                 method->getType());
        }
        std::vector<std::pair<std::string, int>> entries;
    } collect;
    contact->enumerateContactMethods(&collect);
    if (collect.entries.empty())
        return;
    for (const auto& entry : collect.entries) {
        ++m_byAddress[entry.first].counts[contact][typeSlot(entry.second)];
    }
    m_entries[contact] = std::move(collect.entries);
}

void ContactIndex::remove(Contact* contact)
{
    auto entries = m_entries.find(contact);
    if (entries == m_entries.end())
        return;
    for (const auto& entry : entries->second) {
        auto holders = m_byAddress.find(entry.first);
        if (holders == m_byAddress.end())
            continue;
        holders->second.counts.erase(contact);
        if (holders->second.counts.empty())
            m_byAddress.erase(holders);
    }
    m_entries.erase(entries);
}

Contact* ContactIndex::find(CONTACT_METHOD_TYPE type, const char* address, unsigned long length,
                            ContactMethod** matching) const
{
    if (!address)
        return nullptr;
    if (length == 0)
        length = std::strlen(address);
    auto holders = m_byAddress.find(key(address, length));
    if (holders == m_byAddress.end())
        return nullptr;
    for (const auto& holder : holders->second.counts) {
        if (type != CONTACT_METHOD_TYPE_UNKNOWN && holder.second[typeSlot(type)] == 0)
            continue;
        // The contact's own rule decides (whole length, case, NULs).
        if (holder.first->matchesContactMethod(type, address, length, matching))
            return holder.first;
    }
    return nullptr;
}

} // namespace Models
} // namespace ClientCore
