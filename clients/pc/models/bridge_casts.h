// The bridge of a core model, for code that holds the core's pointer without the bridge's class:
// every core model of this client is made as its bridge, so each is a cast (null stays null),
// defined beside its bridge.
#pragma once

namespace ClientCore {
namespace Models {
class Call;
class LocalVideoSource;
class RecentCall;
class SipEndpoint;
} // namespace Models
} // namespace ClientCore

namespace PcClient {
namespace Models {

class Call;
class LocalVideoSource;
class RecentCall;
class SipEndpoint;

Call* bridgeOf(ClientCore::Models::Call* call);
LocalVideoSource* bridgeOf(ClientCore::Models::LocalVideoSource* source);
RecentCall* bridgeOf(ClientCore::Models::RecentCall* recent);
SipEndpoint* bridgeOf(ClientCore::Models::SipEndpoint* endpoint);

} // namespace Models
} // namespace PcClient
