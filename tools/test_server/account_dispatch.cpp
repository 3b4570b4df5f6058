#include "tools/test_server/account_dispatch.h"

namespace ZvTestServer {

std::string accountOfUri(std::string uri)
{
    if (uri.compare(0, 5, "xmpp:") == 0)
        uri.erase(0, 5);
    return uri.substr(0, uri.find('@'));
}

void installByAccount(ServerBehaviour& behaviour, const AccountHandlers& byAccount)
{
    std::map<std::string, RequestHandler> fallbacks;
    for (const auto& account : byAccount)
        for (const auto& handler : account.second)
            fallbacks[handler.first] = behaviour.m_handlers[handler.first];
    for (const auto& kind : fallbacks) {
        const std::string name = kind.first;
        const RequestHandler fallback = kind.second;
        behaviour.m_handlers[name] = [byAccount, name, fallback](RequestContext& context) {
            auto account = byAccount.find(accountOfUri(context.client()));
            if (account != byAccount.end()) {
                auto handler = account->second.find(name);
                if (handler != account->second.end() && handler->second) {
                    handler->second(context);
                    return;
                }
            }
            if (fallback)
                fallback(context);
            else
                context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        };
    }
}

} // namespace ZvTestServer
