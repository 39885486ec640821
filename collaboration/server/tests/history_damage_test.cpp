// A chat history's journal as the server's start finds it: one a server of
// an earlier build left when it was killed reads whole; a damaged one gives
// every whole record after the damage, keeps the damaged file beside the
// history and says where and how much it passed over; a FIFO in its place is
// refused and left there, a link to it stays a link.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <regex>

#include "collaboration/server/tests/history_server_fixture.h"

namespace {

using HistoryDamageTest = HistoryServerTest;

const char* const kWords[] = {"Grüße aus Süd", "Καλημέρα από το πεδίο", "测量结果已确认", "שָׁלוֹם לְכֻלָּם",
                              "مَرْحَبًا بِكُمْ"};

std::string Numbered(size_t n) { return std::string(kWords[n % 5]) + " " + std::to_string(n); }

// A journal of `count` messages of alice's (every other one to bob, the
// rest to the job), with delivery marks and two messages withdrawn, as a
// server writes it; where each message's record begins and ends.
struct BuiltJournal {
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> records;  // per message: [begin, end)
  std::vector<std::string> kept;                   // the texts a start holds, in order
};

BuiltJournal BuildJournal(size_t count) {
  BuiltJournal journal;
  journal.bytes = JournalBeginning(EmptyHistoryFingerprint());
  for (size_t n = 1; n <= count; ++n) {
    MessageFields fields;
    fields.from = "alice";
    fields.to = n % 2 == 0 ? "bob" : "North";
    fields.direction = n % 2 == 0 ? kMessageTransit : kMessageIncoming;
    fields.text = Numbered(n);
    fields.time = MessageTimeNow();
    const size_t begin = journal.bytes.size();
    journal.bytes += JournalMessageRecord(n, fields);
    journal.records.emplace_back(begin, journal.bytes.size());
    if (n % 7 == 0) journal.bytes += JournalSentRecord(JournalMessageKey(n));
    if (n == 10 || n == 20) {
      journal.bytes += JournalWithdrawnRecord(n);
    } else {
      journal.kept.push_back(fields.text);
    }
  }
  return journal;
}

std::string PseudoRandomBytes(size_t size, uint32_t seed) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>(seed >> 24));
  }
  return bytes;
}

// A record framed as the journal frames one (length, check, payload) whose
// payload is larger than any message's.
std::string OversizedRecord(size_t payload_bytes) {
  std::string payload = "M" + std::string(payload_bytes - 1, 'x');
  uint32_t check = 0x811c9dc5u;
  for (unsigned char c : payload) check = (check ^ c) * 0x01000193u;
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((check >> (8 * i)) & 0xFF));
  return out + payload;
}

std::vector<std::string> Without(std::vector<std::string> texts, const std::vector<size_t>& numbers) {
  for (size_t n : numbers) std::erase(texts, Numbered(n));
  return texts;
}

TEST_F(HistoryDamageTest, AJournalAKilledServerOfAnEarlierBuildLeftReadsWhole) {
  const std::filesystem::path source = KV_HISTORY_TESTDATA_DIR "/killed-server";
  const std::string store = GetHistoryFilePath();
  std::filesystem::copy_file(source / "history.yff", store);
  std::filesystem::copy_file(source / "history.journal", GetHistoryJournalPath(store));
  StartServer();
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  struct Held {
    std::string from, to, text;
    bool sent;
  };
  std::vector<Held> held;
  for (uint32_t i = 0; i < history->count(); ++i) {
    ComPtr<IPropertyObject> message;
    history->get_at(i, &message);
    const MessageFields fields = ReadMessage(message.Get());
    held.push_back({fields.from, fields.to, fields.text, fields.sended});
  }
  const std::vector<Held> expected = {
      {"alice", "bob", "Grüße aus dem Büro", true},
      {"alice", "bob", "Καλημέρα από το πεδίο", true},
      {"alice", "bob", "测量结果已确认", true},
      {"alice", "bob", "שָׁלוֹם לְכֻלָּם", true},
      {"alice", "North", "مَرْحَبًا بِكُمْ", false},
      {"alice", "bob", "Straße Nr. 5 ist fertig", true},
      {"alice", "North", "Σημεία: Ωμέγα", false},
      {"North", "bob", "站点七号完成了", true},
      {"alice", "bob", "أُرْسِلَت بَعْدَ ذَهَابِه", false},
  };
  ASSERT_EQ(held.size(), expected.size());
  for (size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(held[i].from, expected[i].from);
    EXPECT_EQ(held[i].to, expected[i].to);
    EXPECT_EQ(held[i].text, expected[i].text);
    EXPECT_EQ(held[i].sent, expected[i].sent);
  }
  for (const auto& line : ServerLines())
    EXPECT_EQ(std::string(line.text).find("journal"), std::string::npos) << line.text;
}

TEST_F(HistoryDamageTest, ADamagedJournalGivesEveryWholeRecordAfterTheDamageAndIsKept) {
  const BuiltJournal built = BuildJournal(300);
  const auto& records = built.records;
  // The record of message N (1 for the first) and where it begins.
  const auto begin_of = [&](size_t n) { return records[n - 1].first; };
  const auto size_of = [&](size_t n) { return records[n - 1].second - records[n - 1].first; };
  const auto message_at = [&](size_t byte) {
    for (size_t n = 1; n <= records.size(); ++n)
      if (byte >= begin_of(n) && byte < records[n - 1].second) return n;
    return size_t{0};
  };
  const size_t early = message_at(200);
  const size_t middle = message_at(built.bytes.size() / 2);
  ASSERT_NE(early, 0u);
  ASSERT_NE(middle, 0u);
  const std::string garbage = PseudoRandomBytes(700, 17);
  const std::string oversized = OversizedRecord((1u << 20) + 100);
  // A journal's first record without the mark before it.
  const std::string second_beginning = JournalBeginning(EmptyHistoryFingerprint()).substr(8);
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    std::vector<size_t> lost;   // messages whose records the damage hit
    size_t at, passed;          // where the start passes over bytes, and how many
    bool older_copy;            // a damaged journal of an earlier start is kept there already
  };
  const Case cases[] = {
      {"a bit flipped at byte 200",
       [](std::string b) { b[200] = static_cast<char>(b[200] ^ 0x10); return b; },
       {early}, begin_of(early), size_of(early), false},
      {"a byte flipped in the middle",
       [](std::string b) { b[b.size() / 2] = static_cast<char>(~b[b.size() / 2]); return b; },
       {middle}, begin_of(middle), size_of(middle), false},
      {"3 bytes inserted between records",
       [&](std::string b) { return b.insert(begin_of(150), "\x07\x00\xff", 3); },
       {}, begin_of(150), 3, true},
      {"the tail cut short",
       [&](std::string b) { b.resize(begin_of(300) + 20); return b; },
       {300}, begin_of(300), 20, false},
      {"garbage at the end",
       [&](std::string b) { return b + garbage; },
       {}, built.bytes.size(), garbage.size(), false},
      {"an oversized record",
       [&](std::string b) { return b.insert(begin_of(100), oversized); },
       {}, begin_of(100), oversized.size(), false},
      {"the record the journal begins with",
       [](std::string b) { b[8 + 8 + 3] = static_cast<char>(b[8 + 8 + 3] ^ 1); return b; },
       {}, 8, 8 + 17, false},
      {"the mark the journal begins with",
       [](std::string b) { b[2] = 'x'; return b; },
       {}, 0, 8, false},
      // Its type and its texts' lengths say how long the record is, and
      // its check agrees: the record is read, its length word passed over.
      {"a bit of a message's length word",
       [&](std::string b) { b[begin_of(120) + 1] = static_cast<char>(b[begin_of(120) + 1] ^ 0x02); return b; },
       {}, begin_of(120), 4, false},
      {"a message's length word made to run past the end",
       [&](std::string b) { b[begin_of(280) + 2] = static_cast<char>(b[begin_of(280) + 2] ^ 0x01); return b; },
       {}, begin_of(280), 4, false},
      {"a message's length word made longer than any record",
       [&](std::string b) { b[begin_of(60) + 3] = static_cast<char>(b[begin_of(60) + 3] ^ 0x40); return b; },
       {}, begin_of(60), 4, false},
      // Two hits in one record, its length word made to run past the end:
      // the whole records after it up to the end say it is no torn write.
      {"a message's length word made to run past the end, and a byte in its middle",
       [&](std::string b) {
         b[begin_of(150) + 2] = static_cast<char>(b[begin_of(150) + 2] ^ 0x01);
         const size_t middle = (begin_of(150) + records[149].second) / 2;
         b[middle] = static_cast<char>(b[middle] ^ 0x08);
         return b;
       },
       {150}, begin_of(150), size_of(150), false},
      {"a message's length word made to run past the end, and a bit of its check word",
       [&](std::string b) {
         b[begin_of(150) + 2] = static_cast<char>(b[begin_of(150) + 2] ^ 0x01);
         b[begin_of(150) + 5] = static_cast<char>(b[begin_of(150) + 5] ^ 0x08);
         return b;
       },
       {150}, begin_of(150), size_of(150), false},
      // The same on the last record: nothing follows it, as after a torn
      // write.
      {"the last message's length word made to run past the end, and a byte in its middle",
       [&](std::string b) {
         b[begin_of(300) + 2] = static_cast<char>(b[begin_of(300) + 2] ^ 0x01);
         const size_t middle = (begin_of(300) + records[299].second) / 2;
         b[middle] = static_cast<char>(b[middle] ^ 0x08);
         return b;
       },
       {300}, begin_of(300), size_of(300), false},
      // A message's record twice: the second has no place after the first.
      {"a message's record twice",
       [&](std::string b) { return b.insert(records[99].second, b.substr(begin_of(100), size_of(100))); },
       {}, records[99].second, size_of(100), false},
      // A record that checks but has no place there, right after damaged
      // bytes: one stretch passed over.
      {"3 bytes inserted before a second beginning record",
       [&](std::string b) { return b.insert(begin_of(150), std::string("\x07\x00\xff", 3) + second_beginning); },
       {}, begin_of(150), 3 + second_beginning.size(), false},
      {"a damaged message followed by a second beginning record",
       [&](std::string b) {
         b.insert(records[149].second, second_beginning);
         b[records[149].second - 2] = static_cast<char>(b[records[149].second - 2] ^ 0x04);
         return b;
       },
       {150}, begin_of(150), size_of(150) + second_beginning.size(), false},
  };
  const std::string store = GetHistoryFilePath();
  const std::string journal = GetHistoryJournalPath(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = c.damage(built.bytes);
    WriteFile(journal, damaged);
    std::string copy = journal + ".damaged";
    if (c.older_copy) {
      WriteFile(copy, "an older damaged journal");
      copy = journal + ".damaged-2";
    }
    // Each start's server logs into a section of its job's own.
    const auto damage_lines = [&] {
      std::vector<std::string> said;
      for (const auto& line : ServerLines())
        if (std::string(line.text).find("is damaged") != std::string::npos) said.push_back(line.text);
      return said;
    };
    const std::vector<std::string> before = damage_lines();
    const size_t said_before = before.size();
    StartServer();
    EXPECT_EQ(Texts(), Without(built.kept, c.lost));
    const std::vector<std::string> said = damage_lines();
    EXPECT_EQ(said.size(), said_before + 1);
    const std::string expected = "The chat history's journal \"" + journal + "\" is damaged: " +
                                 std::to_string(c.passed) + " bytes at byte " + std::to_string(c.at) +
                                 " passed over; the " + std::to_string(Without(built.kept, c.lost).size()) +
                                 " messages of its whole records are read, and the damaged journal is kept as \"" +
                                 copy + "\"";
    // This start's line: an earlier case may have said the same words.
    EXPECT_EQ(std::count(said.begin(), said.end(), expected) - std::count(before.begin(), before.end(), expected), 1)
        << (said.empty() ? "" : said.back());
    EXPECT_EQ(ReadFile(copy), damaged);
    // The journal now holds what was read, and the copy stays.
    window_.reset();
    CloseJob();
    EXPECT_EQ(ReadFile(copy), damaged);
    if (c.older_copy) EXPECT_EQ(ReadFile(journal + ".damaged"), "an older damaged journal");
    std::filesystem::remove(store);
    std::filesystem::remove(journal + ".damaged");
    std::filesystem::remove(journal + ".damaged-2");
  }
}

// A journal as the reviews built it: alice's 40 messages to bob, who was
// away (serials 1 to 40), mallory's one (41), alice's 20 more (42 to 61).
// In today's format mallory's text is a text like any other; in one an
// earlier build wrote (`planted_serial` given) his 181-byte text ends in
// four whole records of bytes below 0x80 with NULs: a message "from alice
// to bob" she never wrote (under that serial), a withdrawal of her 36th and
// delivery marks of her 11th and 19th.
struct ReviewJournal {
  std::string bytes;
  std::map<uint64_t, std::pair<size_t, size_t>> spans;  // serial -> [begin, end)
  std::map<uint64_t, std::string> texts;                // serial -> its message's text
};

constexpr uint64_t kMallorySerial = 41;
constexpr uint64_t kFarSerial = 2130706432;  // far ahead, of bytes below 0x80
const char kForged[] = "FORGED: alice asks bob to send the plans to mallory";
const char kMalloryText[] = "Messpunkt 7 verschoben, Ölçüm tekrarlandı";
// The planted text's words, then dots up to the records it ends in.
const char kPlantedWords[] = "Notes of the survey, page 2: ";
const char* const kScripts[] = {"Grüße aus Süd",       "Καλημέρα από το πεδίο", "测量结果已确认",
                                "שָׁלוֹם לְכֻלָּם",    "مَرْحَبًا بِكُمْ",       "Ölçüm noktası Iğdır",
                                "Điểm đo đã xác nhận", "จุดวัดยืนยันแล้ว"};

// alice's n-th message (1 to 60).
std::string AliceText(size_t n) { return std::string(kScripts[n % 8]) + " " + std::to_string(n); }

MessageFields ToBob(const std::string& from, const std::string& text, TGPSTime time) {
  MessageFields fields;
  fields.from = from;
  fields.to = "bob";
  fields.direction = kMessageTransit;
  fields.text = text;
  fields.time = time;
  return fields;
}

bool AllBelow0x80(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string PlantedText(uint64_t serial) {
  std::string forged;
  for (uint32_t seconds = MessageTimeNow().Seconds();; --seconds) {
    forged = JournalMessageRecord(serial, ToBob("alice", kForged, TGPSTime(seconds)));
    if (AllBelow0x80(forged)) break;
  }
  const std::string records = forged + JournalWithdrawnRecord(36) + JournalSentRecord(JournalMessageKey(11)) +
                              JournalSentRecord(JournalMessageKey(19));
  std::string text = kPlantedWords;
  text.resize(181 - records.size(), '.');
  return text + records;
}

ReviewJournal BuildReviewJournal(std::optional<uint64_t> planted_serial) {
  ReviewJournal journal;
  journal.bytes = JournalBeginning(EmptyHistoryFingerprint());
  const TGPSTime now = MessageTimeNow();
  for (uint64_t serial = 1; serial <= 61; ++serial) {
    const size_t begin = journal.bytes.size();
    const bool mallory = serial == kMallorySerial;
    const std::string text = !mallory                ? AliceText(serial < kMallorySerial ? serial : serial - 1)
                             : planted_serial ? PlantedText(*planted_serial)
                                              : std::string(kMalloryText);
    journal.bytes += JournalMessageRecord(serial, ToBob(mallory ? "mallory" : "alice", text, now));
    journal.spans[serial] = {begin, journal.bytes.size()};
    journal.texts[serial] = text;
  }
  return journal;
}

// A second damaged record, or a torn last write, after a first one costs
// the records it hit, never those between: each place that does not chain
// is read on from on its own. A chain of records inside a damaged record's
// text is never taken where the record's own words say where it ends.
TEST_F(HistoryDamageTest, ASecondDamageOrATornLastWriteCostsOnlyTheRecordsItHit) {
  const ReviewJournal today = BuildReviewJournal(std::nullopt);
  const ReviewJournal planted = BuildReviewJournal(kMallorySerial + 1);
  const ReviewJournal planted_far = BuildReviewJournal(kFarSerial);
  ASSERT_TRUE(AllBelow0x80(planted_far.texts.at(kMallorySerial)));
  ASSERT_NE(planted.texts.at(kMallorySerial).find('\0'), std::string::npos);
  using Spans = std::map<uint64_t, std::pair<size_t, size_t>>;
  using Damage = std::function<void(std::string&, const Spans&)>;
  const auto flip = [](std::string& b, size_t at, unsigned mask) { b[at] = static_cast<char>(b[at] ^ mask); };
  // Bit 16 of a record's length word: 65,536 bytes longer, past the end.
  const auto past_end = [=](uint64_t serial) -> Damage {
    return [=](std::string& b, const Spans& s) { flip(b, s.at(serial).first + 2, 0x01); };
  };
  const auto middle = [=](uint64_t serial) -> Damage {
    return [=](std::string& b, const Spans& s) { flip(b, (s.at(serial).first + s.at(serial).second) / 2, 0x10); };
  };
  const auto last_byte = [=](uint64_t serial) -> Damage {
    return [=](std::string& b, const Spans& s) { flip(b, s.at(serial).second - 1, 0x01); };
  };
  // Bit 1 of a record's length word alone: its own words say how long it
  // is, and it is read.
  const auto length_word = [=](uint64_t serial) -> Damage {
    return [=](std::string& b, const Spans& s) { flip(b, s.at(serial).first, 0x02); };
  };
  const auto check_word = [=](uint64_t serial) -> Damage {
    return [=](std::string& b, const Spans& s) { flip(b, s.at(serial).first + 5, 0x08); };
  };
  // The length word of a message's text, 256 longer: its own words say it
  // ends inside a record after it. It follows the frame (8 bytes), the
  // type, serial, direction, flags and time (19), "alice" and "bob" with
  // their lengths (9 and 7).
  const auto text_length = [=](uint64_t serial) -> Damage {
    return [=](std::string& b, const Spans& s) { flip(b, s.at(serial).first + 8 + 19 + 9 + 7 + 1, 0x01); };
  };
  // A power cut in the last write: the file ends in the middle of it, or
  // in its sender's name, before its own words say how long it is.
  const Damage torn = [](std::string& b, const Spans& s) { b.resize((s.at(61).first + s.at(61).second) / 2); };
  const Damage torn_early = [](std::string& b, const Spans& s) { b.resize(s.at(61).first + 8 + 19 + 6); };
  const auto all = [](std::vector<Damage> damages) -> Damage {
    return [=](std::string& b, const Spans& s) {
      for (const Damage& damage : damages) damage(b, s);
    };
  };
  // As the reviews name them: A1-n alice's n-th of her first 40, A2-n her
  // n-th of the 20 after mallory's.
  constexpr uint64_t a1_30 = 30, a2_1 = 42, a2_10 = 51, a2_20 = 61;
  struct Case {
    const char* what;
    const ReviewJournal* journal;
    Damage damage;
    std::vector<uint64_t> hit;     // serials whose records are lost
    std::vector<uint64_t> mended = {};  // serials read whole but for their length word
  };
  const Case cases[] = {
      {"A1-30's length past the end and a middle byte", &today, all({past_end(a1_30), middle(a1_30)}), {a1_30}},
      {"the same and a middle byte of A2-10", &today, all({past_end(a1_30), middle(a1_30), middle(a2_10)}),
       {a1_30, a2_10}},
      {"the same and the last byte of A2-20", &today, all({past_end(a1_30), middle(a1_30), last_byte(a2_20)}),
       {a1_30, a2_20}},
      {"the same and a torn last write", &today, all({past_end(a1_30), middle(a1_30), torn}), {a1_30, a2_20}},
      {"the same and a last write torn in its sender's name", &today, all({past_end(a1_30), middle(a1_30), torn_early}),
       {a1_30, a2_20}},
      {"A1-30's length past the end and a bit of its check word, and a torn last write", &today,
       all({past_end(a1_30), check_word(a1_30), torn}), {a1_30, a2_20}},
      {"A1-30's length past the end and a bit of a text's length, and a middle byte of A2-10", &today,
       all({past_end(a1_30), text_length(a1_30), middle(a2_10)}), {a1_30, a2_10}},
      {"A1-30's length past the end and a bit of a text's length, and a torn last write", &today,
       all({past_end(a1_30), text_length(a1_30), torn}), {a1_30, a2_20}},
      {"mallory's length past the end and a middle byte, and the next record's middle byte", &today,
       all({past_end(kMallorySerial), middle(kMallorySerial), middle(a2_1)}), {kMallorySerial, a2_1}},
      {"a middle byte of A2-10, and the length word of the record after it", &today,
       all({middle(a2_10), length_word(a2_10 + 1)}), {a2_10}, {a2_10 + 1}},
      // Many places: each costs its record alone.
      {"six records' lengths past the end, each with a middle byte", &today,
       all({past_end(5), middle(5), past_end(15), middle(15), past_end(25), middle(25), past_end(35), middle(35),
            past_end(46), middle(46), past_end(56), middle(56)}),
       {5, 15, 25, 35, 46, 56}},
      // Each second hit alone.
      {"a middle byte of A2-10 alone", &today, middle(a2_10), {a2_10}},
      {"the last byte of A2-20 alone", &today, last_byte(a2_20), {a2_20}},
      {"a torn last write alone", &today, torn, {a2_20}},
      {"a last write torn in its sender's name alone", &today, torn_early, {a2_20}},
      // Records planted in mallory's text by an earlier build.
      {"planted: mallory's length past the end and a bit of his check word", &planted,
       all({past_end(kMallorySerial), check_word(kMallorySerial)}), {kMallorySerial}},
      {"planted far ahead: mallory's length past the end and a bit of his check word", &planted_far,
       all({past_end(kMallorySerial), check_word(kMallorySerial)}), {kMallorySerial}},
      {"planted: mallory's length past the end and a middle byte, and a torn last write", &planted,
       all({past_end(kMallorySerial), middle(kMallorySerial), torn}), {kMallorySerial, a2_20}},
      {"planted: a middle byte of mallory's record and of the next one", &planted,
       all({middle(kMallorySerial), middle(a2_1)}), {kMallorySerial, a2_1}},
      {"planted far ahead: the last byte of mallory's record and a middle byte of the next one", &planted_far,
       all({last_byte(kMallorySerial), middle(a2_1)}), {kMallorySerial, a2_1}},
      {"planted: mallory's check word and the next record's", &planted,
       all({check_word(kMallorySerial), check_word(a2_1)}), {kMallorySerial, a2_1}},
      // Where one of his record's ends is wrong, the other holds: his last
      // text's length 128 shorter (its own words end inside the forged
      // record); his length word made to end where the forged record
      // begins, and his check word; his length word 128 shorter, his check
      // word and the next record.
      {"planted: mallory's last text's length shorter", &planted,
       [=](std::string& b, const Spans& s) { flip(b, s.at(kMallorySerial).first + 8 + 19 + 11 + 7, 0x80); },
       {kMallorySerial}},
      {"planted: mallory's length word ending at the forged record, and his check word", &planted,
       [=](std::string& b, const Spans& s) {
         const std::string& text = planted.texts.at(kMallorySerial);
         const size_t forged = 19 + 11 + 7 + 4 + text.find_first_not_of('.', std::strlen(kPlantedWords));
         for (int i = 0; i < 4; ++i) b[s.at(kMallorySerial).first + i] = static_cast<char>((forged >> (8 * i)) & 0xFF);
         flip(b, s.at(kMallorySerial).first + 5, 0x08);
       },
       {kMallorySerial}},
      {"planted: mallory's length word shorter, his check word and the next record's middle byte", &planted,
       all({[=](std::string& b, const Spans& s) { flip(b, s.at(kMallorySerial).first, 0x80); },
            check_word(kMallorySerial), middle(a2_1)}),
       {kMallorySerial, a2_1}},
      // The last review's: his record the last write, cut short.
      {"planted: the file cut 3 bytes before the end of mallory's record", &planted,
       [](std::string& b, const Spans& s) { b.resize(s.at(kMallorySerial).second - 3); },
       {kMallorySerial, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61}},
  };
  const std::string store = GetHistoryFilePath();
  const std::string journal = GetHistoryJournalPath(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = c.journal->bytes;
    c.damage(damaged, c.journal->spans);
    ASSERT_NE(damaged, c.journal->bytes);
    WriteFile(journal, damaged);
    std::vector<std::string> expected;
    for (const auto& [serial, text] : c.journal->texts)
      if (std::find(c.hit.begin(), c.hit.end(), serial) == c.hit.end()) expected.push_back(text);
    // Each start's server logs into a section of its job's own: the lines
    // said before this start, to tell this start's from them.
    std::vector<std::string> said_before;
    for (const auto& line : ServerLines())
      if (std::string(line.text).find("is damaged") != std::string::npos) said_before.push_back(line.text);
    StartServer();
    // What the start holds, by serial; what no record of the journal's
    // own wrote.
    std::vector<uint64_t> held, lost;
    std::vector<std::string> other;
    const std::vector<std::string> texts = Texts();
    for (const std::string& text : texts) {
      const auto it = std::find_if(c.journal->texts.begin(), c.journal->texts.end(),
                                   [&](const auto& written) { return written.second == text; });
      if (it != c.journal->texts.end()) held.push_back(it->first);
      else other.push_back(text);
    }
    for (const auto& [serial, text] : c.journal->texts)
      if (std::find(held.begin(), held.end(), serial) == held.end()) lost.push_back(serial);
    EXPECT_EQ(lost, c.hit);
    EXPECT_EQ(other, std::vector<std::string>{});
    EXPECT_TRUE(texts == expected) << "not in the order written";
    // Where the start passed over bytes: the records hit, each whole (next
    // to each other, one span), the torn last write from its start, the
    // length word of a record read but for it.
    std::vector<std::pair<size_t, size_t>> spans;
    std::string passed;
    for (const auto& [serial, span] : c.journal->spans) {
      const bool lost = std::find(c.hit.begin(), c.hit.end(), serial) != c.hit.end();
      const bool mended = std::find(c.mended.begin(), c.mended.end(), serial) != c.mended.end();
      const size_t begin = span.first;
      if ((!lost && !mended) || begin >= damaged.size()) continue;
      const size_t bytes = lost ? std::min(span.second, damaged.size()) - begin : 4;
      if (!spans.empty() && spans.back().first + spans.back().second == begin)
        spans.back().second += bytes;
      else
        spans.emplace_back(begin, bytes);
    }
    for (const auto& [at, bytes] : spans)
      passed += (passed.empty() ? "" : ", ") + std::to_string(bytes) + " bytes at byte " + std::to_string(at);
    std::vector<std::string> said;
    for (const auto& line : ServerLines())
      if (std::string(line.text).find("is damaged") != std::string::npos) said.push_back(line.text);
    for (const std::string& line : said_before) said.erase(std::find(said.begin(), said.end(), line));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is damaged: " + passed + " passed over; the " + std::to_string(expected.size()) +
                           " messages of its whole records are read"),
              std::string::npos)
        << said[0];
    window_.reset();
    CloseJob();
    std::filesystem::remove(store);
    std::filesystem::remove(journal + ".damaged");
  }
}

TEST_F(HistoryDamageTest, ADamagedJournalWhoseNamesAreAllTakenIsKeptUnderANameWithTheTime) {
  const BuiltJournal built = BuildJournal(40);
  const std::string store = GetHistoryFilePath();
  const std::string journal = GetHistoryJournalPath(store);
  std::vector<std::string> taken;
  for (int n = 1; n <= 1000; ++n) {
    taken.push_back(journal + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n)));
    WriteFile(taken.back(), "kept aside before, " + std::to_string(n));
  }
  // A byte in the text of the 25th message.
  std::string damaged = built.bytes;
  const size_t hit = built.records[24].second - 3;
  damaged[hit] = static_cast<char>(damaged[hit] ^ 0x20);
  WriteFile(journal, damaged);
  StartServer();
  EXPECT_EQ(Texts(), Without(built.kept, {25}));
  const std::string said = "The chat history's journal \"" + journal + "\" is damaged: " +
                           std::to_string(built.records[24].second - built.records[24].first) + " bytes at byte " +
                           std::to_string(built.records[24].first) +
                           " passed over; the 37 messages of its whole records are read, and the damaged journal is "
                           "kept as \"";
  std::string kept;
  for (const auto& line : ServerLines()) {
    const std::string text(line.text);
    if (text.rfind(said, 0) == 0 && text.back() == '"') kept = text.substr(said.size(), text.size() - said.size() - 1);
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(std::regex_match(kept, std::regex(".*/history\\.journal\\.damaged-[0-9]{8}T[0-9]{6}Z-1"))) << kept;
  EXPECT_EQ(ReadFile(kept), damaged);
  // Chat goes on into the new journal; nothing is written over.
  RunPeer("alice", "secret", {"login", "unicode-message bob - Καλημέρα μετά", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == built.kept.size(); }));
  window_.reset();
  CloseJob();
  EXPECT_EQ(ReadFile(kept), damaged);
  for (int n = 1; n <= 1000; ++n) EXPECT_EQ(ReadFile(taken[n - 1]), "kept aside before, " + std::to_string(n));
}

TEST_F(HistoryDamageTest, AFifoInTheJournalsPlaceIsRefusedAndLeftThere) {
  const std::string journal = GetHistoryJournalPath(GetHistoryFilePath());
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  StartServer();
  const std::string report = RunPeer("alice", "secret", {"login", "send-many bob 1 Grüße", "bye"});
  EXPECT_NE(report.find("answer Grüße 1 503"), std::string::npos) << report;
  EXPECT_TRUE(Logged("The chat history's journal \"" + journal + "\" cannot be written (it is a FIFO", kLogError));
  window_.reset();
  CloseJob();
  struct stat info {};
  ASSERT_EQ(::lstat(journal.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(HistoryDamageTest, AJournalReachedThroughALinkIsWrittenThroughItAndTheLinkStays) {
  const std::string store = GetHistoryFilePath();
  const std::string journal = GetHistoryJournalPath(store);
  const std::string target = dir_ + "/elsewhere/chat.journal";
  std::filesystem::create_directories(dir_ + "/elsewhere");
  const BuiltJournal built = BuildJournal(3);
  WriteFile(target, built.bytes);
  std::filesystem::create_symlink(target, journal);
  StartServer();
  EXPECT_EQ(Texts(), built.kept);
  RunPeer("alice", "secret", {"login", "unicode-message bob - Καλημέρα μετά", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == 4; }));
  window_.reset();
  CloseJob();
  ASSERT_TRUE(std::filesystem::is_symlink(journal));
  EXPECT_EQ(std::filesystem::read_symlink(journal), target);
  // The store holds the four; the link's journal adds nothing to them, nor
  // to a store an operator moved aside afterwards.
  std::vector<std::string> all = built.kept;
  all.push_back("Καλημέρα μετά");
  StartServer();
  EXPECT_EQ(Texts(), all);
  window_.reset();
  CloseJob();
  ASSERT_TRUE(std::filesystem::is_symlink(journal));
  std::filesystem::rename(store, store + ".aside");
  StartServer();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  window_.reset();
  CloseJob();
  EXPECT_TRUE(std::filesystem::is_symlink(journal));
}

}  // namespace
