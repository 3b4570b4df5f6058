// The client-core models' side of the conference list, conference info, conference wall and
// participant list: one recorder that implements their handler interfaces and writes every
// report as a short word, so that tests compare whole sequences.
//
// Words: a conference is named by its entry name ("+A" added, "~A" modified, "-A" removed,
// "server X" for a new list server); a participant by the letter in the first byte of its GUID,
// then "/" and its state, then s, p, f for speaking, presenting, focused ("+b/0s"); "info N"
// for conference info named N; "post <from letter> <text>" for a wall message.
// Reports may arrive on the XMPP receive thread: take() and waitFor() are thread-safe.
#pragma once

#include "client_core/zv_control/conference_info.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/conference_wall.h"
#include "client_core/zv_control/participant_list.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace controltest {

// The GUID of participant (or wall poster) letter: the letter in its first byte.
inline ZvGuid participantGuid(char letter)
{
    ZvGuid guid = {};
    guid.bytes[0] = static_cast<unsigned char>(letter);
    guid.bytes[15] = 1;
    return guid;
}

// Configured and instance GUIDs of conference letter.
inline ZvGuid configuredGuid(char letter)
{
    ZvGuid guid = {};
    guid.bytes[0] = static_cast<unsigned char>(letter);
    guid.bytes[15] = 0xC;
    return guid;
}

inline ZvGuid instanceGuid(char letter)
{
    ZvGuid guid = {};
    guid.bytes[0] = static_cast<unsigned char>(letter);
    guid.bytes[15] = 0x1;
    guid.bytes[14] = 0x1;
    return guid;
}

class FakeConferenceModels : public ClientCore::ZvControl::ConferenceListEventHandler,
                             public ClientCore::ZvControl::ParticipantListEventHandler,
                             public ClientCore::ZvControl::ConferenceInfoEventHandler,
                             public ClientCore::ZvControl::ConferenceWallEventHandler
{
public:
    // ConferenceListEventHandler.
    void conferenceListServerChanged(const char* serverName) override
    {
        add(std::string("server ") + serverName);
    }
    void conferenceAdded(ClientCore::ZvControl::ConferenceListEntryInterface* entry) override
    {
        // The models assert this on every added entry.
        ZvGuid guid;
        if (!entry->getConfiguredGuid(&guid))
            add("ADDED WITHOUT CONFIGURED GUID");
        add("+" + nameOf(entry));
    }
    void conferenceRemoved(ClientCore::ZvControl::ConferenceListEntryInterface* entry) override
    {
        add("-" + nameOf(entry));
    }
    void conferenceModified(ClientCore::ZvControl::ConferenceListEntryInterface* entry) override
    {
        add("~" + nameOf(entry));
    }

    // ParticipantListEventHandler.
    void participantAdded(ClientCore::ZvControl::ParticipantListEntryInterface* entry) override
    {
        add("+" + describe(entry));
    }
    void participantRemoved(ClientCore::ZvControl::ParticipantListEntryInterface* entry) override
    {
        add("-" + describe(entry));
    }
    void participantModified(ClientCore::ZvControl::ParticipantListEntryInterface* entry) override
    {
        add("~" + describe(entry));
    }

    // ConferenceInfoEventHandler.
    void infoReceived(const ZvManagementClientMessages::ConferenceInfo* info) override
    {
        add(std::string("info ") + info->m_name);
    }

    // ConferenceWallEventHandler.
    void messageReceived(const ZvGuid* from, const std::string& itemId, long timestamp,
                         const std::string& text) override
    {
        add(std::string("post ") + char(from->bytes[0] ? from->bytes[0] : '0') + " " + text);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastItemId = itemId;
        m_lastTimestamp = timestamp;
    }

    // Every report since the last take, joined by blanks.
    std::string take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (const std::string& word : m_words)
            out += (out.empty() ? "" : " ") + word;
        m_words.clear();
        return out;
    }
    // True once at least count reports are held (within the time-out).
    bool waitFor(size_t count, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_words.size() >= count; });
    }
    std::string lastItemId()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastItemId;
    }
    long lastTimestamp()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastTimestamp;
    }

    static std::string describe(const ClientCore::ZvControl::ParticipantListEntryInterface* entry)
    {
        ZvGuid guid;
        entry->getGuid(&guid);
        std::string out(1, char(guid.bytes[0]));
        out += "/" + std::to_string(int(entry->getState()));
        if (entry->isSpeaking())
            out += "s";
        if (entry->isPresenting())
            out += "p";
        if (entry->isFocused())
            out += "f";
        return out;
    }

private:
    static std::string nameOf(const ClientCore::ZvControl::ConferenceListEntryInterface* entry)
    {
        char name[256];
        entry->getName(name, sizeof(name));
        return name;
    }
    void add(const std::string& word)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_words.push_back(word);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_words;
    std::string m_lastItemId;
    long m_lastTimestamp = 0;
};

} // namespace controltest
