// The downloaded-file cache: files named by an http or https URL are downloaded once, kept in
// the user's caches folder under a generated name with an index of where each came from
// ("resource_cache.xml"), and served from disk afterwards, also after a restart. Requests for a
// URL that is being downloaded share that download.
//
// How to use (UI thread only):
// 1. Implement FileFetchHandler; getFileCache()->getFile(url, handler). True: the handler was
//    called before the return; false: it is called later, once, unless it cancels first.
// 2. A server resource by GUID: getResource(guid, &lookup, handler); when lookup comes back
//    non-null, start the server's lookup of the resource's URL with it (any thread may answer:
//    the answer is carried to the UI thread). The lookup object deletes itself when done.
// 3. cancelRequest(handler) once per waiting request before the handler goes away.
#pragma once

#include "clients/pc/models/file_fetch_handler.h"

#include "client_core/zv_control/lookups.h"
#include "common/zv_random/zv_guid.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace PcClient {
namespace Ui {

// Ordered by the 16 bytes.
struct ZvGuidLess
{
    bool operator()(const ZvGuid& a, const ZvGuid& b) const;
};

// A download above this size is stopped and fails.
const int64_t FILE_CACHE_MAX_DOWNLOAD = 32 * 1024 * 1024;

// The index file in the caches folder; made by the first getFileCache.
extern QFile* resourceCache;

class FileCache : public QObject
{
    Q_OBJECT

public:
    // The program has one cache (getFileCache); a test makes more to read the index again as a
    // restarted program would. The index and the caches folder are shared.
    FileCache();
    ~FileCache() override;

    bool getFile(const QString& url, FileFetchHandler* handler);
    bool getResource(const ZvGuid* guid,
                     ClientCore::ZvControl::BrandingUriRequestResponseHandler** lookupHandler,
                     FileFetchHandler* handler);
    void cancelRequest(FileFetchHandler* handler);

private Q_SLOTS:
    void networkRequestFinished(QNetworkReply* reply);

private:
    friend class ResourceProxyFetchHandler;

    struct Waiting
    {
        FileFetchHandler* handler;
        uint64_t id;
    };

    void readIndex();
    // The cached file of an index entry, if the entry exists and the file is still there.
    QFile* cachedFile(const QString& url) const;
    static void serve(QFile* file, FileFetchHandler* handler);
    void finishDownload(const QUrl& url, const QByteArray* bytes);
    void finishResource(const ZvGuid& guid, const QByteArray* bytes);
    // Sizes above the limit stop the download.
    void watchSize(QNetworkReply* reply, int64_t received, int64_t total);

    std::map<QString, std::unique_ptr<QFile>> m_index;
    std::map<ZvGuid, QString, ZvGuidLess> m_resourceUrls;
    QNetworkAccessManager* m_network;
    std::multimap<QUrl, Waiting> m_pendingDownloads;
    std::multimap<ZvGuid, Waiting, ZvGuidLess> m_pendingResources;
    // URLs whose handlers are being called: they still count as pending.
    std::set<QUrl> m_finishing;
    uint64_t m_nextId;
};

// UI thread: the one cache, made on first use and never destroyed.
FileCache* getFileCache();

// The lookup of a resource's URL, then the download of that URL, for everyone waiting for the
// resource's GUID. Made by getResource; deletes itself once its lookup and download have ended.
class ResourceProxyFetchHandler : public FileFetchHandler,
                                  public ClientCore::ZvControl::BrandingUriRequestResponseHandler
{
public:
    ResourceProxyFetchHandler(FileCache* cache, const ZvGuid* guid);
    ~ResourceProxyFetchHandler() override;

    // Any thread (the lookup's answer): carried to the UI thread.
    void success(const std::string& url) override;
    void failure() override;
    // UI thread: the download's end.
    void fileLoaded(const QByteArray& data) override;
    void fileFailed() override;

private:
    void urlKnown(const QString& url);
    void lookupFailed();

    FileCache* m_cache;
    ZvGuid m_guid;
    QString m_url;
};

} // namespace Ui
} // namespace PcClient
