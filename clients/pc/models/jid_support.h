// The JID text helpers the widgets use: escaping what the user types as an address's local part,
// validating an address, and showing an escaped one. They are the XMPP layer's own, handed on
// here so that the widgets reach the protocol only through the models.
#pragma once

#include "protocols/xmpp/xmpp_jid.h"
