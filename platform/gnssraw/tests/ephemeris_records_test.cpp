// Ephemeris records made from the sample navigation files, read back
// through the enumerator and the reader at the byte places the processing
// side uses.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "platform/gnssraw/ephemeris_records.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::MustRead;
using testing::Sample;

template <class T>
T At(const uint8_t* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

std::shared_ptr<const RinexStore> WithNavigation(std::vector<std::string> names) {
  RinexSource source{Sample("07590920.05o"), {}};
  for (const auto& name : names) source.navigation.push_back(Sample(name));
  return MustRead(source);
}

// Records of a RINEX 2 navigation text: lines with the epoch's decimal
// point in column 21.
std::size_t RecordsInFile(const std::string& name) {
  const std::string body = testing::BodyAfterHeader(Sample(name).text);
  std::size_t starts = 0;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = std::min(body.find('\n', at), body.size());
    if (end - at > 20 && body[at + 20] == '.') ++starts;
    at = end + 1;
  }
  return starts;
}

ComPtr<IEphemerisSource> SourceOf(std::vector<EphemerisRecord> records) {
  ComPtr<IEphemerisSource> source;
  EXPECT_EQ(CreateEphemerisSource(std::make_shared<const std::vector<EphemerisRecord>>(std::move(records)), &source),
            S_OK);
  return source;
}

std::vector<_EphemKey> AllKeys(IEnumEphemeris* e) {
  std::vector<_EphemKey> keys;
  _EphemKey key;
  ULONG fetched = 0;
  while (e->Next(1, &key, &fetched) == S_OK) keys.push_back(key);
  return keys;
}

TEST(EphemerisRecords, EveryNavigationRecordBecomesOneRecordIncludingOddlyWrittenOnes) {
  // brdc3050.12n writes a spare field with a Fortran exponent and no letter;
  // 07590920.05n ends on a line of fewer than four fields.
  struct Case {
    const char* file;
    uint8_t kind;
  } cases[] = {{"brdc3050.12n", kEphemerisGpsBroadcast},
               {"07590920.05n", kEphemerisGpsBroadcast},
               {"brdc3050.12g", kEphemerisGlonassBroadcast},
               {"brdc0910.09g", kEphemerisGlonassBroadcast}};
  for (const Case& c : cases) {
    const auto records = BroadcastEphemerisRecords(*WithNavigation({c.file}));
    EXPECT_EQ(records.size(), RecordsInFile(c.file)) << c.file;
    for (const auto& r : records) EXPECT_EQ(r.kind, c.kind) << c.file;
  }
}

TEST(EphemerisRecords, GpsRecordCarriesTheKeplerElementsInSemicircles) {
  const auto records = BroadcastEphemerisRecords(*WithNavigation({"brdc3050.12n"}));
  ASSERT_FALSE(records.empty());
  const uint8_t* r = records[0].bytes.data();
  const double pi = kSemicirclePi;
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(At<uint32_t>(r, 13), 259200u);
  EXPECT_EQ(At<float>(r, 33), static_cast<float>(0.477555606394e-08 / pi));
  EXPECT_EQ(At<double>(r, 37), -0.712852183121 / pi);
  EXPECT_EQ(At<double>(r, 45), 0.135910103563e-02);
  EXPECT_EQ(At<double>(r, 53), 0.515370994186e+04);
  EXPECT_EQ(At<float>(r, 61), static_cast<float>(0.204890966415e-07));
  EXPECT_EQ(At<float>(r, 65), static_cast<float>(0.149011611938e-07));
  EXPECT_EQ(At<float>(r, 69), static_cast<float>(0.242218750000e+03));
  EXPECT_EQ(At<float>(r, 73), static_cast<float>(-0.343750000000e+02));
  EXPECT_EQ(At<float>(r, 77), static_cast<float>(-0.175461173058e-05));
  EXPECT_EQ(At<float>(r, 81), static_cast<float>(0.710599124432e-05));
  EXPECT_EQ(At<double>(r, 85), 0.504015801138 / pi);
  EXPECT_EQ(At<double>(r, 93), 0.229351786584e+01 / pi);
  EXPECT_EQ(At<float>(r, 101), static_cast<float>(-0.808212236712e-08 / pi));
  EXPECT_EQ(At<double>(r, 105), 0.960012929923 / pi);
  EXPECT_EQ(At<float>(r, 113), static_cast<float>(-0.432160858377e-09 / pi));
}

TEST(EphemerisRecords, GlonassRecordKeepsTheFilesUtcTimeAndStateVector) {
  const auto records = BroadcastEphemerisRecords(*WithNavigation({"brdc3050.12g"}));
  ASSERT_FALSE(records.empty());
  const uint8_t* r = records[0].bytes.data();
  // 3 12 10 31  0 15  0.0: slot 3, 2012-10-31 00:15:00 UTC.
  const GpsTime utc = GpsTimeFromCalendar({2012, 10, 31, 0, 15, 0, 0});
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(At<uint32_t>(r, 1), 15u * 60u * 1000u);
  EXPECT_EQ(At<uint32_t>(r, 5), static_cast<uint32_t>(utc.seconds / 86400));
  EXPECT_EQ(At<double>(r, 17), -2.380982128906e+04);
  EXPECT_EQ(At<double>(r, 25), -8.908935546875e+03);
  EXPECT_EQ(At<double>(r, 33), 2.209434082031e+03);
  EXPECT_EQ(At<float>(r, 41), static_cast<float>(2.289457321167e-01));
  EXPECT_EQ(At<float>(r, 45), static_cast<float>(2.536134719849e-01));
  EXPECT_EQ(At<float>(r, 49), static_cast<float>(3.556049346924e+00));
  EXPECT_EQ(At<float>(r, 53), static_cast<float>(-3.725290298462e-09));
  EXPECT_EQ(At<float>(r, 57), static_cast<float>(9.313225746155e-10));
  EXPECT_EQ(At<float>(r, 61), static_cast<float>(-1.862645149231e-09));
}

TEST(EphemerisRecords, LeapSecondsComeFromTheNavigationFilesGlonassFirst) {
  EXPECT_EQ(NavigationLeapSeconds(*WithNavigation({"brdc3050.12g"})), 16);
  EXPECT_EQ(NavigationLeapSeconds(*WithNavigation({"brdc0910.09g"})), 15);
  EXPECT_EQ(NavigationLeapSeconds(*WithNavigation({"07590920.05n", "brdc0910.09g"})), 15);
  EXPECT_EQ(NavigationLeapSeconds(*WithNavigation({"07590920.05n"})), 13);
  EXPECT_EQ(NavigationLeapSeconds(*WithNavigation({})), std::nullopt);
}

TEST(EphemerisRecords, PreciseRecordFromTheBuilder) {
  const GpsTime t{GpsTimeFromCalendar({2012, 10, 31, 1, 0, 0, 0}).seconds, 500000000};
  const auto record = PreciseEphemerisRecord(0x85, t, {12345.678, -2345.5, 20000.25});
  const uint8_t* r = record.bytes.data();
  EXPECT_EQ(r[0], 0x85);
  EXPECT_EQ(At<uint32_t>(r, 1), 3600500u);
  EXPECT_EQ(static_cast<int64_t>(At<uint32_t>(r, 5)) * 86400 + At<uint32_t>(r, 1) / 1000, t.seconds);
  EXPECT_EQ(At<double>(r, 31), 12345.678);
  EXPECT_EQ(At<double>(r, 39), -2345.5);
  EXPECT_EQ(At<double>(r, 47), 20000.25);
}

TEST(EphemerisSource, EnumeratesKeysByKindAndReadsRecordsFromBufferByteOne) {
  std::vector<EphemerisRecord> records = BroadcastEphemerisRecords(*WithNavigation({"brdc3050.12n"}));
  records.resize(2);
  const auto glonass = BroadcastEphemerisRecords(*WithNavigation({"brdc3050.12g"}));
  records.push_back(glonass.at(0));
  records.push_back(PreciseEphemerisRecord(7, GpsTime{1000000000, 0}, {1, 2, 3}));
  const auto source = SourceOf(records);

  ComPtr<IEnumEphemeris> all;
  ASSERT_EQ(source->CreateEnumerator(0, 0, 0, -1, &all), S_OK);
  const auto keys = AllKeys(all.Get());
  ASSERT_EQ(keys.size(), 4u);
  const uint8_t kinds[] = {0, 0, 1, 3};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&keys[i])[9], kinds[i]);
    uint8_t buffer[kEphemerisBufferBytes + 8];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(source->ReadEphemeris(keys[i], 0, buffer), S_OK);
    const uint32_t size = EphemerisRecordSize(kinds[i]);
    EXPECT_EQ(buffer[0], 0xEE) << "byte 0 is the caller's";
    EXPECT_EQ(std::memcmp(buffer + 1, records[i].bytes.data(), size), 0);
    EXPECT_EQ(buffer[1 + size], 0xEE) << "nothing written past the record";
  }

  ComPtr<IEnumEphemeris> glonass_only;
  ASSERT_EQ(source->CreateEnumerator(0, 0, 0, kEphemerisGlonassBroadcast, &glonass_only), S_OK);
  const auto glonass_keys = AllKeys(glonass_only.Get());
  ASSERT_EQ(glonass_keys.size(), 1u);
  EXPECT_EQ(glonass_keys[0].index, keys[2].index);

  // Reset starts over; a clone goes on from where its original stood.
  _EphemKey key;
  ULONG fetched = 0;
  ASSERT_EQ(all->Reset(), S_OK);
  ASSERT_EQ(all->Next(1, &key, &fetched), S_OK);
  ComPtr<IEnumEphemeris> clone;
  ASSERT_EQ(all->Clone(&clone), S_OK);
  EXPECT_EQ(AllKeys(clone.Get()).size(), 3u);
  EXPECT_EQ(AllKeys(all.Get()).size(), 3u);
  ASSERT_EQ(all->Reset(), S_OK);
  _EphemKey many[8];
  EXPECT_EQ(all->Next(8, many, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 4u);
}

TEST(EphemerisSource, RefusesKeysItDidNotHandOutAndReservedArguments) {
  const auto source = SourceOf({PreciseEphemerisRecord(7, GpsTime{1000000000, 0}, {1, 2, 3})});
  uint8_t buffer[kEphemerisBufferBytes];
  ComPtr<IEnumEphemeris> e;
  EXPECT_EQ(source->CreateEnumerator(1, 0, 0, -1, &e), E_INVALIDARG);
  EXPECT_EQ(source->CreateEnumerator(0, 0, 0, 256, &e), E_INVALIDARG);
  _EphemKey good;
  good.kindWord = kEphemerisPrecise << 8;
  EXPECT_EQ(source->ReadEphemeris(good, 0, buffer), S_OK);
  EXPECT_EQ(source->ReadEphemeris(good, 1, buffer), E_INVALIDARG);
  EXPECT_EQ(source->ReadEphemeris(good, 0, nullptr), E_POINTER);
  _EphemKey past = good;
  past.index = 1;
  EXPECT_EQ(source->ReadEphemeris(past, 0, buffer), E_INVALIDARG);
  _EphemKey wrong_kind = good;
  wrong_kind.kindWord = kEphemerisGpsBroadcast << 8;
  EXPECT_EQ(source->ReadEphemeris(wrong_kind, 0, buffer), E_INVALIDARG);
}

}  // namespace
}  // namespace kv::gnssraw
