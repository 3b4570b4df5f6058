#include "common/text_utils/zv_string.h"

#include <cassert>
#include <cctype>
#include <cstddef>
#include <cstring>

unsigned zv_string_copy(char* dst, unsigned cap, const char* src, unsigned n)
{
    if (cap == 0) {
        return 0;
    }
    unsigned count = n < cap - 1 ? n : cap - 1;
    if (count > 0) {
        memcpy(dst, src, count);
    }
    dst[count] = '\0';
    return count;
}

unsigned zv_string_copy(char* dst, unsigned cap, const char* src)
{
    if (cap == 0) {
        return 0;
    }
    // Never look further into src than the output can take.
    const char* end = static_cast<const char*>(memchr(src, '\0', cap - 1));
    return zv_string_copy(dst, cap, src, end ? unsigned(end - src) : cap - 1);
}

unsigned long zv_string_length(const char* text)
{
    return strlen(text);
}

unsigned zv_string_copy_trim_whitespace(char* dst, unsigned cap, const char* src, unsigned n)
{
    unsigned start = 0;
    while (start < n && src[start] == ' ') {
        ++start;
    }
    while (n > start && src[n - 1] == ' ') {
        --n;
    }
    return zv_string_copy(dst, cap, src + start, n - start);
}

unsigned zv_string_copy_trim_whitespace(char* dst, unsigned cap, const char* src)
{
    return zv_string_copy_trim_whitespace(dst, cap, src, unsigned(strlen(src)));
}

unsigned long zv_string_copy_until(char* output_buffer, unsigned long cap, const char* input_buffer,
                                   char delim)
{
    assert(output_buffer != NULL);
    assert(input_buffer != NULL);
    if (cap == 0) {
        return 0;
    }
    unsigned long count = 0;
    while (count < cap - 1 && input_buffer[count] != delim && input_buffer[count] != '\0') {
        output_buffer[count] = input_buffer[count];
        ++count;
    }
    output_buffer[count] = '\0';
    return count;
}

unsigned zv_string_replace(char* output_buffer, unsigned cap, const char* input_buffer, char delim,
                           char to)
{
    assert(delim != '\0');
    assert(output_buffer != NULL);
    assert(input_buffer != NULL);
    if (cap == 0) {
        return 0;
    }
    unsigned count = 0;
    while (count < cap - 1 && input_buffer[count] != '\0') {
        char c = input_buffer[count];
        output_buffer[count] = c == delim ? to : c;
        ++count;
    }
    output_buffer[count] = '\0';
    return count;
}

namespace {

inline signed char upper(char c)
{
    return static_cast<signed char>(toupper(static_cast<unsigned char>(c)));
}

template <bool caseSensitive>
int compareCounted(const char* a, unsigned long aLen, const char* b, unsigned long bLen)
{
    unsigned long common = aLen < bLen ? aLen : bLen;
    for (unsigned long i = 0; i < common; ++i) {
        signed char x = caseSensitive ? static_cast<signed char>(a[i]) : upper(a[i]);
        signed char y = caseSensitive ? static_cast<signed char>(b[i]) : upper(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == 0) {
            return 0;
        }
    }
    return int(aLen - bLen);
}

} // namespace

int zv_string_compare_case_sensitive(const char* a, unsigned long aLen, const char* b,
                                     unsigned long bLen)
{
    return compareCounted<true>(a, aLen, b, bLen);
}

int zv_string_compare_case_sensitive(const char* a, unsigned long aLen, const char* b)
{
    return compareCounted<true>(a, aLen, b, strlen(b));
}

int zv_string_compare_case_sensitive(const char* a, const char* b)
{
    return compareCounted<true>(a, strlen(a), b, strlen(b));
}

int zv_string_compare_case_insensitive(const char* a, unsigned long aLen, const char* b,
                                       unsigned long bLen)
{
    return compareCounted<false>(a, aLen, b, bLen);
}

int zv_string_compare_case_insensitive(const char* a, unsigned long aLen, const char* b)
{
    return compareCounted<false>(a, aLen, b, strlen(b));
}

int zv_string_compare_case_insensitive(const char* a, const char* b)
{
    return compareCounted<false>(a, strlen(a), b, strlen(b));
}

const char* zv_string_find(const char* hay, unsigned long hayLen, const char* needle,
                           unsigned long needleLen, bool caseSensitive)
{
    if (needleLen > hayLen) {
        return nullptr;
    }
    for (unsigned long start = 0; start <= hayLen - needleLen; ++start) {
        const char* at = hay + start;
        if (!caseSensitive) {
            if (compareCounted<false>(at, needleLen, needle, needleLen) == 0) {
                return at;
            }
            continue;
        }
        unsigned long i = 0;
        while (i < needleLen && at[i] == needle[i] && at[i] != '\0') {
            ++i;
        }
        if (i == needleLen || at[i] == needle[i]) {
            return at;
        }
    }
    return nullptr;
}

char* zv_string_find(char* hay, unsigned long hayLen, const char* needle, unsigned long needleLen,
                     bool caseSensitive)
{
    return const_cast<char*>(
        zv_string_find(static_cast<const char*>(hay), hayLen, needle, needleLen, caseSensitive));
}

const char* zv_string_find(const char* hay, unsigned long hayLen, const char* needle)
{
    return zv_string_find(hay, hayLen, needle, strlen(needle), true);
}

char* zv_string_find(char* hay, unsigned long hayLen, const char* needle)
{
    return zv_string_find(hay, hayLen, needle, strlen(needle), true);
}

const char* zv_string_find(const char* hay, const char* needle)
{
    return zv_string_find(hay, strlen(hay), needle, strlen(needle), true);
}

char* zv_string_find(char* hay, const char* needle)
{
    return zv_string_find(hay, strlen(hay), needle, strlen(needle), true);
}

const char* zv_string_find_insensitive(const char* hay, unsigned long hayLen, const char* needle)
{
    return zv_string_find(hay, hayLen, needle, strlen(needle), false);
}

char* zv_string_find_insensitive(char* hay, unsigned long hayLen, const char* needle)
{
    return zv_string_find(hay, hayLen, needle, strlen(needle), false);
}

const char* zv_string_find_insensitive(const char* hay, const char* needle)
{
    return zv_string_find(hay, strlen(hay), needle, strlen(needle), false);
}

char* zv_string_find_insensitive(char* hay, const char* needle)
{
    return zv_string_find(hay, strlen(hay), needle, strlen(needle), false);
}

bool zv_string_find_insensitive_from_token(const char* list, const char* token, char separator)
{
    size_t tokenLen = strlen(token);
    size_t remaining = strlen(list);
    const char* at = list;
    for (;;) {
        if (remaining >= tokenLen && compareCounted<false>(at, tokenLen, token, tokenLen) == 0) {
            return true;
        }
        const char* next = static_cast<const char*>(memchr(at, separator, remaining));
        if (next == nullptr) {
            return false;
        }
        remaining -= size_t(next + 1 - at);
        at = next + 1;
        if (remaining < tokenLen) {
            return false;
        }
    }
}

const char* zv_string_split_last(const char* str, char delim)
{
    assert(str != NULL);
    assert(delim != '\0');
    const char* last = strrchr(str, delim);
    return last ? last + 1 : str;
}

bool zv_character_is_whitespace(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

bool zv_string_is_whitespace(const char* text, unsigned long len)
{
    for (unsigned long i = 0; i < len; ++i) {
        if (!zv_character_is_whitespace(text[i])) {
            return false;
        }
    }
    return true;
}

void zv_string_separate(const char* text, unsigned len, ZvStringSeparateCallback callback,
                        void* user, char separator, bool emptyFields)
{
    enum { OUTSIDE, UNQUOTED, QUOTED, AFTER_QUOTE } state = OUTSIDE;
    unsigned start = 0;
    for (unsigned i = 0; i < len; ++i) {
        char c = text[i];
        switch (state) {
        case AFTER_QUOTE:
            // The separator after a closing quote only ends the quoted field.
            if (c == separator) {
                state = OUTSIDE;
                break;
            }
            // fall through
        case OUTSIDE:
            if (c == '"') {
                state = QUOTED;
                start = i + 1;
            } else if (c == separator) {
                state = OUTSIDE;
                if (emptyFields) {
                    callback(user, text + i, 0, false, true);
                }
            } else {
                state = UNQUOTED;
                start = i;
            }
            break;
        case UNQUOTED:
            if (c == separator) {
                callback(user, text + start, i - start, false, true);
                state = OUTSIDE;
            }
            break;
        case QUOTED:
            if (c == '"') {
                callback(user, text + start, i - start, true, true);
                state = AFTER_QUOTE;
            }
            break;
        }
    }
    if (state == UNQUOTED || state == QUOTED) {
        callback(user, text + start, len - start, state == QUOTED, false);
    } else if (emptyFields && len > 0 && text[len - 1] == separator) {
        callback(user, text + len, 0, false, false);
    }
}

void zv_string_filter(const char* text, unsigned len, char marker, ZvStringFilterCallback outside,
                      ZvStringFilterCallback inside, void* user)
{
    bool isInside = false;
    unsigned start = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (text[i] != marker) {
            continue;
        }
        ZvStringFilterCallback callback = isInside ? inside : outside;
        if (callback != nullptr && i > start) {
            callback(user, text + start, i - start);
        }
        isInside = !isInside;
        start = i + 1;
    }
    if (!isInside && outside != nullptr && len > start) {
        outside(user, text + start, len - start);
    }
}
