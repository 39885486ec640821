// The RFC 4475 torture messages (testdata/sip, see SOURCE.txt), judged by
// this protocol's own parsing rules rather than by RFC 3261's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "transport/message/sip_message.h"
#include "transport/tests/test_data.h"

namespace TSIP {
namespace {

// Parses from a heap block of exactly the datagram's size, so a read past
// its end is caught by AddressSanitizer.
bool ParsesExactly(const std::string& bytes, size_t length) {
  std::unique_ptr<char[]> datagram(new char[length == 0 ? 1 : length]);
  std::copy(bytes.data(), bytes.data() + length, datagram.get());
  auto message = TSIPMessage::FromDatagram(datagram.get(), length);
  if (message) {
    const char* out = nullptr;
    message->Print(&out);
  }
  return message != nullptr;
}

struct Torture {
  const char* file;
  bool parses;
  const char* why;
};

const Torture kTorture[] = {
    {"badinv01.dat", false, "the Via value ';;,;,,' splits into a piece ';' that is no Via"},
    {"badvers.dat", true, "a version other than SIP/2.0 is not refused"},
    {"bigcode.dat", true, "the status code only has to be non-zero"},
    {"clerr.dat", false, "Content-Length 9999 exceeds the bytes received"},
    {"dblreq.dat", true, "bytes beyond Content-Length are ignored"},
    {"esc01.dat", true, "%-escapes are decoded, not refused"},
    {"insuf.dat", true, "no header is required beyond one header line"},
    {"intmeth.dat", false, "a zero byte in the To line ends the text before the headers end"},
    {"longreq.dat", true, "long values have no limit"},
    {"ltgtruri.dat", true, "the request URI's scheme '<sip' is two characters or more and one '>' is dropped"},
    {"lwsdisp.dat", true, "blanks around the display name are trimmed"},
    {"lwsstart.dat", true, "the URI between doubled blanks is trimmed; the version keeps its blank"},
    {"mismatch01.dat", true, "CSeq's method is not compared with the request's"},
    {"ncl.dat", false, "a negative Content-Length fails"},
    {"noreason.dat", true, "an empty reason phrase is allowed"},
    {"quotbal.dat", false, "the To display name's quote is never closed"},
    {"scalar02.dat", true, "CSeq numbers and Expires are kept as text"},
    {"transports.dat", true, "transport names are not checked"},
    {"wsinv.dat", false, "the value ';;,,;;,;' has an empty piece before a comma"},
};

TEST(TortureMessages, EachFileParsesOrIsRefusedByTheRules) {
  for (const Torture& t : kTorture) {
    const std::string bytes = testing::ReadTestFile(std::string("sip/") + t.file);
    ASSERT_FALSE(bytes.empty()) << t.file;
    EXPECT_EQ(ParsesExactly(bytes, bytes.size()), t.parses) << t.file << ": " << t.why;
  }
}

// Every cut of every message, as a short datagram would deliver it: no
// crash and no read past its end.
TEST(TortureMessages, EveryTruncationIsReadWithinTheDatagram) {
  for (const Torture& t : kTorture) {
    const std::string bytes = testing::ReadTestFile(std::string("sip/") + t.file);
    for (size_t length = 0; length <= bytes.size(); ++length) ParsesExactly(bytes, length);
  }
}

TEST(TortureMessages, ParsedFieldsOfLtGtUriAndBigCode) {
  const std::string ltgt = testing::ReadTestFile("sip/ltgtruri.dat");
  auto m = TSIPMessage::FromDatagram(ltgt.data(), ltgt.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->requestUri.scheme, "<sip");
  EXPECT_EQ(m->requestUri.host, "example.com");

  const std::string big = testing::ReadTestFile("sip/bigcode.dat");
  auto r = TSIPMessage::FromDatagram(big.data(), big.size());
  ASSERT_TRUE(r);
  EXPECT_NE(r->statusCode, 0);
  // Out of the printable range: the response cannot be printed back.
  const char* out = nullptr;
  EXPECT_EQ(r->Print(&out), 0u);
}

}  // namespace
}  // namespace TSIP
