#include "protocols/auth_client/sasl_plain.h"

#include <gtest/gtest.h>

namespace {

struct PlainCase
{
    const char* title;
    std::string authorizationId;
    std::string authenticationId;
    std::string password;
    const char* base64;
};

// RFC 4616 section 4 examples, plus an empty password and non-ASCII bytes.
const PlainCase kPlainCases[] = {
    {"rfc 4616 without authzid", "", "tim", "tanstaaftanstaaf", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
    {"rfc 4616 with authzid", "Ursel", "Kurt", "xipj3plmq", "VXJzZWwAS3VydAB4aXBqM3BsbXE="},
    {"empty password", "", "a", "", "AGEA"},
    {"utf-8 password", "", "u", "p\xc3\xa4\x01=", "AHUAcMOkAT0="},
};

TEST(SaslPlain, EncodesAndDecodesRfcVectors)
{
    for (const PlainCase& c : kPlainCases) {
        SCOPED_TRACE(c.title);
        std::string text =
            Sasl::encodePlainResponse(c.authorizationId, c.authenticationId, c.password);
        EXPECT_EQ(c.base64, text);

        std::string authz, authn, password;
        ASSERT_TRUE(Sasl::decodePlainResponse(&authz, &authn, &password, text + "\nrest"));
        EXPECT_EQ(c.authorizationId.empty() ? c.authenticationId : c.authorizationId, authz);
        EXPECT_EQ(c.authenticationId, authn);
        EXPECT_EQ(c.password, password);
    }
}

TEST(SaslPlain, RefusesMalformedTextAndLeavesOutputsAlone)
{
    const struct
    {
        const char* title;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"no zero byte", "dGltdGFuc3RhYWY="},  // "timtanstaaf"
        {"one zero byte", "dGltAHRhbnN0YWFm"}, // "tim\0tanstaaf"
        {"not base64", "AHRpbQB0*W5z"},
        {"only a line feed", "\nAHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string authz = "z", authn = "n", password = "p";
        EXPECT_FALSE(Sasl::decodePlainResponse(&authz, &authn, &password, c.text));
        EXPECT_EQ("z", authz);
        EXPECT_EQ("n", authn);
        EXPECT_EQ("p", password);
    }
}

} // namespace
