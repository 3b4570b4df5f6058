// An XMPP connection's events as lines ("connected", "disconnected <reason>"), for the tests that
// sign a client in to a real server; certificate problems are ignored (the tests' own servers).
#pragma once

#include "protocols/xmpp/xmpp_common_interface.h"
#include "tests/client_core/zv_control/event_lines.h"

#include <string>

namespace controltest {

class XmppEventLines : public ::Xmpp::CommonEventHandler
{
public:
    void connected() override { m_lines.add("connected"); }
    void disconnected(::Xmpp::DISCONNECT_REASON reason) override
    {
        m_lines.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    EventLines m_lines;
};

} // namespace controltest
