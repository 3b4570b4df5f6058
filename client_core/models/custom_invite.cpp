// The invitation template expander: one pass over the template, switching between the start of
// a line (commands, or skipping suppressed lines) and the inside of an output line (tokens).
#include "client_core/models/custom_invite.h"

#include "common/expression/zv_expression.h"

#include <cstddef>
#include <cstring>
#include <sstream>
#include <vector>

namespace ClientCore {
namespace Invites {

const char* ParseError::keep(const std::string& text) const noexcept
{
    try {
        m_what = text;
    } catch (...) {
        return "Parse error";
    }
    return m_what.c_str();
}

const char* ParseError::what() const noexcept
{
    std::ostringstream text;
    text << "Parse error at " << offset();
    return keep(text.str());
}

const char* BadCommand::what() const noexcept
{
    std::ostringstream text;
    text << "Bad command " << m_line << " at " << offset();
    return keep(text.str());
}

const char* ElseWithoutIf::what() const noexcept
{
    std::ostringstream text;
    text << "Else without if at " << offset();
    return keep(text.str());
}

const char* EndifWithoutIf::what() const noexcept
{
    std::ostringstream text;
    text << "Endif without if at " << offset();
    return keep(text.str());
}

namespace {

using ZvManagementClientMessages::ConferenceInfo;

// One conference field by its token name (without the '%' delimiters) and expression name.
struct InviteField
{
    const char* name;
    size_t offset;
    size_t capacity;
};

#define ZV_INVITE_FIELD(name, member)                                                              \
    {                                                                                              \
        name, offsetof(ConferenceInfo, member), sizeof(ConferenceInfo::member)                     \
    }
const InviteField inviteFields[] = {
    ZV_INVITE_FIELD("name", m_name),
    ZV_INVITE_FIELD("owner_display_name", m_ownerName),
    ZV_INVITE_FIELD("owner_jid", m_ownerJid),
    ZV_INVITE_FIELD("uri", m_uri),
    ZV_INVITE_FIELD("numeric_id", m_numericId),
    ZV_INVITE_FIELD("pstn_dial_in", m_dialIn),
    ZV_INVITE_FIELD("linkport_url", m_linkportUrl),
    ZV_INVITE_FIELD("hyperlink", m_hyperlink),
    ZV_INVITE_FIELD("passcode", m_passcode),
};
#undef ZV_INVITE_FIELD

// The field's text up to its terminator, never past its capacity.
std::string inviteFieldText(const ConferenceInfo& info, const InviteField& field)
{
    const char* text = reinterpret_cast<const char*>(&info) + field.offset;
    return std::string(text, strnlen(text, field.capacity));
}

const InviteField* findInviteField(const char* text, size_t length)
{
    for (const InviteField& field : inviteFields)
        if (std::strlen(field.name) == length && std::memcmp(field.name, text, length) == 0)
            return &field;
    return nullptr;
}

// Every name has the value 1 when its field is not empty; unknown names are 0, never an error.
bool resolveInviteVariable(unsigned* out, void* user, const char* text, unsigned length)
{
    const ConferenceInfo& info = *static_cast<const ConferenceInfo*>(user);
    const InviteField* field = findInviteField(text, length);
    *out = field && !inviteFieldText(info, *field).empty() ? 1 : 0;
    return true;
}

// Whether the text at `at` is `keyword` followed only by blanks up to a line end or the end;
// *end receives the position after the one '\r' or '\n' that closes the command.
bool matchesInviteKeyword(const std::string& text, size_t at, const char* keyword, size_t* end)
{
    const size_t length = std::strlen(keyword);
    if (text.compare(at, length, keyword) != 0)
        return false;
    size_t p = at + length;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    if (p == text.size()) {
        *end = p;
        return true;
    }
    if (text[p] != '\r' && text[p] != '\n')
        return false;
    *end = p + 1;
    return true;
}

class InviteExpander
{
public:
    InviteExpander(const std::string& text, const ConferenceInfo& info) : m_text(text), m_info(info)
    {
    }

    std::string run()
    {
        size_t at = 0;
        while (at < m_text.size())
            at = m_text[at] == '#' ? command(at) : textLine(at);
        return m_out;
    }

private:
    size_t lineEnd(size_t at) const
    {
        const size_t nl = m_text.find('\n', at);
        return nl == std::string::npos ? m_text.size() : nl;
    }
    // After the line's '\n', or the end of the template.
    size_t nextLine(size_t at) const
    {
        const size_t end = lineEnd(at);
        return end < m_text.size() ? end + 1 : end;
    }
    void recomputeOutput()
    {
        m_outputOn = true;
        for (bool branch : m_stack)
            m_outputOn = m_outputOn && branch;
    }

    size_t command(size_t at)
    {
        const size_t end = lineEnd(at);
        if (m_text.size() - at >= 5 && m_text.compare(at, 4, "#if ") == 0) {
            const std::string expression = m_text.substr(at + 4, end - (at + 4));
            ZvExpressionEnvironment env;
            std::memset(&env, 0, sizeof(env));
            env.m_bracketsEnabled = 1;
            env.m_openBracket = '(';
            env.m_closeBracket = ')';
            env.m_numberPrefixesEnabled = 1;
            env.m_defaultBase = 10;
            env.m_resolver = resolveInviteVariable;
            env.m_resolverUser = const_cast<ConferenceInfo*>(&m_info);
            unsigned value = 0;
            if (!ZvExpressionEvaluate(&value, expression.c_str(), &env))
                throw ParseError(at);
            m_stack.push_back(value != 0);
            if (value == 0)
                m_outputOn = false;
            return nextLine(at);
        }
        size_t after = 0;
        if (matchesInviteKeyword(m_text, at, "#else", &after)) {
            if (m_stack.empty())
                throw ElseWithoutIf(at);
            m_stack.back() = !m_stack.back();
            recomputeOutput();
            return after;
        }
        if (matchesInviteKeyword(m_text, at, "#endif", &after)) {
            if (m_stack.empty())
                throw EndifWithoutIf(at);
            m_stack.pop_back();
            recomputeOutput();
            return after;
        }
        throw BadCommand(at, m_text.substr(at, end - at));
    }

    // A line that is not a command: skipped while output is off, else expanded.
    size_t textLine(size_t at)
    {
        if (!m_outputOn)
            return nextLine(at);
        const size_t end = lineEnd(at);
        while (at < end) {
            if (m_text[at] != '%') {
                const size_t percent = m_text.find('%', at);
                if (percent == std::string::npos || percent >= end)
                    break;
                m_out.append(m_text, at, percent - at);
                at = percent;
                continue;
            }
            if (at + 1 < m_text.size() && m_text[at + 1] == '%') {
                m_out += '%';
                at += 2;
                continue;
            }
            const size_t close = m_text.find('%', at + 1);
            if (close == std::string::npos || close >= end)
                throw ParseError(at);
            const InviteField* field = findInviteField(m_text.data() + at + 1, close - at - 1);
            if (field)
                m_out += inviteFieldText(m_info, *field);
            else
                m_out += "%BAD TOKEN%";
            at = close + 1;
        }
        // The rest of the line with its line end.
        const size_t next = nextLine(end);
        m_out.append(m_text, at, next - at);
        return next;
    }

    const std::string& m_text;
    const ConferenceInfo& m_info;
    std::string m_out;
    std::vector<bool> m_stack;
    bool m_outputOn = true;
};

} // namespace

std::string parseCustomInvite(const std::string& templateText, const ConferenceInfo& info)
{
    return InviteExpander(templateText, info).run();
}

} // namespace Invites
} // namespace ClientCore
