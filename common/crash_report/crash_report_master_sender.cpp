#include "common/crash_report/crash_report_master_sender.h"

#include "common/crash_report/crash_files.h"
#include "common/crash_report/crash_report_slave_sender.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace CrashReport {

namespace {

// The kind of one folder entry; anything that is not our own regular file counts as other.
CrashFileKind entry_kind(const std::string& path)
{
    std::string name = boost::filesystem::path(path).filename().string();
    CrashFileKind kind = crash_file_kind(name.c_str());
    struct stat st;
    if (kind == CRASH_FILE_KIND_OTHER || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid()) {
        return CRASH_FILE_KIND_OTHER;
    }
    return kind;
}

} // namespace

std::vector<std::vector<std::string>> collectCrashGroups(const std::string& folder)
{
    std::vector<std::string> paths;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        paths.push_back(it->path().string());
    }
    // Sorted as text, except that a run's log goes before the files of a crash in the same
    // second: the log is named at start-up, the other files at the crash.
    auto key = [](const std::string& path) {
        const size_t n = sizeof(CRASH_FILE_SUFFIX_LOG) - 1;
        if (path.size() > n && path.compare(path.size() - n, n, CRASH_FILE_SUFFIX_LOG) == 0) {
            return path.substr(0, path.size() - n) + '\x01';
        }
        return path;
    };
    std::sort(paths.begin(), paths.end(),
              [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });

    // The text files of a crash sort just before its dump (the log, from the run's start,
    // earlier still). Any entry that is not one of them breaks the run.
    enum { LOG, XMPP, XMPP2, XML, NUM_SLOTS };
    std::string slots[NUM_SLOTS];
    std::vector<std::vector<std::string>> groups;
    for (const std::string& path : paths) {
        switch (entry_kind(path)) {
        case CRASH_FILE_KIND_LOG:
            slots[LOG] = path;
            slots[XMPP].clear();
            slots[XMPP2].clear();
            slots[XML].clear();
            continue;
        case CRASH_FILE_KIND_XMPP:
            slots[XMPP] = path;
            continue;
        case CRASH_FILE_KIND_XMPP2:
            slots[XMPP2] = path;
            continue;
        case CRASH_FILE_KIND_XML:
            slots[XML] = path;
            continue;
        case CRASH_FILE_KIND_DUMP: {
            std::vector<std::string> group;
            for (const std::string& slot : slots) {
                if (!slot.empty()) {
                    group.push_back(slot);
                }
            }
            group.push_back(path);
            groups.push_back(group);
            break;
        }
        case CRASH_FILE_KIND_OTHER:
            break;
        }
        for (std::string& slot : slots) {
            slot.clear();
        }
    }
    return groups;
}

MasterSender::MasterSender(SlaveSender* sender, const std::string& folder,
                           const std::string& crashServerUrl, ResultCallback result)
    : m_result(result), m_sender(sender)
{
    if (m_sender != nullptr) {
        m_sender->setMasterSender(this);
    }
    boost::system::error_code error;
    if (m_sender == nullptr) {
        m_success = false;
    } else if (!boost::filesystem::exists(folder, error)) {
        printf("The Log folder doesn't exist\n");
        m_success = false;
    } else if (!boost::filesystem::is_directory(folder, error)) {
        printf("Log Folder Error: A file was passed instead of an directory\n");
        m_success = false;
    } else {
        printf("Looking for dump files!\n");
        std::vector<std::vector<std::string>> groups = collectCrashGroups(folder);
        if (groups.empty()) {
            printf("No files to send! Closing the sender\n");
        } else if (!queueGroups(groups, crashServerUrl)) {
            m_success = false;
        }
    }
    // Even an early end runs on the coordinator's thread, so that the coordinator never
    // destroys itself inside its own constructor.
    boost::thread answers(&MasterSender::processResponses, this);
    answers.detach();
}

bool MasterSender::queueGroups(const std::vector<std::vector<std::string>>& groups,
                               const std::string& crashServerUrl)
{
    printf("\n");
    for (const std::vector<std::string>& group : groups) {
        for (const std::string& file : group) {
            printf("File to send:%s\n", file.c_str());
        }
        std::string entry = std::to_string(m_entries.size() + 1);
        {
            // Answers may come back before the last group is queued.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries[entry] = group;
        }
        if (m_sender->addRequest(crashServerUrl, group, entry)) {
            printf("Sent crash as entry %s\n", entry.c_str());
        } else {
            printf("Error on sending crash!\n");
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.erase(entry);
            m_success = false;
        }
        printf("\n");
    }
    if (m_entries.empty()) {
        printf("Couldn't send any files! Closing the sender\n");
        return false;
    }
    if (!m_sender->start()) {
        printf("Couldn't start the slave sender! Closing both\n");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
        return false;
    }
    return true;
}

void MasterSender::reportFromSlave(bool success, const std::string& entry,
                                   const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(Answer{success, entry, message});
    m_answered.notify_one();
}

void MasterSender::processResponses()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    bool queued = !m_entries.empty();
    while (!m_entries.empty()) {
        m_answered.wait(lock, [this] { return !m_answers.empty(); });
        Answer answer = m_answers.back();
        m_answers.pop_back();
        printf("Working on entry %s response\n", answer.entry.c_str());
        auto found = m_entries.find(answer.entry);
        if (found == m_entries.end()) {
            fprintf(stderr, "Out of Range error: no entry %s\n", answer.entry.c_str());
            continue;
        }
        if (!answer.success) {
            // The files stay for a later run.
            printf("Error! %s\n", answer.message.c_str());
            m_success = false;
        } else {
            printf("File sent! %s\n", answer.message.c_str());
            for (const std::string& file : found->second) {
                if (unlink(file.c_str()) == 0) {
                    printf("Removed:%s\n", file.c_str());
                }
            }
            printf("end deleting files for entry %s\n\n", answer.entry.c_str());
        }
        m_entries.erase(found);
    }
    bool success = m_success;
    lock.unlock();
    if (queued) {
        printf("Finished sending the dumps! Closing the sender\n");
    }
    close(success);
}

void MasterSender::close(bool success)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    // Stops and joins the sender's thread, so no answer can arrive after this.
    delete m_sender;
    m_sender = nullptr;
    if (m_result != nullptr) {
        m_result(success);
    }
    delete this;
}

MasterSender::~MasterSender()
{
    printf("Master sender object destroyed\n");
}

} // namespace CrashReport
