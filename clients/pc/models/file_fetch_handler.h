// The receiver of a file asked for through the downloaded-file cache: whoever wants a file
// implements it and is called back once per request, on the UI thread, with the file's bytes or
// with a failure. The cache does not own its handlers.
#pragma once

#include <QByteArray>

namespace PcClient {
namespace Ui {

class FileFetchHandler
{
public:
    virtual ~FileFetchHandler() = default;
    // The whole file; the bytes stay the caller's.
    virtual void fileLoaded(const QByteArray& data) = 0;
    virtual void fileFailed() = 0;
};

} // namespace Ui
} // namespace PcClient
