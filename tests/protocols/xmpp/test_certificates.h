// The certificates of the test servers that offer TLS: a test CA and a certificate for
// "localhost" that it issued, made with openssl (EC keys: quick to make). The folder then holds
// ca.crt (for the client's trust store), ca.key, server.crt and server.key.
#pragma once

#include "tests/support/test_support.h"

#include <cstdlib>
#include <string>

namespace xmpptest {

inline bool makeLocalhostCertificates(const zvtest::TempDir& dir)
{
    const std::string d = dir.path();
    dir.write("server.ext", "subjectAltName=DNS:localhost\n");
    const std::string quiet = " >/dev/null 2>&1";
    const std::string commands[] = {
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
            "/ca.key -out " + d + "/ca.crt -days 2 -subj /CN=zvtest-ca" + quiet,
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
            "/server.key -out " + d + "/server.csr -subj /CN=localhost" + quiet,
        "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
            "/ca.key -CAcreateserial -out " + d + "/server.crt -days 2 -extfile " + d +
            "/server.ext" + quiet,
    };
    for (const std::string& command : commands)
        if (system(command.c_str()) != 0)
            return false;
    return true;
}

} // namespace xmpptest
