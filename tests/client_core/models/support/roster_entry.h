// One roster item as the roster list reports it, for the models' tests and benchmarks.
#pragma once

#include "client_core/xmpp/roster_list_interface.h"

#include <string>

namespace modeltest {

// One roster item as the roster list reports it.
class RosterEntry : public ClientCore::Xmpp::RosterListEntryInterface
{
public:
    RosterEntry(const std::string& jid, ::Xmpp::PRESENCE_STATE presence,
                ::Xmpp::CLIENT_TYPE clientType)
        : m_jid(jid), m_presence(presence), m_clientType(clientType)
    {
    }
    ::Xmpp::PRESENCE_STATE getPresence() const override { return m_presence; }
    ::Xmpp::CLIENT_TYPE getClientType() const override { return m_clientType; }
    std::string getJid() const override { return m_jid; }
    uint64_t getServices() const override { return 0; }
    void enumerateResources(ClientCore::Xmpp::RosterListEntryEnumerator*) const override {}

private:
    std::string m_jid;
    ::Xmpp::PRESENCE_STATE m_presence;
    ::Xmpp::CLIENT_TYPE m_clientType;
};

} // namespace modeltest
