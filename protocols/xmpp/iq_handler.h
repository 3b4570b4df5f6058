// The two sides of an IQ exchange as the stanza core sees them.
//
// IqResponseHandler: handed with an IQ get or set to CommonInterface::sendIq / sendIqHeader.
// The stack feeds it the answer's payload as XML callbacks and ends the exchange with exactly
// one gotResponse(), whether a result came, an error came, no answer came in time, or the
// connection went away. In gotResponse() the condition is 0 exactly when a result arrived.
// The handler must stay alive until then and may delete itself there (and nowhere else).
// A class that overrides payloadComplete, payloadAborted or noResponse must call gotResponse()
// itself to keep the one-call rule.
//
// IqRequestHandler: registered for a namespace with CommonInterface::registerIqHandlerImpl;
// requestReceived() is called when a get or set IQ whose child is in that namespace begins,
// and the child is then delivered through the XML callbacks.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "protocols/xmpp/xmpp_types.h"

#include <string>

namespace Xmpp {

class IqResponseHandler : public virtual Xml::XmlParserClient
{
public:
    IqResponseHandler() : m_condition(ERROR_CONDITION_NONE), m_errorType(ERROR_TYPE_NONE) {}
    ~IqResponseHandler() override = default;

    // The end of a result or error answer: by default the end of the exchange.
    void payloadComplete() override { gotResponse(); }
    // The connection went away while the answer's payload was being read.
    void payloadAborted() override;
    // A result arrived (before any payload element).
    virtual void resultReceived(void* userData) { m_condition = ERROR_CONDITION_NONE; }
    // An error answer's <error/> element has ended.
    virtual void errorReceived(void* userData, ERROR_TYPE type, ERROR_CONDITION condition,
                               const char* text);
    // No answer within the time-out, or the connection was lost before the answer began.
    virtual void noResponse(void* userData);
    // The end of the exchange.
    virtual void gotResponse() = 0;

    ERROR_CONDITION condition() const { return m_condition; }
    ERROR_TYPE errorType() const { return m_errorType; }
    const std::string& errorText() const { return m_errorText; }

protected:
    ERROR_CONDITION m_condition;
    ERROR_TYPE m_errorType;
    std::string m_errorText;
};

class IqRequestHandler : public virtual Xml::XmlParserClient
{
public:
    ~IqRequestHandler() override = default;

    // The connection became ready (end of the handshake), on the receive thread.
    virtual void xmppConnected() {}
    // The connection ended.
    virtual void xmppDisconnected(DISCONNECT_REASON reason) {}
    // A get or set whose child is in the registered namespace has begun; read it with
    // CommonInterface::getCurrentIq and answer with sendIq or sendIqError.
    virtual void requestReceived() = 0;

    // Request handlers answer from requestReceived or from the payload callbacks; by default the
    // end or the loss of the request needs nothing more.
    void payloadComplete() override {}
    void payloadAborted() override {}
};

} // namespace Xmpp
