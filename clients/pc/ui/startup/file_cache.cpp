#include "clients/pc/ui/startup/file_cache.h"

#include "clients/pc/ui/startup/resource_cache_index.h"

#include "client_core/os/os.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace PcClient {
namespace Ui {

QFile* resourceCache = nullptr;

namespace {

FileCache* g_fileCache = nullptr;

QString cachePath(const char* name)
{
    char path[1024];
    if (!ClientCore::Os::writePath(path, sizeof(path), name,
                                   ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE))
        return QString();
    return QString::fromUtf8(path);
}

// Cached files and the index hold what the user was sent: readable by the user only.
bool writePrivateFile(const QString& path, const QByteArray& bytes, bool append)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = open(name.constData(), flags, 0600);
    if (fd < 0)
        return false;
    const char* at = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = write(fd, at, left);
        if (written <= 0)
            break;
        at += written;
        left -= size_t(written);
    }
    return close(fd) == 0 && left == 0;
}

bool fetchableScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

const char kTooLarge[] = "zvTooLarge";

} // namespace

bool ZvGuidLess::operator()(const ZvGuid& a, const ZvGuid& b) const
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) < 0;
}

FileCache* getFileCache()
{
    if (!g_fileCache)
        g_fileCache = new FileCache();
    return g_fileCache;
}

FileCache::FileCache() : QObject(nullptr), m_network(nullptr), m_nextId(1)
{
    readIndex();
    m_network = new QNetworkAccessManager(this);
    connect(m_network, &QNetworkAccessManager::finished, this, &FileCache::networkRequestFinished);
}

FileCache::~FileCache() = default;

void FileCache::readIndex()
{
    if (!resourceCache)
        resourceCache = new QFile();
    resourceCache->setFileName(cachePath("resource_cache.xml"));
    if (!resourceCache->exists() || !resourceCache->open(QIODevice::ReadOnly))
        return;
    const QByteArray text = resourceCache->readAll();
    resourceCache->close();
    for (const ResourceCacheIndexEntry& entry :
         readResourceCacheIndex(text.constData(), size_t(text.size()))) {
        const QString path = cachePath(entry.file.c_str());
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        m_index[QString::fromStdString(entry.url)].reset(new QFile(path));
    }
}

QFile* FileCache::cachedFile(const QString& url) const
{
    auto found = m_index.find(url);
    if (found == m_index.end() || !found->second->exists())
        return nullptr;
    return found->second.get();
}

void FileCache::serve(QFile* file, FileFetchHandler* handler)
{
    // A file that cannot be read is handed over empty.
    QByteArray bytes;
    if (file->open(QIODevice::ReadOnly)) {
        bytes = file->readAll();
        file->close();
    }
    handler->fileLoaded(bytes);
}

bool FileCache::getFile(const QString& url, FileFetchHandler* handler)
{
    const QUrl parsed(url);
    // A link in a message could otherwise have Qt read local files or built-in resources.
    if (!fetchableScheme(parsed)) {
        handler->fileFailed();
        return false;
    }
    if (QFile* file = cachedFile(url)) {
        serve(file, handler);
        return true;
    }
    const auto first = m_pendingDownloads.lower_bound(parsed);
    const bool pending = (first != m_pendingDownloads.end() && first->first == parsed) ||
                         m_finishing.count(parsed) != 0;
    if (!pending) {
        QNetworkReply* reply = m_network->get(QNetworkRequest(parsed));
        connect(
            reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { watchSize(reply, received, total); });
    }
    // The latest to ask goes first among the handlers of a URL.
    m_pendingDownloads.emplace_hint(first, parsed, Waiting{handler, m_nextId++});
    return false;
}

void FileCache::watchSize(QNetworkReply* reply, int64_t received, int64_t total)
{
    if (received <= FILE_CACHE_MAX_DOWNLOAD && total <= FILE_CACHE_MAX_DOWNLOAD)
        return;
    if (reply->property(kTooLarge).toBool())
        return;
    reply->setProperty(kTooLarge, true);
    reply->abort();
}

void FileCache::networkRequestFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QUrl url = reply->request().url();
    const bool tooLarge = reply->property(kTooLarge).toBool();
    const bool failed =
        tooLarge || reply->error() != QNetworkReply::NoError || reply->bytesAvailable() <= 0;
    // An aborted reply has nothing left to read.
    const QByteArray bytes = tooLarge ? QByteArray() : reply->readAll();
    if (failed || bytes.size() > FILE_CACHE_MAX_DOWNLOAD) {
        finishDownload(url, nullptr);
        return;
    }
    char name[ZV_GUID_STRING_SIZE];
    ZvGuid guid;
    zv_guid_generate(&guid);
    zv_guid_to_string(name, &guid);
    const QString path = cachePath(name);
    // As with an unreadable cache, the handlers still get the bytes when writing fails.
    if (!path.isEmpty() && writePrivateFile(path, bytes, false)) {
        const QString key = url.toString();
        const std::string line = resourceCacheIndexLine(key.toStdString(), name);
        writePrivateFile(resourceCache->fileName(), QByteArray(line.data(), int(line.size())),
                         true);
        m_index[key].reset(new QFile(path));
    }
    finishDownload(url, &bytes);
}

void FileCache::finishDownload(const QUrl& url, const QByteArray* bytes)
{
    std::vector<uint64_t> ids;
    for (auto at = m_pendingDownloads.lower_bound(url);
         at != m_pendingDownloads.end() && at->first == url; ++at)
        ids.push_back(at->second.id);
    // A handler may ask again (it joins these entries and is dropped with them) or cancel others.
    m_finishing.insert(url);
    for (uint64_t id : ids) {
        FileFetchHandler* handler = nullptr;
        for (auto at = m_pendingDownloads.lower_bound(url);
             at != m_pendingDownloads.end() && at->first == url; ++at) {
            if (at->second.id == id) {
                handler = at->second.handler;
                m_pendingDownloads.erase(at);
                break;
            }
        }
        if (!handler)
            continue;
        if (bytes)
            handler->fileLoaded(*bytes);
        else
            handler->fileFailed();
    }
    m_finishing.erase(url);
    m_pendingDownloads.erase(url);
}

void FileCache::cancelRequest(FileFetchHandler* handler)
{
    for (auto at = m_pendingDownloads.begin(); at != m_pendingDownloads.end(); ++at) {
        if (at->second.handler == handler) {
            m_pendingDownloads.erase(at);
            return;
        }
    }
    for (auto at = m_pendingResources.begin(); at != m_pendingResources.end(); ++at) {
        if (at->second.handler == handler) {
            m_pendingResources.erase(at);
            return;
        }
    }
}

bool FileCache::getResource(
    const ZvGuid* guid, ClientCore::ZvControl::BrandingUriRequestResponseHandler** lookupHandler,
    FileFetchHandler* handler)
{
    auto known = m_resourceUrls.find(*guid);
    if (known != m_resourceUrls.end()) {
        if (QFile* file = cachedFile(known->second)) {
            serve(file, handler);
            return true;
        }
    }
    const auto first = m_pendingResources.lower_bound(*guid);
    const bool pending = first != m_pendingResources.end() &&
                         std::memcmp(first->first.bytes, guid->bytes, sizeof(guid->bytes)) == 0;
    *lookupHandler = pending ? nullptr : new ResourceProxyFetchHandler(this, guid);
    m_pendingResources.emplace_hint(first, *guid, Waiting{handler, m_nextId++});
    return false;
}

void FileCache::finishResource(const ZvGuid& guid, const QByteArray* bytes)
{
    std::vector<FileFetchHandler*> handlers;
    auto range = m_pendingResources.equal_range(guid);
    for (auto at = range.first; at != range.second; ++at)
        handlers.push_back(at->second.handler);
    m_pendingResources.erase(range.first, range.second);
    for (FileFetchHandler* handler : handlers) {
        if (bytes)
            handler->fileLoaded(*bytes);
        else
            handler->fileFailed();
    }
}

ResourceProxyFetchHandler::ResourceProxyFetchHandler(FileCache* cache, const ZvGuid* guid)
    : m_cache(cache), m_guid(*guid)
{
}

ResourceProxyFetchHandler::~ResourceProxyFetchHandler() = default;

void ResourceProxyFetchHandler::success(const std::string& url)
{
    const QString text = QString::fromUtf8(url.data(), int(url.size()));
    QMetaObject::invokeMethod(
        m_cache, [this, text] { urlKnown(text); }, Qt::QueuedConnection);
}

void ResourceProxyFetchHandler::failure()
{
    QMetaObject::invokeMethod(
        m_cache, [this] { lookupFailed(); }, Qt::QueuedConnection);
}

void ResourceProxyFetchHandler::urlKnown(const QString& url)
{
    m_url = url;
    m_cache->getFile(url, this);
}

void ResourceProxyFetchHandler::lookupFailed()
{
    std::puts("Failed to retrieve resource; couldn't get file URI");
    std::fflush(stdout);
    m_cache->finishResource(m_guid, nullptr);
    delete this;
}

void ResourceProxyFetchHandler::fileLoaded(const QByteArray& data)
{
    m_cache->m_resourceUrls[m_guid] = m_url;
    m_cache->finishResource(m_guid, &data);
    delete this;
}

void ResourceProxyFetchHandler::fileFailed()
{
    std::puts("Failed to retrieve resource; couldn't download file");
    std::fflush(stdout);
    m_cache->finishResource(m_guid, nullptr);
    delete this;
}

} // namespace Ui
} // namespace PcClient
