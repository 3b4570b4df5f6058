// The call-setup, messaging and in-call screens that are not built yet: each constructor prints
// one "not built yet" line, and every operation records what it was asked (stand_in_calls.h)
// and otherwise does nothing: empty panels, no calls, no messages.
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/stand_ins/stand_in_calls.h"
#include "common/zv_random/zv_guid.h"
#include "clients/pc/ui/pc_client_ui_call.h"
#include "clients/pc/ui/pc_client_ui_call_alert.h"
#include "clients/pc/ui/pc_client_ui_call_lobby.h"
#include "clients/pc/ui/pc_client_ui_call_quality_bar.h"
#include "clients/pc/ui/pc_client_ui_call_settings.h"
#include "clients/pc/ui/pc_client_ui_control_centre.h"
#include "clients/pc/ui/pc_client_ui_minibar.h"
#include "clients/pc/ui/pc_client_ui_starting_call.h"
#include "clients/pc/ui/pc_client_ui_teleconferencing_equipment.h"
#include "clients/pc/ui/pc_client_ui_video_display.h"

#include <QVBoxLayout>

#include <cstdio>

namespace PcClient {

namespace StandIns {

std::vector<std::string>& calls()
{
    static std::vector<std::string> asked;
    return asked;
}

} // namespace StandIns

namespace Ui {

namespace {

void notBuiltYet(const char* what)
{
    printf("%s: not built yet\n", what);
    fflush(stdout);
}

void asked(const std::string& what)
{
    StandIns::calls().push_back(what);
}

const char* flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Quality bar.

QualityMessagesLists::QualityMessagesLists(QWidget* parent) : QWidget(parent)
{
    notBuiltYet("The quality messages");
}

namespace {

// The one message the stand-in knows: the connection is lost.
bool g_connectionLostMessage = false;

} // namespace

bool QualityMessagesLists::hasMessage()
{
    return g_connectionLostMessage;
}

void QualityMessagesLists::setConnectionLost(bool lost)
{
    g_connectionLostMessage = lost;
    asked(std::string("QualityMessagesLists::setConnectionLost(") + flag(lost) + ")");
}

void QualityMessagesLists::setAudioBlocked(bool blocked)
{
    asked(std::string("QualityMessagesLists::setAudioBlocked(") + flag(blocked) + ")");
}

void QualityMessagesLists::setVideoBlocked(bool blocked)
{
    asked(std::string("QualityMessagesLists::setVideoBlocked(") + flag(blocked) + ")");
}

QualityBar::QualityBar(bool, QualityMessagesLists*, QWidget* parent) : QWidget(parent)
{
    notBuiltYet("The quality bar");
}

} // namespace Ui
} // namespace PcClient
