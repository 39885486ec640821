#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "transport/message/md5.h"
#include "transport/tests/test_data.h"

namespace TSIP {
namespace {

TEST(Md5, MatchesRfc1321TestSuite) {
  const std::string suite = testing::ReadTestFile("digests/md5_test_suite.tsv");
  ASSERT_FALSE(suite.empty()) << "missing testdata/digests/md5_test_suite.tsv";
  std::istringstream lines(suite);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string input = line.substr(0, tab);
    TSIPMD5 md5;
    EXPECT_STREQ(md5.Digest(input.c_str()), line.substr(tab + 1).c_str()) << "input: " << input;
    ++checked;
  }
  EXPECT_EQ(checked, 7);
}

// Inputs around the padding boundaries (55 bytes fit one block with the
// length, 56 need a second); expected values from Python's hashlib.
TEST(Md5, PaddingBoundaries) {
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
      {65, "70bd662e7aefbda85a0f7244167b7897"},  {127, "acce2474d6cc8302120d09c818d17ef7"},
      {128, "10b2da1a82f16d99a81a7203fe9f02cb"}, {129, "03fefbbcebe2959cf2270241aafe0250"},
  };
  for (const auto& c : cases) {
    std::vector<char> input(c.length);
    for (size_t i = 0; i < c.length; ++i) input[i] = static_cast<char>((i * 7 + 3) % 256);
    TSIPMD5 whole;
    EXPECT_STREQ(whole.Digest(input.data(), input.size()), c.digest) << c.length << " bytes";
    // Fed in uneven pieces the state must carry across the block buffer.
    TSIPMD5 pieces;
    for (size_t at = 0; at < input.size(); at += 13) {
      pieces.Update(input.data() + at, std::min<size_t>(13, input.size() - at));
    }
    EXPECT_STREQ(pieces.Finish(), c.digest) << c.length << " bytes in pieces";
  }
}

TEST(Md5, MillionBytes) {
  const std::string input(1000000, 'a');
  TSIPMD5 md5;
  EXPECT_STREQ(md5.Digest(input.c_str()), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, ResultStaysValidUntilNextDigestAndEachDigestStartsFresh) {
  TSIPMD5 md5;
  const char* first = md5.Digest("abc");
  EXPECT_STREQ(first, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(md5.Digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(md5.Digest(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Expected values: hashlib.md5(first + b":" + second).hexdigest().
TEST(DigestOf, MatchesPythonHashlib) {
  const struct {
    const char* first;
    const char* second;
    const char* digest;
  } cases[] = {
      {"secret", "0123456789abcdef0123456789abcdef", "c324d07ab5c57b3ccec1573ef94ae015"},
      {"", "", "853ae90f0351324bd73ea615e6487517"},
      // A windows-1252 password: the digest covers code-page bytes.
      {"p\xE4ss", "n", "c1de2ec16ba5df5de1f91296cc75acdb"},
      {"pass:word", "nonce", "f084f4534e1ea8fd44f636de6320db82"},
  };
  for (const auto& c : cases) {
    const tsip_string digest = DigestOf(c.first, c.second);
    EXPECT_EQ(digest, c.digest) << c.first << ":" << c.second;
    EXPECT_EQ(digest.size(), 32u);
  }
}

}  // namespace
}  // namespace TSIP
