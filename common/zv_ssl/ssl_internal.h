// Private to the Ssl module: the output and logging primitives its files share, and the
// context flags.
#pragma once

#include <cstdarg>

struct ssl_ctx_st;
struct ssl_st;
class LoggingInterface;

namespace Ssl {
namespace detail {

// Progress and diagnostic lines through the house formatter: standard output / standard error.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Case-insensitive comparison of two whole texts (the runtime's string compare).
bool equalIgnoringCase(const char* a, const char* b);

// Lines to a component's logger at error and info level.
void logError(LoggingInterface* logger, const char* text);
void logInfo(LoggingInterface* logger, const char* text);

// The verification flags stored on a context by set_verify (0 when never set).
long contextFlags(const ssl_ctx_st* context);

// Whether the stapled answer of the connection's handshake said its certificate is revoked.
void markRevokedByStaple(ssl_st* ssl);
bool revokedByStaple(const ssl_st* ssl);

} // namespace detail
} // namespace Ssl
