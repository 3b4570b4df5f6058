#include "common/crash_report/crash_report_slave_sender.h"

#include "common/crash_report/crash_report_master_sender.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace CrashReport {

const char BOUNDARY[] = "-----------------------------hf83oqp4urh3p";

namespace {

// The form field of each crash file, by the first rule that its name matches.
const struct
{
    const char* nameContains;
    const char* field;
    const char* contentType;
} kParts[] = {
    {"log.txt", "log", "text/plain"},
    {"xmpp.txt", "xmppLog", "text/plain"},
    {"xmpp2.txt", "xmppLog2", "text/plain"},
    {"xml.txt", "xml", "text/plain"},
};

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_dump_extension(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".dmp") == 0;
}

} // namespace

SlaveSender::~SlaveSender()
{
    printf("Slave sender object destroyed\n");
}

void SlaveSender::sendReportToMaster(bool success, const std::string& entry,
                                     const std::string& message)
{
    if (m_master != nullptr) {
        m_master->reportFromSlave(success, entry, message);
    }
}

bool SlaveSender::getPostData(const std::vector<std::string>* files, std::string& body)
{
    body += "--";
    body += BOUNDARY;
    for (const std::string& file : *files) {
        body += "\r\n";
        std::string name = base_name(file);
        bool made = false;
        bool matched = false;
        for (const auto& part : kParts) {
            if (name.find(part.nameContains) != std::string::npos) {
                made = sendFile(body, file, part.field, part.contentType);
                matched = true;
                break;
            }
        }
        if (!matched && has_dump_extension(name)) {
            made = sendFile(body, file, "uploaded", "application/octet-stream");
        }
        if (!made) {
            return false;
        }
        body += "\r\n--";
        body += BOUNDARY;
    }
    body += "--\r\n";
    return true;
}

bool SlaveSender::sendFile(std::string& body, const std::string& file, const std::string& fieldName,
                           const std::string& contentType)
{
    // The name goes into a quoted header value: a quote or a line break would end it early.
    std::string name = base_name(file);
    if (name.find_first_of("\"\r\n") != std::string::npos) {
        printf("Error on opening %s\n", file.c_str());
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        printf("Error on opening %s\n", file.c_str());
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        printf("Error on opening %s\n", file.c_str());
        return false;
    }
    body += "Content-Disposition: form-data; name=\"" + fieldName + "\"";
    body += "; filename=\"" + name + "\"\r\n";
    body += "Content-Type: " + contentType + "\r\n\r\n";
    body += bytes;
    return true;
}

void SlaveSender::sendVariable(std::string& body, const std::string& name, const std::string& value)
{
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value;
}

} // namespace CrashReport
