#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/rxd/tests/rxd_test_support.h"

namespace rxd::testing {
namespace {

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes ResidualPayload(uint16_t count, size_t entries_written) {
  Bytes payload = Zeros(kResidualHeadLength + kResidualEntryLength * entries_written);
  payload[10] = static_cast<uint8_t>(count & 0xFF);
  payload[11] = static_cast<uint8_t>(count >> 8);
  return payload;
}

Bytes MessagePayload(size_t text_length) {
  Bytes payload = Zeros(4 + text_length);
  payload[0] = 1;
  for (size_t i = 4; i < payload.size(); ++i) payload[i] = 'm';
  return payload;
}

Bytes Truncated(Bytes bytes, size_t cut) {
  bytes.resize(bytes.size() - cut);
  return bytes;
}

Bytes Header() {
  Bytes bytes;
  AppendHeader(&bytes);
  return bytes;
}

Bytes WithByte(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// A record header with any length, followed by `payload` as it is.
Bytes RawRecord(uint16_t kind, uint32_t length, const Bytes& payload) {
  Bytes bytes = Header();
  Bytes head = Zeros(8);
  std::memcpy(head.data(), &kind, 2);
  std::memcpy(head.data() + 4, &length, 4);
  bytes.insert(bytes.end(), head.begin(), head.end());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

const Bytes kGoodVector = EncodeVector(TRXDVector{});

// Files that the header check refuses: Open fails with status 4.
TEST(ResultFileReader, RefusesToOpenWhatIsNoResultFile) {
  TempFolder folder;
  ::mkdir((folder / "a folder").c_str(), 0700);
  struct Case {
    const char* name;
    std::optional<Bytes> bytes;  // none: the file does not exist
    std::string message;
  } cases[] = {
      {"missing", std::nullopt, "Cannot open the result file " + (folder / "missing") + ": No such file or directory"},
      {"a folder", std::nullopt, "Cannot read the result file " + (folder / "a folder") + ": not a file"},
      {"empty", Bytes{}, (folder / "empty") + " is not a result file: it is too short for its header"},
      {"short header", Truncated(Header(), 6), (folder / "short header") + " is not a result file: it is too short for its header"},
      {"wrong magic", WithByte(Header(), 0, 'C'), (folder / "wrong magic") + " is not a result file: it does not start with KRXD"},
      {"version 2", WithByte(Header(), 4, 2),
       (folder / "version 2") + " has result format version 2 with a header of 16 bytes; this reader knows version 1 with 16"},
      {"header size 20", WithByte(Header(), 6, 20),
       (folder / "header size 20") + " has result format version 1 with a header of 20 bytes; this reader knows version 1 with 16"},
  };
  for (const Case& c : cases) {
    if (c.bytes) WriteBytes(folder / c.name, *c.bytes);
    RecordingFile file;
    RecordingCallback callback;
    EXPECT_FALSE(file.Open(&callback, (folder / c.name).c_str())) << c.name;
    EXPECT_EQ(callback.status(), TParserCallBack::kStatusFailed) << c.name;
    EXPECT_EQ(callback.Messages(4), c.message);
    EXPECT_FALSE(file.Parse()) << c.name;
    EXPECT_TRUE(file.order.empty());
  }
  RecordingFile file;
  RecordingCallback callback;
  EXPECT_FALSE(file.Open(&callback, nullptr));
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusFailed);
}

// Files whose header is right but whose records are not: Parse fails with
// status 4 and a message naming the record and where it starts; records
// before it have been handed over.
TEST(ResultFileReader, FailsOnAMalformedRecordAfterHandingOverTheOnesBefore) {
  const std::string at = " at byte 108 of ";  // after the header and a good vector record
  struct Case {
    const char* name;
    Bytes tail;  // records after one good vector record
    std::string message;
  } cases[] = {
      {"cut record header", Zeros(5), "The record" + at + "%s is cut off"},
      {"cut vector", Truncated(FileOf({{kVector, kGoodVector}}), 44), "The vector record" + at + "%s runs past the end of the file"},
      {"vector 83", FileOf({{kVector, Zeros(83)}}), "The vector record" + at + "%s is 83 bytes long, not 84"},
      {"vector 85", FileOf({{kVector, Zeros(85)}}), "The vector record" + at + "%s is 85 bytes long, not 84"},
      {"fan 31", FileOf({{kFan, Zeros(31)}}), "The fan record" + at + "%s is 31 bytes long, not 32"},
      {"ray 53", FileOf({{kRay, Zeros(53)}}), "The ray record" + at + "%s is 53 bytes long, not 52"},
      {"occupation 100", FileOf({{kOccupation, Zeros(100)}}), "The occupation record" + at + "%s is 100 bytes long, not 104"},
      {"message 3", FileOf({{kMessage, Zeros(3)}}), "The message record" + at + "%s has 3 bytes; a message has 4 to 4100"},
      {"message 4097", FileOf({{kMessage, MessagePayload(4097)}}), "The message record" + at + "%s has 4101 bytes; a message has 4 to 4100"},
      {"residual 11", FileOf({{kResidual, Zeros(11)}}), "The residual record" + at + "%s is 11 bytes long, shorter than its count"},
      {"residual count 2 of 1", FileOf({{kResidual, ResidualPayload(2, 1)}}), "The residual record" + at + "%s holds 2 residuals in 20 bytes"},
      {"residual count 0 of 1", FileOf({{kResidual, ResidualPayload(0, 1)}}), "The residual record" + at + "%s holds 0 residuals in 20 bytes"},
      {"huge residual count", FileOf({{kResidual, ResidualPayload(65535, 1)}}), "The residual record" + at + "%s holds 65535 residuals in 20 bytes"},
      {"huge vector length", RawRecord(kVector, 0xFFFFFFFFu, Zeros(84)), "The vector record" + at + "%s is 4294967295 bytes long, not 84"},
      {"huge message length", RawRecord(kMessage, 0xFFFFFFFFu, Zeros(84)), "The message record" + at + "%s has 4294967295 bytes; a message has 4 to 4100"},
      {"huge unknown length", RawRecord(77, 0xFFFFFFFFu, Zeros(84)), "The kind 77 record" + at + "%s is 4294967295 bytes long, more than a record may be"},
      {"unknown over 1 MiB", RawRecord(9, (1u << 20) + 1, Zeros((1u << 20) + 1)), "The kind 9 record" + at + "%s is 1048577 bytes long, more than a record may be"},
      {"unknown past the end", RawRecord(9, 100, Zeros(99)), "The kind 9 record" + at + "%s runs past the end of the file"},
      {"residual past the end", Truncated(FileOf({{kResidual, ResidualPayload(3, 3)}}), 1), "The residual record" + at + "%s runs past the end of the file"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    Bytes bytes = FileOf({{kVector, kGoodVector}});
    // The tails carry their own header when built from FileOf/RawRecord.
    const bool has_header = c.tail.size() >= kHeaderSize && std::equal(c.tail.begin(), c.tail.begin() + 4, kMagic);
    bytes.insert(bytes.end(), c.tail.begin() + (has_header ? kHeaderSize : 0), c.tail.end());
    const std::string path = folder / c.name;
    WriteBytes(path, bytes);
    RecordingFile file;
    RecordingCallback callback;
    ASSERT_TRUE(file.Open(&callback, path.c_str())) << c.name;
    EXPECT_FALSE(file.Parse()) << c.name;
    EXPECT_EQ(callback.status(), TParserCallBack::kStatusFailed) << c.name;
    EXPECT_EQ(file.order, std::vector<uint16_t>{kVector}) << c.name;
    char expected[512];
    std::snprintf(expected, sizeof expected, c.message.c_str(), path.c_str());
    EXPECT_EQ(callback.Messages(4), expected) << c.name;
  }
}

TEST(ResultFileReader, SkipsKindsItDoesNotKnowByTheirLength) {
  TempFolder folder;
  const std::string path = folder / "result.rxd";
  Bytes one_mib(1u << 20, 0xEE);
  WriteBytes(path, FileOf({{9, Zeros(12)},
                           {kVector, kGoodVector},
                           {0, Bytes{}},
                           {0xFFFF, one_mib},
                           {kFan, EncodeFan(TRXDFan{})},
                           {7, Bytes(kVectorLength, 0)}}));
  RecordingFile file;
  RecordingCallback callback;
  ASSERT_TRUE(file.Open(&callback, path.c_str()));
  EXPECT_TRUE(file.Parse());
  EXPECT_EQ(file.order, (std::vector<uint16_t>{kVector, kFan}));
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);
  EXPECT_EQ(callback.Messages(4), "");
  // Each skip is noted below the level a log keeps.
  EXPECT_EQ(callback.Messages(CRXDFile::kChatterLevel),
            "Skipped the kind 9 record at byte 16 of " + path + " (12 bytes)\n"
            "Skipped the kind 0 record at byte 128 of " + path + " (0 bytes)\n"
            "Skipped the kind 65535 record at byte 136 of " + path + " (1048576 bytes)\n"
            "Skipped the kind 7 record at byte 1048760 of " + path + " (84 bytes)");
}

TEST(ResultFileReader, TakesAMessageOfExactly4096BytesAndAnyReservedWord) {
  TempFolder folder;
  const std::string path = folder / "result.rxd";
  Bytes bytes = FileOf({{kMessage, MessagePayload(4096)}, {kVector, kGoodVector}});
  bytes[kHeaderSize + 2] = 0x5A;  // the reserved half of the first record header
  WriteBytes(path, bytes);
  RecordingFile file;
  RecordingCallback callback;
  ASSERT_TRUE(file.Open(&callback, path.c_str()));
  EXPECT_TRUE(file.Parse());
  ASSERT_EQ(callback.messages.size(), 1u);
  EXPECT_EQ(callback.messages[0].second, std::string(4096, 'm'));
  EXPECT_EQ(file.vectors.size(), 1u);
}

}  // namespace
}  // namespace rxd::testing
