// Expands a brand's invitation text template with the information of one conference.
//
// A template is UTF-8 text. Lines that begin with '#' are commands ("#if <expression>",
// "#else", "#endif"); in the other lines '%'-delimited tokens ("%name%", "%passcode%", ...) are
// replaced by the conference's fields and "%%" by a single '%'.
//
// How to use:
// 1. text = ClientCore::Invites::parseCustomInvite(templateText, info);
// 2. Catch ClientCore::Invites::ParseError (it covers the three others) and fall back to the
//    built-in text when the template is malformed.
// The function keeps no state between calls; offsets count bytes from the template's start.
#pragma once

#include "protocols/zv_management_client_messages/management_common_records.h"

#include <cstdint>
#include <exception>
#include <string>

namespace ClientCore {
namespace Invites {

class ParseError : public std::exception
{
public:
    explicit ParseError(uint64_t offset) : m_offset(offset) {}
    // "Parse error at <offset>"; the text lives as long as the exception.
    const char* what() const noexcept override;
    uint64_t offset() const { return m_offset; }

protected:
    // Builds the text anew on each call and keeps it in m_what.
    const char* keep(const std::string& text) const noexcept;

private:
    uint64_t m_offset;
    mutable std::string m_what;
};

class BadCommand : public ParseError
{
public:
    BadCommand(uint64_t offset, const std::string& line) : ParseError(offset), m_line(line) {}
    // "Bad command <line> at <offset>".
    const char* what() const noexcept override;
    const std::string& line() const { return m_line; }

private:
    std::string m_line;
};

class ElseWithoutIf : public ParseError
{
public:
    explicit ElseWithoutIf(uint64_t offset) : ParseError(offset) {}
    const char* what() const noexcept override;
};

class EndifWithoutIf : public ParseError
{
public:
    explicit EndifWithoutIf(uint64_t offset) : ParseError(offset) {}
    const char* what() const noexcept override;
};

// Throws one of the four classes above on a malformed template; nothing else is reported.
std::string parseCustomInvite(const std::string& templateText,
                              const ZvManagementClientMessages::ConferenceInfo& info);

} // namespace Invites
} // namespace ClientCore
