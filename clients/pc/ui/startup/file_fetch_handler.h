// The receiver of one file from the downloaded-file cache (file_cache.h): called back once per
// request, on the UI thread, with the file's bytes or with a failure.
#pragma once

#include <QByteArray>

namespace PcClient {
namespace Ui {

class FileFetchHandler
{
public:
    // A handler still waiting must cancel its requests (FileCache::cancelRequest) first.
    virtual ~FileFetchHandler() = default;
    virtual void fileLoaded(const QByteArray& data) = 0;
    virtual void fileFailed() = 0;
};

} // namespace Ui
} // namespace PcClient
