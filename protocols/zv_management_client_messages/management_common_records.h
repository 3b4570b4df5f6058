// ZvManagementClientMessages: the small records that several management messages embed, with
// their XML forms: the parameters of a conference to create, the published information of a
// conference, a date and time, and the invitation type. (The media parameters of a resource
// connection are in resource_connection_parameters.h.)
//
// How to use:
// 1. An enclosing writer calls writeConferenceParameters / writeConferenceInfo (or writeDateTime
//    for one attribute) at the place of the element.
// 2. An enclosing reader hands the embedded element (its start, text and end) to the matching
//    parser: ConferenceParametersParser fills the record given to its constructor;
//    ConferenceInfoParser keeps its own record, copied out by getInfo.
// 3. Dates travel as seven numbers joined by '.' (parseDateTime, DateTime::write).
// Parsers run on the thread that feeds them; they never abort on server input.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>

struct tm;
template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// Reads one GUID attribute of the answer element (element and attribute named by the caller);
// a value that does not convert reads as null, other attributes and elements are ignored.
void readGuidAnswer(ZvGuid* out, const char* nameSpace, unsigned long nameSpaceLength,
                    const char* name, unsigned long nameLength,
                    const Xml::XmlParserClient::ElementAttribute* attributes,
                    unsigned int attributeCount, const char* element, const char* attribute);

// Records.

struct ConferenceParameters
{
    char m_name[256];
    bool m_uriRequired;
    bool m_pointToPoint;
    ZvGuid m_meetroom; // null when the conference belongs to no meetroom
};

struct DateTime
{
    uint32_t m_seconds;   // since midnight, 0 to 86399
    uint32_t m_dayOfWeek; // 0 Sunday to 6 Saturday
    uint32_t m_day;       // 1 to 31
    uint32_t m_month;     // 1 to 12
    uint32_t m_year;
    int32_t m_utcOffset; // seconds, -46800 to 46800
    int64_t m_time;      // seconds since the epoch

    // From broken-down time; the UTC offset becomes 0 and the time value is `time`.
    void set(const tm* brokenDown, long time);
    // From a zv_timer_now() value, as local time.
    void set(unsigned long long timestamp);
    // The text form alone: "year.month.day.dayOfWeek.seconds.utcOffset.time".
    void write(TextBuffer<char>* out) const;
};

struct ConferenceInfo
{
    char m_name[100];
    char m_ownerName[100];
    char m_ownerJid[100];
    char m_uri[100];
    char m_numericId[100];
    char m_dialIn[100];
    char m_linkportUrl[200];
    char m_hyperlink[200];
    char m_passcode[201];
    bool m_startTimePresent;
    DateTime m_startTime;
    bool m_endTimePresent;
    DateTime m_endTime;
    bool m_anyUnencrypted;
    bool m_recording;
    bool m_messageBoardEnabled; // true when the attribute is absent

    // Empty, with the message board enabled (its default).
    void clear();
};

enum INVITATION_TYPE {
    INVITATION_TYPE_UNKNOWN = 0,
    INVITATION_TYPE_XMPP = 1,
    INVITATION_TYPE_SIP = 2,
    INVITATION_TYPE_PHONE = 3,
    INVITATION_TYPE_EMAIL = 4,
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.

void writeConferenceParameters(TextBuffer<char>* out, const ConferenceParameters* parameters);
void writeConferenceInfo(TextBuffer<char>* out, const ConferenceInfo* info);
// The wrapper of a published conference-info item around writeConferenceInfo.
void writeConferenceInfoPubsubHeader(TextBuffer<char>* out, const char* serverName);
void writeConferenceInfoPubsubFooter(TextBuffer<char>* out);
// ` name="<text form>"`.
void writeDateTime(TextBuffer<char>* out, const char* name, const DateTime* dateTime);

// True when the text is a whole, in-range date; on failure the fields parsed so far stay set.
bool parseDateTime(DateTime* dateTime, const char* text, unsigned length);

// The word of the type, or null for a value outside the enumeration.
const char* invitationTypeToString(INVITATION_TYPE type);
// The type of the word (compared ignoring case); any other word gives INVITATION_TYPE_UNKNOWN.
INVITATION_TYPE invitationTypeFromString(const char* text, unsigned long length);

// Parsers of the embedded elements.

// Fills the record given to the constructor (not owned) from a `conference` element.
class ConferenceParametersParser : public Xml::XmlParserClient
{
public:
    explicit ConferenceParametersParser(ConferenceParameters* parameters);

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // An element left open (a cut payload) is reported and the parser starts afresh.
    void payloadComplete() override;
    void payloadAborted() override;

    // True when the last `conference` element carried a meetroom GUID that did not convert;
    // the enclosing reader refuses its message then.
    bool isMalformed() const { return m_malformed; }

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE,
        PARSE_STATE_CONFERENCE,
        PARSE_STATE_MEETROOM,
    };
    ConferenceParameters* m_parameters;
    PARSE_STATE m_state;
    unsigned m_depth; // elements open below the conference element's parent
    bool m_malformed;
};

// Reads a `conferenceInfo` element (any namespace) into its own record.
class ConferenceInfoParser : public Xml::XmlParserClient
{
public:
    ConferenceInfoParser();

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

    // Copies the record and returns true unless a date failed to parse (nothing is copied then).
    bool getInfo(ConferenceInfo* info) const;

private:
    ConferenceInfo m_info;
    bool m_error;
};

} // namespace ZvManagementClientMessages
