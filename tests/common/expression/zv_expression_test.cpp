#include "common/expression/zv_expression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const std::map<std::string, unsigned> NAMES = {{"a", 2}, {"b", 3}, {"zero", 0}, {"08", 42}};

bool lookUp(unsigned* out, void* user, const char* text, unsigned len)
{
    auto* seen = static_cast<std::vector<std::string>*>(user);
    seen->emplace_back(text, len);
    const auto found = NAMES.find(std::string(text, len));
    if (found == NAMES.end()) {
        return false;
    }
    *out = found->second;
    return true;
}

enum Env { TEMPLATE, NO_RESOLVER, NO_PREFIXES, HEX_DEFAULT, NO_BRACKETS };

ZvExpressionEnvironment makeEnv(Env kind, std::vector<std::string>* resolved)
{
    // As the invitation templates use it: ( ), prefixes, base 10, names from the data.
    ZvExpressionEnvironment env = {};
    env.m_bracketsEnabled = kind != NO_BRACKETS;
    env.m_openBracket = '(';
    env.m_closeBracket = ')';
    env.m_numberPrefixesEnabled = kind != NO_PREFIXES;
    env.m_defaultBase = kind == HEX_DEFAULT ? 16 : 10;
    env.m_resolver = kind == NO_RESOLVER ? nullptr : lookUp;
    env.m_resolverUser = resolved;
    return env;
}

struct Case
{
    const char* text;
    Env env;
    bool ok;
    unsigned value;
};

TEST(Expression, TableOfExpressions)
{
    const std::vector<Case> cases = {
        // precedence, grouping, associativity
        {"1 + 2 * 3", TEMPLATE, true, 7},
        {"(1 + 2) * 3", TEMPLATE, true, 9},
        {"10 - 4 - 3", TEMPLATE, true, 3},
        {"100 / 10 / 5", TEMPLATE, true, 2},
        {"1 || 0 && 0", TEMPLATE, true, 0},
        {"(1)+(2)*(3)", TEMPLATE, true, 7},
        {" ( ( 7 ) ) ", TEMPLATE, true, 7},
        {"5 & 3 | 8", TEMPLATE, true, 9},
        {"6 ^ 3", TEMPLATE, true, 5},
        {"3 < 2 < 1", TEMPLATE, true, 1},
        {"1 == 1 != 0", TEMPLATE, true, 1},
        {"1 <= 1", TEMPLATE, true, 1},
        {"2 >= 3", TEMPLATE, true, 0},
        {"7 % 4 + 8 >> 1", TEMPLATE, true, 5},
        // number forms
        {"0x1F", TEMPLATE, true, 31},
        {"0b101", TEMPLATE, true, 5},
        {"017", TEMPLATE, true, 15},
        {"0", TEMPLATE, true, 0},
        {"07", TEMPLATE, true, 7},
        {"08", TEMPLATE, true, 42}, // not octal: the resolver decides
        {"08", NO_RESOLVER, false, 0},
        {"0X1F", NO_RESOLVER, false, 0}, // prefixes are lower-case only
        {"017", NO_PREFIXES, true, 17},
        {"0x1F", NO_PREFIXES, false, 0},
        {"ff", HEX_DEFAULT, true, 255},
        {"010", HEX_DEFAULT, true, 8},
        {"4294967295", TEMPLATE, true, 4294967295u},
        {"4294967296", NO_RESOLVER, false, 0},
        // unsigned arithmetic
        {"-1", TEMPLATE, true, 4294967295u},
        {"0 - 1 > 5", TEMPLATE, true, 1},
        {"4294967295 + 2", TEMPLATE, true, 1},
        {"65536 * 65536", TEMPLATE, true, 0},
        {"1 << 33", TEMPLATE, true, 2},
        {"0x80000000 >> 31", TEMPLATE, true, 1},
        {"!0", TEMPLATE, true, 1},
        {"!5", TEMPLATE, true, 0},
        {"~0", TEMPLATE, true, 4294967295u},
        {"- -3", TEMPLATE, true, 3},
        {"+4", TEMPLATE, true, 4},
        {"-(2+3)", TEMPLATE, true, 4294967291u},
        {"1 + -2", TEMPLATE, true, 4294967295u},
        // names
        {"(a)+(b)", TEMPLATE, true, 5},
        {"a * b - zero", TEMPLATE, true, 6},
        {"!zero && a", TEMPLATE, true, 1},
        // logical operators do not evaluate a decided right side
        {"1 || nothing", TEMPLATE, true, 1},
        {"0 && nothing", TEMPLATE, true, 0},
        {"0 || nothing", TEMPLATE, false, 0},
        // failures
        {"", TEMPLATE, false, 0},
        {"   ", TEMPLATE, false, 0},
        {"()", TEMPLATE, false, 0},
        {"7 / 0", TEMPLATE, false, 0},
        {"7 % zero", TEMPLATE, false, 0},
        {")", TEMPLATE, false, 0},
        {"1 + 2)", TEMPLATE, false, 0},
        {"1 + (2", TEMPLATE, false, 0},
        {"2 * * 3", TEMPLATE, false, 0},
        {"1 +", TEMPLATE, false, 0},
        {"nothing", TEMPLATE, false, 0},
        {"(1)", NO_BRACKETS, false, 0},
        {"1 + 2", NO_BRACKETS, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> resolved;
        const ZvExpressionEnvironment env = makeEnv(c.env, &resolved);
        unsigned value = 12345;
        EXPECT_EQ(ZvExpressionEvaluate(&value, c.text, &env), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345u);
    }
}

TEST(Expression, ResolverGetsTheOperandAsWritten)
{
    std::vector<std::string> resolved;
    const ZvExpressionEnvironment env = makeEnv(TEMPLATE, &resolved);
    unsigned value = 0;
    EXPECT_FALSE(ZvExpressionEvaluate(&value, "( 0x ) + 0b2 + two words", &env));
    EXPECT_EQ(resolved, (std::vector<std::string>{"0x"}));
    resolved.clear();
    EXPECT_FALSE(ZvExpressionEvaluate(&value, "1 + 0b2", &env));
    EXPECT_EQ(resolved, (std::vector<std::string>{"0b2"}));
}

TEST(Expression, NestingIsBounded)
{
    std::vector<std::string> resolved;
    const ZvExpressionEnvironment env = makeEnv(TEMPLATE, &resolved);
    unsigned value = 0;
    const std::string shallow = std::string(100, '-') + "1";
    EXPECT_TRUE(ZvExpressionEvaluate(&value, shallow.c_str(), &env));
    EXPECT_EQ(value, 1u);
    const std::string deep = std::string(5000, '~') + "1";
    EXPECT_FALSE(ZvExpressionEvaluate(&value, deep.c_str(), &env));
    std::string sum = "1";
    for (int i = 0; i < 5000; ++i) {
        sum += "+1";
    }
    EXPECT_FALSE(ZvExpressionEvaluate(&value, sum.c_str(), &env));
}

void collect(void* user, const char* format, va_list args)
{
    char line[256];
    vsnprintf(line, sizeof line, format, args);
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

TEST(Expression, TraceShowsEachStep)
{
    std::vector<std::string> resolved;
    std::vector<std::string> lines;
    ZvExpressionEnvironment env = makeEnv(TEMPLATE, &resolved);
    env.m_tracePrinter = collect;
    env.m_tracePrinterUser = &lines;
    unsigned value = 0;
    ASSERT_TRUE(ZvExpressionEvaluate(&value, "1 + -a", &env));
    EXPECT_EQ(value, 4294967295u);
    const std::vector<std::string> expected = {
        "sub expression \"1 + -a\"",
        "binary operator \"+\" at position 2",
        "invalid unary operator \"+\" at position 2",
        "invalid binary operator \"-\" at position 4",
        "unary operator \"-\" at position 4",
        "binary operator \"+\" between \"1 \" and \" -a\"",
        "addition_fn for \"1 \" and \" -a\"",
        "sub expression \"1\" (from \"1 + -a\")",
        "evaluate_simple \"1\"",
        "sub expression \"-a\" (from \"1 + -a\")",
        "invalid binary operator \"-\" at position 0",
        "unary operator \"-\" at position 0",
        "unary operator \"-\" between \"\" and \"a\"",
        "unary_minus_fn for \"\" and \"a\"",
        "sub expression \"a\" (from \"1 + -a\")",
        "evaluate_simple \"a\"",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
