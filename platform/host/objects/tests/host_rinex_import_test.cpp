// A RINEX observation file imported into a job: every value the import
// writes, the raw data the occupation serves from the texts the job keeps
// (also after the job was saved and read back), a second import of the same
// file, and the occupation's antenna offsets and position.
#include <cmath>
#include <cstring>

#include "platform/framework/execution_context.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/gnssraw/tests/gnss_test_support.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/host_rinex_import.h"
#include "platform/host/objects/tests/host_storage_round_trip.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace {

namespace gr = kv::gnssraw;
namespace fs = std::filesystem;

// Links an object to the job that owns it. The same id passed to get_Members on the job lists
// everything linked to it.
constexpr int32_t kOwner = 50;

// Reads a time stored as 8 bytes, seconds first and nanoseconds second. An empty value, or one of
// another size, gives {0, 0}, so a time that was not written fails the comparison with a real
// epoch instead of yielding stray bytes.
gr::GpsTime TimeAt(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  uint32_t words[2]{};
  if (o->get_Value(id, &v, 0) == S_OK && v.GetByteSize() == 8) std::memcpy(words, v.GetData(), 8);
  return {words[0], words[1]};
}

// An empty property leaves the caller's variable untouched, so this returns zero for an empty
// value as well as for a stored 0. Where that difference matters, the test must ask
// IsValidProperty too. Pick T to match the property's own type and width.
template <class T>
T NumberAt(IPropertyObject* o, int32_t id) {
  T value{};
  o->get_Value_raw(id, &value, 0);
  return value;
}

// Header fields are padded with blanks to a fixed width. For "  AB " the first non-blank is at 2
// and the last at 3, so 3 - 2 + 1 = 2 characters are kept. A field of blanks alone returns early,
// because npos must not reach substr.
YString Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? YString() : YString(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Reads a sample together with the navigation files that the name search finds beside it. A failed
// read is reported, but the caller still goes on with whatever source was filled.
gr::RinexSource SampleSource(const std::string& observation) {
  gr::RinexSource source;
  std::string error;
  const fs::path path = gr::testing::SamplePath(observation);
  EXPECT_TRUE(ReadRinexFiles(path, NavigationFilesBeside(path), &source, &error)) << error;
  return source;
}

// Puts `lines` into the observation text before the epoch line.
void InsertBefore(std::string& text, const char* epoch_line, const std::string& lines) {
  // Only the first match counts. The search text starts with its line break, so the insertion
  // lands at the end of the line before, and `lines` has to bring its own leading break.
  const size_t at = text.find(epoch_line);
  // A failed ASSERT leaves this helper only. The calling test then carries on with unchanged text.
  ASSERT_NE(at, std::string::npos) << epoch_line;
  text.insert(at, lines);
}

// Runs each import inside an execution context of its own, so that it ends up as one undo step,
// and then hands the created objects to the fixture.
struct RinexImportTest : HostModelTest {
  RinexImportResult Import(IPropertyObject* job, const gr::RinexSource& source) {
    POExecutionContext context;
    EXPECT_EQ(context.Init("Import", env.Get(), true), S_OK);
    RinexImportResult result;
    const HRESULT hr = ImportRinexSource(job, env.Get(), source, &context, &result);
    // The context is released before anything is checked, since the step has to be finished before
    // the tests can count or undo it. Its first argument passes on whether the import succeeded.
    context.Release(SUCCEEDED(hr), false);
    EXPECT_EQ(hr, S_OK) << result.refusal;
    AdoptMembersOf(job);
    return result;
  }
  // Goes through everything the job owns and also takes the antenna, which is reached through
  // property 3 of a member. After a second import into the same job the first import's objects
  // come by again, so Adopt has to accept an object it already holds.
  void AdoptMembersOf(IPropertyObject* job) {
    ComPtr<IPropertyObjectSet> members;
    job->get_Members(kOwner, nullptr, &members);
    // If get_Members gives no set, the loop does not run.
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      fixture.Adopt(m.Get());
      if (auto antenna = ObjectAt(m.Get(), 3)) fixture.Adopt(antenna.Get());
    }
  }
};

TEST_F(RinexImportTest, FindsTheNavigationFilesBesideTheObservationFileByName) {
  const auto found = NavigationFilesBeside(gr::testing::SamplePath("07590920.05o"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].filename(), "07590920.05n");
  gr::testing::TemporaryFolder folder;
  // The files hold only "x", so the search has to succeed on names alone, without reading any
  // content.
  for (const char* name : {"ABCD00USA_R_20230010000_01H_30S_MO.rnx", "ABCD00USA_R_20230010000_01H_MN.rnx",
                           "ABCD00USA_R_20230010000_01H_30S_MN.rnx", "ABCD00USA_R_20230010000_01H_30S_RN.rnx",
                           "site0010.23o", "site0010.23g", "site0010.23N"})
    gr::testing::WriteFile(folder.Path() / name, "x");
  // The standard name has no data interval; a name that keeps it is taken
  // where the standard one is missing, one file of each kind.
  const auto rinex3 = NavigationFilesBeside(folder.Path() / "ABCD00USA_R_20230010000_01H_30S_MO.rnx");
  // Of the four RINEX 3 names two remain. MN exists in both forms and yields the one without
  // "30S", while RN exists only with "30S" and is taken in that form.
  ASSERT_EQ(rinex3.size(), 2u);
  EXPECT_EQ(rinex3[0].filename(), "ABCD00USA_R_20230010000_01H_MN.rnx");
  EXPECT_EQ(rinex3[1].filename(), "ABCD00USA_R_20230010000_01H_30S_RN.rnx");
  // The case of the observation file's last letter is the navigation files'.
  const auto rinex2 = NavigationFilesBeside(folder.Path() / "site0010.23o");
  // "site0010.23N" stays out because the observation name ends in a lower-case "o"; only "23g"
  // fits.
  ASSERT_EQ(rinex2.size(), 1u);
  EXPECT_EQ(rinex2[0].filename(), "site0010.23g");
}

TEST_F(RinexImportTest, WritesEveryValueOfTheSourceRecordPointAntennaAndOccupation) {
  auto job = New(CLSID_HostJob);
  const gr::RinexSource source = SampleSource("07590920.05o");
  const auto result = Import(job.Get(), source);
  ASSERT_EQ(result.occupations.size(), 1u);
  // The same source parsed directly serves as the reference. Most expectations below are therefore
  // taken from its header and epochs instead of being typed in.
  const auto store = gr::testing::MustRead(source);

  IPropertyObject* record = result.source_record.Get();
  EXPECT_EQ(TextAt(record, 1), "07590920.05o");
  EXPECT_EQ(ObjectAt(record, kOwner).Get(), job.Get());
  gr::RinexSource kept;
  ASSERT_TRUE(ReadRinexSource(record, &kept));
  EXPECT_EQ(kept.observation.text, gr::testing::ReadFile(gr::testing::SamplePath("07590920.05o")));
  ASSERT_EQ(kept.navigation.size(), 1u);
  EXPECT_EQ(kept.navigation[0].name, "07590920.05n");
  EXPECT_EQ(kept.navigation[0].text, gr::testing::ReadFile(gr::testing::SamplePath("07590920.05n")));

  IPropertyObject* o = result.occupations[0].Get();
  EXPECT_EQ(TextAt(o, 1), "07590920.05o");
  auto point = ObjectAt(o, 2);
  ASSERT_TRUE(point);
  // The point takes the first four characters of the marker name, which is "0759" for this file. A
  // shorter name would be used whole, as substr stops at the end.
  EXPECT_EQ(TextAt(point.Get(), 1), YString(store->header.markerName.substr(0, 4)));
  EXPECT_EQ(ObjectAt(point.Get(), kOwner).Get(), job.Get());
  ComPtr<IGeoCoordPoint> position;
  ASSERT_EQ(point->QueryInterface(IID_OF(IGeoCoordPoint), position.AsVoidOut()), S_OK);
  GeoCoordPoint xyz;
  ASSERT_EQ(position->ReadCoordPoint(0, &xyz), S_OK);
  // Compared without tolerance: the header's coordinates must reach the point without any
  // conversion that rounds.
  for (int d = 0; d < 3; ++d) EXPECT_EQ(xyz.GetCoord(d), store->header.approxPosition[d]);
  auto antenna = ObjectAt(o, 3);
  ASSERT_TRUE(antenna);
  EXPECT_EQ(TextAt(antenna.Get(), 1), Trim(store->header.antennaType));
  // Without this check, a blank antenna type in the header and a nameless antenna would compare
  // equal above.
  EXPECT_FALSE(TextAt(antenna.Get(), 1).empty());

  // The header lists height, east, north, while the occupation stores an azimuth (81) with an
  // offset along it (82), up (83) and across it (84). At azimuth 0 "along" is north and "across"
  // is east, so delta[2] goes to 82 and delta[1] to 84.
  const auto& delta = store->header.antennaDeltaHEN;
  EXPECT_EQ(NumberAt<double>(o, 4), delta[0]);
  // 0 marks the height as vertical and 1 as slant; the offsets test below shows how differently
  // the two are reduced.
  EXPECT_EQ(NumberAt<uint8_t>(o, 5), 0);
  EXPECT_EQ(NumberAt<double>(o, 81), 0.0);
  EXPECT_EQ(NumberAt<double>(o, 82), delta[2]);
  EXPECT_EQ(NumberAt<double>(o, 83), 0.0);
  EXPECT_EQ(NumberAt<double>(o, 84), delta[1]);
  const gr::GpsTime first = store->epochs.front().time, last = store->epochs.back().time;
  EXPECT_EQ(TimeAt(o, 6), first);
  EXPECT_EQ(TimeAt(o, 9), first);
  // An occupation ends one interval after its last epoch. The 120 epochs span 119 * 30 = 3570 s
  // from first to last, and the added 30 s make the 3600 s expected in property 8.
  const gr::GpsTime end{last.seconds + 30, last.nanoseconds};
  EXPECT_EQ(TimeAt(o, 7), end);
  EXPECT_EQ(TimeAt(o, 10), end);
  EXPECT_EQ(TimeAt(o, 8).seconds, 3600);  // 120 epochs of 30 s
  // 3 stands for a static occupation; a kinematic one gets 4, as the event test below expects.
  EXPECT_EQ(NumberAt<uint8_t>(o, 15), 3);
  EXPECT_EQ(ObjectAt(o, 51).Get(), record);
  EXPECT_EQ(TextAt(o, 51), "07590920.05o");  // the named link reads as its key
  EXPECT_EQ(TextAt(o, 53), Trim(store->header.receiverNumber) + " " + Trim(store->header.receiverType));
  EXPECT_EQ(NumberAt<int32_t>(o, 77), 13);  // GPS - UTC in April 2005
  EXPECT_EQ(NumberAt<uint32_t>(o, 79), 30000u);
  // The interval is held in milliseconds, so 30 s reads as 30000.
  EXPECT_EQ(NumberAt<uint8_t>(o, 99), 1);
  // NumberAt alone cannot tell a stored 0 from an empty property, so the presence of the value is
  // checked first.
  EXPECT_EQ(o->IsValidProperty(103), S_OK);
  EXPECT_EQ(NumberAt<uint32_t>(o, 103), 0u);
  EXPECT_EQ(ObjectAt(o, kOwner).Get(), job.Get());

  // One import is one undo step: undoing it takes every new object out of the job.
  ASSERT_EQ(Manager()->GetStepCount(false), 1u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  // `result` still holds references to both objects, so they can be asked after the undo. What the
  // undo removed is their link to the job.
  EXPECT_FALSE(ObjectAt(o, kOwner));
  EXPECT_FALSE(ObjectAt(record, kOwner));
}

// Event flag 3 (a new site, its MARKER NAME among the header lines that
// follow) starts a new static occupation; flag 2 a kinematic one without
// point.
TEST_F(RinexImportTest, EventsSplitTheFileIntoStaticAndKinematicOccupations) {
  gr::RinexSource source = SampleSource("07590920.05o");
  std::string& text = source.observation.text;
  // A RINEX header label starts in column 61, so the four letters of the name are padded with 56
  // blanks.
  const std::string marker = std::string("NEWP") + std::string(56, ' ') + "MARKER NAME\n";
  // An event record may leave its time blank. After the flag comes the number of header lines that
  // follow: one here for the marker name, none for the flag 2 record below.
  InsertBefore(text, "\n 05  4  2  0 30  0.0020000", "\n                            3  1\n" + marker);
  InsertBefore(text, "\n 05  4  2  0 45  0.0040000", "\n                            2  0");
  auto job = New(CLSID_HostJob);
  const auto result = Import(job.Get(), source);
  ASSERT_EQ(result.occupations.size(), 3u);
  const auto store = gr::testing::MustRead(source);
  // `first` and `last` are indexes into the epochs of the whole file, both inclusive. A null
  // `point` means that the occupation must have none.
  struct Expected {
    const char* name;
    const char* point;
    uint8_t kind;
    size_t first, last;
  };
  // With an epoch every 30 s from 00:00, the one at 00:30 has index 30 * 60 / 30 = 60 and the one
  // at 00:45 has index 90. Those are the places where the two events were inserted. Occupations
  // after the first get a running number appended to the file name.
  const Expected expected[] = {{"07590920.05o", "0759", 3, 0, 59},
                               {"07590920.05o 2", "NEWP", 3, 60, 89},
                               {"07590920.05o 3", nullptr, 4, 90, 119}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    IPropertyObject* o = result.occupations[i].Get();
    EXPECT_EQ(TextAt(o, 1), expected[i].name);
    auto point = ObjectAt(o, 2);
    if (expected[i].point != nullptr) {
      ASSERT_TRUE(point);
      EXPECT_EQ(TextAt(point.Get(), 1), expected[i].point);
    } else {
      EXPECT_FALSE(point);
    }
    EXPECT_EQ(NumberAt<uint8_t>(o, 15), expected[i].kind);
    EXPECT_EQ(TimeAt(o, 6), store->epochs[expected[i].first].time);
    const gr::GpsTime last = store->epochs[expected[i].last].time;
    EXPECT_EQ(TimeAt(o, 7), (gr::GpsTime{last.seconds + 30, last.nanoseconds}));
    ComPtr<IRawEpochSource> raw;
    ASSERT_EQ(o->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
    uint32_t count = 0;
    raw->GetEpochCount(&count);
    // The counts are 60, 30 and 30, which add up to the file's 120 epochs. Each occupation serves
    // only its own part of the shared text, and no epoch is lost or served twice.
    EXPECT_EQ(count, expected[i].last - expected[i].first + 1);
  }
}

// An event mark (flag 5) within an occupation's span becomes one of its
// events, at the record's time, and stays with it through a save and read;
// one after the last epoch is none.
TEST_F(RinexImportTest, EventMarksBecomeTheOccupationsEventsAndAreSavedWithIt) {
  gr::RinexSource source = SampleSource("07590920.05o");
  std::string& text = source.observation.text;
  // No epoch comes before this flag 2 record, so nothing is split off and the file still gives a
  // single occupation.
  InsertBefore(text, "\n 05  4  2  0  0  0.0", "\n                            2  0");
  // The marks stand later in the file than their own times: 00:40:15 is written just before the
  // epoch of 00:45. An event's time must therefore come from its own record and not from the
  // epochs around it.
  InsertBefore(text, "\n 05  4  2  0 45  0.0040000", "\n 05  4  2  0 40 15.0000000  5  0");
  InsertBefore(text, "\n 05  4  2  0 50  0.0040000", "\n 05  4  2  0 47 30.5000000  5  0");
  // This mark lies on the next day, 23 hours after the last epoch's hour has ended. The count of
  // two below shows that it was left out.
  text += " 05  4  3  0  0  0.0000000  5  0\n";
  auto job = New(CLSID_HostJob);
  const auto result = Import(job.Get(), source);
  ASSERT_EQ(result.occupations.size(), 1u);
  const gr::GpsTime start = TimeAt(result.occupations[0].Get(), 6);
  // Runs on the imported occupation and again on the one read back, so both are held to the same
  // expectations.
  const auto check_marks = [&](IPropertyObject* occupation) {
    ComPtr<IPropertyObjectSet> marks;
    ASSERT_EQ(occupation->get_Members(41, nullptr, &marks), S_OK);
    ASSERT_EQ(marks->count(), 2u);
    const uint32_t offsets[2] = {40 * 60 + 15, 47 * 60 + 30};  // after 00:00:00
    for (uint32_t i = 0; i < 2; ++i) {
      ComPtr<IPropertyObject> mark;
      ASSERT_EQ(marks->get_at(i, &mark), S_OK);
      EXPECT_EQ(TextAt(mark.Get(), 1), "Event " + std::to_string(i + 1));
      const gr::GpsTime time = TimeAt(mark.Get(), 10);
      EXPECT_EQ(time.seconds, start.seconds + offsets[i]);
      // The second mark was written at 30.5 s, whose half second must survive as 500000000 ns.
      EXPECT_EQ(time.nanoseconds, i == 0 ? 0u : 500000000u);
      EXPECT_EQ(ObjectAt(mark.Get(), 41).Get(), occupation);
    }
  };
  check_marks(result.occupations[0].Get());
  // The occupation read back is an object of its own, so its marks have to link to it through 41
  // and not to the original.
  const ComPtr<IPropertyObject> again = SaveAndReload(job.Get(), CLSID_HostGpsOccupation, fixture);
  ASSERT_TRUE(again);
  check_marks(again.Get());
}

// convbin's RINEX 3.04 copy of 3040 names no marker, interval or leap
// seconds: the point takes the file name's station part, 79 the epochs'
// spacing and 77 the leap-second table's value for the date.
TEST_F(RinexImportTest, ARinex3FileWithoutMarkerIntervalOrLeapSecondsTakesThemFromNameEpochsAndTable) {
  gr::RinexSource source;
  std::string error;
  // No navigation files are given here; the import has to succeed with observations alone.
  ASSERT_TRUE(ReadRinexFiles(gr::testing::TestDataPath("30400920-by-convbin-3.04.obs"), {}, &source, &error)) << error;
  auto job = New(CLSID_HostJob);
  const auto result = Import(job.Get(), source);
  ASSERT_EQ(result.occupations.size(), 1u);
  IPropertyObject* o = result.occupations[0].Get();
  auto point = ObjectAt(o, 2);
  ASSERT_TRUE(point);
  // These are the first four characters of "30400920-by-convbin-3.04.obs".
  EXPECT_EQ(TextAt(point.Get(), 1), "3040");
  EXPECT_EQ(NumberAt<uint32_t>(o, 79), 30000u);
  EXPECT_EQ(NumberAt<int32_t>(o, 77), 13);
  ComPtr<IRawEpochSource> raw;
  ASSERT_EQ(o->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
  uint32_t count = 0;
  raw->GetEpochCount(&count);
  EXPECT_EQ(count, 120u);
}

TEST_F(RinexImportTest, TheOccupationServesItsEpochsMaskAndRecordsThroughItsRawEpochSource) {
  auto job = New(CLSID_HostJob);
  const gr::RinexSource source = SampleSource("30400920.05o");
  const auto result = Import(job.Get(), source);
  ASSERT_EQ(result.occupations.size(), 1u);
  const auto store = gr::testing::MustRead(source);
  IPropertyObject* o = result.occupations[0].Get();
  // Start and end come from the imported occupation, so the reference calls below cut the parsed
  // epochs to the same span as the occupation does.
  const gr::TimeWindow window{TimeAt(o, 6), TimeAt(o, 7)};

  ComPtr<IRawEpochSource> raw;
  ASSERT_EQ(o->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
  uint32_t count = 0;
  ASSERT_EQ(raw->GetEpochCount(&count), S_OK);
  EXPECT_EQ(count, 120u);
  EXPECT_EQ(raw->Reserved2(), E_NOTIMPL);
  EXPECT_EQ(raw->Reserved3(), E_NOTIMPL);
  EXPECT_EQ(raw->Reserved4(), E_NOTIMPL);

  // Both buffers start with the same filler, so a byte that only one of the two readers writes
  // shows up as a difference.
  std::vector<uint8_t> got(2 * gr::record::kSize, 0xEE), want(2 * gr::record::kSize, 0xEE);
  ASSERT_EQ(raw->ReadEpochs(0, 2, 24, 0, 7, got.data()), S_OK);
  ASSERT_EQ(gr::ReadEpochs(*store, window, 0, 2, 24, 7, want.data()), gr::ReadResult::Ok);
  EXPECT_EQ(got, want);
  // Each of these calls breaks one rule: 25 where 24 is accepted, a start index of 120 where 119
  // is the last, and a missing buffer.
  EXPECT_EQ(raw->ReadEpochs(0, 1, 25, 0, 7, got.data()), E_INVALIDARG);
  EXPECT_EQ(raw->ReadEpochs(120, 1, 24, 0, 7, got.data()), E_INVALIDARG);
  EXPECT_EQ(raw->ReadEpochs(0, 1, 24, 0, 7, nullptr), E_POINTER);

  for (uint8_t selector : {0, 128}) {
    uint64_t mask = 0;
    ASSERT_EQ(raw->SatelliteMask(selector, &mask), S_OK);
    EXPECT_EQ(mask, *gr::SatelliteMask(*store, window, selector));
  }
  // Rules out that the comparison above merely matched two empty masks.
  uint64_t mask = 0;
  ASSERT_EQ(raw->SatelliteMask(0, &mask), S_OK);
  EXPECT_NE(mask, 0u);
  EXPECT_EQ(raw->SatelliteMask(7, &mask), E_INVALIDARG);

  // An occupation without raw data does not answer the interface.
  auto bare = New(CLSID_HostGpsOccupation);
  ComPtr<IRawEpochSource> none;
  EXPECT_EQ(bare->QueryInterface(IID_OF(IRawEpochSource), none.AsVoidOut()), E_NOINTERFACE);
  EXPECT_FALSE(none);
}

TEST_F(RinexImportTest, ASavedAndReloadedJobServesTheSameRawData) {
  auto job = New(CLSID_HostJob);
  const auto result = Import(job.Get(), SampleSource("07590920.05o"));
  ASSERT_EQ(result.occupations.size(), 1u);
  // Returns the first epoch's record and stores the epoch count. It uses EXPECT throughout because
  // ASSERT returns without a value, which a lambda with a result does not allow. An occupation
  // that lacks the interface gives a zeroed record.
  auto first_record = [](IPropertyObject* o, uint32_t* count) {
    std::vector<uint8_t> r(gr::record::kSize, 0);
    ComPtr<IRawEpochSource> raw;
    EXPECT_EQ(o->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
    if (!raw) return r;
    raw->GetEpochCount(count);
    EXPECT_EQ(raw->ReadEpochs(0, 1, 24, 0, 7, r.data()), S_OK);
    return r;
  };
  uint32_t count_before = 0, count_after = 0;
  const auto before = first_record(result.occupations[0].Get(), &count_before);

  const ComPtr<IPropertyObject> again = SaveAndReload(job.Get(), CLSID_HostGpsOccupation, fixture);
  ASSERT_TRUE(again);
  const auto after = first_record(again.Get(), &count_after);
  EXPECT_EQ(count_after, count_before);
  // A fixed number is needed as well, since two counts of 0 would also be equal.
  EXPECT_EQ(count_after, 120u);
  EXPECT_EQ(after, before);
}

TEST_F(RinexImportTest, ASecondImportOfTheSameFileJoinsTheFirstOnesGroupAndLeavesThePointAlone) {
  auto job = New(CLSID_HostJob);
  const gr::RinexSource source = SampleSource("07590920.05o");
  const auto first = Import(job.Get(), source);
  ASSERT_EQ(first.occupations.size(), 1u);
  auto point = ObjectAt(first.occupations[0].Get(), 2);
  ASSERT_TRUE(point);
  ComPtr<IGeoCoordPoint> position;
  ASSERT_EQ(point->QueryInterface(IID_OF(IGeoCoordPoint), position.AsVoidOut()), S_OK);
  // The point is moved to a position the file does not contain. If the second import wrote the
  // header's position again, the check of coordinate 0 below would find that value instead of 1.0.
  ASSERT_EQ(position->WriteCoordPoint(GeoCoordPoint(nullptr, 1.0, 2.0, 3.0, geo::kCartesianComplete)), S_OK);

  const auto second = Import(job.Get(), source);
  ASSERT_EQ(second.occupations.size(), 1u);
  IPropertyObject* a = first.occupations[0].Get();
  IPropertyObject* b = second.occupations[0].Get();
  // The index groups occupations by receiver (53), source key (51) and owner.
  EXPECT_EQ(TextAt(b, 51), TextAt(a, 51));
  EXPECT_EQ(TextAt(b, 53), TextAt(a, 53));
  EXPECT_EQ(ObjectAt(b, kOwner).Get(), ObjectAt(a, kOwner).Get());
  EXPECT_EQ(ObjectAt(b, 2).Get(), point.Get());
  GeoCoordPoint xyz;
  position->ReadCoordPoint(0, &xyz);
  EXPECT_EQ(xyz.GetCoord(0), 1.0);
  EXPECT_EQ(ObjectAt(b, 3).Get(), ObjectAt(a, 3).Get());  // the antenna by name
}

// Kind 0 is the offset from the mark to L1, kind 4 the antenna's own L1 offset, and kind 8 the
// first less the second, which leaves the antenna's reference point above the mark.
TEST_F(RinexImportTest, AntennaOffsetsOfKinds0And4And8) {
  auto antenna = New(CLSID_HostAntenna);
  antenna->set_Value(1, Text("TEST ANTENNA"), 0, 0, nullptr);
  const double radius = 0.12, l1_up = 0.065, slant_correction = 0.031, l1_east = 0.002, l1_north = -0.001;
  for (auto [id, v] : {std::pair{3, radius}, {4, l1_up}, {6, slant_correction}, {8, l1_east}, {10, l1_north}})
    antenna->set_Value(id, Of(kBinFloat, v), 0, 0, nullptr);
  auto o = New(CLSID_HostGpsOccupation);
  o->set_Object(3, antenna.Get(), 0, nullptr, -1);
  const double height = 1.5, azimuth = 0.3, along = 0.2, up = 0.01, across = -0.05;
  for (auto [id, v] : {std::pair{4, height}, {81, azimuth}, {82, along}, {83, up}, {84, across}})
    o->set_Value(id, Of(kBinFloat, v), 0, 0, nullptr);

  struct Case {
    const char* what;
    uint8_t slant;
    std::array<double, 3> mark_to_l1;
  };
  // The horizontal part is the same in both cases: (along, across) turned by the azimuth, plus the
  // antenna's own offset, giving about 0.2048 north and 0.0133 east. Upwards, the vertical case
  // gives 1.5 + 0.065 + 0.01 = 1.575. The slant case gives sqrt(2.25 - 0.0144) + 0.031, about
  // 1.5262, and uses neither l1_up nor up.
  const Case cases[] = {
      {"vertical height", 0,
       {l1_north + std::cos(azimuth) * along - std::sin(azimuth) * across,
        l1_east + std::sin(azimuth) * along + std::cos(azimuth) * across, height + l1_up + up}},
      {"slant height", 1,
       {l1_north + std::cos(azimuth) * along - std::sin(azimuth) * across,
        l1_east + std::sin(azimuth) * along + std::cos(azimuth) * across,
        std::sqrt(height * height - radius * radius) + slant_correction}},
  };
  ComPtr<IAntennaOffsets> offsets;
  ASSERT_EQ(o->QueryInterface(IID_OF(IAntennaOffsets), offsets.AsVoidOut()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    o->set_Value(5, Of(kBinUnsigned, c.slant), 0, 0, nullptr);
    double n = 0, e = 0, u = 0;
    int32_t kind = 0;
    ASSERT_EQ(offsets->GetOffset(&n, &e, &u, &kind), S_OK);
    EXPECT_DOUBLE_EQ(n, c.mark_to_l1[0]);
    EXPECT_DOUBLE_EQ(e, c.mark_to_l1[1]);
    EXPECT_DOUBLE_EQ(u, c.mark_to_l1[2]);
    kind = 4;
    ASSERT_EQ(offsets->GetOffset(&n, &e, &u, &kind), S_OK);
    // Stored values are handed out as they are, so exact equality holds here, while the computed
    // offsets are compared with a few units of rounding allowed.
    EXPECT_EQ((std::array{n, e, u}), (std::array{l1_north, l1_east, l1_up}));
    kind = 8;
    ASSERT_EQ(offsets->GetOffset(&n, &e, &u, &kind), S_OK);
    EXPECT_DOUBLE_EQ(n, c.mark_to_l1[0] - l1_north);
    EXPECT_DOUBLE_EQ(e, c.mark_to_l1[1] - l1_east);
    EXPECT_DOUBLE_EQ(u, c.mark_to_l1[2] - l1_up);
  }
  for (int32_t bad : {1, 2, 3, 5, 7, 9, -1}) {
    double n = 0, e = 0, u = 0;
    int32_t kind = bad;
    EXPECT_EQ(offsets->GetOffset(&n, &e, &u, &kind), E_INVALIDARG) << bad;
  }
  // Without an antenna every term counts 0, the occupation's own offsets too.
  o->set_Object(3, nullptr, 0, nullptr, -1);
  o->set_Value(5, Of(kBinUnsigned, uint8_t{0}), 0, 0, nullptr);
  // Starting from 9 shows that the zeros expected below were really written by the call.
  double n = 9, e = 9, u = 9;
  int32_t kind = 0;
  ASSERT_EQ(offsets->GetOffset(&n, &e, &u, &kind), S_OK);
  EXPECT_EQ((std::array{n, e, u}), (std::array{0.0, 0.0, height}));
  kind = 4;
  ASSERT_EQ(offsets->GetOffset(&n, &e, &u, &kind), S_OK);
  EXPECT_EQ((std::array{n, e, u}), (std::array{0.0, 0.0, 0.0}));
}

TEST_F(RinexImportTest, TheOccupationsPositionIsHeldByTheRecordInItsPositionProperty) {
  auto o = New(CLSID_HostGpsOccupation);
  ComPtr<IGeoCoordPoint> position;
  ASSERT_EQ(o->QueryInterface(IID_OF(IGeoCoordPoint), position.AsVoidOut()), S_OK);
  GeoCoordPoint empty;
  EXPECT_EQ(position->ReadCoordPoint(0, &empty), S_FALSE);
  ASSERT_EQ(position->WriteCoordPoint(GeoCoordPoint(nullptr, -2.5e6, 4.1e6, 4.2e6, geo::kCartesianComplete)), S_OK);
  // The test never made this record; the first write did, and put it in 54. It therefore has to be
  // handed to the fixture by hand.
  auto record = ObjectAt(o.Get(), 54);
  ASSERT_TRUE(record);
  fixture.Adopt(record.Get());
  EXPECT_EQ(record->is_CLSID(CLSID_HostCoordRecord), S_OK);
  GeoCoordPoint xyz;
  ASSERT_EQ(position->ReadCoordPoint(0, &xyz), S_OK);
  EXPECT_EQ(xyz.GetCoord(1), 4.1e6);
}

}  // namespace
