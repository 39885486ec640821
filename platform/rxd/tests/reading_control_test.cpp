#include <gtest/gtest.h>

#include "platform/rxd/tests/rxd_test_support.h"

namespace rxd::testing {
namespace {

TRXDVector Vector(int32_t number) {
  TRXDVector v;
  v.number = number;
  v.status = kSolved | kVectorFloat;
  return v;
}

std::string WriteVectors(const TempFolder& folder, int count) {
  const std::string path = folder / "result.rxd";
  CRXDWriter writer;
  EXPECT_TRUE(writer.Create(path));
  for (int i = 1; i <= count; ++i) writer.WriteVector(Vector(i));
  EXPECT_TRUE(writer.Commit());
  return path;
}

// A handler that cannot place a record does not end the reading: the
// record is logged as unused and the next one is read.
TEST(ResultFileReader, LogsARefusedRecordAndReadsOn) {
  TempFolder folder;
  const std::string path = folder / "result.rxd";
  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(path));
  TRXDResidual residual;
  residual.vector = 3;
  residual.days = 9218;
  residual.milliseconds_of_day = 30000;
  TRXDRay ray;
  ray.fan = 2;
  ray.days = 9218;
  ray.milliseconds_of_day = 3359996;
  TRXDFan fan;
  fan.number = 2;
  TRXDOccupation occupation;
  occupation.number = 5;
  writer.WriteResidual(residual);
  writer.WriteVector(Vector(3));
  writer.WriteVector(Vector(4));
  writer.WriteFan(fan);
  writer.WriteRay(ray);
  writer.WriteOccupation(occupation);
  ASSERT_TRUE(writer.Commit());

  RecordingFile file;
  file.refuse = {{kResidual, 3}, {kVector, 3}, {kFan, 2}, {kRay, 2}, {kOccupation, 5}};
  RecordingCallback callback;
  ASSERT_TRUE(file.Open(&callback, path.c_str()));
  EXPECT_TRUE(file.Parse());
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);
  EXPECT_EQ(file.order, (std::vector<uint16_t>{kResidual, kVector, kVector, kFan, kRay, kOccupation}));
  EXPECT_EQ(callback.Messages(4), "The result of residuals of vector 3 at 9218:30000 in " + path + " was not used\n" +
                                      "The result of vector 3 in " + path + " was not used\n" +
                                      "The result of fan 2 in " + path + " was not used\n" +
                                      "The result of ray of fan 2 at 9218:3359996 in " + path + " was not used\n" +
                                      "The result of occupation 5 in " + path + " was not used");
}

TEST(ResultFileReader, ReportsProgressBetweenRecords) {
  TempFolder folder;
  const std::string path = WriteVectors(folder, 3);
  const uint32_t size = 16 + 3 * (8 + 84);
  RecordingFile file;
  RecordingCallback callback;
  int32_t per_cent = -1;
  callback.set_progress_target(&per_cent);
  ASSERT_TRUE(file.Open(&callback, path.c_str()));
  ASSERT_TRUE(file.Parse());
  EXPECT_EQ(callback.progress, (std::vector<std::pair<uint32_t, uint32_t>>{
                                   {size, 16}, {size, 108}, {size, 200}, {size, size}}));
  // The callback's own scale ends at 99; its owner reports 100.
  EXPECT_EQ(per_cent, 99);
}

TEST(ResultFileReader, StopsBetweenRecordsWhenAsked) {
  TempFolder folder;
  const std::string path = WriteVectors(folder, 5);
  RecordingFile file;
  RecordingCallback callback;
  callback.stop_after = 2;
  ASSERT_TRUE(file.Open(&callback, path.c_str()));
  EXPECT_FALSE(file.Parse());
  EXPECT_EQ(file.vectors.size(), 2u);
  EXPECT_EQ(callback.Messages(1), "Reading of " + path + " was stopped");
  // A stop is no fault of the file.
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);
  EXPECT_FALSE(file.Parse());
}

TEST(ResultFileReader, WorksWithoutACallbackAndOnlyOncePerOpen) {
  TempFolder folder;
  const std::string path = WriteVectors(folder, 2);
  RecordingFile file;
  EXPECT_FALSE(file.Parse());
  ASSERT_TRUE(file.Open(nullptr, path.c_str()));
  EXPECT_TRUE(file.Parse());
  EXPECT_EQ(file.vectors.size(), 2u);
  EXPECT_FALSE(file.Parse());
  ASSERT_TRUE(file.Open(nullptr, path.c_str()));
  EXPECT_TRUE(file.Parse());
  EXPECT_EQ(file.vectors.size(), 4u);
}

TEST(ResultFileReader, TheDefaultHandlersTakeEveryRecord) {
  TempFolder folder;
  const std::string path = WriteVectors(folder, 2);
  CRXDFile file;
  RecordingCallback callback;
  ASSERT_TRUE(file.Open(&callback, path.c_str()));
  EXPECT_TRUE(file.Parse());
  EXPECT_TRUE(callback.messages.empty());
}

}  // namespace
}  // namespace rxd::testing
