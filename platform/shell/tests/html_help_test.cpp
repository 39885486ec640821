#include <gtest/gtest.h>

#include "platform/shell/html_help.h"
#include "platform/ui/ui.h"

namespace {

TEST(HtmlHelpTest, TopicsMapToHtmlBesideTheCompiledHelpFile) {
  struct Case {
    const char* file;
    UINT command;
    uint32_t topic;
    const char* html;
  };
  const Case cases[] = {
      {"/opt/korvel/Help/Korvel Help.chm", HH_DISPLAY_TOPIC, 0, "/opt/korvel/Help/Korvel Help/index.html"},
      {"/opt/korvel/Help/Korvel Help.chm", HH_HELP_CONTEXT, 4012, "/opt/korvel/Help/Korvel Help/4012.html"},
      {"/opt/korvel/Help/VumoData.CHM::/helpid.txt", HH_DISPLAY_TOPIC, 0, "/opt/korvel/Help/VumoData/index.html"},
      {"/opt/korvel/Help/readme.txt", HH_DISPLAY_TOPIC, 0, ""},
      {"", HH_HELP_CONTEXT, 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvshell::HelpTopicHtmlPath(c.file, c.command, c.topic), c.html) << c.file;
}

TEST(HtmlHelpTest, RequestsAreRecordedAndAPopupIsOneWindowAtItsPoint) {
  kvshell::ResetHelpRequests();
  EXPECT_EQ(HtmlHelp(nullptr, "/a/Help/X Help.chm", HH_HELP_CONTEXT, 7), nullptr);

  HH_POPUP popup;
  popup.idString = 1203;
  popup.pt = CPoint{100, 200};
  HWND first = HtmlHelp(nullptr, "/a/Help/Mod.chm::/helpid.txt", HH_DISPLAY_TEXT_POPUP,
                        reinterpret_cast<uintptr_t>(&popup));
  ASSERT_NE(first, nullptr);
  CRect rect;
  GetWindowRect(first, &rect);
  EXPECT_EQ(rect, CRect(100, 200, 100 + kvshell::kHelpPopupSize.cx, 200 + kvshell::kHelpPopupSize.cy));

  HH_POPUP text;
  text.pszText = "Antenna height";
  HWND second = HtmlHelp(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<uintptr_t>(&text));
  EXPECT_FALSE(IsWindow(first));  // one popup at a time

  std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].topic, 7u);
  EXPECT_EQ(requests[1].file, "/a/Help/Mod.chm::/helpid.txt");
  EXPECT_EQ(requests[1].topic, 1203u);
  EXPECT_EQ(requests[1].point, (CPoint{100, 200}));
  EXPECT_EQ(requests[2].text, "Antenna height");
  EXPECT_EQ(requests[2].popup, second);
  DestroyWindow(second);

  // Unknown commands and a missing popup record are refused.
  EXPECT_EQ(HtmlHelp(nullptr, "x.chm", 0x99, 0), nullptr);
  EXPECT_EQ(HtmlHelp(nullptr, "x.chm", HH_DISPLAY_TEXT_POPUP, 0), nullptr);
  EXPECT_EQ(kvshell::HelpRequests().size(), 3u);
}

// A process that runs for days (a session server, the office application)
// asks for help again and again: the record keeps only the latest requests.
TEST(HtmlHelpTest, OnlyTheLatestRequestsAreKept) {
  kvshell::ResetHelpRequests();
  constexpr uint32_t kAsked = 10000;
  for (uint32_t topic = 1; topic <= kAsked; ++topic) HtmlHelp(nullptr, "/a/Help/X Help.chm", HH_HELP_CONTEXT, topic);
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), kvshell::kKeptHelpRequests);
  for (size_t i = 0; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].topic, kAsked - kvshell::kKeptHelpRequests + 1 + i) << "oldest first, newest last";
}

}  // namespace
