// Evaluates a C-like integer expression given as text, in unsigned 32-bit arithmetic (the
// conditions of the invitation text templates). Numbers may carry the 0b / 0x / 0 prefixes;
// other operands are handed to the caller's resolver.
//
// How to use:
// 1. Fill a ZvExpressionEnvironment (zero it first: no brackets, no prefixes, no resolver).
// 2. unsigned value; if (ZvExpressionEvaluate(&value, "(a) + 1", &env)) ...
// Operators, loosest first: || and && (one level, grouping from the left), |, ^, &, == !=,
// < <= > >=, << >>, + -, * / %, then the unary + - ! ~. Failures give false only; the trace
// printer, when set, shows each step.
#pragma once

#include <cstdarg>

struct ZvExpressionEnvironment
{
    unsigned char m_bracketsEnabled;
    char m_openBracket;
    char m_closeBracket;
    unsigned char m_numberPrefixesEnabled;
    unsigned char m_defaultBase;
    // Gives the value of an operand that is not a number; false when it has none. The text is
    // the operand as written (len bytes, not terminated).
    bool (*m_resolver)(unsigned* out, void* user, const char* text, unsigned len);
    void* m_resolverUser;
    // Receives one trace line per step (no line feed); null for no trace.
    void (*m_tracePrinter)(void* user, const char* format, va_list args);
    void* m_tracePrinterUser;
};

// Sub-expressions nest at most this deep (each operator is one level); deeper texts fail
// rather than exhaust the stack.
const unsigned ZV_EXPRESSION_MAX_DEPTH = 200;

// Evaluates the terminated text; true and *result on success, false on any failure. The
// environment is only read.
bool ZvExpressionEvaluate(unsigned* result, const char* text, const ZvExpressionEnvironment* env);
