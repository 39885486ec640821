/*
 * Writes through a TParserLog into a real log, then reads the log back as sections and lines to
 * see what arrived and where.
 */
#include <gtest/gtest.h>

#include "framework/parser/parser_log.h"

namespace {

TEST(ParserLog, WritesLevelsBelow100IntoItsSection) {
  ComPtr<ILogStream> log;
  ASSERT_EQ(KVCoCreateLog("Run", &log), S_OK);
  TComLogStream session(log.Get());
  {
    // The inner block destroys the parser before the log is read, which is what lets the section
    // show as closed.
    TParserLog parser;
    parser.AddMessageLog(1, "before a stream");  // dropped
    // The temporary stream ends with this statement, and the parser alone keeps the section open.
    parser = TComLogStream(session, "VRP Import", 1);
    EXPECT_EQ(parser.status(), 2u);
    EXPECT_EQ(parser.progress_target(), nullptr);
    parser.AddMessageLog(99, "last logged level");
    parser.AddMessageLog(100, "first dropped level");
    parser.AddMessageLog(0xFFFFFFFFu, "far beyond");
    parser.AddMessageLog(4, "an error");
  }
  TLogSection root;
  ASSERT_EQ(KVCoGetLogSection(log.Get(), &root), S_OK);
  // Nothing reached the session's own section.
  EXPECT_TRUE(root.lines.empty());
  ASSERT_EQ(root.sections.size(), 1u);
  const TLogSection& import = root.sections[0];
  EXPECT_EQ(import.name, "VRP Import");
  EXPECT_EQ(import.lines, (std::vector<TLogLine>{{99, "last logged level", 0}, {4, "an error", 0}}));
  EXPECT_TRUE(import.closed);  // the parser log held the last reference
}

TEST(ParserLog, WithoutAStreamItHoldsNothing) {
  TParserLog parser;
  parser.AddMessageLog(1, "nowhere");
  EXPECT_FALSE(parser.stream());
}

}  // namespace
