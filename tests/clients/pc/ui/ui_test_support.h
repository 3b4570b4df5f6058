// What the UI shell's tests share: one Qt application on the main thread (offscreen) with the
// program's compiled-in resources, the brand resource file and the common style sheet, as the
// start-up sets them; the desktop's models brought up once for the tests that sign in; and the
// Qt event loop run until a condition holds.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <functional>
#include <string>

namespace PcClient {
namespace Models {
class Contact;
} // namespace Models
namespace Ui {
class MainWindow;
} // namespace Ui
} // namespace PcClient

namespace uitest {

// Once per process, on the main thread.
void initApplication();
// Registers the compiled-in sounds, as the start-up does (test files compiled together cannot
// register a resource themselves: the registration needs a global declaration).
void initCompiledSounds();
// initApplication(), then the runtime, XMPP glue, posted events and the models.
void initDesktop();
// A main window made as the program makes it, with the program's name as its one argument.
PcClient::Ui::MainWindow* newMainWindow();
// The media side's part of initDesktop(), one per test program: the UI tests keep the models'
// media stand-in from sending resource requests (ui_test_media_stand_in.cpp); the live-call
// tests start the real media side.
void initDesktopMedia();

// A contact made from a directory record with the JID and the name as display and first name,
// referenced in the referrer's name (the caller releases it).
PcClient::Models::Contact* makeContact(const void* referrer, const char* jid, const char* name);

// Delivers posted events until the condition holds (true) or the time is up (false).
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// While it exists, answers every modal dialog of the given class (by meta-object class name)
// with the code, as a user would, and keeps the class names of the dialogs it answered.
class DialogAnswerer
{
public:
    DialogAnswerer(const char* className, int code);
    ~DialogAnswerer();
    void setCode(int code) { m_code = code; }
    int answered() const { return m_answered; }

private:
    QTimer m_timer;
    std::string m_className;
    int m_code;
    int m_answered = 0;
};

// While it exists, the program's English texts are installed (the build's translation file).
class EnglishTexts
{
public:
    EnglishTexts();
    ~EnglishTexts();
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

private:
    QTranslator* m_translator;
};

// The source tree and the build tree of this test program.
std::string sourceDir();
std::string binaryDir();

} // namespace uitest
