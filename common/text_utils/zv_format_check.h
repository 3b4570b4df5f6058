// Compile-time check of a house format (zv_printf.h) against the types of its arguments: the
// compiler's printf check does not know %L64u, %G or %I, and the house formatter stops at the
// standard length modifiers (%lu, %llu, %zu) that the compiler's check asks for.
//
// How to use:
// 1. Declare the function as usual, then a macro of the same name that checks every call:
//        void pipe_log(Pipe* pipe, const char* format, ...);
//        #define pipe_log(pipe, ...) (ZV_FORMAT_CHECK(__VA_ARGS__), pipe_log(pipe, __VA_ARGS__))
// 2. Define it as `void (pipe_log)(Pipe* pipe, const char* format, ...)`, which the macro leaves
//    alone.
// A call whose format is not a literal, uses a conversion the formatter does not know, or does
// not fit its arguments in number or size does not compile.
#pragma once

#include <cstddef>
#include <type_traits>

struct IpAddress;
struct ZvGuid;

// What a variadic argument is after the default promotions, as far as the formatter cares.
enum ZvFormatArg {
    ZV_FORMAT_ARG_INT32,   // integers and enumerations of at most 32 bits
    ZV_FORMAT_ARG_INT64,   // 64-bit integers
    ZV_FORMAT_ARG_DOUBLE,  // float and double
    ZV_FORMAT_ARG_STRING,  // char pointers and arrays
    ZV_FORMAT_ARG_NULL,    // nullptr
    ZV_FORMAT_ARG_IP,      // IpAddress pointers
    ZV_FORMAT_ARG_GUID,    // ZvGuid pointers
    ZV_FORMAT_ARG_POINTER, // other pointers
    ZV_FORMAT_ARG_OTHER,   // anything else (classes, long double): never fits
};

template <typename T> constexpr ZvFormatArg zvFormatArgOf()
{
    using Plain = std::remove_cv_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<Plain, std::nullptr_t>) {
        return ZV_FORMAT_ARG_NULL;
    } else if constexpr (std::is_pointer_v<Plain>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<Plain>>;
        if constexpr (std::is_same_v<Pointee, char>) {
            return ZV_FORMAT_ARG_STRING;
        } else if constexpr (std::is_same_v<Pointee, IpAddress>) {
            return ZV_FORMAT_ARG_IP;
        } else if constexpr (std::is_same_v<Pointee, ZvGuid>) {
            return ZV_FORMAT_ARG_GUID;
        } else {
            return ZV_FORMAT_ARG_POINTER;
        }
    } else if constexpr (std::is_integral_v<Plain> || std::is_enum_v<Plain>) {
        return sizeof(Plain) <= 4   ? ZV_FORMAT_ARG_INT32
               : sizeof(Plain) == 8 ? ZV_FORMAT_ARG_INT64
                                    : ZV_FORMAT_ARG_OTHER;
    } else if constexpr (std::is_same_v<Plain, float> || std::is_same_v<Plain, double>) {
        return ZV_FORMAT_ARG_DOUBLE;
    } else {
        return ZV_FORMAT_ARG_OTHER;
    }
}

// The argument types of one call; the first is the format's own.
template <typename... Args> struct ZvFormatArgs
{
    // One more entry than arguments, so that the array is never empty.
    static constexpr ZvFormatArg kinds[] = {zvFormatArgOf<Args>()..., ZV_FORMAT_ARG_OTHER};
    static constexpr std::size_t count = sizeof...(Args);
};

// Only named inside decltype: the arguments are passed by value as through "...".
template <typename... Args> ZvFormatArgs<Args...> zvFormatArgsOf(Args... args);

// True when the argument `given` fits a conversion that reads `wanted`.
constexpr bool zvFormatArgFits(ZvFormatArg wanted, ZvFormatArg given)
{
    if (wanted == given) {
        return true;
    }
    switch (wanted) {
    case ZV_FORMAT_ARG_STRING:
    case ZV_FORMAT_ARG_IP:
    case ZV_FORMAT_ARG_GUID:
        return given == ZV_FORMAT_ARG_NULL;
    case ZV_FORMAT_ARG_POINTER:
        return given == ZV_FORMAT_ARG_NULL || given == ZV_FORMAT_ARG_STRING ||
               given == ZV_FORMAT_ARG_IP || given == ZV_FORMAT_ARG_GUID;
    default:
        return false;
    }
}

// Walks the format as zv_vprintf does; kinds[0] is the format itself.
constexpr bool zvFormatFits(const char* format, const ZvFormatArg* kinds, std::size_t count)
{
    std::size_t next = 1;
    const char* p = format;
    while (*p != '\0') {
        if (*p++ != '%') {
            continue;
        }
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p == '-' || *p == '0' || *p == '#' || *p == '+' || *p == ' ') {
            ++p;
        }
        for (int field = 0; field < 2; ++field) {
            // Width, then precision after a '.'.
            if (field == 1) {
                if (*p != '.') {
                    break;
                }
                ++p;
            }
            if (*p == '*') {
                if (next == count || kinds[next] != ZV_FORMAT_ARG_INT32) {
                    return false;
                }
                ++next;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    ++p;
                }
            }
        }
        unsigned bits = 0;
        if (*p == 'L') {
            ++p;
            while (*p >= '0' && *p <= '9') {
                bits = bits * 10 + unsigned(*p++ - '0');
            }
            if (bits != 8 && bits != 16 && bits != 32 && bits != 64) {
                return false;
            }
        }
        ZvFormatArg wanted = ZV_FORMAT_ARG_OTHER;
        switch (*p++) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            wanted = bits == 64 ? ZV_FORMAT_ARG_INT64 : ZV_FORMAT_ARG_INT32;
            bits = 0;
            break;
        case 'c':
            wanted = ZV_FORMAT_ARG_INT32;
            break;
        case 's':
            wanted = ZV_FORMAT_ARG_STRING;
            break;
        case 'p':
            wanted = ZV_FORMAT_ARG_POINTER;
            break;
        case 'f':
            wanted = ZV_FORMAT_ARG_DOUBLE;
            break;
        case 'I':
            wanted = ZV_FORMAT_ARG_IP;
            break;
        case 'G':
            wanted = ZV_FORMAT_ARG_GUID;
            break;
        default:
            // Also a lone '%' at the end: the formatter stops there.
            return false;
        }
        // A length only goes with the integer conversions.
        if (bits != 0 || next == count || !zvFormatArgFits(wanted, kinds[next])) {
            return false;
        }
        ++next;
    }
    return next == count;
}

template <typename... Args> constexpr bool zvFormatFits(const char* format, ZvFormatArgs<Args...>)
{
    return zvFormatFits(format, ZvFormatArgs<Args...>::kinds, ZvFormatArgs<Args...>::count);
}

// One instance per line, so that every line with a bad format is reported.
template <bool fits, int line> struct ZvFormatVerdict
{
    static_assert(fits, "the format does not fit its arguments (house formatter, zv_printf.h)");
    static constexpr int value = 0;
};

#define ZV_FORMAT_FIRST(...) ZV_FORMAT_FIRST_(__VA_ARGS__, unused)
#define ZV_FORMAT_FIRST_(format, ...) format

// Checks a format and its arguments (format first), which are not evaluated.
#define ZV_FORMAT_CHECK(...)                                                                       \
    static_cast<void>(ZvFormatVerdict<zvFormatFits(ZV_FORMAT_FIRST(__VA_ARGS__),                   \
                                                   decltype(zvFormatArgsOf(__VA_ARGS__)){}),       \
                                      __LINE__>::value)
