// The starting data of the manual test server, so that a new user's client shows something:
// for the first account, a contact (the account "other"), a meetroom of its own whose members
// are all the accounts, and a configured conference on its conference list, all published as
// the conferencing service would. The meetroom (address "demo") has its standing conference on
// every member's conference list, which a meeting link finds too: the management server's
// address lookups answer "demo" (or "demo@localhost") with it.
#pragma once

#include <string>
#include <vector>

namespace ZvTestServer {

class ConferenceService;
class ContactMeetroomStore;
class MeetroomConferences;
class TestConferencingServer;

// With a started server whose management component is `management`, the lists following the
// store's meetrooms; false (reason in error) when a publication was refused. Not from the
// server's thread.
bool seedDemoData(TestConferencingServer& server, ContactMeetroomStore& store,
                  ConferenceService& conferences, MeetroomConferences& lists,
                  const std::string& management, const std::vector<std::string>& accounts,
                  std::string* error);

} // namespace ZvTestServer
