// A TextWriter into a crash file, used at crash time to write the XMPP client's state.
//
// 1. CrashReport::CrashTextWriter writer(path, "w"): creates the file anew, owner-only; when it
//    cannot be created (it exists, is a link, the folder is missing) output is dropped.
// 2. Every piece written goes to the file at once (flushed), so a second crash loses nothing.
// 3. The destructor closes the file.
#pragma once

#include "common/text_utils/text_writer.h"

#include <cstdio>

namespace CrashReport {

class CrashTextWriter : public TextWriter
{
public:
    // mode is not used: the file is always created for writing.
    CrashTextWriter(const char* path, const char* mode);
    ~CrashTextWriter() override;
    CrashTextWriter(const CrashTextWriter&) = delete;
    CrashTextWriter& operator=(const CrashTextWriter&) = delete;

    void newText(const char* text, unsigned length) override;

    bool isOpen() const { return m_file != nullptr; }

private:
    FILE* m_file;
};

} // namespace CrashReport
