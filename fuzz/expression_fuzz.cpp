// Evaluates arbitrary texts: the first byte picks the environment (brackets, prefixes, base,
// resolver, trace), the rest is the expression.
#include "common/expression/zv_expression.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool resolveLetters(unsigned* out, void*, const char* text, unsigned len)
{
    if (len != 1 || text[0] < 'a' || text[0] > 'z') {
        return false;
    }
    *out = static_cast<unsigned>(text[0] - 'a');
    return true;
}

void formatTrace(void*, const char* format, va_list args)
{
    char line[128];
    vsnprintf(line, sizeof line, format, args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    ZvExpressionEnvironment env = {};
    env.m_bracketsEnabled = flags & 1;
    env.m_openBracket = (flags & 2) ? '[' : '(';
    env.m_closeBracket = (flags & 2) ? ']' : ')';
    env.m_numberPrefixesEnabled = (flags >> 2) & 1;
    static const unsigned char bases[] = {10, 16, 8, 2};
    env.m_defaultBase = bases[(flags >> 3) & 3];
    env.m_resolver = (flags & 32) ? resolveLetters : nullptr;
    env.m_tracePrinter = (flags & 64) ? formatTrace : nullptr;
    // The evaluator takes a terminated text: stop at an embedded NUL like any C caller would.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    unsigned value = 0;
    ZvExpressionEvaluate(&value, text.c_str(), &env);
    return 0;
}
