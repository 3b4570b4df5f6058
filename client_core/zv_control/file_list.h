// The callbacks of a meetroom's shared-file list and the answer to a file creation. No file list
// receiver exists yet: the models' file sidekit implements the handler so that one can be
// attached later, and the file model answers creations through CreateFileResponseHandler.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/xmpp_types.h"

#include <string>

namespace ClientCore {
namespace ZvControl {

// One file of the list.
class FileListEntryInterface
{
public:
    virtual ~FileListEntryInterface() = default;
    // The entry as text (its file name and details), for logs.
    virtual std::string getText() const = 0;
};

// Called on the XMPP receive thread; the entry lives only during the call.
class FileListEventHandler
{
public:
    virtual ~FileListEventHandler() = default;
    virtual void fileAdded(FileListEntryInterface* entry) = 0;
    virtual void fileRemoved(FileListEntryInterface* entry) = 0;
    virtual void fileModified(FileListEntryInterface* entry) = 0;
};

struct CreateFileResponse
{
    ZvGuid m_guid; // the new file's GUID
};

class CreateFileResponseHandler
{
public:
    virtual ~CreateFileResponseHandler() = default;
    virtual void success(const CreateFileResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

} // namespace ZvControl
} // namespace ClientCore
