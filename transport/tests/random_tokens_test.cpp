#include "transport/message/random_tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace TSIP {
namespace {

TEST(RandomTokens, PrintedFormsAndNoRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string nonce = NewNonce().str();
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
    const std::string branch = NewBranch().str();
    EXPECT_EQ(branch.rfind("z9hG4bK", 0), 0u) << branch;
    EXPECT_EQ(branch.size(), 7u + 16u);
    const std::string callId = NewCallIdIdentifier().str();
    EXPECT_EQ(callId.find_first_not_of("0123456789abcdef"), std::string::npos) << callId;
    const std::string tag = NewLocalTag().str();
    EXPECT_EQ(tag.size(), 16u);
    EXPECT_NE(tag[0], '0');
    EXPECT_EQ(tag.find_first_not_of("0123456789"), std::string::npos) << tag;
    EXPECT_TRUE(seen.insert(nonce).second && seen.insert(branch).second && seen.insert(callId).second &&
                seen.insert(tag).second);
  }
}

}  // namespace
}  // namespace TSIP
