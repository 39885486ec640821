/*
 * Checks how a body's text becomes a method name and an ordered list of name and value pairs, and
 * how a file offer is read from those pairs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "transport/terminal/method_body.h"

namespace TSIP {
namespace {

TSIPMethodBody Parsed(const char* text) {
  TSIPMethodBody body;
  body.Parse(text, std::strlen(text));
  return body;
}

TEST(MethodBody, ReadsMethodAndParametersInOrder) {
  // The upper-case tag still matches and the blanks around UserList go; the repeated user keeps
  // both entries, and the self-closed x adds a third with an empty value.
  auto body = Parsed("<METHOD> UserList </METHOD>\n<parameters>\n<user>a,1</user>\n<user>b</user>\n<x/>\n</parameters>\n");
  EXPECT_EQ(body.method, "UserList");
  ASSERT_EQ(body.parameters.size(), 3u);
  EXPECT_EQ(body.parameters[1].second, "b");
  EXPECT_EQ(body.parameters[2], (std::pair<std::string, std::string>("x", "")));
}

TEST(MethodBody, ParametersBeforeMethodLoseTheMethod) {
  EXPECT_EQ(Parsed("<parameters><a>1</a></parameters><method>M</method>").method, "");
}

TEST(MethodBody, OverlongWordsAreCutAndBrokenTextStops) {
  const std::string longValue(1000, 'v');
  EXPECT_EQ(Parsed(("<method>" + longValue + "</method>").c_str()).method.size(), 255u);
  // A word without its closing tag is dropped whole, not kept up to where the text ends.
  EXPECT_EQ(Parsed("<method>open").method, "");
  EXPECT_EQ(Parsed("<meth").method, "");
}

TEST(MethodBody, FileOfferNeedsEveryRequiredParameterWithExactCase) {
  TSIPFileOffer offer;
  offer.Read(Parsed("<method>SendFile</method><parameters><guid>g</guid><comments>c</comments><size>12</size>"
                    "<filename>f</filename></parameters>"));
  EXPECT_TRUE(offer.valid);
  EXPECT_EQ(offer.size, 12);
  // Reuses the offer that was just valid, so a failed read must reset it; only the case of guid
  // differs.
  offer.Read(Parsed("<method>SendFile</method><parameters><GUID>g</GUID><comments>c</comments><size>12</size>"
                    "<filename>f</filename></parameters>"));
  EXPECT_FALSE(offer.valid);
}

}  // namespace
}  // namespace TSIP
