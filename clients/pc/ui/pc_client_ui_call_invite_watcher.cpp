#include "clients/pc/ui/pc_client_ui_call_invite_watcher.h"

namespace PcClient {
namespace Ui {

CallInviteWatcher::CallInviteWatcher(Models::Call* call) : m_call(call) {}

} // namespace Ui
} // namespace PcClient
