#include "protocols/auth_client/sasl_plain.h"

#include "common/text_utils/zv_text_coding.h"

#include <openssl/crypto.h>

#include <vector>

namespace Sasl {

std::string encodePlainResponse(const std::string& authorizationId,
                                const std::string& authenticationId, const std::string& password)
{
    std::string message;
    message.reserve(authorizationId.size() + authenticationId.size() + password.size() + 2);
    message.append(authorizationId);
    message.push_back('\0');
    message.append(authenticationId);
    message.push_back('\0');
    message.append(password);
    std::string text = writeBase64ByteArray(reinterpret_cast<const unsigned char*>(message.data()),
                                            message.size(), false);
    // The clear message held the password: do not leave it in freed memory.
    OPENSSL_cleanse(&message[0], message.size());
    return text;
}

bool decodePlainResponse(std::string* authorizationId, std::string* authenticationId,
                         std::string* password, const std::string& text)
{
    std::string::size_type end = text.find('\n');
    if (end == std::string::npos) {
        end = text.size();
    }
    std::vector<unsigned char> bytes = parseBase64ByteArray(text.data(), end, false);
    if (bytes.empty()) {
        return false;
    }
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    const char* stop = begin + bytes.size();
    const char* first = begin;
    while (first != stop && *first != '\0') {
        ++first;
    }
    const char* second = first == stop ? stop : first + 1;
    while (second != stop && *second != '\0') {
        ++second;
    }
    bool valid = second != stop;
    if (valid) {
        authenticationId->assign(first + 1, second);
        password->assign(second + 1, stop);
        if (first == begin) {
            *authorizationId = *authenticationId;
        } else {
            authorizationId->assign(begin, first);
        }
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return valid;
}

} // namespace Sasl
