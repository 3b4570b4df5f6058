#include "common/crash_report/crash_text_writer.h"

#include "common/crash_report/crash_files.h"

namespace CrashReport {

CrashTextWriter::CrashTextWriter(const char* path, const char* mode)
    : m_file(crash_file_open_new(path))
{
}

CrashTextWriter::~CrashTextWriter()
{
    if (m_file != nullptr) {
        fclose(m_file);
    }
}

void CrashTextWriter::newText(const char* text, unsigned length)
{
    if (m_file != nullptr && length > 0) {
        fwrite(text, 1, length, m_file);
        fflush(m_file);
    }
}

} // namespace CrashReport
