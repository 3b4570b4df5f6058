#include "common/expression/zv_expression.h"

#include "common/text_utils/zv_number_parse.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

struct Piece
{
    const char* text;
    unsigned length;
};

// Everything one evaluation shares: the environment, the whole text (for the trace) and the
// current nesting depth.
struct Evaluation
{
    const ZvExpressionEnvironment* env;
    Piece whole;
    unsigned depth;
};

bool evaluate(Evaluation* ev, Piece piece, unsigned* out);

void trace(const Evaluation* ev, const char* format, ...)
{
    if (ev->env->m_tracePrinter == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    ev->env->m_tracePrinter(ev->env->m_tracePrinterUser, format, args);
    va_end(args);
}

inline int len(Piece p)
{
    return static_cast<int>(p.length);
}

typedef bool (*OperatorFn)(Evaluation* ev, Piece left, Piece right, unsigned* out);

void traceOperands(Evaluation* ev, const char* name, Piece left, Piece right)
{
    trace(ev, "%s for \"%*.*s\" and \"%*.*s\"", name, len(left), len(left), left.text, len(right),
          len(right), right.text);
}

// The logical operators: when the left side alone decides (non-zero for "||", zero for
// "&&"), the right side is not evaluated.
bool shortCircuit(Evaluation* ev, Piece left, Piece right, unsigned* out, bool decidingTruth)
{
    unsigned a = 0;
    unsigned b = 0;
    if (!evaluate(ev, left, &a)) {
        return false;
    }
    if ((a != 0) == decidingTruth) {
        *out = decidingTruth ? 1 : 0;
        return true;
    }
    if (!evaluate(ev, right, &b)) {
        return false;
    }
    *out = b != 0 ? 1 : 0;
    return true;
}

bool logical_or_fn(Evaluation* ev, Piece left, Piece right, unsigned* out)
{
    traceOperands(ev, "logical_or_fn", left, right);
    return shortCircuit(ev, left, right, out, true);
}

bool logical_and_fn(Evaluation* ev, Piece left, Piece right, unsigned* out)
{
    traceOperands(ev, "logical_and_fn", left, right);
    return shortCircuit(ev, left, right, out, false);
}

// The binary operators that evaluate both sides, fail when either fails or when `fails`
// holds, and otherwise combine them.
#define ZV_BINARY_FN(name, fails, expression)                                                      \
    bool name(Evaluation* ev, Piece left, Piece right, unsigned* out)                              \
    {                                                                                              \
        traceOperands(ev, #name, left, right);                                                     \
        unsigned a = 0;                                                                            \
        unsigned b = 0;                                                                            \
        if (!evaluate(ev, left, &a) || !evaluate(ev, right, &b) || (fails)) {                      \
            return false;                                                                          \
        }                                                                                          \
        *out = (expression);                                                                       \
        return true;                                                                               \
    }

ZV_BINARY_FN(bitwise_or_fn, false, (a | b))
ZV_BINARY_FN(bitwise_xor_fn, false, (a ^ b))
ZV_BINARY_FN(bitwise_and_fn, false, (a & b))
ZV_BINARY_FN(equal_to_fn, false, (a == b ? 1u : 0u))
ZV_BINARY_FN(not_equal_to_fn, false, (a != b ? 1u : 0u))
ZV_BINARY_FN(less_than_fn, false, (a < b ? 1u : 0u))
ZV_BINARY_FN(less_than_or_equal_to_fn, false, (a <= b ? 1u : 0u))
ZV_BINARY_FN(greater_than_fn, false, (a > b ? 1u : 0u))
ZV_BINARY_FN(greater_than_or_equal_to_fn, false, (a >= b ? 1u : 0u))
ZV_BINARY_FN(left_shift_fn, false, (a << (b % 32)))
ZV_BINARY_FN(right_shift_fn, false, (a >> (b % 32)))
ZV_BINARY_FN(addition_fn, false, (a + b))
ZV_BINARY_FN(subtract_fn, false, (a - b))
ZV_BINARY_FN(multiply_fn, false, (a * b))
ZV_BINARY_FN(division_fn, b == 0, (a / b))
ZV_BINARY_FN(modulo_fn, b == 0, (a % b))

#undef ZV_BINARY_FN

// Unary operators: the left text is passed along (for the trace) and otherwise ignored.
#define ZV_UNARY_FN(name, expression)                                                              \
    bool name(Evaluation* ev, Piece left, Piece right, unsigned* out)                              \
    {                                                                                              \
        traceOperands(ev, #name, left, right);                                                     \
        unsigned a = 0;                                                                            \
        if (!evaluate(ev, right, &a)) {                                                            \
            return false;                                                                          \
        }                                                                                          \
        *out = (expression);                                                                       \
        return true;                                                                               \
    }

ZV_UNARY_FN(unary_plus_fn, a)
ZV_UNARY_FN(unary_minus_fn, 0u - a)
ZV_UNARY_FN(unary_logical_not_fn, a == 0 ? 1u : 0u)
ZV_UNARY_FN(unary_bitwise_not_fn, ~a)

#undef ZV_UNARY_FN

struct Operator
{
    const char* text;
    bool binary;
    unsigned level; // higher binds more loosely: the text splits at its loosest operator
    OperatorFn fn;
};

// In search order.
const Operator OPERATORS[] = {
    {"||", true, 13, logical_or_fn},
    {"&&", true, 13, logical_and_fn},
    {"|", true, 12, bitwise_or_fn},
    {"^", true, 11, bitwise_xor_fn},
    {"&", true, 10, bitwise_and_fn},
    {"==", true, 9, equal_to_fn},
    {"!=", true, 9, not_equal_to_fn},
    {"<", true, 8, less_than_fn},
    {"<=", true, 8, less_than_or_equal_to_fn},
    {">", true, 8, greater_than_fn},
    {">=", true, 8, greater_than_or_equal_to_fn},
    {"<<", true, 7, left_shift_fn},
    {">>", true, 7, right_shift_fn},
    {"+", true, 6, addition_fn},
    {"-", true, 6, subtract_fn},
    {"*", true, 5, multiply_fn},
    {"/", true, 5, division_fn},
    {"%", true, 5, modulo_fn},
    {"+", false, 3, unary_plus_fn},
    {"-", false, 3, unary_minus_fn},
    {"!", false, 3, unary_logical_not_fn},
    {"~", false, 3, unary_bitwise_not_fn},
};

// Every character that starts an operator, to skip operand characters quickly.
const char OPERATOR_CHARACTERS[] = "|^&=!<>+-*/%~";

bool matchesAt(const char* text, unsigned length, const char* op)
{
    const size_t n = strlen(op);
    if (n > length) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (toupper(static_cast<unsigned char>(text[i])) !=
            toupper(static_cast<unsigned char>(op[i]))) {
            return false;
        }
    }
    return true;
}

// Whether the opening bracket at the start is closed by the closing bracket at the end, and
// not earlier ("(a)+(b)" is not enclosed).
bool enclosedInBrackets(const ZvExpressionEnvironment* env, Piece p)
{
    if (p.length < 2 || p.text[0] != env->m_openBracket ||
        p.text[p.length - 1] != env->m_closeBracket) {
        return false;
    }
    unsigned depth = 0;
    for (unsigned i = 0; i < p.length; ++i) {
        if (p.text[i] == env->m_openBracket) {
            ++depth;
        } else if (p.text[i] == env->m_closeBracket) {
            if (depth == 0 || (--depth == 0 && i != p.length - 1)) {
                return false;
            }
        }
    }
    return depth == 0;
}

Piece trim(const ZvExpressionEnvironment* env, Piece p)
{
    for (bool changed = true; changed;) {
        changed = false;
        if (p.length > 0 && p.text[0] == ' ') {
            ++p.text;
            --p.length;
            changed = true;
        }
        if (p.length > 0 && p.text[p.length - 1] == ' ') {
            --p.length;
            changed = true;
        }
        if (env->m_bracketsEnabled && enclosedInBrackets(env, p)) {
            ++p.text;
            p.length -= 2;
            changed = true;
        }
    }
    return p;
}

bool evaluateSimple(Evaluation* ev, Piece p, unsigned* out)
{
    trace(ev, "evaluate_simple \"%*.*s\"", len(p), len(p), p.text);
    const ZvExpressionEnvironment* env = ev->env;
    unsigned char base = env->m_defaultBase;
    Piece digits = p;
    if (env->m_numberPrefixesEnabled && p.text[0] == '0' && p.length >= 2) {
        if (p.length >= 3 && p.text[1] == 'b') {
            base = 2;
            digits = {p.text + 2, p.length - 2};
        } else if (p.length >= 3 && p.text[1] == 'x') {
            base = 16;
            digits = {p.text + 2, p.length - 2};
        } else {
            base = 8;
            digits = {p.text + 1, p.length - 1};
        }
    }
    uint32_t value = 0;
    if (parseToUnsigned(&value, digits.text, digits.length, base)) {
        *out = value;
        return true;
    }
    return env->m_resolver != nullptr &&
           env->m_resolver(out, env->m_resolverUser, p.text, p.length);
}

bool evaluate(Evaluation* ev, Piece piece, unsigned* out)
{
    const ZvExpressionEnvironment* env = ev->env;
    const Piece p = trim(env, piece);
    if (p.length == 0) {
        return false;
    }
    if (p.length == ev->whole.length) {
        trace(ev, "sub expression \"%*.*s\"", len(p), len(p), p.text);
    } else {
        trace(ev, "sub expression \"%*.*s\" (from \"%*.*s\")", len(p), len(p), p.text,
              len(ev->whole), len(ev->whole), ev->whole.text);
    }

    const Operator* binary = nullptr;
    unsigned binaryAt = 0;
    const Operator* unary = nullptr;
    unsigned unaryAt = 0;
    unsigned depth = 0;
    bool expectingOperand = true;
    unsigned i = 0;
    while (i < p.length) {
        const char c = p.text[i];
        if (env->m_bracketsEnabled && c == env->m_openBracket) {
            ++depth;
            expectingOperand = true;
            ++i;
            continue;
        }
        if (env->m_bracketsEnabled && c == env->m_closeBracket) {
            if (depth == 0) {
                return false;
            }
            --depth;
            expectingOperand = false;
            ++i;
            continue;
        }
        if (depth > 0) {
            ++i;
            continue;
        }
        const Operator* unaryHere = nullptr;
        const Operator* binaryHere = nullptr;
        const bool mayBeOperator = c != '\0' && strchr(OPERATOR_CHARACTERS, c) != nullptr;
        for (const Operator& op : OPERATORS) {
            if (!mayBeOperator || !matchesAt(p.text + i, p.length - i, op.text)) {
                continue;
            }
            if (!op.binary && expectingOperand) {
                trace(ev, "unary operator \"%s\" at position %u", op.text, i);
                if (unaryHere == nullptr || strlen(unaryHere->text) <= strlen(op.text)) {
                    unaryHere = &op;
                }
            } else if (op.binary && !expectingOperand) {
                trace(ev, "binary operator \"%s\" at position %u", op.text, i);
                if (binaryHere == nullptr || strlen(binaryHere->text) <= strlen(op.text)) {
                    binaryHere = &op;
                }
            } else {
                trace(ev, "invalid %s operator \"%s\" at position %u",
                      op.binary ? "binary" : "unary", op.text, i);
            }
        }
        if (unaryHere != nullptr) {
            if (unary == nullptr) {
                unary = unaryHere;
                unaryAt = i;
            }
            i += static_cast<unsigned>(strlen(unaryHere->text));
        } else if (binaryHere != nullptr) {
            // The rightmost of the loosest operators splits the text: left associativity.
            if (binary == nullptr || binaryHere->level >= binary->level) {
                binary = binaryHere;
                binaryAt = i;
            }
            i += static_cast<unsigned>(strlen(binaryHere->text));
            expectingOperand = true;
        } else {
            if (c != ' ') {
                expectingOperand = false;
            }
            ++i;
        }
    }

    const Operator* split = binary != nullptr ? binary : unary;
    if (split == nullptr) {
        return evaluateSimple(ev, p, out);
    }
    const unsigned at = binary != nullptr ? binaryAt : unaryAt;
    const unsigned opLength = static_cast<unsigned>(strlen(split->text));
    const Piece left = {p.text, at};
    const Piece right = {p.text + at + opLength, p.length - at - opLength};
    if (binary != nullptr) {
        trace(ev, "binary operator \"%s\" between \"%*.*s\" and \"%*.*s\"", split->text, len(left),
              len(left), left.text, len(right), len(right), right.text);
    } else {
        trace(ev, "unary operator \"%s\" between \"%*.*s\" and \"%*.*s\"", split->text, len(left),
              len(left), left.text, len(right), len(right), right.text);
    }
    if (ev->depth >= ZV_EXPRESSION_MAX_DEPTH) {
        return false;
    }
    ++ev->depth;
    const bool ok = split->fn(ev, left, right, out);
    --ev->depth;
    return ok;
}

} // namespace

bool ZvExpressionEvaluate(unsigned* result, const char* text, const ZvExpressionEnvironment* env)
{
    if (text == nullptr || env == nullptr) {
        return false;
    }
    const size_t length = strlen(text);
    if (length > UINT32_MAX) {
        return false;
    }
    Evaluation ev = {env, {text, static_cast<unsigned>(length)}, 0};
    unsigned value = 0;
    if (!evaluate(&ev, ev.whole, &value)) {
        return false;
    }
    *result = value;
    return true;
}
