#include "clients/pc/ui/widgets/contact_search.h"

#include "clients/pc/models/models_facade.h"

#include <QMetaType>

using ZvManagementClientMessages::DirectoryServiceRecord;

namespace PcClient {
namespace Ui {

// ContactSearch.

ContactSearch::ContactSearch()
    : m_lookup(nullptr), m_helper(new SearchHelper(this, nullptr)), m_requestInFlight(false),
      m_keepGoing(0)
{
}

ContactSearch::~ContactSearch()
{
    if (m_lookup) {
        // A lookup that has ended is only compared, never touched.
        ClientCore::ZvControl::cancelCorporateDirectoryLookup(m_lookup);
        // A cancelled lookup calls its handler no more: nothing else would delete it.
        if (m_handler)
            m_handler->deleteLater();
    }
    delete m_helper;
}

void ContactSearch::updateSearchString(const QString& text)
{
    m_searchString = text;
}

void ContactSearch::makeRequest()
{
    if (m_searchString.isEmpty())
        return;
    if (m_requestInFlight) {
        m_keepGoing = 1;
        return;
    }
    m_keepGoing = 0;
    startLookup();
}

void ContactSearch::terminateRequest()
{
    m_requestInFlight = false;
}

bool ContactSearch::searchHasToKeepGoing() const
{
    return m_keepGoing == 1;
}

void ContactSearch::makeMoreRequests()
{
    m_lookup = nullptr;
    m_handler = nullptr;
    if (m_keepGoing != 1)
        m_requestInFlight = false;
    else if (!m_searchString.isEmpty())
        startLookup();
    m_keepGoing = 0;
}

void ContactSearch::startLookup()
{
    auto* handler = new LookupResponseHandler(nullptr);
    QObject::connect(handler, &LookupResponseHandler::searchComplete, m_helper,
                     &SearchHelper::searchComplete);
    QObject::connect(handler, &LookupResponseHandler::partialResults, m_helper,
                     &SearchHelper::partialResults);
    m_requestInFlight = true;
    m_lookup =
        PcClient::Models::lookupCorporateDirectory(m_searchString.toUtf8().constData(), handler);
    if (m_lookup) {
        m_handler = handler;
        return;
    }
    // Not sent: no answer will come. The owner hears of it as an empty search that completed,
    // so its in-flight state and a waiting text are settled the usual way.
    delete handler;
    m_handler = nullptr;
    QMetaObject::invokeMethod(m_helper, "searchComplete", Qt::QueuedConnection);
}

// SearchHelper.

SearchHelper::SearchHelper(ContactSearch* owner, QObject* parent) : QObject(parent), m_owner(owner)
{
}

void SearchHelper::partialResults(QList<DirectoryServiceRecord>* records)
{
    m_owner->partialResultsReceived(records);
}

void SearchHelper::searchComplete()
{
    m_owner->searchComplete();
}

// LookupResponseHandler.

LookupResponseHandler::LookupResponseHandler(QObject*) : QObject(nullptr), m_batch(nullptr) {}

LookupResponseHandler::~LookupResponseHandler()
{
    delete m_batch;
}

void LookupResponseHandler::init()
{
    qRegisterMetaType<QList<DirectoryServiceRecord>*>(
        "QList<ZvManagementClientMessages::DirectoryServiceRecord>*");
}

void LookupResponseHandler::record(unsigned int, const DirectoryServiceRecord* record)
{
    if (!m_batch)
        m_batch = new QList<DirectoryServiceRecord>();
    m_batch->append(*record);
}

void LookupResponseHandler::queueBatch()
{
    QMetaObject::invokeMethod(
        this, "processResults", Qt::QueuedConnection,
        Q_ARG(QList<ZvManagementClientMessages::DirectoryServiceRecord>*, m_batch));
    m_batch = nullptr;
}

void LookupResponseHandler::flightComplete(unsigned int)
{
    queueBatch();
}

void LookupResponseHandler::sessionComplete(unsigned int, bool moreRecords)
{
    queueBatch();
    QMetaObject::invokeMethod(this, "completeSession", Qt::QueuedConnection,
                              Q_ARG(bool, moreRecords));
}

void LookupResponseHandler::processResults(QList<DirectoryServiceRecord>* records)
{
    if (!records)
        return;
    Q_EMIT partialResults(records);
    delete records;
}

void LookupResponseHandler::completeSession(bool)
{
    Q_EMIT searchComplete();
    deleteLater();
}

} // namespace Ui
} // namespace PcClient
