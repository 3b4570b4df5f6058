// One table of item sequences for the conference list and the participant list, with the
// reports each step must produce: both lists treat every item as a full snapshot. The same rows
// run over the in-memory XMPP connection (every row) and through prosody and the test
// conferencing server (the rows marked for it); a SnapshotDriver carries each step to the list
// objects in its own way.
//
// Steps name conferences and participants by letter (fake_conference_models.h):
// - LIST "@srv A B*": a conference list item with serverName "srv" (optional) and conferences
//   A and B, B running (it has an instance GUID);
// - JOIN "a" / "a=4": participant a's item with state 3 (connected) or the given state, where
//   0 writes the word "unknown" that no reader accepts; LEAVE "a": its item is retracted;
// - SPEAKERS / PRESENTERS / FOCUSSED "a b": the node's list item naming a and b;
// - the other steps act on the objects or the connection and take no argument.
#pragma once

#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/participant_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_management_client_messages/conference_items.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "tests/client_core/zv_control/fake_conference_models.h"
#include "tools/test_server/conference_list_publisher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace controltest {

using ClientCore::ZvControl::EXTRAS_NODE;

enum STEP {
    STEP_LIST,               // published by the user's own account
    STEP_LIST_OTHER_CASE,    // published by the own bare JID in upper case
    STEP_LIST_OTHER_ACCOUNT, // published by another account
    STEP_LIST_RAW,           // the argument is the whole item payload
    STEP_JOIN,
    STEP_LEAVE,
    STEP_SPEAKERS,
    STEP_PRESENTERS,
    STEP_FOCUSSED,
    STEP_SPEAKERS_RAW, // the argument is the whole activeSpeakers item payload
    STEP_EXTRAS_ON,    // registerForSpeakerAndPresenter(true)
    STEP_EXTRAS_OFF,
    STEP_SUSPEND, // the participant list
    STEP_RESUME,
    STEP_CONNECTION_LOST, // the connection drops (reason 3) and comes back
    STEP_SIGN_OUT,        // the connection ends with reason 0 and comes back
};

struct Step
{
    STEP kind;
    std::string arg;
    std::string expected; // the reports, in order, joined by blanks
};

struct SnapshotRow
{
    const char* title;
    bool viaProsody; // cheap and meaningful against the real server too
    std::vector<Step> steps;
};

inline const std::vector<SnapshotRow>& snapshotRows()
{
    const std::string mc = "xmlns='http://orvik.net/protocol/management_client'";
    static const std::vector<SnapshotRow> rows = {
        {"two items naming the same conference: added, then modified",
         true,
         {{STEP_LIST, "A", "+A"}, {STEP_LIST, "A*", "~A"}}},
        {"an entry left out is removed at the end of the item, after its other reports",
         true,
         {{STEP_LIST, "A B C", "+A +B +C"}, {STEP_LIST, "B D", "~B +D -A -C"}}},
        {"the server name is reported when it changes: not when repeated, a prefix is a change",
         true,
         {{STEP_LIST, "@mgmt.one A", "server mgmt.one +A"},
          {STEP_LIST, "@mgmt.one A", "~A"},
          {STEP_LIST, "@mgmt.on A", "server mgmt.on ~A"}}},
        {"an item without a conference list removes every conference",
         false,
         {{STEP_LIST, "A B", "+A +B"}, {STEP_LIST_RAW, "<other xmlns='urn:x'/>", "-A -B"}}},
        {"entries without a configured GUID (all zero or malformed) are refused; the rest apply",
         false,
         {{STEP_LIST, "A", "+A"},
          {STEP_LIST_RAW,
           "<conferenceList " + mc +
               "><conferenceListEntry name='Z' configuredGuid='00000000-0000-0000-0000-"
               "000000000000' type='configured'/><conferenceListEntry name='Y' "
               "configuredGuid='not-a-guid' type='configured'/></conferenceList>",
           "-A"}}},
        {"a list published by another account changes nothing",
         false,
         {{STEP_LIST, "A", "+A"}, {STEP_LIST_OTHER_ACCOUNT, "B", ""}, {STEP_LIST, "A", "~A"}}},
        {"a list published by the own JID in another letter case is taken",
         false,
         {{STEP_LIST_OTHER_CASE, "A", "+A"}}},
        {"a lost connection keeps the conferences; the next item modifies and sweeps",
         false,
         {{STEP_LIST, "A B", "+A +B"}, {STEP_CONNECTION_LOST, "", ""}, {STEP_LIST, "B", "~B -A"}}},
        {"signing out removes every conference",
         false,
         {{STEP_LIST, "A B", "+A +B"}, {STEP_SIGN_OUT, "", "-A -B"}, {STEP_LIST, "A", "+A"}}},

        {"participants join, change state and leave",
         true,
         {{STEP_JOIN, "a", "+a/3"}, {STEP_JOIN, "a=4", "~a/4"}, {STEP_LEAVE, "a", "-a/4"}}},
        {"a speaker named before its participant arrives is a placeholder until it does",
         true,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_SPEAKERS, "b", "+b/0s"},
          {STEP_JOIN, "b", "~b/3s"},
          {STEP_SPEAKERS, "", "~b/3"}}},
        {"a placeholder that stops speaking is removed",
         true,
         {{STEP_EXTRAS_ON, "", ""}, {STEP_SPEAKERS, "c", "+c/0s"}, {STEP_SPEAKERS, "", "-c/0"}}},
        {"the speaker moves from a to b: b is marked during the item, a cleared at its end",
         true,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_JOIN, "a", "+a/3"},
          {STEP_JOIN, "b", "+b/3"},
          {STEP_SPEAKERS, "a", "~a/3s"},
          {STEP_SPEAKERS, "b", "~b/3s ~a/3"}}},
        {"the three nodes set and clear their own flags",
         false,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_JOIN, "a", "+a/3"},
          {STEP_SPEAKERS, "a", "~a/3s"},
          {STEP_PRESENTERS, "a", "~a/3sp"},
          {STEP_FOCUSSED, "a", "~a/3spf"},
          {STEP_SPEAKERS, "", "~a/3pf"},
          {STEP_FOCUSSED, "d", "+d/0f ~a/3p"},
          {STEP_PRESENTERS, "", "~a/3"},
          {STEP_FOCUSSED, "", "-d/0"}}},
        {"state is kept across suspend and resume; who left meanwhile is removed at the end",
         true,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_JOIN, "a", "+a/3"},
          {STEP_JOIN, "b", "+b/3"},
          {STEP_SPEAKERS, "b", "~b/3s"},
          {STEP_SUSPEND, "", ""},
          {STEP_LEAVE, "a", ""},
          {STEP_JOIN, "b=4", ""},
          {STEP_RESUME, "", "~b/4s -a/3"},
          {STEP_SPEAKERS, "", "~b/4"}}},
        {"asking for speakers while suspended registers nothing until the resume",
         true,
         {{STEP_SUSPEND, "", ""},
          {STEP_EXTRAS_ON, "", ""},
          {STEP_SPEAKERS, "a", ""},
          {STEP_RESUME, "", ""},
          {STEP_SPEAKERS, "a", "+a/0s"}}},
        {"no longer asking for speakers leaves the flags as they are",
         true,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_JOIN, "a", "+a/3"},
          {STEP_SPEAKERS, "a", "~a/3s"},
          {STEP_EXTRAS_OFF, "", ""},
          {STEP_SPEAKERS, "", ""},
          {STEP_JOIN, "a=4", "~a/4s"}}},
        {"a participant whose state word is unknown is no placeholder: losing its flag keeps it",
         false,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_JOIN, "a=0", "+a/0"},
          {STEP_SPEAKERS, "a", "~a/0s"},
          {STEP_SPEAKERS, "", "~a/0"}}},
        {"retracting a participant that is not listed, and speaker entries without a GUID, "
         "change nothing",
         false,
         {{STEP_EXTRAS_ON, "", ""},
          {STEP_LEAVE, "z", ""},
          {STEP_SPEAKERS_RAW,
           "<conferenceActiveSpeakerList " + mc +
               "><conferenceActiveSpeaker/>"
               "<conferenceActiveSpeaker activeSpeakerGuid='nonsense'/>"
               "</conferenceActiveSpeakerList>",
           ""}}},
        {"a participant that left during a lost connection stays until its retraction",
         false,
         {{STEP_JOIN, "a", "+a/3"}, {STEP_CONNECTION_LOST, "", ""}, {STEP_LEAVE, "a", "-a/3"}}},
    };
    return rows;
}

// Carries the steps to the list objects: publishes items as the server would, and acts on the
// objects and the connection. settle() returns once everything published so far has been
// handled by the client.
class SnapshotDriver
{
public:
    virtual ~SnapshotDriver() = default;
    // The own account publishes (otherCase: its bare JID in upper case; foreign: someone else).
    virtual void publishList(const std::string& payload, bool otherCase, bool foreign) = 0;
    virtual void
    publishParticipant(const ZvManagementClientMessages::ConferenceParticipantListEntry& entry) = 0;
    virtual void retractParticipant(const ZvGuid& guid) = 0;
    virtual void publishExtras(EXTRAS_NODE node, const std::string& payload) = 0;
    virtual void connectionDown(Xmpp::DISCONNECT_REASON reason) = 0;
    virtual void settle() = 0;
    virtual ClientCore::ZvControl::ParticipantListInterface* participants() = 0;
};

inline std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Runs a message-set writer into a string.
inline std::string writtenBy(const std::function<void(TextBuffer<char>*)>& write)
{
    std::vector<char> space(1 << 16);
    TextBuffer<char> out(space.data(), unsigned(space.size()));
    write(&out);
    return std::string(out.getBuffer(), out.getLength());
}

inline std::string listPayload(const std::string& arg)
{
    using namespace ZvManagementClientMessages;
    std::string serverName;
    std::vector<ConferenceListEntry> entries;
    for (const std::string& word : words(arg)) {
        if (word[0] == '@') {
            serverName = word.substr(1);
            continue;
        }
        ConferenceListEntry entry{};
        zv_string_copy(entry.m_name, sizeof(entry.m_name), word.substr(0, 1).c_str());
        entry.m_configuredGuid = configuredGuid(word[0]);
        if (word.size() > 1 && word[1] == '*')
            entry.m_instanceGuid = instanceGuid(word[0]);
        entry.m_type = CONFERENCE_TYPE_CONFIGURED;
        entries.push_back(entry);
    }
    return ZvTestServer::ConferencePublisher::conferenceListItem(entries, serverName);
}

inline ZvManagementClientMessages::ConferenceParticipantListEntry
participantOf(const std::string& arg)
{
    ZvManagementClientMessages::ConferenceParticipantListEntry entry;
    zv_string_copy(entry.m_name, sizeof(entry.m_name), arg.substr(0, 1).c_str());
    zv_string_copy(entry.m_uri, sizeof(entry.m_uri), (arg.substr(0, 1) + "@example.com").c_str());
    entry.m_activeGuid = participantGuid(arg[0]);
    entry.m_state = arg.size() > 2 ? ZvManagementClientMessages::PARTICIPANT_STATE(arg[2] - '0')
                                   : ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED;
    return entry;
}

// The node's leaf.
inline const char* extrasLeaf(EXTRAS_NODE node)
{
    using namespace ZvManagementClientMessages;
    static const char* const leaves[] = {CONFERENCE_NODE_ACTIVE_SPEAKERS,
                                         CONFERENCE_NODE_ACTIVE_PRESENTERS,
                                         CONFERENCE_NODE_FOCUSSED};
    return leaves[node];
}

inline std::string extrasPayload(EXTRAS_NODE node, const std::string& arg)
{
    std::vector<ZvGuid> guids;
    for (const std::string& word : words(arg))
        guids.push_back(participantGuid(word[0]));
    return ZvTestServer::ConferencePublisher::guidListItem(extrasLeaf(node), guids);
}

// Runs the row's steps one by one, comparing each step's reports.
inline void runSnapshotRow(SnapshotDriver& driver, FakeConferenceModels& models,
                           const SnapshotRow& row)
{
    using namespace ClientCore::ZvControl;
    for (size_t i = 0; i < row.steps.size(); ++i) {
        const Step& step = row.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " (" + step.arg + ")");
        switch (step.kind) {
        case STEP_LIST:
            driver.publishList(listPayload(step.arg), false, false);
            break;
        case STEP_LIST_OTHER_CASE:
            driver.publishList(listPayload(step.arg), true, false);
            break;
        case STEP_LIST_OTHER_ACCOUNT:
            driver.publishList(listPayload(step.arg), false, true);
            break;
        case STEP_LIST_RAW:
            driver.publishList(step.arg, false, false);
            break;
        case STEP_JOIN:
            driver.publishParticipant(participantOf(step.arg));
            break;
        case STEP_LEAVE:
            driver.retractParticipant(participantGuid(step.arg[0]));
            break;
        case STEP_SPEAKERS:
            driver.publishExtras(EXTRAS_NODE_SPEAKERS,
                                 extrasPayload(EXTRAS_NODE_SPEAKERS, step.arg));
            break;
        case STEP_PRESENTERS:
            driver.publishExtras(EXTRAS_NODE_PRESENTERS,
                                 extrasPayload(EXTRAS_NODE_PRESENTERS, step.arg));
            break;
        case STEP_FOCUSSED:
            driver.publishExtras(EXTRAS_NODE_FOCUSSED,
                                 extrasPayload(EXTRAS_NODE_FOCUSSED, step.arg));
            break;
        case STEP_SPEAKERS_RAW:
            driver.publishExtras(EXTRAS_NODE_SPEAKERS, step.arg);
            break;
        case STEP_EXTRAS_ON:
            driver.participants()->registerForSpeakerAndPresenter(true);
            break;
        case STEP_EXTRAS_OFF:
            driver.participants()->registerForSpeakerAndPresenter(false);
            break;
        case STEP_SUSPEND:
            driver.participants()->suspend(true);
            break;
        case STEP_RESUME:
            driver.participants()->suspend(false);
            break;
        case STEP_CONNECTION_LOST:
            driver.connectionDown(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
            break;
        case STEP_SIGN_OUT:
            driver.connectionDown(Xmpp::DISCONNECT_REASON_NONE);
            break;
        }
        driver.settle();
        EXPECT_EQ(step.expected, models.take());
    }
}

} // namespace controltest
