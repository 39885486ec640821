#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/framework/log_stream.h"

namespace {

TLogSection Snapshot(ILogStream* stream) {
  TLogSection section;
  EXPECT_EQ(KVCoGetLogSection(stream, &section), S_OK);
  return section;
}

ComPtr<ILogStream> NewLog() {
  ComPtr<ILogStream> log;
  EXPECT_EQ(KVCoCreateLog("Host", &log), S_OK);
  return log;
}

TEST(LogStream, SectionsKeepTheirLinesCodesAndOrder) {
  ComPtr<ILogStream> log = NewLog();
  {
    TComLogStream run(log.Get(), "Run", 1);
    run.Message("first", kLogInfo);
    TComLogStream import(run, "VRP Import", 0);
    import.Message("inner", kLogError, nullptr, nullptr, 7);
    run.Message("second", kLogReport);
    run.SetStreamCode(14);
    run.SetStreamEngineSession(log.Get());
  }
  TLogSection root = Snapshot(log.Get());
  EXPECT_EQ(root.name, "Host");
  EXPECT_FALSE(root.closed);
  ASSERT_EQ(root.sections.size(), 1u);
  const TLogSection& run = root.sections[0];
  EXPECT_EQ(run.name, "Run");
  EXPECT_EQ(run.flags, 1);
  EXPECT_EQ(run.stream_code, 14);
  EXPECT_TRUE(run.tied_to_session);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(run.lines, (std::vector<TLogLine>{{kLogInfo, "first", 0}, {kLogReport, "second", 0}}));
  ASSERT_EQ(run.sections.size(), 1u);
  EXPECT_EQ(run.sections[0].lines, (std::vector<TLogLine>{{kLogError, "inner", 7}}));
}

TEST(LogStream, ClosesOnlyWhenTheLastHandleGoes) {
  ComPtr<ILogStream> log = NewLog();
  TComLogStream section(log.Get(), "Report", 0);
  TComLogStream copy = section;  // a parser log's copy of its session's section
  section.Release();
  EXPECT_FALSE(Snapshot(log.Get()).sections[0].closed);
  EXPECT_EQ(copy.Message("still open", kLogInfo), S_OK);
  copy.Release();
  TLogSection root = Snapshot(log.Get());
  EXPECT_TRUE(root.sections[0].closed);
  EXPECT_EQ(root.sections[0].lines.size(), 1u);
}

TEST(LogStream, AnEmptyHandleWritesNothingAndOpensNothing) {
  TComLogStream empty;
  EXPECT_EQ(empty.Message("lost", kLogInfo), S_FALSE);
  EXPECT_EQ(empty.SetStreamCode(4), S_FALSE);
  TComLogStream child(empty, "child", 1);
  EXPECT_FALSE(child);
}

TEST(LogStream, SnapshotRefusesAForeignStream) {
  struct Foreign : ILogStream {
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateSubStream(const YString&, int32_t, ILogStream**) override { return E_NOTIMPL; }
    HRESULT Message(const YString&, int32_t, IPropertyObjectSet*, IUnknown*, int32_t, IPropertyObject*) override {
      return S_OK;
    }
    HRESULT SetStreamCode(int32_t) override { return S_OK; }
    HRESULT SetStreamEngineSession(IUnknown*) override { return S_OK; }
  } foreign;
  TLogSection section;
  EXPECT_EQ(KVCoGetLogSection(&foreign, &section), E_NOINTERFACE);
}

TEST(LogStream, WorkersWritingAtOnceLoseNoLine) {
  ComPtr<ILogStream> log = NewLog();
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      TComLogStream own(log.Get(), "worker " + std::to_string(t), 0);
      for (int i = 0; i < kLines; ++i) {
        own.Message(std::to_string(i), kLogInfo);
        TComLogStream(log.Get()).Message(std::to_string(t) + ":" + std::to_string(i), kLogInfo);
      }
    });
  }
  for (auto& w : workers) w.join();
  TLogSection root = Snapshot(log.Get());
  EXPECT_EQ(root.lines.size(), size_t{kThreads * kLines});
  ASSERT_EQ(root.sections.size(), size_t{kThreads});
  for (const TLogSection& s : root.sections) {
    ASSERT_EQ(s.lines.size(), size_t{kLines});
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(s.lines[i].text, std::to_string(i));
  }
}


TEST(LogStream, AnObserverHearsEveryLineWithItsSectionsPathUntilItIsTakenAway) {
  ComPtr<ILogStream> log = NewLog();
  std::vector<std::pair<std::vector<YString>, TLogLine>> heard;
  ASSERT_EQ(KVSetLogLineObserver(log.Get(), [&](const std::vector<YString>& path, const TLogLine& line) {
              heard.emplace_back(path, line);
            }),
            S_OK);
  TComLogStream server(log.Get(), "Remote Server", 0);
  server.Message("Remote Server started", kLogInfo);
  TComLogStream(server, "Connection", 0).Message("lost", kLogError);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first.size(), 2u);
  EXPECT_EQ(heard[0].first.back(), "Remote Server");
  EXPECT_EQ(heard[0].second.text, "Remote Server started");
  EXPECT_EQ(heard[1].first.back(), "Connection");
  EXPECT_EQ(heard[1].second.kind, kLogError);
  // An observer that writes to the log itself does not deadlock.
  ASSERT_EQ(KVSetLogLineObserver(log.Get(), [&](const std::vector<YString>&, const TLogLine& line) {
              if (line.text == "echo me") TComLogStream(log.Get()).Message("echoed", kLogInfo);
            }),
            S_OK);
  TComLogStream(log.Get()).Message("echo me", kLogInfo);
  EXPECT_EQ(Snapshot(log.Get()).lines.back().text, "echoed");
  ASSERT_EQ(KVSetLogLineObserver(log.Get(), nullptr), S_OK);
  heard.clear();
  server.Message("unheard", kLogInfo);
  EXPECT_TRUE(heard.empty());
}

// A section that may be written for as long as a server runs keeps its
// newest lines; one line in front says how many older ones gave way.
TEST(LogStream, ALimitedSectionKeepsItsNewestLinesAndCountsTheDroppedOnes) {
  ComPtr<ILogStream> log = NewLog();
  TComLogStream server(log.Get(), "Remote Server", 0);
  TComLogStream other(log.Get(), "Import", 0);
  ASSERT_EQ(KVSetLogSectionLineLimit(server.get(), 100), S_OK);
  std::vector<std::string> heard;
  ASSERT_EQ(KVSetLogLineObserver(log.Get(), [&](const std::vector<YString>&, const TLogLine& line) {
              heard.push_back(line.text);
            }),
            S_OK);
  for (int i = 1; i <= 1000; ++i) {
    server.Message("line " + std::to_string(i), kLogInfo);
    other.Message("line " + std::to_string(i), kLogError);
  }
  const TLogSection root = Snapshot(log.Get());
  const TLogSection& kept = root.sections[0];
  ASSERT_LE(kept.lines.size(), 100u);
  ASSERT_GE(kept.lines.size(), 50u) << "the limit is a bound, not a purge";
  // The dropped count and the kept lines make up every line written.
  const size_t newest = kept.lines.size() - 1;
  EXPECT_EQ(kept.lines.front().text, std::to_string(1000 - newest) + " earlier lines of this section were dropped");
  EXPECT_EQ(kept.lines.front().kind, kLogInfo);
  for (size_t i = 1; i <= newest; ++i) EXPECT_EQ(kept.lines[i].text, "line " + std::to_string(1000 - newest + i));
  // Other sections are as they were; the observer heard each line once.
  EXPECT_EQ(root.sections[1].lines.size(), 1000u);
  EXPECT_EQ(heard.size(), 2000u);
  KVSetLogLineObserver(log.Get(), nullptr);
}

// A server's refusals are errors: with a bound of their own they never give
// way to the other lines, however many of those a peer makes the server
// write, only to newer errors.
TEST(LogStream, ErrorsBoundedApartGiveWayOnlyToNewerErrors) {
  ComPtr<ILogStream> log = NewLog();
  TComLogStream server(log.Get(), "Remote Server", 0);
  ASSERT_EQ(KVSetLogSectionLineLimit(server.get(), 100, 20), S_OK);
  for (int i = 1; i <= 5; ++i) server.Message("refused " + std::to_string(i), kLogError);
  for (int i = 1; i <= 1000; ++i) server.Message("line " + std::to_string(i), kLogInfo);
  auto texts = [&](int32_t kind) {
    std::vector<std::string> found;
    const TLogSection root = Snapshot(log.Get());
    for (const TLogLine& line : root.sections[0].lines)
      if (line.kind == kind) found.push_back(line.text);
    return found;
  };
  EXPECT_EQ(texts(kLogError), (std::vector<std::string>{"refused 1", "refused 2", "refused 3", "refused 4", "refused 5"}));
  std::vector<std::string> others = texts(kLogInfo);
  ASSERT_GE(others.size(), 50u);
  EXPECT_LE(others.size(), 100u) << "the others and the count of those dropped";
  EXPECT_EQ(others.back(), "line 1000");

  for (int i = 6; i <= 100; ++i) server.Message("refused " + std::to_string(i), kLogError);
  const std::vector<std::string> errors = texts(kLogError);
  ASSERT_GE(errors.size(), 10u);
  EXPECT_LE(errors.size(), 20u);
  EXPECT_EQ(errors.back(), "refused 100");
  EXPECT_EQ(errors.front(), "refused " + std::to_string(101 - errors.size()));
  EXPECT_EQ(texts(kLogInfo).back(), "line 1000") << "errors push out no other line";
  // Every line written is kept or counted.
  others = texts(kLogInfo);
  const std::string count = others.front().substr(0, others.front().find(' '));
  EXPECT_EQ(std::stoul(count) + errors.size() + others.size() - 1, 1100u) << others.front();
}

}  // namespace
