#include <gtest/gtest.h>

#include <string>

#include "transport/message/sip_message.h"

namespace TSIP {
namespace {

// A message parsed from text; null when the parse was refused.
ComPtr<TSIPMessage> ParseText(const std::string& text) { return TSIPMessage::FromDatagram(text.data(), text.size()); }

std::string PrintText(TSIPMessage& m) {
  const char* out = nullptr;
  const size_t length = m.Print(&out);
  return out ? std::string(out, length) : std::string();
}

const std::string kHead =
    "MESSAGE sip:user2@pc1:5061 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK1b2c\r\n";

TEST(MessageParse, StartLines) {
  const struct {
    std::string text;
    bool parses;
  } cases[] = {
      {"SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h\r\n\r\n", true},
      {"SIP/2.0 200\r\nVia: SIP/2.0/UDP h\r\n\r\n", false},
      {"SIP/2.0 0 X\r\nVia: SIP/2.0/UDP h\r\n\r\n", false},
      {"SIP/2.0 200 \r\nVia: SIP/2.0/UDP h\r\n\r\n", true},
      {"MESSAGE sip:a@h SIP/3.0\r\nVia: SIP/2.0/UDP h\r\n\r\n", true},
      {"MESSAGE sip:a@h SIP/2.0\r\n\r\n", false},  // no header line
      {"MESSAGE sip:a@h\r\nVia: SIP/2.0/UDP h\r\n\r\n", false},
      {"MESSAGE  SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n\r\n", false},
      {"MESSAGE x SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n\r\n", false},
      {" sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n\r\n", false},
      {"MESSAGE sip:a@h SIP/2.0", false},
      {"MESSAGE sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n", false},  // no empty line
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseText(c.text) != nullptr, c.parses) << c.text;

  auto ok = ParseText("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h\r\n\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->statusCode, 200);
  EXPECT_EQ(ok->reasonPhrase, "OK");
  EXPECT_TRUE(ok->IsResponse());
  EXPECT_EQ(ok->contentLength, "0");

  auto v3 = ParseText("MESSAGE sip:a@h SIP/3.0\r\nVia: SIP/2.0/UDP h\r\n\r\n");
  ASSERT_TRUE(v3);
  EXPECT_EQ(PrintText(*v3).substr(0, 25), "MESSAGE sip:a@h SIP/3.0\r\n");
}

TEST(MessageParse, FailedParseKeepsWhatWasFilledButIsNeverHandedOn) {
  const std::string text = "INVITE sip:a@h SIP/2.0\r\nFrom: <sip:x@h>;tag=9\r\nAllow: A,,B\r\n\r\n";
  TSIPMessage* m = new TSIPMessage(text.data(), text.size());
  EXPECT_EQ(m->method, "INVITE");
  EXPECT_EQ(m->from.tag, "9");
  m->Release();
  EXPECT_FALSE(ParseText(text));
}

TEST(MessageParse, FoldedLinesAndCommaSeparatedValues) {
  auto m = ParseText(kHead +
                     "Subject: a\r\n\tb\r\n"
                     "Via: SIP/2.0/UDP a:1, SIP/2.0/UDP b:2\r\n"
                     "To: \"Doe, J\" <sip:doe@h>\r\n"
                     "t: <sip:a@h>, <sip:b@h>\r\n"
                     "Allow: INVITE,A\r\n"
                     "X-Empty:\r\n"
                     "\r\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->extensionHeaders.Get("Subject"), "a   b");
  ASSERT_EQ(m->via.Count(), 3u);
  EXPECT_EQ(m->via[2].host, "b");
  // "t" is split (only the long names are exempt) and its second value
  // overwrites the To field that "To" had filled.
  EXPECT_EQ(m->to.displayName, "");
  EXPECT_EQ(m->to.address.user, "b");
  ASSERT_EQ(m->allow.Count(), 1u);
  EXPECT_EQ(m->allow[0], "INVITE");
  ASSERT_EQ(m->extensionHeaders.Count(), 2u);
  EXPECT_EQ(m->extensionHeaders[1].name, "X-Empty");
  EXPECT_EQ(m->extensionHeaders[1].value, "");

  auto quoted = ParseText(kHead + "To: \"Doe, J\" <sip:doe@h>\r\n\r\n");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->to.displayName, "\"Doe, J\"");
  EXPECT_EQ(quoted->to.address.user, "doe");
}

TEST(MessageParse, CommaSplitRules) {
  EXPECT_FALSE(ParseText(kHead + "Allow: INVITE,,ACK\r\n\r\n"));
  EXPECT_FALSE(ParseText(kHead + "Contact: \"a <sip:a@h>, <sip:b@h>\r\n\r\n"));
  auto m = ParseText(kHead + "Contact: \"A, B\" <sip:a@h>, <sip:b@h>\r\n\r\n");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->contact.Count(), 2u);
  EXPECT_EQ(m->contact[0].displayName, "\"A, B\"");
  EXPECT_EQ(m->contact[1].address.user, "b");
}

TEST(MessageParse, BodiesNeedTypeAndLength) {
  const struct {
    std::string headersAndBody;
    bool parses;
    std::string body;
  } cases[] = {
      {"Content-Type: text/xml\r\n\r\nhello", false, ""},
      {"Content-Type: application/sdp\r\n\r\nv=0\r\n", true, "v=0\r\n"},
      {"Content-Type: text/ascii\r\nContent-Length: 10\r\n\r\nhello", false, ""},
      {"Content-Type: text/ascii\r\nContent-Length: 3\r\n\r\nhello", true, "hel"},
      {"Content-Type: text/ascii\r\nContent-Length: -1\r\n\r\nhello", false, ""},
      {"Content-Length: 5\r\n\r\nhello", true, ""},  // no type: the body is ignored
      {"Content-Type: text/ascii\r\nContent-Length: 99999999999\r\n\r\nhello", false, ""},
  };
  for (const auto& c : cases) {
    auto m = ParseText(kHead + c.headersAndBody);
    ASSERT_EQ(m != nullptr, c.parses) << c.headersAndBody;
    if (!m) continue;
    if (c.body.empty()) {
      EXPECT_EQ(m->bodies.Count(), 0u) << c.headersAndBody;
    } else {
      ASSERT_EQ(m->bodies.Count(), 1u) << c.headersAndBody;
      EXPECT_EQ(std::string(m->bodies[0].Data(), m->bodies[0].Length()), c.body);
    }
  }
  auto sdp = ParseText(kHead + "Content-Type: application/sdp\r\n\r\nv=0\r\n");
  ASSERT_TRUE(sdp);
  EXPECT_EQ(sdp->contentLength, "5");
}

// Callers may hand over more than a datagram holds; such text is read whole
// and, like a datagram, never beyond its end.
TEST(MessageParse, TextLongerThanADatagramIsReadWhole) {
  std::string body;
  while (body.size() < kMaxDatagram + 500) body += "line " + std::to_string(body.size()) + "\r\n";
  const std::string text = kHead + "Content-Type: text/ascii \r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body;
  auto m = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
  ASSERT_EQ(m->Parse(text.data(), text.size()), 1);
  ASSERT_EQ(m->bodies.Count(), 1u);
  EXPECT_EQ(std::string(m->bodies[0].Data(), m->bodies[0].Length()), body);
  EXPECT_EQ(PrintText(*m), text);

  const std::string cut = text.substr(0, text.size() - 1);
  auto truncated = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
  EXPECT_EQ(truncated->Parse(cut.data(), cut.size()), 0);
}

TEST(MessageParse, Multipart) {
  const std::string type = "Content-Type: multipart/mixed;boundary=xyz\r\n\r\n";
  const std::string part1 = "--xyz\r\nContent-Type: text/plain\r\n\r\nfirst\r\n";
  const std::string part2 = "--xyz\r\nX-Note: 1\r\n\r\nsecond\r\n";
  EXPECT_TRUE(ParseText(kHead + type + "preamble\r\n" + part1 + part2 + "--xyz--\r\n"));
  EXPECT_FALSE(ParseText(kHead + type + part1 + part2 + "--xyz\r\n"));
  EXPECT_FALSE(ParseText(kHead + "Content-Type: multipart/mixed\r\n\r\n" + part1 + "--xyz--\r\n"));
  EXPECT_FALSE(ParseText(kHead + type + "--xyz\r\nNoColon\r\n\r\nx\r\n--xyz--"));
  EXPECT_FALSE(ParseText(kHead + type + "--xyz\r\nA: 1\r\n\r\n--xyz--"));  // empty content
  // A boundary that shows only past the datagram's end is not found.
  const std::string cut = kHead + type + part1 + "--xyz--";
  EXPECT_FALSE(TSIPMessage::FromDatagram(cut.data(), cut.size() - 2));
}

TEST(MessagePrint, FixedHeaderOrderAndContentLength) {
  auto m = ParseText(
      "MESSAGE sip:user2@pc1:5061 SIP/2.0\r\n"
      "Content-Type: text/ascii\r\n"
      "X-Custom: 1\r\n"
      "CSeq: 1 MESSAGE\r\n"
      "Call-ID: 5a1@pc2\r\n"
      "To: <sip:user2@pc1:5061>\r\n"
      "From: <sip:user1@pc2:5061>;tag=7f\r\n"
      "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK1b2c\r\n"
      "Content-Length: 5\r\n"
      "\r\n"
      "hello");
  ASSERT_TRUE(m);
  EXPECT_EQ(PrintText(*m),
            "MESSAGE sip:user2@pc1:5061 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK1b2c\r\n"
            "From: <sip:user1@pc2:5061>;tag=7f\r\n"
            "To: <sip:user2@pc1:5061>\r\n"
            "Call-ID: 5a1@pc2\r\n"
            "CSeq: 1 MESSAGE\r\n"
            "X-Custom: 1\r\n"
            "Content-Type: text/ascii \r\n"
            "Content-Length: 5\r\n"
            "\r\n"
            "hello");
}

TEST(MessagePrint, StartLineRules) {
  TSIPMessage* m = new TSIPMessage();
  const char* out = reinterpret_cast<const char*>(1);
  EXPECT_EQ(m->Print(&out), 0u);
  EXPECT_EQ(out, nullptr);
  for (int code : {99, 700}) {
    m->statusCode = code;
    m->reasonPhrase = "X";
    EXPECT_EQ(m->Print(&out), 0u) << code;
  }
  m->statusCode = 200;
  m->reasonPhrase.clear();
  EXPECT_EQ(m->Print(&out), 0u);
  m->reasonPhrase = TSIPMessage::ReasonPhrase(200);
  EXPECT_EQ(PrintText(*m), "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  m->method = "PING";  // a request needs a printable URI
  EXPECT_EQ(m->Print(&out), 0u);
  m->Release();
  EXPECT_STREQ(TSIPMessage::ReasonPhrase(600), "Busy evrywhere");
  EXPECT_STREQ(TSIPMessage::ReasonPhrase(299), "");
}

// Messages of this protocol as its printer writes them parse and print back
// byte for byte.
TEST(MessageRoundTrip, WellFormedMessagesPrintBackExactly) {
  const std::string messages[] = {
      "SIP/2.0 401 Unauthorized\r\n"
      "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK0f1e2d3c4b5a6978\r\n"
      "From: <sip:job1@pc1:5060>;tag=1122334455667788\r\n"
      "To: <sip:user1@pc2:5061>;tag=4821937465019283\r\n"
      "Call-ID: 9a8b7c6d5e4f3a2b@pc2\r\n"
      "CSeq: 1 INVITE\r\n"
      "WWW-Authenticate: Digest realm=\"Korvel Tools\", nonce=\"0123456789abcdef0123456789abcdef\", "
      "algorithm=MD5\r\n"
      "Content-Length: 0\r\n"
      "\r\n",

      "INVITE sip:job1@pc1:5060 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bKaa11bb22cc33dd44\r\n"
      "From: <sip:user1@pc2:5061>;tag=4821937465019283\r\n"
      "To: <sip:job1@pc1:5060>;tag=1122334455667788\r\n"
      "Call-ID: 9a8b7c6d5e4f3a2b@pc2\r\n"
      "CSeq: 2 INVITE\r\n"
      "Authorization: Digest username=\"user1\", realm=\"Korvel Tools\", "
      "nonce=\"0123456789abcdef0123456789abcdef\", response=\"c324d07ab5c57b3ccec1573ef94ae015\", "
      "algorithm=MD5\r\n"
      "Content-Length: 0\r\n"
      "\r\n",

      "MESSAGE sip:user2@pc1:5061 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK1b2c\r\n"
      "From: \"Operator\" <sip:user1@pc2:5061>;tag=7f\r\n"
      "To: <sip:user2@pc1:5061>\r\n"
      "Call-ID: 5a1@pc2\r\n"
      "CSeq: 3 MESSAGE\r\n"
      "Content-Type: text/ascii \r\n"
      "Content-Length: 12\r\n"
      "\r\n"
      "Gr\xFC\xDF Gott!\r\n",

      "NOTIFY sip:user1@pc2:5061 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP pc1:5060;branch=z9hG4bK99\r\n"
      "Via: SIP/2.0/UDP [::1]:5060;branch=z9hG4bK98;received=10.0.0.1\r\n"
      "From: <sip:job1@pc1:5060>;tag=1122334455667788\r\n"
      "To: <sip:user1@pc2:5061>;tag=4821937465019283\r\n"
      "Call-ID: 9a8b7c6d5e4f3a2b@pc2\r\n"
      "CSeq: 4 NOTIFY\r\n"
      "Contact: <sip:job1@pc1:5060>\r\n"
      "X-Custom: 1\r\n"
      "Allow: INVITE,ACK,MESSAGE\r\n"
      "Content-Type: text/xml \r\n"
      "Accept: text/xml ,text/ascii \r\n"
      "Content-Length: 36\r\n"
      "\r\n"
      "<method>UserList</method>\n<list/>\n\r\n",

      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK1b2c\r\n"
      "From: <sip:user2@pc1:5061>;tag=88\r\n"
      "To: <sip:user1@pc2:5061>;tag=7f\r\n"
      "Call-ID: 5a1@pc2\r\n"
      "CSeq: 3 MESSAGE\r\n"
      "Content-Length: 0\r\n"
      "\r\n",
  };
  for (const std::string& text : messages) {
    auto m = ParseText(text);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(PrintText(*m), text);
    EXPECT_EQ(PrintText(*m), text) << "second print";
  }
}

// The first INVITE carries "host=...;port=..." without a Content-Type: the
// parser ignores such a body, so it does not survive a round trip.
TEST(MessageRoundTrip, UntypedBodyIsDropped) {
  auto m = ParseText(
      "INVITE sip:job1@pc1:5060 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP pc2:5061;branch=z9hG4bK0f1e2d3c4b5a6978\r\n"
      "Content-Length: 20\r\n"
      "\r\n"
      "host=pc2;port=5061\r\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bodies.Count(), 0u);
  EXPECT_EQ(m->contentLength, "20");
  EXPECT_NE(PrintText(*m).find("Content-Length: 0\r\n\r\n"), std::string::npos);
}

TEST(MessageLifetime, ReferenceCounting) {
  TSIPMessage* m = new TSIPMessage();
  EXPECT_EQ(m->AddRef(), 2u);
  EXPECT_EQ(m->Release(), 1u);
  void* out = nullptr;
  EXPECT_EQ(m->QueryInterface(IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(m->Release(), 0u);
}

}  // namespace
}  // namespace TSIP
