// The parameters of a contact's generated picture: up to three initials (or a telephone symbol
// for a bare number) on a background colour that depends only on the contact's address, so
// that every client shows the same person the same way.
#include "client_core/models/contact.h"

#include "common/text_utils/zv_utf8.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
const uint32_t PICTURE_TEXT_COLOUR = 0xFFFFFFFF;
const unsigned MAX_INITIALS = 3;
const unsigned ADDRESS_BUFFER = 256;

// The first UTF-8 character of text, unchanged.
void appendFirstCharacter(UserPictureParameters* parameters, size_t* used, const char* text)
{
    const unsigned length = static_cast<unsigned>(std::strlen(text));
    unsigned status = 0;
    unsigned char character[4];
    const unsigned size =
        zv_get_utf8_character(character, sizeof(character),
                              reinterpret_cast<const unsigned char*>(text), length, 0, &status);
    if (status != 0 || size == 0 || *used + size >= sizeof(parameters->initials))
        return;
    std::memcpy(parameters->initials + *used, character, size);
    *used += size;
}

// One initial per word, upper-cased: a word starts at the beginning and at whatever follows a
// blank or a full stop, up to the first at sign. A parenthesis is skipped before the first
// initial and ends the scan after it.
void appendWordInitials(UserPictureParameters* parameters, size_t* used, const char* text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned length = static_cast<unsigned>(std::strlen(text));
    unsigned taken = 0;
    bool wordStart = true;
    bool afterAt = false;
    unsigned position = 0;
    while (position < length) {
        unsigned status = 0;
        unsigned char character[4];
        unsigned size =
            zv_get_utf8_character(character, sizeof(character), bytes, length, position, &status);
        if (size == 0) {
            // A byte that starts no character: no word separator, no initial.
            wordStart = false;
            ++position;
            continue;
        }
        if (size > length - position)
            break;
        const unsigned char first = bytes[position];
        if (size == 1 && first == '(') {
            if (taken > 0)
                break;
            ++position;
            continue;
        }
        if (wordStart && taken < MAX_INITIALS && status == 0 &&
            *used + size < sizeof(parameters->initials)) {
            unsigned char upper[4];
            unsigned upperStatus = 0;
            const unsigned written =
                zv_utf8_to_upper(upper, sizeof(upper), character, size, &upperStatus);
            std::memcpy(parameters->initials + *used, upper, written);
            *used += written;
            ++taken;
        }
        if (size == 1 && first == '@')
            afterAt = true;
        wordStart = !afterAt && size == 1 && (first == ' ' || first == '.');
        position += size;
    }
}

unsigned xorOfBytes(const char* text, unsigned value)
{
    for (; text && *text; ++text)
        value ^= static_cast<unsigned char>(*text);
    return value;
}

// Only digits, "#" and "*" (the empty text too).
bool numericAddress(const std::string& address)
{
    for (char c : address)
        if (!(c >= '0' && c <= '9') && c != '#' && c != '*')
            return false;
    return true;
}

template <size_t N> std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}
} // namespace

void Contact::generateUserPictureParameters(UserPictureParameters* parameters, const char* address,
                                            const char* first, const char* last)
{
    std::memset(parameters, 0, sizeof(*parameters));
    size_t used = 0;
    if (first && last) {
        appendFirstCharacter(parameters, &used, first);
        appendFirstCharacter(parameters, &used, last);
    } else if (const char* source = first ? first : address) {
        appendWordInitials(parameters, &used, source);
    }
    parameters->initials[used] = 0;
    const unsigned index =
        address ? xorOfBytes(address, 0) : xorOfBytes(last, xorOfBytes(first, 0));
    parameters->backgroundColour = pictureColour(index);
    parameters->phoneIcon = false;
    parameters->textColour = PICTURE_TEXT_COLOUR;
}

void Contact::generateUserPictureParameters(
    UserPictureParameters* parameters,
    const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    const std::string first = fieldText(record->m_firstName);
    const std::string last = fieldText(record->m_lastName);
    const std::string display = fieldText(record->m_displayName);
    const char* firstName = nullptr;
    const char* lastName = nullptr;
    if (!first.empty() && !last.empty()) {
        firstName = first.c_str();
        lastName = last.c_str();
    } else if (!display.empty()) {
        firstName = display.c_str();
    }
    const std::string candidates[] = {fieldText(record->m_jid), fieldText(record->m_sip),
                                      fieldText(record->m_email), fieldText(record->m_phone),
                                      fieldText(record->m_mobile)};
    int chosen = -1;
    for (int i = 0; i < 5 && chosen < 0; ++i)
        if (!candidates[i].empty())
            chosen = i;
    generateUserPictureParameters(parameters, chosen >= 0 ? candidates[chosen].c_str() : nullptr,
                                  firstName, lastName);
    // A named person reachable only by telephone.
    if ((chosen == 3 || chosen == 4) && firstName)
        parameters->phoneIcon = true;
}

void Contact::updateUserPicture()
{
    const char* first = nullptr;
    const char* last = nullptr;
    if (!m_firstName.empty() && !m_lastName.empty()) {
        first = m_firstName.c_str();
        last = m_lastName.c_str();
    } else if (!m_displayName.empty()) {
        first = m_displayName.c_str();
    }
    std::string address;
    bool numeric = false;
    ContactMethod* method = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
    if (!method)
        method = getContactMethod(CONTACT_METHOD_TYPE_SIP);
    if (!method)
        method = getContactMethod(CONTACT_METHOD_TYPE_EMAIL);
    if (method) {
        address = method->getAddress();
    } else if ((method = getContactMethod()) != nullptr) {
        address = method->getAddress();
        if (method->getType() == CONTACT_METHOD_TYPE_PHONE)
            numeric = true;
        else if (method->getType() == CONTACT_METHOD_TYPE_UNKNOWN)
            numeric = numericAddress(address);
    }
    if (address.size() >= ADDRESS_BUFFER)
        address.resize(ADDRESS_BUFFER - 1);
    UserPictureParameters parameters;
    generateUserPictureParameters(&parameters, address.c_str(), first, last);
    parameters.phoneIcon = numeric && (!first || address == first);
    // The phone icon takes no part: the desktop's cached pictures follow initials and colours.
    if (std::strcmp(parameters.initials, m_pictureParameters.initials) == 0 &&
        parameters.backgroundColour == m_pictureParameters.backgroundColour &&
        parameters.textColour == m_pictureParameters.textColour)
        return;
    clearCachedPictures();
    m_pictureParameters = parameters;
}

} // namespace Models
} // namespace ClientCore
