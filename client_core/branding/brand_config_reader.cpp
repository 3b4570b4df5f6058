#include "client_core/branding/brand_config_reader.h"

#include "common/text_utils/zv_printf.h"
#include "common/xml/xml_parser.h"
#include "common/zv_environment/zv_assert.h"

#include <cstdlib>
#include <cstring>

namespace ClientCore {
namespace Branding {

BrandingData brandingOptions;

namespace {

bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}

// Hexadecimal digits only; anything else (a number sign, blanks) gives black.
uint32_t parseColour(const std::string& text)
{
    uint32_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = (value << 4) | digit;
    }
    return value;
}

float parseCoordinate(const char* text)
{
    return std::strtof(text, nullptr);
}

} // namespace

void StyleReader::clear()
{
    m_stack.clear();
    m_style = ObjectStyle();
    m_currentColour = nullptr;
    m_pendingStop = {0, 0, 0};
    m_text.clear();
    m_seenStyle = false;
}

void StyleReader::elementStart(const char*, unsigned long, const char* name, unsigned long,
                               const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_stack.empty()) {
        if (is(name, "style")) {
            m_stack.push_back(STATE_STYLE);
            m_seenStyle = true;
        }
        return;
    }
    switch (m_stack.back()) {
    case STATE_STYLE:
        if (is(name, "background")) {
            m_stack.push_back(STATE_BACKGROUND);
            m_currentColour = &m_style.background;
        } else if (is(name, "foreground")) {
            m_stack.push_back(STATE_FOREGROUND);
            m_currentColour = &m_style.foreground;
        } else if (is(name, "border")) {
            m_stack.push_back(STATE_BORDER);
            m_currentColour = &m_style.border;
        }
        break;
    case STATE_BACKGROUND:
    case STATE_FOREGROUND:
    case STATE_BORDER:
        if (is(name, "gradient")) {
            // A colour is solids or one gradient: a gradient after either is left out, with
            // its stops.
            if (!m_currentColour->empty()) {
                zv_printf("Branding: a gradient after another colour of the same element is "
                          "ignored\n");
                break;
            }
            m_stack.push_back(STATE_GRADIENT);
        } else if (is(name, "solid")) {
            m_stack.push_back(STATE_SOLID);
            m_pendingStop = {0, 0, 0};
            m_text.clear();
        }
        break;
    case STATE_GRADIENT:
        if (is(name, "stop")) {
            m_stack.push_back(STATE_STOP);
            m_pendingStop = {0, 0, 0};
            for (unsigned i = 0; i < attributeCount; ++i) {
                if (attributes[i].m_namespace)
                    continue;
                if (is(attributes[i].m_name, "x"))
                    m_pendingStop.x = parseCoordinate(attributes[i].m_value);
                else if (is(attributes[i].m_name, "y"))
                    m_pendingStop.y = parseCoordinate(attributes[i].m_value);
            }
            m_text.clear();
        }
        break;
    default:
        break;
    }
}

void StyleReader::bodyData(const char* text, unsigned long length)
{
    m_text.append(text, length);
}

void StyleReader::elementEnd(const char*, unsigned long, const char* name, unsigned long)
{
    static const char* const kNames[] = {"style",    "background", "foreground", "border",
                                         "gradient", "stop",       "solid"};
    if (m_stack.empty() || !is(name, kNames[m_stack.back()]))
        return;
    const STATE state = m_stack.back();
    if (state == STATE_STOP || state == STATE_SOLID) {
        m_pendingStop.colour = parseColour(m_text);
        m_currentColour->push_back(m_pendingStop);
    }
    m_stack.pop_back();
}

void ManglingReader::clear()
{
    m_stack.clear();
    m_data = ManglingData();
    m_list = nullptr;
    m_pending = {"", false};
    m_seenMangle = false;
}

bool ManglingReader::getManglingData(ManglingData* out) const
{
    if (!manglingComplete())
        return false;
    *out = m_data;
    return true;
}

void ManglingReader::elementStart(const char*, unsigned long, const char* name, unsigned long,
                                  const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_stack.empty()) {
        if (is(name, "mangle")) {
            m_stack.push_back(STATE_MANGLE);
            m_seenMangle = true;
        }
        return;
    }
    switch (m_stack.back()) {
    case STATE_MANGLE:
        if (is(name, "forward") || is(name, "reverse")) {
            m_stack.push_back(STATE_LIST);
            m_list = is(name, "forward") ? &m_data.forward : &m_data.reverse;
        }
        break;
    case STATE_LIST:
        if (is(name, "regex")) {
            m_pending = {"", false};
            m_stack.push_back(STATE_REGEX);
            // Any "partial" attribute marks the rule, whatever its value.
            for (unsigned i = 0; i < attributeCount; ++i)
                if (!attributes[i].m_namespace && is(attributes[i].m_name, "partial"))
                    m_pending.partial = true;
        }
        break;
    default:
        break;
    }
}

void ManglingReader::bodyData(const char* text, unsigned long length)
{
    if (!m_stack.empty() && m_stack.back() == STATE_REGEX)
        m_pending.expression.append(text, length);
}

void ManglingReader::elementEnd(const char*, unsigned long, const char* name, unsigned long)
{
    if (m_stack.empty())
        return;
    switch (m_stack.back()) {
    case STATE_REGEX:
        if (is(name, "regex")) {
            m_list->push_back(m_pending);
            m_stack.pop_back();
        }
        break;
    case STATE_LIST:
        if (is(name, "forward") || is(name, "reverse"))
            m_stack.pop_back();
        break;
    case STATE_MANGLE:
        if (is(name, "mangle"))
            m_stack.pop_back();
        break;
    }
}

ObjectStyle* BrandConfigReader::styleFor(STATE state)
{
    switch (state) {
    case STATE_LOGIN:
        return &m_data.login;
    case STATE_BACK_BUTTON:
        return &m_data.backButton;
    case STATE_ERROR_MESSAGE:
        return &m_data.errorMessage;
    case STATE_SIGN_IN_BUTTON:
        return &m_data.signInButton;
    case STATE_TOOLBAR:
        return &m_data.toolbar;
    case STATE_TOOLBAR_BADGE:
        return &m_data.toolbarBadge;
    default:
        return nullptr;
    }
}

void BrandConfigReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength,
                                     const ElementAttribute* attributes,
                                     unsigned int attributeCount)
{
    if (m_stack.empty()) {
        if (is(name, "brandingConfiguration"))
            m_stack.push_back(STATE_ROOT);
        return;
    }
    const STATE state = m_stack.back();
    switch (state) {
    case STATE_ROOT:
        if (is(name, "appearance"))
            m_stack.push_back(STATE_APPEARANCE);
        else if (is(name, "features"))
            m_stack.push_back(STATE_FEATURES);
        return;
    case STATE_APPEARANCE:
        if (is(name, "login")) {
            m_stack.push_back(STATE_LOGIN);
        } else if (is(name, "toolbar")) {
            m_toolbarSeen = true;
            m_stack.push_back(STATE_TOOLBAR);
        } else if (is(name, "toolbarBadge")) {
            m_toolbarBadgeSeen = true;
            m_stack.push_back(STATE_TOOLBAR_BADGE);
        }
        return;
    case STATE_STYLE:
        m_styleReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                   attributeCount);
        return;
    case STATE_FEATURES: {
        struct Switch
        {
            const char* name;
            bool BrandingData::*flag;
        };
        static const Switch kSwitches[] = {
            {"disallowSignIn", &BrandingData::disallowSignIn},
            {"federalWarning", &BrandingData::federalWarning},
            {"commonAccessCard", &BrandingData::commonAccessCard},
            {"lastLoginMessage", &BrandingData::lastLoginMessage},
            {"disallowEmailInvite", &BrandingData::disallowEmailInvite},
            {"disallowCreateMeetroom", &BrandingData::disallowCreateMeetroom},
            {"showConnectionAddress", &BrandingData::showConnectionAddress},
        };
        for (const Switch& entry : kSwitches)
            if (is(name, entry.name))
                m_data.*entry.flag = true;
        if (is(name, "mangle")) {
            m_stack.push_back(STATE_MANGLE);
            m_manglingReader.clear();
            m_manglingReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                          attributeCount);
        }
        return;
    }
    case STATE_MANGLE:
        m_manglingReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                      attributeCount);
        return;
    case STATE_LOGIN:
        if (is(name, "backButton")) {
            m_stack.push_back(STATE_BACK_BUTTON);
            return;
        }
        if (is(name, "errorMessage")) {
            m_stack.push_back(STATE_ERROR_MESSAGE);
            return;
        }
        if (is(name, "signInButton")) {
            m_stack.push_back(STATE_SIGN_IN_BUTTON);
            return;
        }
        break;
    default:
        break;
    }
    // Login, its buttons, the toolbar and its badge each hold one style.
    if (is(name, "style")) {
        m_targetStyle = styleFor(state);
        m_stack.push_back(STATE_STYLE);
        m_styleReader.clear();
        m_styleReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                   attributeCount);
    }
}

void BrandConfigReader::bodyData(const char* text, unsigned long length)
{
    if (m_stack.empty())
        return;
    if (m_stack.back() == STATE_STYLE)
        m_styleReader.bodyData(text, length);
    else if (m_stack.back() == STATE_MANGLE)
        m_manglingReader.bodyData(text, length);
}

void BrandConfigReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                   const char* name, unsigned long nameLength)
{
    if (m_stack.empty())
        return;
    const STATE state = m_stack.back();
    if (state == STATE_STYLE) {
        m_styleReader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (is(name, "style") && m_styleReader.styleComplete()) {
            *m_targetStyle = m_styleReader.getStyle();
            m_stack.pop_back();
        }
        return;
    }
    if (state == STATE_MANGLE) {
        m_manglingReader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (is(name, "mangle") && m_manglingReader.getManglingData(&m_data.mangling))
            m_stack.pop_back();
        return;
    }
    static const char* const kNames[] = {
        "brandingConfiguration", "appearance", "login",    "backButton", "errorMessage", "toolbar",
        "toolbarBadge",          nullptr,      "features", nullptr,      "signInButton"};
    if (is(name, kNames[state]))
        m_stack.pop_back();
}

void BrandConfigReader::payloadComplete()
{
    if (!m_toolbarSeen) {
        m_data.toolbar.foreground = {{0, 0, 0xffffff}};
        m_data.toolbar.background = {{0, 0, 0x7c8995}, {0, 1.0f, 0x5c6571}};
    }
    if (!m_toolbarBadgeSeen) {
        m_data.toolbarBadge.foreground = {{0, 0, 0xffffff}};
        m_data.toolbarBadge.background = {{0, 0, 0xff3b30}};
    }
}

namespace {
// One whole document through one reader.
class BrandingParser
{
public:
    BrandingParser() { m_parser.setClient(&m_reader); }
    bool parse(const char* data, unsigned long length, bool isFinal)
    {
        return m_parser.parse(data, length, isFinal, nullptr, nullptr);
    }
    const BrandConfigReader& reader() const { return m_reader; }

private:
    BrandConfigReader m_reader;
    Xml::XmlParser m_parser;
};
} // namespace

bool loadBrandingData(const char* data, unsigned long dataLength, BrandingData* out)
{
    BrandingParser brandingParser;
    if (!brandingParser.parse(data, dataLength, true))
        return false;
    brandingParser.reader().getBrandingData(out);
    return true;
}

void loadBrandingData(const char* data, unsigned long dataLength)
{
    BrandingParser brandingParser;
    ZV_ASSERT(brandingParser.parse(data, dataLength, true));
    brandingParser.reader().getBrandingData(&brandingOptions);
}

} // namespace Branding
} // namespace ClientCore
