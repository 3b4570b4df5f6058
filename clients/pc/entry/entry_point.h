// The pieces the program's entry point (clients/pc/main.cpp) installs and uses: the four shared
// log-file slots behind the logging options, the command line, the bundle identity read from
// Info.ini beside the executable, the console log sink, the crash-time companion files, and the
// handler of network-interface changes.
//
// How to use (main thread, at start-up):
// 1. clearLogSlots(); parseOptions(argc, argv, &options): false with the usage line printed
//    means "return -1".
// 2. readBundleIdentity(folder, &identity): Info.ini's version and identifier override the
//    command line.
// 3. Register consoleLogSink, crashDebugCallback and a PcClient::InterfaceEventHandler.
#pragma once

#include "client_core/os/os.h"

#include <cstdio>

struct LoggingSinkParametersImplementation;

namespace PcClient {

const unsigned IDENTITY_SIZE = 128;
const unsigned LOG_SLOT_COUNT = 4;

// The process-wide console switch of "--logToConsole".
extern bool logToConsole;

struct LogSlot
{
    FILE* file;
    const char* name; // borrowed: an argument or a buffer that lives for the process
};

extern LogSlot logSlots[LOG_SLOT_COUNT];

void clearLogSlots();
// The log target for what follows a logging option's name: "" is standard output, "=<file>"
// a slot (shared with an option naming the same file), anything else or a fifth file null. The
// file is created user-only (0600) and truncated, never through a symbolic link; a file that
// cannot be opened leaves the slot's file null (logging off).
FILE** getFileFromName(const char* suffix);

struct StartOptions
{
    FILE** xmppLog = nullptr;
    bool xmppLogGiven = false;
    bool zvControlLogging = false;
    bool modelLogging = false;
    FILE** modelReferenceDebug = nullptr;
    bool remoteCamera = false;
    char brand[IDENTITY_SIZE] = "orvik";
    char application[IDENTITY_SIZE] = "client";
    char mixhall[IDENTITY_SIZE] = "";
    // Names this client in every window title ("--instanceName=TEXT"), so that two clients on
    // one desktop can be told apart; empty for none.
    char instanceName[IDENTITY_SIZE] = "";
};

// Reads the options into *options and the version into versionOut (IDENTITY_SIZE bytes). False
// after printing the usage line of a malformed logging option.
bool parseOptions(int argc, char** argv, StartOptions* options, char* versionOut);

// Info.ini in folder: "CFBundleShortVersionString" replaces the version; "CFBundleIdentifier"
// with at least two dots gives the brand (between the first two dots) and the application (after
// the second). A missing file or value changes nothing.
void readBundleIdentity(const char* folder, char* version, char* brand, char* application);

// The logging hub's one sink: "<ms>: <text>" on standard output while logToConsole is on.
void consoleLogSink(void* user, LoggingSinkParametersImplementation* line);

// Run by the crash handler: a copy of the XMPP wire log, a small XML file naming the user and
// the version, and the XMPP client's debug dump, each a user-only file in the crash folder.
void crashDebugCallback(void* unused);

// Called on the operating-system event thread when the IP configuration changes.
class InterfaceEventHandler : public ClientCore::Os::InterfaceEventHandler
{
public:
    ~InterfaceEventHandler() override;
    void interfacesChanged() override;
};

} // namespace PcClient
