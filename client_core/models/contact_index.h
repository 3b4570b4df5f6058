// ContactIndex: the hub's contacts by address, so that finding the contact of an address does
// not walk every contact. It gives exactly what the walk over the contact set gives: among the
// contacts with a method of that type (any type for type 0) and address (ignoring ASCII case),
// the first in the set's order, which is pointer order.
//
// How it is used (events mutex held throughout):
// 1. A contact calls reindex(this) after every change of its method list, and remove(this)
//    when it goes.
// 2. The hub calls find(type, address, length, matching); the contact's own matching rule
//    confirms each candidate and names the matching method.
#pragma once

#include "client_core/models/contact_method_type.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace ClientCore {
namespace Models {

class Contact;
class ContactMethod;

class ContactIndex
{
public:
    void reindex(Contact* contact);
    void remove(Contact* contact);
    // length 0: the address is terminated. Null when no contact has it.
    Contact* find(CONTACT_METHOD_TYPE type, const char* address, unsigned long length,
                  ContactMethod** matching) const;

private:
    // The address as compared: ASCII lower case, up to the first NUL.
    static std::string key(const char* address, size_t length);

    // Per address: the contacts having it, in pointer order, with a count per method type
    // (types past the meeting type count as type 0).
    using TypeCounts = std::array<uint16_t, CONTACT_METHOD_TYPE_MEETING + 1>;
    struct Holders
    {
        std::map<Contact*, TypeCounts> counts;
    };
    std::unordered_map<std::string, Holders> m_byAddress;
    // What each contact was last indexed under: (key, type) per method.
    std::unordered_map<Contact*, std::vector<std::pair<std::string, int>>> m_entries;
};

} // namespace Models
} // namespace ClientCore
