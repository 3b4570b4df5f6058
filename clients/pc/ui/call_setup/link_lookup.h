// The conference look-up of a meeting link: the handler asks the server at once and, on the
// thread that delivers the answer, only posts one event to the main window and deletes itself.
#pragma once

#include "client_core/zv_control/lookups.h"

#include <QEvent>
#include <QString>

class QObject;

namespace PcClient {
namespace Ui {

// Registered once, on first use (the main window's construction): failed, then succeeded.
int linkLookupFailedEventType();
int linkLookupSucceededEventType();

class EventConferenceLookupSucceeded : public QEvent
{
public:
    EventConferenceLookupSucceeded(
        const ZvManagementClientMessages::ConferenceUriLookupResultRequest& result,
        const QString& text, bool numericId);
    ZvManagementClientMessages::ConferenceUriLookupResultRequest m_result;
    QString m_text;
    bool m_numericId;
};

class EventConferenceLookupFailed : public QEvent
{
public:
    explicit EventConferenceLookupFailed(const QString& text);
    QString m_text;
};

class LinkLookupResponseHandler : public ClientCore::ZvControl::ConferenceUriLookupResponseHandler
{
public:
    // Starts the look-up; a look-up that cannot start answers as failed. The answer is posted to
    // window (the main window).
    LinkLookupResponseHandler(const QString& text, bool numericId, QObject* window);
    void
    success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result) override;
    void failure() override;

private:
    QString m_text;
    bool m_numericId;
    QObject* m_window;
};

} // namespace Ui
} // namespace PcClient
