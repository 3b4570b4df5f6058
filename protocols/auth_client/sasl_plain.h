// The PLAIN SASL message (RFC 4616): authorisation identity, NUL, authentication identity, NUL,
// password, carried as standard base64 (padded, no line breaks).
//
// encodePlainResponse builds the text a client sends; decodePlainResponse reads it back (used by
// tests and by servers of this message). Neither keeps a copy of the password.
#pragma once

#include <string>

namespace Sasl {

std::string encodePlainResponse(const std::string& authorizationId,
                                const std::string& authenticationId, const std::string& password);

// Reads the text up to its first line feed. False, with the outputs untouched, when the text is
// not base64 or the decoded bytes are empty or hold fewer than two zero bytes. An empty
// authorisation identity decodes as the authentication identity (RFC 4616 section 2: the
// server derives it from the authentication identity).
bool decodePlainResponse(std::string* authorizationId, std::string* authenticationId,
                         std::string* password, const std::string& text);

} // namespace Sasl
