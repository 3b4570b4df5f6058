#include "tests/support/test_certificates.h"

#include "tests/support/test_support.h"

#include <cstdlib>
#include <sys/wait.h>

namespace zvtest {
namespace {

// `openssl ca` keeps its database here; unique_subject is off because many leaves share the
// subject "localhost".
const char kCaConfig[] = R"([ ca ]
default_ca = authority
[ authority ]
dir = .
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
default_days = 2
policy = any_name
unique_subject = no
copy_extensions = none
[ any_name ]
commonName = supplied
[ server ]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[ other_host ]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = DNS:otherhost
[ client_only ]
basicConstraints = CA:FALSE
extendedKeyUsage = clientAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[ authority_ext ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[ not_authority ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,keyCertSign,cRLSign
)";

// Weak certificates and old protocols need the server's own checks lowered to be offered at all.
const char kLowSecurity[] = "DEFAULT:@SECLEVEL=0";

// Independent steps run side by side (openssl's start-up is most of the time); `openssl ca`
// steps share a database and run one after another.
const char kScript[] = R"(
K="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
ROOT="-days 2 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
mkdir issued
openssl req -x509 $K -keyout root.key -out root.pem -subj /CN=Test-Root $ROOT &
openssl req -x509 $K -keyout other-root.key -out other-root.pem -subj /CN=Other-Root $ROOT &
openssl req -new $K -keyout intermediate.key -out intermediate.csr -subj /CN=intermediate &
openssl req -new $K -keyout not-ca.key -out not-ca.csr -subj /CN=not-ca &
(openssl genrsa -out server.key 2048 &&
 openssl req -new -key server.key -subj /CN=localhost -out server.csr &&
 openssl req -x509 -key server.key -out self-signed.pem -days 2 -subj /CN=localhost \
   -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -addext extendedKeyUsage=serverAuth) &
(openssl genrsa -out weak.key 1024 &&
 openssl req -new -key weak.key -subj /CN=localhost -out weak.csr) &
wait

ROOT_CA="openssl ca -batch -notext -config ca.cnf -cert root.pem -keyfile root.key"
CA="$ROOT_CA -in server.csr"
($CA -extensions server -out good.pem &&
 $CA -extensions server -out revoked.pem &&
 $ROOT_CA -revoke revoked.pem &&
 $CA -extensions server -out expired.pem -startdate 20200101000000Z -enddate 20200201000000Z &&
 $CA -extensions server -out not-yet-valid.pem \
   -startdate 20450101000000Z -enddate 20450201000000Z) &
X="openssl x509 -req -days 2 -extfile ca.cnf"
R="-CA root.pem -CAkey root.key"
($X $R -set_serial 2001 -extensions authority_ext -in intermediate.csr -out intermediate.pem &&
 $X -CA intermediate.pem -CAkey intermediate.key -set_serial 2002 -extensions server \
   -in server.csr -out via-intermediate.pem) &
($X $R -set_serial 2003 -extensions not_authority -in not-ca.csr -out not-ca.pem &&
 $X -CA not-ca.pem -CAkey not-ca.key -set_serial 2004 -extensions server \
   -in server.csr -out via-not-ca.pem) &
$X -CA other-root.pem -CAkey other-root.key -set_serial 2005 -extensions server -in server.csr \
  -out untrusted.pem &
$X $R -set_serial 2006 -extensions other_host -in server.csr -out wrong-host.pem &
$X $R -set_serial 2007 -extensions client_only -in server.csr -out client-only.pem &
$X $R -set_serial 2008 -extensions server -in weak.csr -out weak-key.pem &
$X $R -set_serial 2009 -extensions server -sha1 -in server.csr -out sha1.pem &
wait

O="openssl ocsp -index index.txt -rsigner root.pem -rkey root.key -CA root.pem -issuer root.pem"
$O -cert good.pem -respout good.ocsp -ndays 1 &
$O -cert revoked.pem -respout revoked.ocsp -ndays 1 &
wait
)";

const char* const kMadeFiles[] = {
    "root.pem",          "good.pem",         "revoked.pem",          "expired.pem",
    "not-yet-valid.pem", "intermediate.pem", "via-intermediate.pem", "not-ca.pem",
    "via-not-ca.pem",    "untrusted.pem",    "wrong-host.pem",       "client-only.pem",
    "weak-key.pem",      "sha1.pem",         "self-signed.pem",      "good.ocsp",
    "revoked.ocsp"};

} // namespace

TestCertificates& TestCertificates::shared()
{
    static TestCertificates set;
    return set;
}

const char* TestCertificates::name(Case c)
{
    static const char* const names[CASE_COUNT] = {"good",
                                                  "good with intermediate",
                                                  "missing intermediate",
                                                  "untrusted",
                                                  "self-signed",
                                                  "expired",
                                                  "not yet valid",
                                                  "wrong host",
                                                  "no serverAuth",
                                                  "CA:FALSE intermediate",
                                                  "RSA-1024",
                                                  "SHA-1 signed",
                                                  "TLS 1.1 only with RSA key exchange"};
    return c >= 0 && c < CASE_COUNT ? names[c] : "?";
}

TestCertificates::TestCertificates()
{
    static TempDir folder;
    m_folder = folder.path();
    folder.write("ca.cnf", kCaConfig);
    folder.write("index.txt", "");
    folder.write("serial", "1000\n");
    folder.write("make.sh", kScript);
    std::string command = "cd '" + m_folder + "' && sh make.sh >openssl.log 2>&1";
    int rc = std::system(command.c_str());
    for (const char* made : kMadeFiles)
        if (readFile(file(made)).empty())
            m_error += std::string(made) + " was not made\n";
    if (!m_error.empty() || !WIFEXITED(rc))
        m_error += readFile(file("openssl.log"));
}

TestCertificates::Server TestCertificates::server(Case c) const
{
    // The server sends exactly the chain given here: it never completes one from a store
    // (SSL_CERT_FILE may point at the root in the tests' environment).
    const std::vector<std::string> noStore = {"-no-CAfile", "-no-CApath", "-no-CAstore"};
    Server s{file("good.pem"), file("server.key"), noStore};
    auto leafOf = [&](const std::string& name) { s.certificate = file(name + ".pem"); };
    auto add = [&](std::initializer_list<std::string> more) {
        s.extra.insert(s.extra.end(), more.begin(), more.end());
    };
    switch (c) {
    case GOOD_INTERMEDIATE:
        leafOf("via-intermediate");
        add({"-cert_chain", file("intermediate.pem")});
        break;
    case MISSING_INTERMEDIATE:
        leafOf("via-intermediate");
        break;
    case UNTRUSTED:
        leafOf("untrusted");
        break;
    case SELF_SIGNED:
        leafOf("self-signed");
        break;
    case EXPIRED:
        leafOf("expired");
        break;
    case NOT_YET_VALID:
        leafOf("not-yet-valid");
        break;
    case WRONG_HOST:
        leafOf("wrong-host");
        break;
    case NO_SERVER_AUTH:
        leafOf("client-only");
        break;
    case CA_FALSE_INTERMEDIATE:
        leafOf("via-not-ca");
        add({"-cert_chain", file("not-ca.pem")});
        break;
    case RSA_1024:
        leafOf("weak-key");
        s.key = file("weak.key");
        add({"-cipher", kLowSecurity});
        break;
    case SHA1_SIGNED:
        leafOf("sha1");
        add({"-cipher", kLowSecurity});
        break;
    case TLS1_1_RSA_KEY_EXCHANGE:
        add({"-tls1_1", "-cipher", "AES128-SHA:@SECLEVEL=0"});
        break;
    default:
        break;
    }
    return s;
}

TestCertificates::Server TestCertificates::revokedServer() const
{
    return Server{
        file("revoked.pem"), file("server.key"), {"-no-CAfile", "-no-CApath", "-no-CAstore"}};
}

ChildProcess* startHttpsFileServer(const TestCertificates::Server& server,
                                   const std::string& folder, unsigned short* port)
{
    *port = freeTcpPort();
    std::string command = "cd '" + folder + "' && exec openssl s_server -quiet -HTTP" +
                          " -accept 127.0.0.1:" + std::to_string(*port) + " -cert '" +
                          server.certificate + "' -key '" + server.key + "'";
    for (const std::string& extra : server.extra)
        command += " '" + extra + "'";
    auto* child = new ChildProcess();
    if (!child->start({"sh", "-c", command}, folder + "/tls" + std::to_string(*port) + ".log") ||
        !waitForTcpPort(*port, std::chrono::seconds(10))) {
        delete child;
        return nullptr;
    }
    return child;
}

} // namespace zvtest
