// ZvControlMessages: the connection parameters of the three kinds of resource a user controls
// (a SIP endpoint, a remote-desktop target, a conference participation), with their writers and
// readers. They travel inside the entries of the resource list (resource_list_messages.h).
//
// How to use:
// 1. Write one with writeSipConnectionParameters / writeRdpConnectParameters /
//    writeConferenceParticipationParameters at the place of the element.
// 2. To read one, reset() the matching reader, hand it the element, and take the record with
//    getParameters, which returns true when the parameters are MALFORMED (unlike the message
//    getters). A reader that was given no element reports malformed.
// Readers run on the thread that feeds them; they never abort on server input.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/parameters_reader.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvControlMessages {

struct RdpConnectionParameters
{
    char m_hostName[64];
    char m_userName[64];
    char m_password[64]; // never written to a log line
    bool m_connected;
};

struct SipConnectionParameters
{
    char m_uri[256];
    bool m_connected;
};

enum CALL_TYPE {
    CALL_TYPE_POINT_TO_POINT = 0,
    CALL_TYPE_INVITATION_TRANSIENT = 1,
    CALL_TYPE_INVITATION_PERSISTENT = 2,
};

struct ConferenceParticipationParameters
{
    ZvGuid m_conferenceGuid;
    char m_pubSubServer[256]; // host of the conference's publish-subscribe nodes
    char m_inviterJid[257];
    char m_inviterName[256];
    bool m_ringing;
    uint32_t m_callType; // a CALL_TYPE
    bool m_disconnectWillEndConference;
    bool m_mutedAudioRx;
    bool m_mutedAudioTx;
    bool m_mutedVideoRx;
    bool m_mutedVideoTx;
    bool m_showEncryption;
    bool m_deactivated;
    ZvGuid m_meetroomGuid; // null for none
    bool m_canAudioMuteOthers;
    bool m_canVideoMuteOthers;
    bool m_canAudioMuteSelf;
    bool m_canVideoMuteSelf;
    bool m_canAddRemoveParticipants;
    bool m_canEndConference;
    bool m_cannotPresent;
    bool m_canRecordConference;
};

// Writers (never fail; every text is escaped). The password goes out only when withPassword.
void writeRdpConnectParameters(TextBuffer<char>* out, const RdpConnectionParameters* parameters,
                               bool withPassword);
void writeSipConnectionParameters(TextBuffer<char>* out, const SipConnectionParameters* parameters);
void writeConferenceParticipationParameters(TextBuffer<char>* out,
                                            const ConferenceParticipationParameters* parameters);

// Readers of exactly one element each (`rdp`, `sip`, `conferenceParticipation`), in the shape
// of protocols/zv_messages_common/parameters_reader.h: reset(), feed the element, then
// getParameters, which returns true when the parameters are MALFORMED.

// Malformed without `hostname`.
class RdpConnectParametersReader : public ZvMessageSet::ParametersReader<RdpConnectionParameters>
{
public:
    RdpConnectParametersReader();

private:
    bool readAttributes(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Malformed without `uri`.
class SipConnectionParametersReader : public ZvMessageSet::ParametersReader<SipConnectionParameters>
{
public:
    SipConnectionParametersReader();

private:
    bool readAttributes(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Malformed when `conferenceGuid` is missing or either GUID does not convert.
class ConferenceParticipationParametersReader
    : public ZvMessageSet::ParametersReader<ConferenceParticipationParameters>
{
public:
    ConferenceParticipationParametersReader();

private:
    bool readAttributes(const ElementAttribute* attributes, unsigned attributeCount) override;
    // One of the flags written as name="true"; false when the attribute is not one.
    bool readFlag(const ElementAttribute& attribute);
};

} // namespace ZvControlMessages
