#include "clients/pc/entry/entry_point.h"

#include "common/logging/logging_hub.h"
#include "common/text_utils/zv_printf.h"

#include <QSettings>
#include <QString>

#include <cstring>

namespace PcClient {

bool logToConsole = false;

namespace {

bool hasPrefix(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Longer text is cut to what the buffer holds.
void copyIdentity(char* out, const char* text)
{
    strncpy(out, text, IDENTITY_SIZE - 1);
    out[IDENTITY_SIZE - 1] = '\0';
}

struct LogOption
{
    const char* name;
    const char* usage;
};

const LogOption kLogOptions[] = {
    {"--xmppLogging",
     "Use --xmppLogging=filename to log to a file or --xmppLogging to log to stdout"},
    {"--zvControlLogging",
     "Use --zvControlLogging=filename to log to a file or --zvControlLogging to log to stdout"},
    {"--modelLogging",
     "Use --modelLogging=filename to log to a file or --modelLogging to log to stdout"},
    {"--modelReferenceDebug", "Use --modelReferenceDebug=filename to log to a file or "
                              "--modelReferenceDebug to log to stdout"},
};

} // namespace

bool parseOptions(int argc, char** argv, StartOptions* options, char* versionOut)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool logOption = false;
        for (unsigned k = 0; k < 4 && !logOption; ++k) {
            const LogOption& option = kLogOptions[k];
            if (!hasPrefix(argument, option.name))
                continue;
            logOption = true;
            FILE** target = getFileFromName(argument + strlen(option.name));
            if (!target) {
                puts(option.usage);
                return false;
            }
            if (k == 0) {
                options->xmppLog = target;
                options->xmppLogGiven = true;
            } else if (k == 1) {
                options->zvControlLogging = true;
            } else if (k == 2) {
                options->modelLogging = true;
            } else {
                options->modelReferenceDebug = target;
            }
        }
        if (logOption)
            continue;
        if (strcmp(argument, "--logToConsole") == 0)
            logToConsole = true;
        else if (strcmp(argument, "--newProcess") == 0)
            continue;
        else if (hasPrefix(argument, "--version="))
            copyIdentity(versionOut, argument + 10);
        else if (hasPrefix(argument, "--brand="))
            copyIdentity(options->brand, argument + 8);
        else if (hasPrefix(argument, "--mixhall="))
            copyIdentity(options->mixhall, argument + 10);
        else if (hasPrefix(argument, "--instanceName="))
            copyIdentity(options->instanceName, argument + 15);
        else if (strcmp(argument, "--remoteCamera") == 0)
            options->remoteCamera = true;
    }
    return true;
}

void readBundleIdentity(const char* folder, char* version, char* brand, char* application)
{
    const QString path = QString::fromLocal8Bit(folder) + "Info.ini";
    QSettings info(path, QSettings::IniFormat);
    const QVariant shortVersion = info.value("CFBundleShortVersionString");
    if (shortVersion.isValid()) {
        QByteArray text = shortVersion.toString().toUtf8();
        text.truncate(int(IDENTITY_SIZE - 1));
        copyIdentity(version, text.constData());
    }
    const QVariant identifier = info.value("CFBundleIdentifier");
    if (!identifier.isValid())
        return;
    char text[256];
    strncpy(text, identifier.toString().toUtf8().constData(), sizeof(text) - 1);
    text[sizeof(text) - 1] = '\0';
    char* firstDot = strchr(text, '.');
    char* secondDot = firstDot ? strchr(firstDot + 1, '.') : nullptr;
    if (!secondDot)
        return;
    *secondDot = '\0';
    copyIdentity(brand, firstDot + 1);
    copyIdentity(application, secondDot + 1);
}

void consoleLogSink(void*, LoggingSinkParametersImplementation* line)
{
    if (logToConsole)
        zv_printf("%L64u: %s\n", line->m_timestamp, line->m_text);
}

} // namespace PcClient
