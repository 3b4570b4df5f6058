#include "clients/pc/models/board_bridges.h"

#include "clients/pc/models/bridge_support.h"

namespace PcClient {
namespace Models {

MessageBoard::MessageBoard(ClientCore::Models::UserModels* user,
                           const ClientCore::Models::ReferenceDetails& details,
                           const ClientCore::Models::MessageBoard::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::MessageBoard(user, attributes)
{
    moveToApplicationThread(this);
}

MessageBoard::~MessageBoard() = default;

bool MessageBoard::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void MessageBoard::event()
{
    postModelEvent(this);
}

void MessageBoard::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void MessageBoard::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void MessageBoard::emitEventSignals(ClientCore::Models::MessageBoardEvent*) {}

WhiteboardSidekit::WhiteboardSidekit(
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::WhiteboardSidekit::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::WhiteboardSidekit(user, attributes)
{
    moveToApplicationThread(this);
}

WhiteboardSidekit::~WhiteboardSidekit() = default;

bool WhiteboardSidekit::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void WhiteboardSidekit::event()
{
    postModelEvent(this);
}

void WhiteboardSidekit::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void WhiteboardSidekit::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void WhiteboardSidekit::emitEventSignals(ClientCore::Models::WhiteboardSidekitEvent*) {}

Whiteboard::Whiteboard(ClientCore::Models::UserModels* user,
                       const ClientCore::Models::ReferenceDetails& details,
                       const ClientCore::Models::Whiteboard::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Whiteboard(user, attributes)
{
    moveToApplicationThread(this);
}

Whiteboard::~Whiteboard() = default;

bool Whiteboard::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Whiteboard::event()
{
    postModelEvent(this);
}

void Whiteboard::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Whiteboard::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Whiteboard::emitEventSignals(ClientCore::Models::WhiteboardEvent*) {}

File::File(ClientCore::Models::UserModels* user,
           const ClientCore::Models::ReferenceDetails& details,
           const ClientCore::Models::File::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::File(user, attributes)
{
    moveToApplicationThread(this);
}

File::~File() = default;

bool File::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void File::event()
{
    postModelEvent(this);
}

void File::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void File::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void File::emitEventSignals(ClientCore::Models::FileEvent*) {}

FileSidekit::FileSidekit(ClientCore::Models::UserModels* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::FileSidekit::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::FileSidekit(user, attributes)
{
    moveToApplicationThread(this);
}

FileSidekit::~FileSidekit() = default;

bool FileSidekit::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void FileSidekit::event()
{
    postModelEvent(this);
}

void FileSidekit::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void FileSidekit::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void FileSidekit::emitEventSignals(ClientCore::Models::FileSidekitEvent*) {}

RecentCall::RecentCall(ClientCore::Models::UserModels* user,
                       const ClientCore::Models::ReferenceDetails& details,
                       const ClientCore::Models::RecentCall::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::RecentCall(user, attributes)
{
    moveToApplicationThread(this);
}

RecentCall::~RecentCall() = default;

bool RecentCall::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void RecentCall::event()
{
    postModelEvent(this);
}

void RecentCall::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void RecentCall::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void RecentCall::emitEventSignals(ClientCore::Models::RecentCallEvent*) {}

ScheduledCall::ScheduledCall(ClientCore::Models::UserModels* user,
                             const ClientCore::Models::ReferenceDetails& details,
                             const ClientCore::Models::ScheduledCall::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ScheduledCall(user, attributes)
{
    moveToApplicationThread(this);
}

ScheduledCall::~ScheduledCall() = default;

bool ScheduledCall::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ScheduledCall::event()
{
    postModelEvent(this);
}

void ScheduledCall::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ScheduledCall::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ScheduledCall::emitEventSignals(ClientCore::Models::ScheduledCallEvent*) {}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

MessageBoard* createMessageBoard(UserModels* user, const ReferenceDetails& details,
                                 const MessageBoard::CreateAttributes* attributes)
{
    return new PcClient::Models::MessageBoard(user, details, attributes);
}

WhiteboardSidekit* createWhiteboardSidekit(UserModels* user, const ReferenceDetails& details,
                                           const WhiteboardSidekit::CreateAttributes* attributes)
{
    return new PcClient::Models::WhiteboardSidekit(user, details, attributes);
}

Whiteboard* createWhiteboard(UserModels* user, const ReferenceDetails& details,
                             const Whiteboard::CreateAttributes* attributes)
{
    return new PcClient::Models::Whiteboard(user, details, attributes);
}

File* createFile(UserModels* user, const ReferenceDetails& details,
                 const File::CreateAttributes* attributes)
{
    return new PcClient::Models::File(user, details, attributes);
}

FileSidekit* createFileSidekit(UserModels* user, const ReferenceDetails& details,
                               const FileSidekit::CreateAttributes* attributes)
{
    return new PcClient::Models::FileSidekit(user, details, attributes);
}

RecentCall* createRecentCall(UserModels* user, const ReferenceDetails& details,
                             const RecentCall::CreateAttributes* attributes)
{
    return new PcClient::Models::RecentCall(user, details, attributes);
}

ScheduledCall* createScheduledCall(UserModels* user, const ReferenceDetails& details,
                                   const ScheduledCall::CreateAttributes* attributes)
{
    return new PcClient::Models::ScheduledCall(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
