#include "protocols/zv_control_messages/control_connection_parameters.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_fields.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvControlMessages {

using namespace ZvMessageSet;

namespace {

const char* const callTypeWords[] = {"pointToPoint", "invitationTransient", "invitationPersistent"};

// The flags of a conference participation written as `name="true"` when set, in the order they
// are written.
struct ParticipationFlag
{
    const char* name;
    bool ConferenceParticipationParameters::*value;
};

const ParticipationFlag participationFlags[] = {
    {"disconnectWillEndConference",
     &ConferenceParticipationParameters::m_disconnectWillEndConference},
    {"canAudioMuteOthers", &ConferenceParticipationParameters::m_canAudioMuteOthers},
    {"canVideoMuteOthers", &ConferenceParticipationParameters::m_canVideoMuteOthers},
    {"canAudioMuteSelf", &ConferenceParticipationParameters::m_canAudioMuteSelf},
    {"canVideoMuteSelf", &ConferenceParticipationParameters::m_canVideoMuteSelf},
    {"canAddRemoveParticipants", &ConferenceParticipationParameters::m_canAddRemoveParticipants},
    {"canEndConference", &ConferenceParticipationParameters::m_canEndConference},
    {"cannotPresent", &ConferenceParticipationParameters::m_cannotPresent},
    {"canRecordConference", &ConferenceParticipationParameters::m_canRecordConference},
    {"mutedAudioRx", &ConferenceParticipationParameters::m_mutedAudioRx},
    {"mutedAudioTx", &ConferenceParticipationParameters::m_mutedAudioTx},
    {"mutedVideoRx", &ConferenceParticipationParameters::m_mutedVideoRx},
    {"mutedVideoTx", &ConferenceParticipationParameters::m_mutedVideoTx},
    {"showEncryption", &ConferenceParticipationParameters::m_showEncryption},
    {"deactivated", &ConferenceParticipationParameters::m_deactivated},
};

} // namespace

// Writers.

void writeRdpConnectParameters(TextBuffer<char>* out, const RdpConnectionParameters* parameters,
                               bool withPassword)
{
    out->printf("<rdp");
    writeAttribute(out, "hostname", parameters->m_hostName);
    writeAttribute(out, "username", parameters->m_userName);
    if (withPassword) {
        writeAttribute(out, "password", parameters->m_password);
    }
    writeBooleanAttribute(out, "connected", parameters->m_connected);
    out->printf("/>");
}

void writeSipConnectionParameters(TextBuffer<char>* out, const SipConnectionParameters* parameters)
{
    out->printf("<sip");
    writeAttribute(out, "uri", parameters->m_uri);
    writeBooleanAttribute(out, "connected", parameters->m_connected);
    out->printf("/>");
}

void writeConferenceParticipationParameters(TextBuffer<char>* out,
                                            const ConferenceParticipationParameters* parameters)
{
    out->printf("<conferenceParticipation");
    writeGuidAttribute(out, "conferenceGuid", &parameters->m_conferenceGuid);
    if (!zv_guid_null(&parameters->m_meetroomGuid)) {
        writeGuidAttribute(out, "meetroomGuid", &parameters->m_meetroomGuid);
    }
    writeOptionalAttribute(out, "pubSubServer", parameters->m_pubSubServer);
    writeOptionalAttribute(out, "inviterJid", parameters->m_inviterJid);
    writeOptionalAttribute(out, "inviterName", parameters->m_inviterName);
    if (parameters->m_ringing) {
        out->printf(" ringing=\"true\"");
    }
    uint32_t callType = parameters->m_callType < uint32_t(CALL_TYPE_INVITATION_PERSISTENT)
                            ? parameters->m_callType
                            : uint32_t(CALL_TYPE_INVITATION_PERSISTENT);
    out->printf(" callType=\"%s\"", callTypeWords[callType]);
    for (const ParticipationFlag& flag : participationFlags) {
        if (parameters->*flag.value) {
            out->printf(" %s=\"true\"", flag.name);
        }
    }
    out->printf("/>");
}

// RdpConnectParametersReader.

RdpConnectParametersReader::RdpConnectParametersReader()
    : ParametersReader("rdp", "RDP connection parameters")
{
}

bool RdpConnectParametersReader::readAttributes(const ElementAttribute* attributes,
                                                unsigned attributeCount)
{
    bool hostName = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "hostname")) {
            copyValue(m_parameters.m_hostName, a);
            hostName = true;
        } else if (attributeIs(a, "username")) {
            copyValue(m_parameters.m_userName, a);
        } else if (attributeIs(a, "password")) {
            copyValue(m_parameters.m_password, a);
        } else if (attributeIs(a, "connected")) {
            m_parameters.m_connected = isTrue(a.m_value, a.m_valueLength);
        } else {
            reportUnknown(a);
        }
    }
    return required(hostName, "hostname");
}

// SipConnectionParametersReader.

SipConnectionParametersReader::SipConnectionParametersReader()
    : ParametersReader("sip", "SIP connection parameters")
{
}

bool SipConnectionParametersReader::readAttributes(const ElementAttribute* attributes,
                                                   unsigned attributeCount)
{
    bool uri = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "uri")) {
            copyValue(m_parameters.m_uri, a);
            uri = true;
        } else if (attributeIs(a, "connected")) {
            m_parameters.m_connected = isTrue(a.m_value, a.m_valueLength);
        } else {
            reportUnknown(a);
        }
    }
    return required(uri, "uri");
}

// ConferenceParticipationParametersReader.

ConferenceParticipationParametersReader::ConferenceParticipationParametersReader()
    : ParametersReader("conferenceParticipation", "conference participation parameters")
{
}

bool ConferenceParticipationParametersReader::readAttributes(const ElementAttribute* attributes,
                                                             unsigned attributeCount)
{
    bool conferenceSeen = false;
    bool badGuid = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "conferenceGuid") || attributeIs(a, "meetroomGuid")) {
            bool conference = attributeIs(a, "conferenceGuid");
            conferenceSeen = conferenceSeen || conference;
            ZvGuid* guid =
                conference ? &m_parameters.m_conferenceGuid : &m_parameters.m_meetroomGuid;
            if (!parseGuid(guid, a.m_value, a.m_valueLength)) {
                // A meetroom that cannot be named makes the participation as unusable as a
                // conference that cannot: both refuse the parameters.
                zv_guid_clear(guid);
                badGuid = true;
                printNamed("Invalid guid %*.*s in conference participation parameters\n", a.m_value,
                           a.m_valueLength);
            }
        } else if (attributeIs(a, "pubSubServer")) {
            copyValue(m_parameters.m_pubSubServer, a);
        } else if (attributeIs(a, "inviterJid")) {
            copyValue(m_parameters.m_inviterJid, a);
        } else if (attributeIs(a, "inviterName")) {
            copyValue(m_parameters.m_inviterName, a);
        } else if (attributeIs(a, "ringing")) {
            m_parameters.m_ringing = true; // its presence says so, whatever its value
        } else if (attributeIs(a, "callType")) {
            if (textIs(a.m_value, a.m_valueLength, "invitationTransient")) {
                m_parameters.m_callType = CALL_TYPE_INVITATION_TRANSIENT;
            } else if (textIs(a.m_value, a.m_valueLength, "pointToPoint")) {
                m_parameters.m_callType = CALL_TYPE_POINT_TO_POINT;
            } else {
                m_parameters.m_callType = CALL_TYPE_INVITATION_PERSISTENT;
            }
        } else if (!readFlag(a)) {
            reportUnknown(a);
        }
    }
    return required(conferenceSeen, "conferenceGuid") && !badGuid;
}

bool ConferenceParticipationParametersReader::readFlag(const ElementAttribute& a)
{
    for (const ParticipationFlag& flag : participationFlags) {
        if (attributeIs(a, flag.name)) {
            m_parameters.*flag.value = isTrue(a.m_value, a.m_valueLength);
            return true;
        }
    }
    return false;
}

} // namespace ZvControlMessages
