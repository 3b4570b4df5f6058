// The chat history's share of a contact's event processing. Applying a received message, a
// recent call or a last-read time changes the history the conversations keep; a contact
// without a history only hands these events on to the UI.
#include "client_core/models/contact.h"

namespace ClientCore {
namespace Models {

void Contact::applyMessageReceived(ContactEvent*) {}

void Contact::applyRecentCall(ContactEvent*) {}

void Contact::applyLastReadChanged(ContactEvent*) {}

} // namespace Models
} // namespace ClientCore
