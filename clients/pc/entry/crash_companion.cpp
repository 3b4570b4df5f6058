#include "clients/pc/entry/entry_point.h"

#include "clients/pc/models/version_string.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/crash_report/crash_files.h"
#include "common/crash_report/crash_text_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PcClient {

namespace {

// A crash file made anew: an older file of the same name (or a link planted there) goes first.
FILE* createCrashFile(const char* path)
{
    unlink(path);
    return crash_file_open_new(path);
}

// False with the reason in *why.
bool copyWireLog(const char* to, const char** why)
{
    char from[256];
    if (!ClientCore::Os::writePath(from, sizeof(from), "xmppLog.txt",
                                   ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE)) {
        *why = "no caches folder";
        return false;
    }
    const int in = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *why = strerror(errno);
        return false;
    }
    FILE* out = createCrashFile(to);
    if (!out) {
        *why = strerror(errno);
        close(in);
        return false;
    }
    char buffer[4096];
    ssize_t n;
    bool ok = true;
    while ((n = read(in, buffer, sizeof(buffer))) > 0) {
        if (fwrite(buffer, 1, size_t(n), out) != size_t(n)) {
            ok = false;
            *why = strerror(errno);
            break;
        }
    }
    if (n < 0 && ok) {
        ok = false;
        *why = strerror(errno);
    }
    close(in);
    fclose(out);
    return ok;
}

// Texts inside the XML file are escaped: the version comes from the command line.
void writeEscaped(FILE* out, const char* text)
{
    for (; *text; ++text) {
        switch (*text) {
        case '&':
            fputs("&amp;", out);
            break;
        case '<':
            fputs("&lt;", out);
            break;
        case '>':
            fputs("&gt;", out);
            break;
        case '"':
            fputs("&quot;", out);
            break;
        case '\'':
            fputs("&apos;", out);
            break;
        default:
            fputc(*text, out);
        }
    }
}

void writeLine(FILE* out, const char* head, const char* text, const char* tail, bool newline)
{
    fputs(head, out);
    writeEscaped(out, text);
    fputs(tail, out);
    if (newline)
        fputc('\n', out);
    fflush(out);
}

} // namespace

void crashDebugCallback(void*)
{
    char name[1024];
    if (get_file_name(name, sizeof(name), CRASH_FILE_SUFFIX_XMPP)) {
        const char* why = "";
        if (!copyWireLog(name, &why))
            printf("Couldn't save the xmpp log! Reason:\n%s\n", why);
    }

    if (get_file_name(name, sizeof(name), CRASH_FILE_SUFFIX_XML)) {
        if (FILE* out = createCrashFile(name)) {
            char jid[255] = "";
            // A crash before the XMPP client exists names no user.
            if (PcClient::Xmpp::getClient())
                PcClient::Xmpp::getBareJid(jid, sizeof(jid));
            writeLine(out, "<root>", "", "", true);
            writeLine(out, "\t<user>", jid, "</user>", true);
            writeLine(out, "\t<version>", PcClient::Ui::versionString, "</version>", true);
            // The crash server reads this value as it stands.
            writeLine(out, "\t<OS>MAC</OS>", "", "", true);
            writeLine(out, "</root>", "", "", false);
            fclose(out);
        }
    }

    char name2[1024]; // room for a long crash folder path
    if (get_file_name(name2, sizeof(name2), CRASH_FILE_SUFFIX_XMPP2)) {
        unlink(name2);
        CrashReport::CrashTextWriter writer(name2, "w");
        PcClient::Xmpp::writeDebug(&writer);
    }
    fflush(stdout);
}

} // namespace PcClient
