/*
 * Drives TSIPLineParser with literal byte strings and checks the result code, the command and
 * arguments, and how many bytes it consumed. A fresh parser serves each input, because one keeps
 * its partial line between Parse calls. The cases go from whole lines, through bytes after the LF
 * and a line cut across reads, to the word and line limits, where the answer stays kIncomplete and
 * WordBufferFull or LineTooLong tells why.
 */
#include "transport/files/line_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TSIP {
namespace {

struct LineCase {
  const char* input;
  int result;
  const char* command;
  std::vector<std::string> arguments;
};

TEST(FileLineParser, SplitsWordsQuotesAndLineEnds) {
  const LineCase cases[] = {
      {"Login alice\n", TSIPLineParser::kLine, "Login", {"alice"}},
      {"Login\talice  bob\n", TSIPLineParser::kLine, "Login", {"alice", "bob"}},
      // The word before LF is appended even when empty.
      {"Login alice \n", TSIPLineParser::kLine, "Login", {"alice", ""}},
      {"Bind\n", TSIPLineParser::kLine, "Bind", {}},
      // A line that starts with a blank has an empty command.
      {" Login alice\n", TSIPLineParser::kLine, "", {"Login", "alice"}},
      {"Login \"alice smith\"\n", TSIPLineParser::kLine, "Login", {"alice smith", ""}},
      // Quotes in the command word are dropped; CR stays part of a word.
      {"Lo\"gin x\r\n", TSIPLineParser::kLine, "Login", {"x\r"}},
      {"Login al\"ice\"\n", TSIPLineParser::kUnparseable, "Login", {}},
      {"Login \"alice\n", TSIPLineParser::kUnparseable, "Login", {}},
      {"Login alice", TSIPLineParser::kIncomplete, "Login", {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.input);
    TSIPLineParser parser;
    const std::string input = c.input;
    size_t consumed = 0;
    EXPECT_EQ(parser.Parse(input.data(), input.size(), &consumed), c.result);
    EXPECT_EQ(parser.Command(), c.command);
    // Arguments are compared for whole lines alone; the other rows leave theirs empty, which says
    // nothing about what the parser holds then. The command is checked in every row, since its
    // word has ended by the first blank.
    if (c.result == TSIPLineParser::kLine) {
      EXPECT_EQ(parser.Arguments(), c.arguments);
    }
  }
}

TEST(FileLineParser, StopsAfterTheLineSoFollowingBytesStayWithTheCaller) {
  TSIPLineParser parser;
  const std::string input = "Bind {x}\n\x01\x02 raw file bytes\n";
  size_t consumed = 0;
  // A fatal check, since consumed marks the end of a line only on kLine. Here it is 9, and the
  // second LF further on would show a parser that read past the first.
  ASSERT_EQ(parser.Parse(input.data(), input.size(), &consumed), TSIPLineParser::kLine);
  EXPECT_EQ(consumed, std::string("Bind {x}\n").size());
  EXPECT_EQ(input.substr(consumed), "\x01\x02 raw file bytes\n");
}

TEST(FileLineParser, LineSplitAcrossReadsContinues) {
  TSIPLineParser parser;
  size_t consumed = 0;
  // The command is cut as "Pass" and "word", the argument as "ab" and "c", so both must be joined
  // from state kept between calls.
  EXPECT_EQ(parser.Parse("Pass", 4, &consumed), TSIPLineParser::kIncomplete);
  EXPECT_EQ(parser.Parse("word ab", 7, &consumed), TSIPLineParser::kIncomplete);
  EXPECT_EQ(parser.Parse("c\n", 2, &consumed), TSIPLineParser::kLine);
  EXPECT_EQ(parser.Command(), "Password");
  EXPECT_EQ(parser.Arguments(), std::vector<std::string>{"abc"});
}

TEST(FileLineParser, WordOfFullBufferNeverCompletesItsLine) {
  for (size_t length : {TSIPLineParser::kWordCapacity - 1, TSIPLineParser::kWordCapacity,
                        TSIPLineParser::kWordCapacity * 40}) {
    SCOPED_TRACE(length);
    TSIPLineParser parser;
    const std::string input = "Login " + std::string(length, 'a') + "\n";
    size_t consumed = 0;
    const auto result = parser.Parse(input.data(), input.size(), &consumed);
    // One character below the capacity still fits; a word of exactly the capacity already counts
    // as full, even with its LF right behind it.
    if (length < TSIPLineParser::kWordCapacity) {
      EXPECT_EQ(result, TSIPLineParser::kLine);
      EXPECT_FALSE(parser.WordBufferFull());
    } else {
      EXPECT_EQ(result, TSIPLineParser::kIncomplete);
      EXPECT_TRUE(parser.WordBufferFull());
      EXPECT_LT(consumed, input.size());
    }
  }
}

TEST(FileLineParser, ALineOfManyWordsStopsAtItsCapacityKeepingNoMore) {
  std::string words;
  for (int i = 0; i < 10000; ++i) words += "a ";
  for (const std::string& input : {"Login " + words, std::string(5000, ' '), "Bind " + words + "\n"}) {
    SCOPED_TRACE(input.substr(0, 12));
    TSIPLineParser parser;
    size_t consumed = 0;
    EXPECT_EQ(parser.Parse(input.data(), input.size(), &consumed), TSIPLineParser::kIncomplete);
    EXPECT_TRUE(parser.LineTooLong());
    EXPECT_EQ(consumed, TSIPLineParser::kLineCapacity);
    // Each one-letter argument costs two bytes with its blank, and the command takes some too, so
    // fewer than half the capacity can be kept.
    EXPECT_LT(parser.Arguments().size(), TSIPLineParser::kLineCapacity / 2);
  }
  // A line of exactly the capacity, its LF included, is whole; one byte
  // more is not.
  std::string longest = "Login";
  while (longest.size() + 1 < TSIPLineParser::kLineCapacity) longest += longest.size() % 2 ? " " : "a";
  // The padding adds a blank at odd lengths and a letter at even ones, ending one byte below the
  // capacity. Its short words leave the line limit as the one reached.
  for (const std::string& input : {longest + "\n", longest + "b\n"}) {
    TSIPLineParser parser;
    size_t consumed = 0;
    const bool fits = input.size() <= TSIPLineParser::kLineCapacity;
    EXPECT_EQ(parser.Parse(input.data(), input.size(), &consumed),
              fits ? TSIPLineParser::kLine : TSIPLineParser::kIncomplete);
    EXPECT_EQ(parser.LineTooLong(), !fits);
  }
}

}  // namespace
}  // namespace TSIP
