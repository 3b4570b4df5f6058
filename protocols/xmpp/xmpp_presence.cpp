#include "protocols/xmpp/xmpp_presence.h"

#include <ctime>

namespace Xmpp {

namespace {

// count decimal digits at text[at]; false when any is not a digit.
bool digitsAt(const char* text, unsigned long at, unsigned count, int* value)
{
    int result = 0;
    for (unsigned i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

} // namespace

// XEP-0082 section 3.2: CCYY-MM-DDThh:mm:ss[.sss]TZD, TZD being "Z" or (+|-)hh:mm.
long parseXep82DateTime(const char* text, unsigned long length)
{
    if (!text || length < 20 || text[10] != 'T')
        return 0;
    struct tm fields = {};
    int year, month, day, hour, minute, second;
    if (!digitsAt(text, 0, 4, &year) || !digitsAt(text, 5, 2, &month) ||
        !digitsAt(text, 8, 2, &day) || !digitsAt(text, 11, 2, &hour) ||
        !digitsAt(text, 14, 2, &minute) || !digitsAt(text, 17, 2, &second))
        return 0;
    unsigned long zone = 19;
    while (zone < length && text[zone] != '+' && text[zone] != '-' && text[zone] != 'Z')
        ++zone;
    if (zone == length)
        return 0;
    long offset = 0;
    if (text[zone] != 'Z') {
        int offsetHours, offsetMinutes;
        if (length - zone < 6 || !digitsAt(text, zone + 1, 2, &offsetHours) ||
            !digitsAt(text, zone + 4, 2, &offsetMinutes))
            return 0;
        offset = offsetHours * 3600L + offsetMinutes * 60L;
        if (text[zone] == '-')
            offset = -offset;
    }
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    time_t utc = timegm(&fields);
    if (utc == static_cast<time_t>(-1))
        return 0;
    return static_cast<long>(utc) - offset;
}

} // namespace Xmpp
