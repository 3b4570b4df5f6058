#include "client_core/branding/jid_mangling.h"

#include "common/text_utils/zv_printf.h"

#include <boost/regex.hpp>

#include <exception>

namespace ClientCore {
namespace Branding {

namespace {

// Copies up to the next unescaped delimiter (backslashes and what they escape stay); true when
// the delimiter was found. *at ends after it.
bool takePart(const std::string& expression, size_t* at, char delimiter, std::string* out)
{
    size_t i = *at;
    while (i < expression.size()) {
        const char c = expression[i];
        if (c == '\\') {
            out->push_back(c);
            if (i + 1 < expression.size())
                out->push_back(expression[i + 1]);
            i += 2;
            continue;
        }
        if (c == delimiter) {
            *at = i + 1;
            return true;
        }
        out->push_back(c);
        ++i;
    }
    *at = expression.size();
    return false;
}

std::string applyRule(const std::string& jid, const MangleRule& rule)
{
    std::string pattern, replacement;
    if (!splitMangleRule(rule.expression, &pattern, &replacement))
        return jid;
    try {
        const boost::regex expression(pattern);
        return boost::regex_replace(jid, expression, replacement);
    } catch (const std::exception& error) {
        zv_printf("Branding: JID rule \"%s\" skipped: %s\n", rule.expression.c_str(), error.what());
        return jid;
    }
}

std::string applyRules(const std::string& jid, const std::vector<MangleRule>& rules,
                       bool partialOnly)
{
    std::string result = jid;
    for (const MangleRule& rule : rules)
        if (!partialOnly || rule.partial)
            result = applyRule(result, rule);
    return result;
}

} // namespace

bool splitMangleRule(const std::string& expression, std::string* pattern, std::string* replacement)
{
    pattern->clear();
    replacement->clear();
    if (expression.empty())
        return true;
    const char delimiter = expression[0];
    size_t at = 1;
    if (!takePart(expression, &at, delimiter, pattern))
        return true; // the whole rest is the pattern: its matches are deleted
    if (takePart(expression, &at, delimiter, replacement))
        return true;
    zv_printf("Branding: JID rule \"%s\" has no closing delimiter; skipped\n", expression.c_str());
    pattern->clear();
    replacement->clear();
    return false;
}

std::string mangleJid(const std::string& jid, BrandingData* data, bool partialOnly)
{
    return applyRules(jid, data->mangling.forward, partialOnly);
}

std::string demangleJid(const std::string& jid, BrandingData* data)
{
    return applyRules(jid, data->mangling.reverse, false);
}

std::string mangleGuestJid(const std::string& jid, BrandingData*)
{
    return jid;
}

} // namespace Branding
} // namespace ClientCore
