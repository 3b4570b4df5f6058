// BrandingData: the in-memory form of a brand's description (feature switches, the JID
// mangling rules and the colours of the sign-in screen and toolbar), read from the branding
// document by loadBrandingData (brand_config_reader.h) and applied to addresses by the
// mangling functions (jid_mangling.h). A plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ClientCore {
namespace Branding {

// colour is 0xRRGGBB in the low 24 bits.
struct GradientStop
{
    float x;
    float y;
    uint32_t colour;
};

inline bool operator==(const GradientStop& a, const GradientStop& b)
{
    return a.x == b.x && a.y == b.y && a.colour == b.colour;
}

// Empty: not set by the brand; one stop: a solid colour; more: a linear gradient.
typedef std::vector<GradientStop> Colour;

struct ObjectStyle
{
    Colour foreground;
    Colour background;
    Colour border;
};

// expression: delimiter, pattern, delimiter, replacement, delimiter.
struct MangleRule
{
    std::string expression;
    bool partial;
};

struct ManglingData
{
    std::vector<MangleRule> forward;
    std::vector<MangleRule> reverse;
};

struct BrandingData
{
    bool disallowEmailInvite = false;
    bool disallowCreateMeetroom = false;
    bool showConnectionAddress = false;
    bool disallowSignIn = false;
    bool commonAccessCard = false;
    bool federalWarning = false;
    bool lastLoginMessage = false;
    ManglingData mangling;
    ObjectStyle login;
    ObjectStyle backButton;
    ObjectStyle errorMessage;
    ObjectStyle signInButton;
    ObjectStyle toolbar;
    ObjectStyle toolbarBadge;
};

// The process-wide options (empty at start).
extern BrandingData brandingOptions;

} // namespace Branding
} // namespace ClientCore
