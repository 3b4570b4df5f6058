// Reading the branding document into a BrandingData.
//
// How to use:
// 1. loadBrandingData(text, length, &data): true with data filled when the document parses;
//    false with data untouched otherwise.
// 2. loadBrandingData(text, length) fills the process-wide brandingOptions; a document that
//    does not parse stops the program (the brand is part of the build).
// Elements are matched by exact, case-sensitive local names; an element that is not expected
// where it stands is skipped without changing the reader's state, so an expected element
// nested inside it is still recognised. The readers exist only while a document is parsed.
#pragma once

#include "client_core/branding/branding_data.h"
#include "common/xml/xml_parser_client.h"

#include <string>
#include <vector>

namespace ClientCore {
namespace Branding {

bool loadBrandingData(const char* data, unsigned long dataLength, BrandingData* out);
void loadBrandingData(const char* data, unsigned long dataLength);

// One "style" element: foreground, background and border, each solid colours or one gradient.
class StyleReader : public Xml::XmlParserClient
{
public:
    void clear();
    bool styleComplete() const { return m_stack.empty() && m_seenStyle; }
    const ObjectStyle& getStyle() const { return m_style; }

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

private:
    enum STATE {
        STATE_STYLE = 0,
        STATE_BACKGROUND = 1,
        STATE_FOREGROUND = 2,
        STATE_BORDER = 3,
        STATE_GRADIENT = 4,
        STATE_STOP = 5,
        STATE_SOLID = 6,
    };
    std::vector<STATE> m_stack;
    ObjectStyle m_style;
    Colour* m_currentColour = nullptr;
    GradientStop m_pendingStop = {0, 0, 0};
    std::string m_text;
    bool m_seenStyle = false;
};

// One "mangle" element: the forward and reverse rule lists.
class ManglingReader : public Xml::XmlParserClient
{
public:
    void clear();
    bool manglingComplete() const { return m_stack.empty() && m_seenMangle; }
    // False while the element is still open.
    bool getManglingData(ManglingData* out) const;

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

private:
    enum STATE {
        STATE_MANGLE = 0,
        STATE_LIST = 1,
        STATE_REGEX = 2,
    };
    std::vector<STATE> m_stack;
    ManglingData m_data;
    std::vector<MangleRule>* m_list = nullptr;
    MangleRule m_pending = {"", false};
    bool m_seenMangle = false;
};

// The whole document.
class BrandConfigReader : public Xml::XmlParserClient
{
public:
    void getBrandingData(BrandingData* out) const { *out = m_data; }

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // Applies the built-in toolbar and badge colours the document did not replace.
    void payloadComplete() override;
    void payloadAborted() override {}

private:
    enum STATE {
        STATE_ROOT = 0,
        STATE_APPEARANCE = 1,
        STATE_LOGIN = 2,
        STATE_BACK_BUTTON = 3,
        STATE_ERROR_MESSAGE = 4,
        STATE_TOOLBAR = 5,
        STATE_TOOLBAR_BADGE = 6,
        STATE_STYLE = 7,
        STATE_FEATURES = 8,
        STATE_MANGLE = 9,
        STATE_SIGN_IN_BUTTON = 10,
    };
    ObjectStyle* styleFor(STATE state);

    std::vector<STATE> m_stack;
    BrandingData m_data;
    StyleReader m_styleReader;
    ManglingReader m_manglingReader;
    ObjectStyle* m_targetStyle = nullptr;
    bool m_toolbarSeen = false;
    bool m_toolbarBadgeSeen = false;
};

} // namespace Branding
} // namespace ClientCore
