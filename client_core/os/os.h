// ClientCore::Os: the thin layer between the client core and the machine: where per-user files
// go, which windows and displays can be shared, and when the IP configuration changes or the
// machine sleeps and wakes.
//
// How to use:
//   1. setAppIdentifier(company, application) once at start-up, before any writePath.
//   2. writePath for every cache, log and crash file.
//   3. listenForInterfaceChanges / listenForPowerChanges: the first call starts the event thread,
//      which calls the handlers (one change at a time) for the rest of the process.
//   4. enumerateWindows / enumerateMonitors call their visitor synchronously. On a Wayland
//      desktop, whose windows no program may list, they report one display standing for the
//      desktop's own chooser (isChooserSource); chooseScreenShare asks it when that display is
//      to be shared. Where nothing can be shared, screenShareMissing says what is missing.
//   5. setScreenShareRestoreToken at start-up with the token kept from the last run;
//      screenShareRestoreToken after each chooser answer gives the one to keep.
#pragma once

#include <stdint.h>

namespace ClientCore {
namespace Os {

// Constants

enum FILESYSTEM_PATH_TYPE {
    FILESYSTEM_PATH_TYPE_APPLICATION = 0, // the application's caches folder
    FILESYSTEM_PATH_TYPE_CACHE = 1,       // the same folder
    FILESYSTEM_PATH_TYPE_DOCUMENTS = 2,   // the user's documents folder
};

const unsigned IDENTIFIER_SIZE = 256;
const unsigned WINDOW_TITLE_SIZE = 256;
// Displays reported by enumerateMonitors at most.
const unsigned MAX_MONITORS = 4;

// Types

struct WindowInformation
{
    char title[WINDOW_TITLE_SIZE]; // UTF-8, NUL-terminated
    uint64_t windowNumber;         // the window system's id
};

struct MonitorInformation
{
    uint32_t displayId;
    int32_t minX;
    int32_t maxX;
    int32_t minY;
    int32_t maxY;
};

class WindowVisitor
{
public:
    virtual ~WindowVisitor() {}
    virtual void window(const WindowInformation* information) = 0;
};

class MonitorVisitor
{
public:
    virtual ~MonitorVisitor() {}
    virtual void monitor(const MonitorInformation* information) = 0;
};

class WindowEventHandler
{
public:
    virtual ~WindowEventHandler() {}
    virtual void windowCreated(const WindowInformation* information) = 0;
    virtual void windowDestroyed(const WindowInformation* information) = 0;
    virtual void windowRenamed(const WindowInformation* information) = 0;
};

class MonitorEventHandler
{
public:
    virtual ~MonitorEventHandler() {}
    virtual void monitorAdded(const MonitorInformation* information) = 0;
    virtual void monitorRemoved(const MonitorInformation* information) = 0;
    virtual void monitorModified(const MonitorInformation* information) = 0;
};

// Called on the event thread.
class InterfaceEventHandler
{
public:
    virtual ~InterfaceEventHandler() {}
    virtual void interfacesChanged() = 0;
};

// Called on the event thread.
class PowerEventHandler
{
public:
    virtual ~PowerEventHandler() {}
    virtual void willSleep() = 0;
    virtual void didWake() = 0;
};

// Empty until setAppIdentifier.
extern char companyName[IDENTIFIER_SIZE];
extern char appName[IDENTIFIER_SIZE];

// Functions

// Copies both names, each cut to 255 characters.
void setAppIdentifier(const char* company, const char* application);

// Writes the full path of `name` inside the folder of `type` into `out` (cut to outSize,
// always terminated) and returns true; types 0 and 1 create the folder "com.<company>.<app>"
// in the caches folder when it is missing. An empty name gives the folder itself. A name that
// is not a single path component (it holds "/", or is "." or "..", or contains "..") is
// refused: false, and `out` is empty.
bool writePath(char* out, unsigned int outSize, const char* name, FILESYSTEM_PATH_TYPE type);
bool writePath(char* out, unsigned int outSize, const char* name, unsigned long nameLength,
               FILESYSTEM_PATH_TYPE type);

// The titled windows of other processes; always true.
bool enumerateWindows(WindowVisitor* visitor);
// Up to MAX_MONITORS displays; always true.
bool enumerateMonitors(MonitorVisitor* visitor);

// What the desktop's chooser answered (chooseScreenShare).
enum SCREEN_SHARE_CHOICE {
    SCREEN_SHARE_CHOICE_STARTED = 0, // the desktop shares what the user chose
    SCREEN_SHARE_CHOICE_CANCELLED,   // the user closed the chooser: nothing changes
    SCREEN_SHARE_CHOICE_X11,         // no chooser answered: the X server's screen is shared
    SCREEN_SHARE_CHOICE_UNAVAILABLE, // no chooser and no X server: nothing can be shared
};

// What a look or a share found missing where nothing can be shared.
enum SCREEN_SHARE_MISSING {
    SCREEN_SHARE_MISSING_NOTHING = 0,
    SCREEN_SHARE_MISSING_PORTAL,     // no desktop portal on the session bus
    SCREEN_SHARE_MISSING_SCREENCAST, // the portal offers no screen casts, or refused one
    SCREEN_SHARE_MISSING_PIPEWIRE,   // the screen cast's PipeWire stream cannot be reached
    SCREEN_SHARE_MISSING_X_SCREEN,   // no X server whose screen can be read
};

typedef void (*ScreenShareChosenFn)(SCREEN_SHARE_CHOICE choice, void* user);
// missing: NOTHING when the desktop ended a share that ran; else the share gave no picture.
typedef void (*ScreenShareEndedFn)(SCREEN_SHARE_MISSING missing, void* user);

// Whether a display of enumerateMonitors stands for the desktop's chooser.
bool isChooserSource(uint32_t displayId);
// Asks the desktop's chooser; returns at once. done runs once, on a thread of the portal layer.
void chooseScreenShare(ScreenShareChosenFn done, void* user);
// False where the last look or share found neither a chooser nor an X screen that can be read.
bool screenSharingAvailable();
// What the last look or share found missing (NOTHING while sharing is available).
SCREEN_SHARE_MISSING screenShareMissing();
// The chooser's restore token: kept with the user's settings, so that a share after a restart
// takes the same source without asking. Empty when there is none or the desktop refused it.
void setScreenShareRestoreToken(const char* token);
void screenShareRestoreToken(char* out, unsigned size);
// Called (on a thread of the portal or the grabber) when the desktop ends what its chooser
// started: the window closed, the stream stopped, the session closed. One handler, null for none.
void setScreenShareEndedHandler(ScreenShareEndedFn ended, void* user);

// Accepted and ignored: no window or display change is ever reported.
void setWindowEventHandler(WindowEventHandler* handler);
void setMonitorEventHandler(MonitorEventHandler* handler);

void listenForInterfaceChanges(InterfaceEventHandler* handler);
void listenForPowerChanges(PowerEventHandler* handler);

} // namespace Os
} // namespace ClientCore
