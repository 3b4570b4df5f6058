#include "clients/pc/ui/call_setup/link_lookup.h"

#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/models/models_facade.h"

namespace PcClient {
namespace Ui {

namespace {

struct LinkLookupEventTypes
{
    int failed;
    int succeeded;
    LinkLookupEventTypes()
        : failed(QEvent::registerEventType()), succeeded(QEvent::registerEventType())
    {
    }
};

const LinkLookupEventTypes& eventTypes()
{
    static const LinkLookupEventTypes types;
    return types;
}

} // namespace

int linkLookupFailedEventType()
{
    return eventTypes().failed;
}

int linkLookupSucceededEventType()
{
    return eventTypes().succeeded;
}

EventConferenceLookupSucceeded::EventConferenceLookupSucceeded(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest& result, const QString& text,
    bool numericId)
    : QEvent(QEvent::Type(linkLookupSucceededEventType())), m_result(result), m_text(text),
      m_numericId(numericId)
{
}

EventConferenceLookupFailed::EventConferenceLookupFailed(const QString& text)
    : QEvent(QEvent::Type(linkLookupFailedEventType())), m_text(text)
{
}

LinkLookupResponseHandler::LinkLookupResponseHandler(const QString& text, bool numericId,
                                                     QObject* window)
    : m_text(text), m_numericId(numericId), m_window(window)
{
    const QByteArray latin1 = text.toLatin1();
    if (!Models::lookupConferenceUri(
            latin1.constData(),
            numericId
                ? ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE_MEETING_ID
                : ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE_URI,
            this))
        failure();
}

void LinkLookupResponseHandler::success(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result)
{
    ClientCore::QtUi::postEvent(new EventConferenceLookupSucceeded(*result, m_text, m_numericId),
                                m_window);
    delete this;
}

void LinkLookupResponseHandler::failure()
{
    ClientCore::QtUi::postEvent(new EventConferenceLookupFailed(m_text), m_window);
    delete this;
}

} // namespace Ui
} // namespace PcClient
