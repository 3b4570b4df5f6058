// Drives a response handler the way the stanza core does for a result: resultReceived, the
// payload, its end; checks that the exchange ended exactly once and hands the handler to get.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

namespace zvmsgtest {

template <typename Handler> class EndedHandler : public Handler
{
public:
    void gotResponse() override { ++m_calls; }
    int m_calls = 0;
};

// An empty xml is an empty result.
template <typename Handler, typename Get>
Xmpp::ERROR_CONDITION answer(const std::string& xml, Get get)
{
    EndedHandler<Handler> handler;
    handler.resultReceived(nullptr);
    if (xml.empty()) {
        handler.payloadComplete();
    } else {
        EXPECT_TRUE(parse(&handler, xml)) << xml;
    }
    EXPECT_EQ(handler.m_calls, 1) << "one end of the exchange";
    return get(&handler);
}

template <typename Handler, typename Record>
Xmpp::ERROR_CONDITION answer(const std::string& xml, Record* record)
{
    return answer<Handler>(xml, [&](Handler* handler) { return handler->getResponse(record); });
}

} // namespace zvmsgtest
