// Uploads the crash files that earlier runs left behind and deletes those the server accepted.
//
// 1. When the server names its crash server, create one coordinator on the heap:
//      new CrashReport::MasterSender(CrashReport::createBoostHttpsSlaveSender(), folder, url,
//                                    resultOrNull);
//    with the folder from get_dump_path. It owns the sender from then on.
// 2. The constructor collects the files, groups them per crash and queues one upload per crash.
//    A thread of its own then waits for the answers, deletes the files of every crash the
//    server accepted, keeps the others for a later run, calls the result callback (true only
//    when every crash was uploaded) and destroys the coordinator and its sender.
// The creator never deletes the coordinator and must not use it after construction.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace CrashReport {

class SlaveSender;

// The crashes in folder, oldest first, each as the full paths of its files in upload order:
// the run's log, the XMPP log, the second XMPP log and the XML file where present, then the
// dump. Only regular files of the user's own with this program's crash file names are taken.
std::vector<std::vector<std::string>> collectCrashGroups(const std::string& folder);

class MasterSender
{
public:
    typedef void (*ResultCallback)(bool success);

    // Takes ownership of sender. Runs on the caller's thread and returns once every upload is
    // queued; the rest happens on the coordinator's own thread.
    MasterSender(SlaveSender* sender, const std::string& folder, const std::string& crashServerUrl,
                 ResultCallback result);
    MasterSender(const MasterSender&) = delete;
    MasterSender& operator=(const MasterSender&) = delete;

    // The outcome of one entry; called by the sender on its thread.
    void reportFromSlave(bool success, const std::string& entry, const std::string& message);
    // The answer loop; runs on the coordinator's thread and ends by calling close.
    void processResponses();
    // Drops what is left, destroys the sender, tells the result callback and destroys this.
    void close(bool success);

private:
    // Only close() ends a coordinator.
    ~MasterSender();

    struct Answer
    {
        bool success;
        std::string entry;
        std::string message;
    };

    bool queueGroups(const std::vector<std::vector<std::string>>& groups,
                     const std::string& crashServerUrl);

    ResultCallback m_result;
    SlaveSender* m_sender;
    std::map<std::string, std::vector<std::string>> m_entries;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::vector<Answer> m_answers;
    // What close() will report: false once anything could not be uploaded.
    bool m_success = true;
};

} // namespace CrashReport
