// The directory of the test conferencing server, as the conferencing service keeps one: an entry
// for each of the server's accounts, found by a search for part of its name or address; and the
// name each account is known by.
//
// How to use: server.update(management, [&](ServerBehaviour& b) {
//     b.m_searchDirectory = [accounts](const std::string& term) {
//         return searchAccounts(accounts, term); }; });
#pragma once

#include "tools/test_server/test_conferencing_server.h"

#include <string>
#include <vector>

namespace ZvTestServer {

// One complete page with the accounts whose name or address holds the term (any letter case);
// an empty term finds nobody.
std::vector<DirectoryPage> searchAccounts(const std::vector<std::string>& accounts,
                                          const std::string& term);

// The display name of an account, given as its JID (bare or full) or its name: "other" is
// "Other User"; "user", the first demo account, is "Test User". Empty for an empty name.
std::string accountDisplayName(const std::string& jid);

} // namespace ZvTestServer
