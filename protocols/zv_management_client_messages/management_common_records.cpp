#include "protocols/zv_management_client_messages/management_common_records.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cstddef>
#include <ctime>

namespace ZvManagementClientMessages {

void readGuidAnswer(ZvGuid* out, const char* nameSpace, unsigned long nameSpaceLength,
                    const char* name, unsigned long nameLength,
                    const Xml::XmlParserClient::ElementAttribute* attributes,
                    unsigned int attributeCount, const char* element, const char* attribute)
{
    using namespace ZvMessageSet;
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   element)) {
        return;
    }
    zv_guid_clear(out);
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (attributeIs(attributes[i], attribute) &&
            !parseGuid(out, attributes[i].m_value, attributes[i].m_valueLength)) {
            zv_guid_clear(out);
        }
    }
}

using namespace ZvMessageSet;

namespace {

const char* const invitationTypeWords[] = {"unknown", "xmpp", "sip", "phone", "email"};
const unsigned INVITATION_TYPE_COUNT = sizeof(invitationTypeWords) / sizeof(invitationTypeWords[0]);

// The text attributes of a conference-info element, in the order they are written.
struct InfoText
{
    const char* name;
    size_t offset;
    unsigned capacity;
};

#define ZV_INFO_TEXT(attribute, member)                                                            \
    {                                                                                              \
        attribute, offsetof(ConferenceInfo, member), sizeof(ConferenceInfo::member)                \
    }

const InfoText infoTexts[] = {
    ZV_INFO_TEXT("name", m_name),
    ZV_INFO_TEXT("ownerName", m_ownerName),
    ZV_INFO_TEXT("ownerJid", m_ownerJid),
    ZV_INFO_TEXT("uri", m_uri),
    ZV_INFO_TEXT("numericId", m_numericId),
    ZV_INFO_TEXT("dialIn", m_dialIn),
    ZV_INFO_TEXT("linkportUrl", m_linkportUrl),
    ZV_INFO_TEXT("hyperlink", m_hyperlink),
    ZV_INFO_TEXT("passcode", m_passcode),
};

#undef ZV_INFO_TEXT

const char* textOf(const ConferenceInfo* info, const InfoText& text)
{
    return reinterpret_cast<const char*>(info) + text.offset;
}

char* textOf(ConferenceInfo* info, const InfoText& text)
{
    return reinterpret_cast<char*>(info) + text.offset;
}

// One field of the text form of a date: unsigned fields with their accepted range.
bool parseDateField(DateTime* dateTime, unsigned index, const char* text, unsigned long length)
{
    if (length == 0) {
        return false;
    }
    switch (index) {
    case 5: {
        int32_t offset;
        if (!parseToSigned(&offset, text, length) || offset < -46800 || offset > 46800) {
            return false;
        }
        dateTime->m_utcOffset = offset;
        return true;
    }
    case 6:
        return parseToSigned(&dateTime->m_time, text, length);
    default:
        break;
    }
    struct Range
    {
        uint32_t DateTime::*field;
        uint32_t minimum;
        uint32_t maximum;
    };
    static const Range ranges[] = {
        {&DateTime::m_year, 0, UINT32_MAX}, {&DateTime::m_month, 1, 12},
        {&DateTime::m_day, 1, 31},          {&DateTime::m_dayOfWeek, 0, 6},
        {&DateTime::m_seconds, 0, 86399},
    };
    uint32_t value;
    if (!parseToUnsigned(&value, text, length, 10) || value < ranges[index].minimum ||
        value > ranges[index].maximum) {
        return false;
    }
    dateTime->*ranges[index].field = value;
    return true;
}

} // namespace

// DateTime.

void DateTime::set(const tm* brokenDown, long time)
{
    m_year = uint32_t(brokenDown->tm_year + 1900);
    m_month = uint32_t(brokenDown->tm_mon + 1);
    m_day = uint32_t(brokenDown->tm_mday);
    m_dayOfWeek = uint32_t(brokenDown->tm_wday);
    m_seconds = uint32_t((brokenDown->tm_hour * 60 + brokenDown->tm_min) * 60 + brokenDown->tm_sec);
    m_utcOffset = 0;
    m_time = time;
}

void DateTime::set(unsigned long long timestamp)
{
    tm brokenDown{};
    time_t when = 0;
    zv_timer_get_timestamp(uint64_t(timestamp), &brokenDown, &when, nullptr);
    set(&brokenDown, long(when));
}

void DateTime::write(TextBuffer<char>* out) const
{
    out->printf("%u.%u.%u.%u.%u.%d.%L64d", m_year, m_month, m_day, m_dayOfWeek, m_seconds,
                m_utcOffset, m_time);
}

bool parseDateTime(DateTime* dateTime, const char* text, unsigned length)
{
    // Seven fields split at '.'; runs of '.' count as one separator (empty fields are skipped).
    unsigned index = 0;
    unsigned start = 0;
    for (unsigned i = 0; i <= length; ++i) {
        if (i < length && text[i] != '.') {
            continue;
        }
        if (i > start) {
            if (index == 7 || !parseDateField(dateTime, index, text + start, i - start)) {
                return false;
            }
            ++index;
        }
        start = i + 1;
    }
    return index == 7;
}

void writeDateTime(TextBuffer<char>* out, const char* name, const DateTime* dateTime)
{
    out->printf(" %s=\"", name);
    dateTime->write(out);
    out->write('"');
}

// Invitation types.

const char* invitationTypeToString(INVITATION_TYPE type)
{
    unsigned index = unsigned(type);
    return index < INVITATION_TYPE_COUNT ? invitationTypeWords[index] : nullptr;
}

INVITATION_TYPE invitationTypeFromString(const char* text, unsigned long length)
{
    int index = wordIndexIgnoringCase(invitationTypeWords, INVITATION_TYPE_COUNT, text, length);
    return index < 0 ? INVITATION_TYPE_UNKNOWN : INVITATION_TYPE(index);
}

// Conference parameters.

void writeConferenceParameters(TextBuffer<char>* out, const ConferenceParameters* parameters)
{
    out->printf("<conference");
    writeAttribute(out, "name", parameters->m_name);
    writeBooleanAttribute(out, "uri-required", parameters->m_uriRequired);
    writeBooleanAttribute(out, "point-to-point", parameters->m_pointToPoint);
    if (zv_guid_null(&parameters->m_meetroom)) {
        out->printf(" />");
        return;
    }
    out->printf("><meetroom guid=\"%G\" /></conference>", &parameters->m_meetroom);
}

ConferenceParametersParser::ConferenceParametersParser(ConferenceParameters* parameters)
    : m_parameters(parameters), m_state(PARSE_STATE_IDLE), m_depth(0), m_malformed(false)
{
}

void ConferenceParametersParser::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength,
                                              const ElementAttribute* attributes,
                                              unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth == 0 && m_state == PARSE_STATE_IDLE && textIs(name, nameLength, "conference")) {
        *m_parameters = ConferenceParameters();
        m_malformed = false;
        m_state = PARSE_STATE_CONFERENCE;
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "name")) {
                copyText(m_parameters->m_name, sizeof(m_parameters->m_name), a.m_value,
                         a.m_valueLength);
            } else if (attributeIs(a, "uri-required")) {
                m_parameters->m_uriRequired = isTrue(a.m_value, a.m_valueLength);
            } else if (attributeIs(a, "point-to-point")) {
                m_parameters->m_pointToPoint = isTrue(a.m_value, a.m_valueLength);
            }
        }
    } else if (depth == 1 && m_state == PARSE_STATE_CONFERENCE &&
               textIs(name, nameLength, "meetroom")) {
        m_state = PARSE_STATE_MEETROOM;
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "guid") &&
                !parseGuid(&m_parameters->m_meetroom, a.m_value, a.m_valueLength)) {
                zv_guid_clear(&m_parameters->m_meetroom);
                m_malformed = true;
                printNamed("Invalid guid %*.*s in conference parameters\n", a.m_value,
                           a.m_valueLength);
            }
        }
    }
}

void ConferenceParametersParser::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        return; // an end without its start: a feeder's fault, never the server's
    }
    --m_depth;
    if (m_depth == 1 && m_state == PARSE_STATE_MEETROOM) {
        m_state = PARSE_STATE_CONFERENCE;
    } else if (m_depth == 0) {
        m_state = PARSE_STATE_IDLE;
    }
}

void ConferenceParametersParser::payloadComplete()
{
    if (m_state != PARSE_STATE_IDLE) {
        zv_printf("conference parameters: payload ended inside an element\n");
    }
    payloadAborted();
}

void ConferenceParametersParser::payloadAborted()
{
    m_state = PARSE_STATE_IDLE;
    m_depth = 0;
}

// Conference information.

void ConferenceInfo::clear()
{
    *this = ConferenceInfo();
    m_messageBoardEnabled = true;
}

void writeConferenceInfo(TextBuffer<char>* out, const ConferenceInfo* info)
{
    out->printf("<conferenceInfo");
    for (const InfoText& text : infoTexts) {
        writeOptionalAttribute(out, text.name, textOf(info, text));
    }
    if (info->m_startTimePresent) {
        writeDateTime(out, "startTime", &info->m_startTime);
    }
    if (info->m_endTimePresent) {
        writeDateTime(out, "endTime", &info->m_endTime);
    }
    if (info->m_anyUnencrypted) {
        out->printf(" anyUnencrypted=\"true\"");
    }
    if (info->m_recording) {
        out->printf(" recording=\"true\"");
    }
    writeBooleanAttribute(out, "messageBoardEnabled", info->m_messageBoardEnabled);
    out->printf("/>");
}

void writeConferenceInfoPubsubHeader(TextBuffer<char>* out, const char* serverName)
{
    out->printf("<conferenceInfo xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeConferenceInfoPubsubFooter(TextBuffer<char>* out)
{
    out->printf("</conferenceInfo>");
}

ConferenceInfoParser::ConferenceInfoParser() : m_info(), m_error(false)
{
    m_info.clear();
}

void ConferenceInfoParser::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    if (textIs(name, nameLength, "conferenceInfo")) {
        m_info.clear();
        m_error = false;
    }
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        bool matched = false;
        for (const InfoText& text : infoTexts) {
            if (attributeIs(a, text.name)) {
                copyText(textOf(&m_info, text), text.capacity, a.m_value, a.m_valueLength);
                matched = true;
                break;
            }
        }
        if (matched) {
            continue;
        }
        struct DateAttribute
        {
            const char* name;
            DateTime ConferenceInfo::*value;
            bool ConferenceInfo::*present;
        };
        static const DateAttribute dates[] = {
            {"startTime", &ConferenceInfo::m_startTime, &ConferenceInfo::m_startTimePresent},
            {"endTime", &ConferenceInfo::m_endTime, &ConferenceInfo::m_endTimePresent},
        };
        for (const DateAttribute& date : dates) {
            if (!attributeIs(a, date.name)) {
                continue;
            }
            matched = true;
            // A date is a few dozen characters; anything near the range of unsigned is not one.
            if (a.m_valueLength < 0x10000 &&
                parseDateTime(&(m_info.*date.value), a.m_value, unsigned(a.m_valueLength))) {
                m_info.*date.present = true;
            } else {
                m_error = true;
                printNamed("Failed to parse attribute %*.*s as a date in conference info\n",
                           a.m_name, a.m_nameLength);
            }
        }
        if (matched) {
            continue;
        }
        if (attributeIs(a, "anyUnencrypted")) {
            m_info.m_anyUnencrypted = isTrue(a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "recording")) {
            m_info.m_recording = isTrue(a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "messageBoardEnabled")) {
            m_info.m_messageBoardEnabled = isTrue(a.m_value, a.m_valueLength);
        }
    }
}

bool ConferenceInfoParser::getInfo(ConferenceInfo* info) const
{
    if (m_error) {
        return false;
    }
    *info = m_info;
    return true;
}

} // namespace ZvManagementClientMessages
