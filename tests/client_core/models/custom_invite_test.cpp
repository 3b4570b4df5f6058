// The invitation template expander: one table of templates with the conference fields they
// see and the text or the exception (class, offset, what()) they give.
#include "client_core/models/custom_invite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace ClientCore::Invites;
using ZvManagementClientMessages::ConferenceInfo;

enum Outcome { TEXT, PARSE_ERROR, BAD_COMMAND, ELSE_WITHOUT_IF, ENDIF_WITHOUT_IF };

struct InviteCase
{
    const char* title;
    std::string templateText;
    bool dialIn; // whether the dial-in number is filled
    Outcome outcome;
    std::string expected; // the text, or what()
    uint64_t offset;
};

ConferenceInfo inviteInfo(bool dialIn)
{
    ConferenceInfo info;
    info.clear();
    std::strcpy(info.m_name, "Weekly");
    std::strcpy(info.m_ownerName, "Ann Owner");
    std::strcpy(info.m_ownerJid, "ann@example.com");
    std::strcpy(info.m_uri, "weekly@example.com");
    std::strcpy(info.m_numericId, "4711");
    std::strcpy(info.m_linkportUrl, "https://link.example.com/w");
    std::strcpy(info.m_hyperlink, "https://example.com/h");
    std::strcpy(info.m_passcode, "99%x%");
    if (dialIn)
        std::strcpy(info.m_dialIn, "+44 20 7946 0000");
    return info;
}

const InviteCase inviteCases[] = {
    {"empty template", "", true, TEXT, "", 0},
    {"dial-in token with the rest of the line", "Call %pstn_dial_in% now\nBye", true, TEXT,
     "Call +44 20 7946 0000 now\nBye", 0},
    {"empty dial-in gives nothing", "Call %pstn_dial_in% now\n", false, TEXT, "Call  now\n", 0},
    {"every field",
     "%name%|%owner_display_name%|%owner_jid%|%uri%|%numeric_id%|%linkport_url%|"
     "%hyperlink%\n",
     true, TEXT,
     "Weekly|Ann Owner|ann@example.com|weekly@example.com|4711|https://link.example.com/w|"
     "https://example.com/h\n",
     0},
    {"a substituted % is not processed again", "Pin %passcode%!", true, TEXT, "Pin 99%x%!", 0},
    {"%% before a token", "100%%%name%\n", true, TEXT, "100%Weekly\n", 0},
    {"unknown token", "a %nothing% b\n", true, TEXT, "a %BAD TOKEN% b\n", 0},
    {"token at the end without line end", "x %uri%", true, TEXT, "x weekly@example.com", 0},
    {"token closed on a later line", "ab%name\n%\n", true, PARSE_ERROR, "Parse error at 2", 2},
    {"lone % at a line end", "50%\n", true, PARSE_ERROR, "Parse error at 2", 2},
    {"if on an empty field takes the else branch",
     "#if pstn_dial_in\nfirst\n#else\nsecond\n#endif\n", false, TEXT, "second\n", 0},
    {"if on a filled field takes the first branch",
     "#if pstn_dial_in\nfirst\n#else\nsecond\n#endif\n", true, TEXT, "first\n", 0},
    {"expression with operators and unknown names", "#if (name && !nothing) || 0x0\nyes\n#endif\n",
     true, TEXT, "yes\n", 0},
    {"a second else inverts again", "#if 1\na\n#else\nb\n#else\nc\n#endif\n", true, TEXT, "a\nc\n",
     0},
    {"nested if inside a suppressed branch keeps the nesting",
     "#if 0\n#if 1\nx\n#endif\ny\n#endif\nz\n", true, TEXT, "z\n", 0},
    {"tokens of a suppressed line are not examined", "#if 0\nbroken %token\n#endif\nok", true, TEXT,
     "ok", 0},
    {"empty expression inside a suppressed branch", "#if 0\n#if \n#endif\n", true, PARSE_ERROR,
     "Parse error at 6", 6},
    {"bad expression", "#if 1 +\n", true, PARSE_ERROR, "Parse error at 0", 0},
    {"else as the first line", "#else\nx\n", true, ELSE_WITHOUT_IF, "Else without if at 0", 0},
    {"endif as the second line", "a\n#endif\n", true, ENDIF_WITHOUT_IF, "Endif without if at 2", 2},
    {"unknown command", "#include x\n", true, BAD_COMMAND, "Bad command #include x at 0", 0},
    {"if without a blank", "ok\n#if\n", true, BAD_COMMAND, "Bad command #if at 3", 3},
    {"endif followed by a word", "#if 1\n#endif done\n", true, BAD_COMMAND,
     "Bad command #endif done at 6", 6},
    {"blanks after else and endif", "#if 0\na\n#else \t\nb\n#endif  ", true, TEXT, "b\n", 0},
    {"if left open at the end", "#if 1\nlast", true, TEXT, "last", 0},
    {"if at the very end with four characters", "#if ", true, BAD_COMMAND, "Bad command #if  at 0",
     0},
    // The expression keeps its \r: "1\r" is no number, so an unknown operand of value 0.
    {"crlf: text keeps its \\r, commands end at it", "a\r\n#if 1\r\nb\r\n#else\r\nc\r\n#endif\r\n",
     true, TEXT, "a\r\n\nc\r\n\n", 0},
};

TEST(CustomInviteTemplates, EachCaseGivesItsTextOrException)
{
    for (const InviteCase& c : inviteCases) {
        SCOPED_TRACE(c.title);
        const ConferenceInfo info = inviteInfo(c.dialIn);
        try {
            const std::string text = parseCustomInvite(c.templateText, info);
            EXPECT_EQ(TEXT, c.outcome) << "got text: " << text;
            EXPECT_EQ(c.expected, text);
        } catch (const BadCommand& e) {
            EXPECT_EQ(BAD_COMMAND, c.outcome);
            EXPECT_EQ(c.offset, e.offset());
            EXPECT_STREQ(c.expected.c_str(), e.what());
        } catch (const ElseWithoutIf& e) {
            EXPECT_EQ(ELSE_WITHOUT_IF, c.outcome);
            EXPECT_EQ(c.offset, e.offset());
            EXPECT_STREQ(c.expected.c_str(), e.what());
        } catch (const EndifWithoutIf& e) {
            EXPECT_EQ(ENDIF_WITHOUT_IF, c.outcome);
            EXPECT_EQ(c.offset, e.offset());
            EXPECT_STREQ(c.expected.c_str(), e.what());
        } catch (const ParseError& e) {
            EXPECT_EQ(PARSE_ERROR, c.outcome) << e.what();
            EXPECT_EQ(c.offset, e.offset());
            EXPECT_STREQ(c.expected.c_str(), e.what());
        }
    }
}

TEST(CustomInviteTemplates, WhatStaysValidWhileTheExceptionLives)
{
    // Every class is caught through the common base, and what() of a copy is its own text.
    try {
        parseCustomInvite("x\n#frob\n", inviteInfo(true));
        FAIL() << "no exception";
    } catch (const ParseError& e) {
        const char* first = e.what();
        const std::string kept = first;
        ParseError copy = e; // sliced: the base text
        EXPECT_STREQ("Parse error at 2", copy.what());
        EXPECT_EQ(kept, first) << "the first text is still readable";
        EXPECT_EQ("Bad command #frob at 2", kept);
    }
}

} // namespace
