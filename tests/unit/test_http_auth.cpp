#include "platform/http/auth_answer.h"
#include "platform/http/auth_challenge.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>

#include "support/text_literal.h"

namespace dra::http {
namespace {

using dra::test::L;

// ---- WWW-Authenticate values ----

struct ChallengeCase {
    const char* name;
    QList<QByteArray> values;
    bool ok;
    // The schemes read, each with the parameters that matter to the case.
    QList<QPair<QByteArray, QMap<QByteArray, QByteArray>>> expected;
};

void PrintTo(const ChallengeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChallengeTable : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(ChallengeTable, ReadsOrRefuses) {
    const ChallengeCase& c = GetParam();
    const Result<QList<Challenge>> r = parse_challenges(c.values);
    ASSERT_EQ(r.ok(), c.ok) << (r ? "" : r.error().reason.toStdString());
    if (!c.ok) {
        EXPECT_FALSE(r.error().reason.isEmpty());
        return;
    }
    ASSERT_EQ(r.value().size(), c.expected.size());
    for (qsizetype i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(r.value()[i].scheme, c.expected[i].first);
        for (auto it = c.expected[i].second.begin(); it != c.expected[i].second.end(); ++it)
            EXPECT_EQ(r.value()[i].params.value(it.key()), it.value()) << it.key().constData();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChallengeTable,
    ::testing::Values(
        ChallengeCase{"basic", {"Basic realm=\"drsim\""}, true, {{"basic", {{"realm", "drsim"}}}}},
        ChallengeCase{"digest quoted and bare",
                      {"Digest realm=\"a b\", nonce=\"n\\\"q\", qop=\"auth,auth-int\", "
                       "algorithm=SHA-256"},
                      true,
                      {{"digest",
                        {{"realm", "a b"},
                         {"nonce", "n\"q"},
                         {"qop", "auth,auth-int"},
                         {"algorithm", "SHA-256"}}}}},
        ChallengeCase{"two in one value",
                      {"Basic realm=\"x\", Digest realm=\"y\", nonce=\"n\""},
                      true,
                      {{"basic", {{"realm", "x"}}}, {"digest", {{"realm", "y"}, {"nonce", "n"}}}}},
        ChallengeCase{"two values, names in any case",
                      {"DIGEST Realm=\"y\",\tNONCE=n", "basic realm=x"},
                      true,
                      {{"digest", {{"realm", "y"}, {"nonce", "n"}}}, {"basic", {{"realm", "x"}}}}},
        ChallengeCase{"no value", {}, true, {}},
        // A control character would be copied into the Authorization line.
        ChallengeCase{
            "bare CR in a nonce", {"Digest realm=\"x\", nonce=\"a\rX-Injected: 1\""}, false, {}},
        ChallengeCase{"bare LF in a realm", {"Digest realm=\"x\ny\", nonce=\"n\""}, false, {}},
        ChallengeCase{"NUL in a bare value", {QByteArray("Digest nonce=a\0b", 16)}, false, {}},
        ChallengeCase{"DEL in an opaque", {"Digest nonce=\"n\", opaque=\"o\x7f\""}, false, {}},
        ChallengeCase{"control character in a basic realm", {"Basic realm=\"a\x01\""}, false, {}},
        ChallengeCase{"unterminated quote", {"Digest realm=\"x\", nonce=\"abc"}, false, {}}));

// ---- Authorization answers ----

const QByteArray kRfcNonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
const QByteArray kRfcOpaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
const QByteArray kRfcCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";

QByteArray rfc_challenge(const QByteArray& algorithm) {
    return "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=" +
           algorithm + ", nonce=\"" + kRfcNonce + "\", opaque=\"" + kRfcOpaque + "\"";
}

QByteArray rfc_answer(const QByteArray& algorithm, const QByteArray& response) {
    return "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", nonce=\"" + kRfcNonce +
           "\", uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"" + kRfcCnonce +
           "\", response=\"" + response + "\", opaque=\"" + kRfcOpaque +
           "\", algorithm=" + algorithm;
}

Result<QByteArray> answer(const QList<QByteArray>& values, const QString& user = L("Mufasa"),
                          const QString& password = L("Circle of Life"),
                          const QByteArray& uri = "/dir/index.html") {
    const Result<QList<Challenge>> challenges = parse_challenges(values);
    EXPECT_TRUE(challenges.ok());
    if (!challenges) return challenges.error();
    return answer_challenges(challenges.value(), {"GET", uri, user, password, kRfcCnonce});
}

QByteArray hex(QCryptographicHash::Algorithm algorithm, const QByteArray& data) {
    return QCryptographicHash::hash(data, algorithm).toHex();
}

// The examples of RFC 7616, section 3.9.1.
TEST(DigestAnswer, RfcExamples) {
    const Result<QByteArray> md5 = answer({rfc_challenge("MD5")});
    ASSERT_TRUE(md5.ok()) << md5.error().reason.toStdString();
    EXPECT_EQ(md5.value(), rfc_answer("MD5", "8ca523f5e9506fed4657c9700eebdbec"));

    const Result<QByteArray> sha = answer({rfc_challenge("SHA-256")});
    ASSERT_TRUE(sha.ok()) << sha.error().reason.toStdString();
    EXPECT_EQ(
        sha.value(),
        rfc_answer("SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"));
}

// RFC 7616 offers SHA-256 with an MD5 fallback as two challenges: the stronger is answered,
// whatever the order.
TEST(DigestAnswer, Sha256IsChosenOverItsMd5Fallback) {
    const QByteArray expected =
        rfc_answer("SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
    for (const QList<QByteArray>& values :
         {QList<QByteArray>{rfc_challenge("MD5"), rfc_challenge("SHA-256")},
          QList<QByteArray>{rfc_challenge("SHA-256") + ", " + rfc_challenge("MD5")}}) {
        const Result<QByteArray> r = answer(values);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), expected);
    }
}

TEST(DigestAnswer, SessionAlgorithmsAndHashedUserName) {
    struct Case {
        QByteArray algorithm;
        QCryptographicHash::Algorithm hash;
    };
    for (const Case& c : {Case{"MD5-sess", QCryptographicHash::Md5},
                          Case{"SHA-256-sess", QCryptographicHash::Sha256}}) {
        SCOPED_TRACE(c.algorithm.constData());
        const QByteArray ha1 =
            hex(c.hash, hex(c.hash, "Mufasa:http-auth@example.org:Circle of Life") + ':' +
                            kRfcNonce + ':' + kRfcCnonce);
        const QByteArray ha2 = hex(c.hash, "GET:/dir/index.html");
        const QByteArray response =
            hex(c.hash, ha1 + ':' + kRfcNonce + ":00000001:" + kRfcCnonce + ":auth:" + ha2);
        const Result<QByteArray> r = answer({rfc_challenge(c.algorithm)});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), rfc_answer(c.algorithm, response));
    }
    // userhash=true: the user name goes as H(user:realm).
    const Result<QByteArray> hashed = answer({rfc_challenge("SHA-256") + ", userhash=true"});
    ASSERT_TRUE(hashed.ok());
    const QByteArray user_hash = hex(QCryptographicHash::Sha256, "Mufasa:http-auth@example.org");
    EXPECT_TRUE(hashed.value().startsWith("Digest username=\"" + user_hash + "\""));
    EXPECT_TRUE(hashed.value().endsWith(", userhash=true"));
}

TEST(DigestAnswer, WithoutQop) {
    const Result<QByteArray> r =
        answer({"Digest realm=\"r\", nonce=\"n\""}, L("admin"), L("pw"), "/get?OID4.1.1=");
    ASSERT_TRUE(r.ok());
    const QByteArray response = hex(QCryptographicHash::Md5,
                                    hex(QCryptographicHash::Md5, "admin:r:pw") +
                                        ":n:" + hex(QCryptographicHash::Md5, "GET:/get?OID4.1.1="));
    EXPECT_EQ(r.value(),
              "Digest username=\"admin\", realm=\"r\", nonce=\"n\", "
              "uri=\"/get?OID4.1.1=\", response=\"" +
                  response + "\"");
}

TEST(BasicAnswer, OnlyWhenNoDigestIsOffered) {
    const Result<QByteArray> r = answer({"Basic realm=\"x\""}, L("admin"), L("s3cr:t"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "Basic " + QByteArray("admin:s3cr:t").toBase64());
    EXPECT_EQ(basic_credentials(L("admin"), L("s3cr:t")), QByteArray("admin:s3cr:t").toBase64());
}

// What cannot be answered fails with the scheme named; the password is never sent in Basic to a
// peer that also offers Digest.
TEST(AuthAnswer, UnanswerableChallengesFailWithTheirName) {
    struct Case {
        const char* name;
        QList<QByteArray> values;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown algorithm",
         {"Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256"},
         "Authentication scheme not supported: Digest algorithm=SHA-512-256"},
        {"qop auth-int only",
         {"Digest realm=\"x\", nonce=\"n\", qop=\"auth-int\""},
         "Authentication scheme not supported: Digest qop=auth-int"},
        {"digest without a nonce",
         {"Digest realm=\"x\""},
         "Authentication scheme not supported: Digest without a nonce"},
        {"session algorithm without qop",
         {"Digest realm=\"x\", nonce=\"n\", algorithm=MD5-sess"},
         "Authentication scheme not supported: Digest algorithm=MD5-sess"},
        {"unknown digest beside basic",
         {"Basic realm=\"x\"", "Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512"},
         "Authentication scheme not supported: Digest algorithm=SHA-512"},
        {"other schemes",
         {"Negotiate", "NTLM"},
         "Authentication scheme not supported: Negotiate, NTLM"},
        {"no challenge", {}, "Authentication scheme not supported: no challenge offered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QByteArray> r = answer(c.values);
        ASSERT_FALSE(r.ok()) << r.value().constData();
        EXPECT_EQ(r.error().reason, L(c.reason));
    }
}

// A user name that would break the Authorization line is not sent in Digest.
TEST(AuthAnswer, ControlCharacterInTheUserName) {
    const Result<QByteArray> r = answer({"Digest realm=\"r\", nonce=\"n\""}, L("ad\r\nmin"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().reason.startsWith(L("Authentication not possible")));
}

}  // namespace
}  // namespace dra::http
