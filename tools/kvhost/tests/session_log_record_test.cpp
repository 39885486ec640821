// What a session keeps of its log for the lines that wait on it: the newest
// events only, however many lines a flood makes a server write, with a
// count of those that gave way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/log_stream.h"
#include "tools/kvhost/session_script.h"

namespace {

using kvhost::SessionLogRecord;

TEST(SessionLogRecord, KeepsTheNewestEventsAndCountsThoseThatGaveWay) {
  SessionLogRecord record;
  const size_t written = SessionLogRecord::kKeptLines * 3 + 7;
  for (size_t i = 0; i < written; ++i) {
    // A flood's lines are no events: none of them is kept.
    record.Add(kLogError, "Login refused (from 127.0.0." + std::to_string(i % 250) + ")");
    record.Add(kLogInfo, "User: 'nobody' trying connect to server");
    record.Add(kLogEvent, "event " + std::to_string(i));
  }
  const std::vector<std::string> events = record.Events();
  ASSERT_EQ(events.size(), SessionLogRecord::kKeptLines);
  EXPECT_EQ(events.front(), "event " + std::to_string(written - SessionLogRecord::kKeptLines));
  EXPECT_EQ(events.back(), "event " + std::to_string(written - 1));
  EXPECT_EQ(record.Dropped(), written - SessionLogRecord::kKeptLines);
}

TEST(SessionLogRecord, LongEventsAreKeptWithinTheBoundOfText) {
  SessionLogRecord record;
  const std::string long_name(SessionLogRecord::kKeptBytes / 8, 'n');
  for (int i = 0; i < 20; ++i) record.Add(kLogEvent, "File '" + long_name + "' " + std::to_string(i));
  const std::vector<std::string> events = record.Events();
  size_t bytes = 0;
  for (const std::string& text : events) bytes += text.size();
  EXPECT_LE(bytes, SessionLogRecord::kKeptBytes);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "File '" + long_name + "' 19");
  EXPECT_EQ(record.Dropped(), 20 - events.size());
  // One event longer than the bound is still kept, alone.
  record.Add(kLogEvent, std::string(SessionLogRecord::kKeptBytes + 1, 'x'));
  EXPECT_EQ(record.Events().size(), 1u);
}

}  // namespace
