#include "protocols/auth_client/sasl_client.h"
#include "protocols/auth_client/sasl_plain.h"
#include "protocols/jwt/jwt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using AuthClient::HeaderList;

// Records every message the client sends and answers header questions from a table.
class RecordingTransport : public AuthClient::ClientTransport
{
public:
    struct Sent
    {
        std::string kind;
        HeaderList headers;
        std::string mechanism;
        std::string data;
    };

    std::string getHeaderValue(unsigned long, const std::string& name) const override
    {
        return name == AuthClient::SESSION_ID_HEADER ? session : std::string();
    }
    void tokenReceived(const Jwt::Jwt&) override { ++tokens; }
    void authenticationFailed() override { ++failures; }
    void sendSaslInitiation(const HeaderList& headers, const char* mechanism,
                            const unsigned char* data, unsigned long length) override
    {
        sent.push_back({"auth", headers, mechanism, text(data, length)});
    }
    void sendSaslResponse(const HeaderList& headers, const unsigned char* data,
                          unsigned long length) override
    {
        sent.push_back({"response", headers, "", text(data, length)});
    }
    void sendSaslAbort(const HeaderList& headers) override
    {
        sent.push_back({"abort", headers, "", ""});
    }

    static std::string text(const unsigned char* data, unsigned long length)
    {
        return std::string(reinterpret_cast<const char*>(data), length);
    }

    std::string session;
    std::vector<Sent> sent;
    int tokens = 0;
    int failures = 0;
};

const unsigned char* bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

TEST(SaslPlainClient, SendsInitialResponseAndAbortsOnChallenge)
{
    RecordingTransport transport;
    AuthClient::SaslPlainClient client(&transport);
    client.setCredentials("", "alice", "s3cret");
    EXPECT_STREQ("PLAIN", client.getMechanismName());

    client.startHandshake();
    client.challengeReceived(bytes("x"), 1);

    ASSERT_EQ(2u, transport.sent.size());
    EXPECT_EQ("auth", transport.sent[0].kind);
    EXPECT_EQ("PLAIN", transport.sent[0].mechanism);
    std::string authz, authn, password;
    ASSERT_TRUE(Sasl::decodePlainResponse(&authz, &authn, &password, transport.sent[0].data));
    EXPECT_EQ("alice", authn);
    EXPECT_EQ("s3cret", password);
    const HeaderList user = {{AuthClient::USER_ID_HEADER, "alice"}};
    EXPECT_EQ(user, transport.sent[0].headers);
    EXPECT_EQ("abort", transport.sent[1].kind);
    EXPECT_EQ(user, transport.sent[1].headers);
}

// The HTTP-style answers: a challenge keeps the provider's session, a final answer without a
// session carries the token, anything else is ignored.
TEST(SaslPlainClient, FollowsHttpStyleAnswers)
{
    const char* token = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJzdWIiOiJhbGljZSJ9.";
    const struct
    {
        const char* title;
        int status;
        const char* session;
        const char* body;
        bool withClaims;
        std::vector<std::string> kinds;
        std::string data;
        bool sessionHeader;
        int tokens;
        int failures;
    } cases[] = {
        {"challenge aborts", 401, "S1", "c", false, {"abort"}, "", true, 0, 0},
        {"refusal without session", 401, "", "c", false, {}, "", false, 0, 1},
        {"200 echoes body", 200, "S1", "body", false, {"response"}, "body", true, 0, 0},
        {"200 sends claims", 200, "S1", "body", true, {"response"}, "claims", true, 0, 0},
        {"200 token", 200, "", token, false, {}, "", false, 1, 0},
        {"200 garbage token", 200, "", "not a token", false, {}, "", false, 0, 1},
        {"other status", 500, "S1", "x", false, {}, "", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        RecordingTransport transport;
        transport.session = c.session;
        AuthClient::SaslPlainClient client(&transport);
        client.setCredentials("", "alice", "pw");
        AuthProvider::ClaimRequest claims;
        if (c.withClaims) {
            claims.claims.push_back({AuthProvider::ClaimRequest::CLAIM_TYPE_USER, "bob", {}});
            client.setClaims(claims);
        }
        std::string body = std::string(c.body) + "\ntrailer";
        client.responseReceived(7, c.status, bytes(body.c_str()),
                                c.status == 200 && !c.session[0] ? body.size() : strlen(c.body));

        std::vector<std::string> kinds;
        for (const auto& s : transport.sent) {
            kinds.push_back(s.kind);
        }
        EXPECT_EQ(c.kinds, kinds);
        if (!transport.sent.empty()) {
            EXPECT_EQ(c.data == "claims" ? claims.toString() : c.data, transport.sent[0].data);
            const HeaderList session = {{AuthClient::SESSION_ID_HEADER, c.session}};
            EXPECT_EQ(session, transport.sent[0].headers);
        }
        EXPECT_EQ(c.tokens, transport.tokens);
        EXPECT_EQ(c.failures, transport.failures);
    }
}

TEST(ClaimRequest, PrintsInOrderAndReadsBack)
{
    AuthProvider::ClaimRequest request;
    request.validity = 60;
    AuthProvider::ClaimRequest::Claim room{AuthProvider::ClaimRequest::CLAIM_TYPE_MEETROOM, "", {}};
    ASSERT_TRUE(zv_guid_from_string(&room.meetroomId, "0123ABCD-4567-89ab-cdef-0123456789ab"));
    request.claims.push_back({AuthProvider::ClaimRequest::CLAIM_TYPE_USER, "u\"1<", {}});
    request.claims.push_back(room);

    std::string text = request.toString();
    size_t validity = text.find("\"validity\":\t60");
    size_t claims = text.find("\"claims\"");
    size_t user = text.find("\"userId\":\t\"u\\\"1<\"");
    size_t meetroom = text.find("\"meetroomId\":\t\"0123abcd-4567-89ab-cdef-0123456789ab\"");
    ASSERT_NE(std::string::npos, validity) << text;
    ASSERT_NE(std::string::npos, user) << text;
    ASSERT_NE(std::string::npos, meetroom) << text;
    EXPECT_LT(validity, claims);
    EXPECT_LT(user, meetroom);

    AuthProvider::ClaimRequest back;
    back.fromString(text.c_str());
    EXPECT_EQ(text, back.toString());
}

TEST(ClaimRequest, FromStringKeepsOnlyWellFormedParts)
{
    const struct
    {
        const char* title;
        const char* json;
        int validity;
        size_t claims;
    } cases[] = {
        {"not json", "{\"validity\": 5", 30, 0},
        {"null text", nullptr, 30, 0},
        {"validity not a number", "{\"validity\":\"5\"}", 30, 0},
        {"fractional validity", "{\"validity\":12.7}", 12, 0},
        {"claims not an array", "{\"validity\":1,\"claims\":{}}", 1, 0},
        {"skips malformed claims",
         "{\"claims\":[{\"type\":\"user\"},{\"type\":\"meetroom\",\"meetroomId\":\"nope\"},"
         "{\"type\":\"other\",\"userId\":\"x\"},7,{\"type\":\"user\",\"userId\":\"ok\"}]}",
         30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        AuthProvider::ClaimRequest request;
        request.validity = 99;
        request.claims.push_back({AuthProvider::ClaimRequest::CLAIM_TYPE_USER, "stale", {}});
        request.fromString(c.json);
        EXPECT_EQ(c.validity, request.validity);
        EXPECT_EQ(c.claims, request.claims.size());
    }
}

} // namespace
