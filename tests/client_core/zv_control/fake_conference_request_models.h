// Test fakes of the client-core models' side of the conference requests: every handler
// interface of the conference, schedule, recording and whiteboard requests, and the
// recent-calls event handler. Each call becomes one line in a shared, thread-safe log
// ("<name> success <answer>", "<name> failure <condition>", "recent <item id> <entry>"), which
// a test reads or waits on.
#pragma once

#include "client_core/zv_control/conference_requests.h"
#include "client_core/zv_control/recent_list.h"
#include "client_core/zv_control/recording_whiteboard_requests.h"
#include "client_core/zv_control/schedule_requests.h"
#include "common/text_utils/zv_printf.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace controltest {

class ModelLog
{
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    // Waits until count lines are there; false on time-out.
    bool waitForCount(size_t count, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_lines.size() >= count; });
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The lines joined with "; ".
    std::string all()
    {
        std::string out;
        for (const std::string& line : lines())
            out += (out.empty() ? "" : "; ") + line;
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

inline std::string guidText(const ZvGuid& guid)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

// What each answer record shows in the log.
inline std::string describe(const ZvManagementClientMessages::ConferenceCreateResponse& r)
{
    return guidText(r.m_configuredGuid);
}
inline std::string describe(const ZvManagementClientMessages::InstantiateConferenceResponse& r)
{
    return guidText(r.m_instanceGuid);
}
inline std::string describe(const ZvManagementClientMessages::AddConferenceParticipantResponse& r)
{
    return guidText(r.m_participantGuid);
}
inline std::string describe(const ZvManagementClientMessages::ConferenceInviteResponse& r)
{
    return std::string(r.m_language) + " " + std::to_string(r.m_lifetime) + " [" + r.m_text + "]";
}
inline std::string describe(const ZvManagementClientMessages::CreateScheduleResponse& r)
{
    return guidText(r.m_scheduleGuid);
}
inline std::string describe(const ZvManagementClientMessages::AddScheduledParticipantResponse& r)
{
    return guidText(r.m_participantGuid);
}
inline std::string describe(const ZvWhiteboardMessages::WhiteboardCreateResponse& r)
{
    return guidText(r.m_whiteboardGuid);
}

// A handler whose success carries nothing.
template <typename Interface> class FakeConditionHandler : public Interface
{
public:
    FakeConditionHandler(ModelLog* log, const char* name) : m_log(log), m_name(name) {}
    void success() override { m_log->add(m_name + " success"); }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_log->add(m_name + " failure " + std::to_string(condition));
    }

private:
    ModelLog* m_log;
    std::string m_name;
};

// A handler whose success receives the answer's record.
template <typename Interface, typename Record> class FakeRecordHandler : public Interface
{
public:
    FakeRecordHandler(ModelLog* log, const char* name) : m_log(log), m_name(name) {}
    void success(const Record* record) override
    {
        m_log->add(m_name + " success " + describe(*record));
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_log->add(m_name + " failure " + std::to_string(condition));
    }

private:
    ModelLog* m_log;
    std::string m_name;
};

// The recent-calls side of the user models.
class FakeRecentModels : public ClientCore::ZvControl::RecentListEventHandler
{
public:
    explicit FakeRecentModels(ModelLog* log) : m_log(log) {}
    void recentAdded(const char* itemId,
                     const ZvManagementClientMessages::RecentInvitationListEntry* e) override
    {
        m_log->add("recent " + std::string(itemId) + " " + e->m_name + " " +
                   guidText(e->m_configuredGuid) + " " + std::to_string(e->m_participantCount));
    }

private:
    ModelLog* m_log;
};

// One of every handler, sharing one log; named after the operation that takes it.
struct FakeRequestModels
{
    template <typename Interface> using Plain = FakeConditionHandler<Interface>;
    template <typename Interface, typename Record>
    using WithRecord = FakeRecordHandler<Interface, Record>;

    ModelLog log;
    WithRecord<ClientCore::ZvControl::CreateConferenceResponseHandler,
               ZvManagementClientMessages::ConferenceCreateResponse>
        create{&log, "create"};
    WithRecord<ClientCore::ZvControl::InstantiateConferenceResponseHandler,
               ZvManagementClientMessages::InstantiateConferenceResponse>
        instantiate{&log, "instantiate"};
    Plain<ClientCore::ZvControl::DeinstantiateConferenceResponseHandler> deinstantiate{
        &log, "deinstantiate"};
    Plain<ClientCore::ZvControl::DestroyConferenceResponseHandler> destroy{&log, "destroy"};
    WithRecord<ClientCore::ZvControl::ConferenceInviteRequestResponseHandler,
               ZvManagementClientMessages::ConferenceInviteResponse>
        inviteText{&log, "invite text"};
    WithRecord<ClientCore::ZvControl::ParticipantInviteResponseHandler,
               ZvManagementClientMessages::AddConferenceParticipantResponse>
        invite{&log, "invite"};
    Plain<ClientCore::ZvControl::ParticipantUninviteResponseHandler> uninvite{&log, "uninvite"};
    Plain<ClientCore::ZvControl::ParticipantRemoteMediaBlockResponseHandler> blockOther{
        &log, "block other"};
    Plain<ClientCore::ZvControl::ParticipantRemoteMediaSelfBlockResponseHandler> blockSelf{
        &log, "block self"};
    Plain<ClientCore::ZvControl::ConferenceRemoteMediaBlockResponseHandler> blockAll{&log,
                                                                                     "block all"};
    Plain<ClientCore::ZvControl::ParticipantFocusResponseHandler> focus{&log, "focus"};
    Plain<ClientCore::ZvControl::WhiteboardPresentResponseHandler> present{&log, "present"};
    Plain<ClientCore::ZvControl::WhiteboardUnpresentResponseHandler> unpresent{&log, "unpresent"};
    WithRecord<ClientCore::ZvControl::ScheduleConferenceResponseHandler,
               ZvManagementClientMessages::CreateScheduleResponse>
        schedule{&log, "schedule"};
    Plain<ClientCore::ZvControl::CancelConferenceResponseHandler> cancel{&log, "cancel"};
    WithRecord<ClientCore::ZvControl::ScheduledParticipantInviteResponseHandler,
               ZvManagementClientMessages::AddScheduledParticipantResponse>
        scheduledInvite{&log, "scheduled invite"};
    Plain<ClientCore::ZvControl::ScheduledParticipantUninviteResponseHandler> scheduledUninvite{
        &log, "scheduled uninvite"};
    Plain<ClientCore::ZvControl::StartRecordingResponseHandler> startRecording{&log,
                                                                               "start recording"};
    Plain<ClientCore::ZvControl::StopRecordingResponseHandler> stopRecording{&log,
                                                                             "stop recording"};
    WithRecord<ClientCore::ZvControl::WhiteboardCreateResponseHandler,
               ZvWhiteboardMessages::WhiteboardCreateResponse>
        whiteboard{&log, "whiteboard"};
    FakeRecentModels recent{&log};
};

} // namespace controltest
