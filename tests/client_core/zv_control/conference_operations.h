// Every conference, schedule, recording and whiteboard operation of the control client as one
// table row: the name of its handler in the fakes' log, the request's payload element, and a
// call that sends it (with the fake handler, or with none) to a server. Shared by the tests
// over the in-memory connection and against the test conferencing server.
#pragma once

#include "tests/client_core/zv_control/fake_conference_request_models.h"

#include <functional>
#include <string>
#include <vector>

namespace controltest {

// The GUIDs the operations send.
struct OperationGuids
{
    ZvGuid configured, instance, participant, participation, whiteboard, meetroom, schedule;
};

struct ConferenceOperation
{
    const char* name; // the handler's name in the log
    const char* kind; // the payload element of the request
    std::function<bool(FakeRequestModels& models, bool withHandler, Xmpp::CommonInterface* client,
                       const char* server)>
        send;
};

// handler(withHandler, &models.x): the fake, or null.
template <typename T> T* handlerOrNull(bool withHandler, T* handler)
{
    return withHandler ? handler : nullptr;
}

inline std::vector<ConferenceOperation> conferenceOperations(const OperationGuids& g)
{
    using namespace ClientCore::ZvControl;
    using M = FakeRequestModels;
    using C = Xmpp::CommonInterface;
    return {
        {"create", "conferenceCreate",
         [g](M& m, bool h, C* c, const char* s) {
             ZvManagementClientMessages::ConferenceParameters p = {};
             zv_sprintf(p.m_name, sizeof(p.m_name), "Weekly <sync>");
             p.m_meetroom = g.meetroom;
             return createConference(&p, handlerOrNull(h, &m.create), c, s);
         }},
        {"instantiate", "instantiate",
         [g](M& m, bool h, C* c, const char* s) {
             return instantiateConference(&g.configured, handlerOrNull(h, &m.instantiate), c, s);
         }},
        {"deinstantiate", "deinstantiate",
         [g](M& m, bool h, C* c, const char* s) {
             return deinstantiateConference(&g.instance, handlerOrNull(h, &m.deinstantiate), c, s);
         }},
        {"destroy", "conferenceDestroy",
         [g](M& m, bool h, C* c, const char* s) {
             return destroyConference(&g.configured, handlerOrNull(h, &m.destroy), c, s);
         }},
        {"invite text", "conferenceInvite",
         [g](M& m, bool h, C* c, const char* s) {
             return getConferenceInvite(&g.configured, "en-GB", handlerOrNull(h, &m.inviteText), c,
                                        s);
         }},
        {"invite", "addConferenceParticipant",
         [g](M& m, bool h, C* c, const char* s) {
             return inviteParticipant(&g.instance, ZvManagementClientMessages::INVITATION_TYPE_SIP,
                                      "sip:bob@localhost", handlerOrNull(h, &m.invite), c, s);
         }},
        {"uninvite", "removeConferenceParticipant",
         [g](M& m, bool h, C* c, const char* s) {
             return uninviteParticipant(&g.instance, &g.participation,
                                        handlerOrNull(h, &m.uninvite), c, s);
         }},
        {"block other", "participantRxMediaBlockOther",
         [g](M& m, bool h, C* c, const char* s) {
             return remotelyBlockParticipantAudio(&g.instance, &g.participant, true,
                                                  handlerOrNull(h, &m.blockOther), c, s);
         }},
        {"block self", "participantRxMediaBlockSelf",
         [g](M& m, bool h, C* c, const char* s) {
             return remotelySelfBlockVideo(&g.instance, true, handlerOrNull(h, &m.blockSelf), c, s);
         }},
        {"block all", "participantRxMediaBlockAllExceptSelf",
         [g](M& m, bool h, C* c, const char* s) {
             return remotelyBlockConferenceAudio(&g.instance, false, handlerOrNull(h, &m.blockAll),
                                                 c, s);
         }},
        {"focus", "resourceSetFocus",
         [g](M& m, bool h, C* c, const char* s) {
             return focusParticipant(&g.instance, &g.participant, handlerOrNull(h, &m.focus), c, s);
         }},
        {"present", "presentWhiteboard",
         [g](M& m, bool h, C* c, const char* s) {
             return presentWhiteboard(g.instance, g.whiteboard, handlerOrNull(h, &m.present), c, s);
         }},
        {"unpresent", "stopPresentingWhiteboard",
         [g](M& m, bool h, C* c, const char* s) {
             return unpresentWhiteboard(g.instance, g.whiteboard, handlerOrNull(h, &m.unpresent), c,
                                        s);
         }},
        {"schedule", "conferenceSchedule",
         [g](M& m, bool h, C* c, const char* s) {
             ZvManagementClientMessages::CreateScheduleRequest r = {};
             r.m_startTime = 1800000000;
             r.m_endTime = 1800003600;
             r.m_meetroomGuid = g.meetroom;
             zv_sprintf(r.m_name, sizeof(r.m_name), "Planning");
             zv_sprintf(r.m_passcode, sizeof(r.m_passcode), "1234");
             return scheduleConference(&r, handlerOrNull(h, &m.schedule), c, s);
         }},
        {"cancel", "destroySchedule",
         [g](M& m, bool h, C* c, const char* s) {
             return cancelConference(&g.schedule, handlerOrNull(h, &m.cancel), c, s);
         }},
        {"scheduled invite", "addScheduledParticipant",
         [g](M& m, bool h, C* c, const char* s) {
             return inviteScheduledParticipant(
                 &g.schedule, ZvManagementClientMessages::INVITATION_TYPE_EMAIL, "carol@localhost",
                 handlerOrNull(h, &m.scheduledInvite), c, s);
         }},
        {"scheduled uninvite", "removeScheduledParticipant",
         [g](M& m, bool h, C* c, const char* s) {
             return uninviteScheduledParticipant(&g.schedule, &g.participant,
                                                 handlerOrNull(h, &m.scheduledUninvite), c, s);
         }},
        {"start recording", "startRecording",
         [g](M& m, bool h, C* c, const char* s) {
             return startRecording(g.instance, handlerOrNull(h, &m.startRecording), c, s);
         }},
        {"stop recording", "stopRecording",
         [g](M& m, bool h, C* c, const char* s) {
             return stopRecording(g.instance, handlerOrNull(h, &m.stopRecording), c, s);
         }},
        {"whiteboard", "whiteboardCreate",
         [g](M& m, bool h, C* c, const char* s) {
             return createWhiteboard(g.meetroom, handlerOrNull(h, &m.whiteboard), c, s);
         }},
    };
}

} // namespace controltest
