// The starting data of the manual test server, so that a new user's client shows something:
// for the account, a contact (the account "other"), a meetroom of its own and a configured
// conference on its conference list, all published as the conferencing service would. The
// meetroom (address "demo") has a conference of its own, which a meeting link finds: the
// management server's address lookups answer "demo" (or "demo@localhost") with it.
#pragma once

#include <string>

namespace ZvTestServer {

class ConferenceService;
class ContactMeetroomStore;
class TestConferencingServer;

// With a started server whose management component is `management`; false (reason in error)
// when a publication was refused. Not from the server's thread.
bool seedDemoData(TestConferencingServer& server, ContactMeetroomStore& store,
                  ConferenceService& conferences, const std::string& management,
                  const std::string& account, std::string* error);

} // namespace ZvTestServer
