// The brand's JID mangling: forward rules turn what a user types, or what a directory returns,
// into the JID used on the wire; reverse rules turn a wire JID back into what the user is
// shown. A rule is "<d>pattern<d>replacement<d>" with any delimiter d (a backslash escapes the
// next character and stays in the text); the pattern is a Perl-style regular expression and
// every match is replaced, with "$&", "$1" ... naming the match and its groups. A rule that
// cannot be applied (an invalid expression, a second delimiter without a third) is skipped
// with a logged line.
#pragma once

#include "client_core/branding/branding_data.h"

#include <string>

namespace ClientCore {
namespace Branding {

// The forward rules, or only those marked partial when partialOnly is set (for incomplete
// addresses such as search texts).
std::string mangleJid(const std::string& jid, BrandingData* data, bool partialOnly);
// Every reverse rule.
std::string demangleJid(const std::string& jid, BrandingData* data);
// Guests' addresses are never mangled.
std::string mangleGuestJid(const std::string& jid, BrandingData* data);

// One rule's parts; false (and a logged line) when the expression has a second delimiter but
// no third.
bool splitMangleRule(const std::string& expression, std::string* pattern, std::string* replacement);

} // namespace Branding
} // namespace ClientCore
