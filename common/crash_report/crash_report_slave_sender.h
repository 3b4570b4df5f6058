// The transport-independent half of a crash upload: the multipart/form-data body that carries
// the files of one crash, and the report of each upload's outcome to the coordinator.
//
// 1. The coordinator (CrashReport::MasterSender) registers itself with setMasterSender.
// 2. It queues one upload per crash with addRequest(url, files, entry) and calls start().
// 3. The transport calls sendReportToMaster once per queued entry, from its own thread.
// 4. The coordinator destroys the sender when every answer is in.
#pragma once

#include <string>
#include <vector>

namespace CrashReport {

class MasterSender;

// The multipart boundary (RFC 7578): 42 characters that never occur in our text files.
extern const char BOUNDARY[];

class SlaveSender
{
public:
    SlaveSender() = default;
    virtual ~SlaveSender();
    SlaveSender(const SlaveSender&) = delete;
    SlaveSender& operator=(const SlaveSender&) = delete;

    // Queues the upload of files (full paths) as entry; true when it was queued.
    virtual bool addRequest(const std::string& url, const std::vector<std::string>& files,
                            const std::string& entry) = 0;
    virtual bool start() = 0;

    void setMasterSender(MasterSender* master) { m_master = master; }

    // Passes the outcome of one entry to the coordinator's reportFromSlave.
    void sendReportToMaster(bool success, const std::string& entry, const std::string& message);

    // Appends the whole body for files, one part per file in the given order; false when a
    // file cannot be read or its name fits no part (the body is then incomplete).
    bool getPostData(const std::vector<std::string>* files, std::string& body);
    // Appends one part carrying the bytes of file unchanged; false when it cannot be read.
    bool sendFile(std::string& body, const std::string& file, const std::string& fieldName,
                  const std::string& contentType);
    // Appends one plain form field.
    void sendVariable(std::string& body, const std::string& name, const std::string& value);

private:
    MasterSender* m_master = nullptr;
};

} // namespace CrashReport
