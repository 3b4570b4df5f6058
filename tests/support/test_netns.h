// A network namespace made for one test (`ip netns add`), removed when the object goes. Code that
// opens sockets between enter() and leave() on the same thread, or starts threads there, works
// inside the namespace; ip(), tc() and nft() run an ip(8), tc(8) or nft(8) command inside it.
#pragma once

#include <string>

namespace zvtest {

class TestNetns
{
public:
    TestNetns();
    ~TestNetns();
    TestNetns(const TestNetns&) = delete;
    TestNetns& operator=(const TestNetns&) = delete;

    // False when namespaces cannot be made here (no privilege, no ip(8)).
    bool ok() const { return m_ok; }
    bool enter();
    bool leave();
    // Runs "ip -n <namespace> <arguments>"; true on exit status 0.
    bool ip(const std::string& arguments) const;
    // Runs "tc -n <namespace> <arguments>" (queueing disciplines such as a tbf bottleneck).
    bool tc(const std::string& arguments) const;
    // Runs nft(8) inside it on `script` (nft -f -: tables, chains and rules such as a random
    // loss); true on exit status 0.
    bool nft(const std::string& script) const;
    // What "nft <arguments>" prints inside it (a listing, a counter); empty on failure.
    std::string nftOutput(const std::string& arguments) const;

private:
    std::string m_name;
    int m_home = -1;
    bool m_ok = false;
};

} // namespace zvtest
