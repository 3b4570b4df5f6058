// The engine behind every list that searches the server's corporate directory while the user
// types. A list derives from ContactSearch (privately) and implements the three pure operations.
//
// How to use, on the Qt main thread:
// 1. On every change of the search text: updateSearchString(text); then makeRequest() when the
//    text is not empty, else drop the directory results.
// 2. partialResultsReceived(records): ignore the batch while searchHasToKeepGoing() (it is for an
//    older text); otherwise copy what is kept: the batch is deleted when the call returns.
// 3. searchComplete(): terminateRequest(); then makeMoreRequests() when the text is not empty,
//    else drop the directory results.
// At most one lookup runs at a time; any number of text changes during it collapse into one
// follow-up lookup for the newest text.
//
// The lookup's answers arrive on the XMPP receive thread; a LookupResponseHandler (one per
// lookup) gathers each batch there and hands it to the main thread through queued calls.
#pragma once

#include "client_core/zv_control/lookups.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace PcClient {
namespace Ui {

class LookupResponseHandler;
class SearchHelper;

class ContactSearch
{
public:
    ContactSearch();
    // Cancels a pending lookup.
    virtual ~ContactSearch();

    virtual void processRecord(ZvManagementClientMessages::DirectoryServiceRecord* record) = 0;
    virtual void
    partialResultsReceived(QList<ZvManagementClientMessages::DirectoryServiceRecord>* records) = 0;
    virtual void searchComplete() = 0;

    // Stores the text; starts nothing.
    void updateSearchString(const QString& text);
    // Starts a lookup for the stored text, or notes that one must follow the running one.
    void makeRequest();
    void terminateRequest();
    bool searchHasToKeepGoing() const;
    // After a completed session: starts the waiting lookup, if any.
    void makeMoreRequests();

    // Whether a lookup is in flight (for the owner's busy indicator).
    bool requestInFlight() const { return m_requestInFlight; }

private:
    void startLookup();

    ClientCore::ZvControl::CorporateDirectoryLookup* m_lookup;
    // The running lookup's handler, while the lookup may still call it.
    QPointer<LookupResponseHandler> m_handler;
    SearchHelper* m_helper;
    bool m_requestInFlight;
    QString m_searchString;
    int m_keepGoing;
};

// The Qt object through which a ContactSearch receives the main-thread calls.
class SearchHelper : public QObject
{
    Q_OBJECT
public:
    SearchHelper(ContactSearch* owner, QObject* parent);

public Q_SLOTS:
    void partialResults(QList<ZvManagementClientMessages::DirectoryServiceRecord>* records);
    void searchComplete();

private:
    ContactSearch* m_owner;
};

// Receives one lookup's records on the XMPP receive thread and queues each batch, then the end
// of the session, to itself on the main thread. Created on the main thread, without parent; it
// deletes itself (later) once its session has completed.
class LookupResponseHandler : public QObject,
                              public ClientCore::ZvControl::CorporateDirectoryLookupResponseHandler
{
    Q_OBJECT
public:
    // The argument is not used as parent.
    explicit LookupResponseHandler(QObject* unused);
    ~LookupResponseHandler() override;

    // Registers the batch pointer type for queued calls; once, at UI start.
    static void init();

    void record(unsigned int tag,
                const ZvManagementClientMessages::DirectoryServiceRecord* record) override;
    void flightComplete(unsigned int tag) override;
    void sessionComplete(unsigned int tag, bool moreRecords) override;

Q_SIGNALS:
    void partialResults(QList<ZvManagementClientMessages::DirectoryServiceRecord>* records);
    void searchComplete();

public Q_SLOTS:
    void processResults(QList<ZvManagementClientMessages::DirectoryServiceRecord>* records);
    void completeSession(bool moreResults);

private:
    void queueBatch();

    QList<ZvManagementClientMessages::DirectoryServiceRecord>* m_batch;
};

} // namespace Ui
} // namespace PcClient

Q_DECLARE_METATYPE(QList<ZvManagementClientMessages::DirectoryServiceRecord>*)
