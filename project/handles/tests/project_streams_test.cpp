// The bytes of the "Source Handles" and "Changed Objects" streams, and how
// reading them fills the maps.
#include "project/handles/project_streams.h"

#include "project/handles/tests/handles_test_support.h"

using namespace handles_test;

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, std::initializer_list<uint8_t> more) { b.insert(b.end(), more); }
// Lowest byte first: 0x01020304 becomes 04 03 02 01.
void AppendU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }
// Adds the 16 bytes of a source id in stored order, the order in which the groups are sorted as
// well.
void AppendSource(Bytes& b, const GUID& g) {
  GuidBytes stored = ToStoredBytes(g);
  b.insert(b.end(), stored.begin(), stored.end());
}

// Writing and reading go through the same handles map, so a handle written for a point leads back
// to that same point when the stream is read.
struct ProjectStreamsTest : HandleMapsTest {
  // A point entered in the handle map under handle (0: none).
  ComPtr<IPropertyObject> PointWithHandle(uint32_t handle) {
    ComPtr<IPropertyObject> p = NewPoint();
    if (handle != 0) handles.SetObjectHandle(p.Get(), handle);
    return p;
  }
  Bytes WrittenSources(const SrcHandle2ObjectMap& map) {
    ComPtr<IStream> s = StreamOf({});
    EXPECT_EQ(WriteSourceHandles(s.Get(), map, &handles), S_OK);
    return BytesOf(s.Get());
  }
  Bytes WrittenMasks(const ObjWithEventsMaskMap& map) {
    ComPtr<IStream> s = StreamOf({});
    EXPECT_EQ(WriteChangedObjects(s.Get(), map, &handles), S_OK);
    return BytesOf(s.Get());
  }
  TestHandleMap handles;
};

constexpr GUID kSource = MakeGuid("01020304-0506-0708-090a-0b0c0d0e0f10");

}  // namespace

// The source-handle stream ends with a null source id of 16 zero bytes, the mask stream with a
// zero handle of 4 bytes.
TEST_F(ProjectStreamsTest, AnEmptyJobWritesOnlyTheEndMarkers) {
  auto owner = NewMapsOwner();
  EXPECT_EQ(WrittenSources(owner->sources), Bytes(16, 0));
  EXPECT_EQ(WrittenMasks(owner->masks), Bytes(4, 0));
}

TEST_F(ProjectStreamsTest, SourceHandlesAreWrittenInStoredByteOrderAndHandleOrder) {
  auto owner = NewMapsOwner();
  ComPtr<IPropertyObject> p = PointWithHandle(3), q = PointWithHandle(0x01020304), loose = PointWithHandle(0);
  // Bound as 7 before 2, so that the order in the stream has to come from the map and not from the
  // calls.
  ASSERT_EQ(owner->sources.Set(kSource, 7, p.Get(), nullptr), S_OK);
  ASSERT_EQ(owner->sources.Set(kSource, 2, q.Get(), nullptr), S_OK);
  ASSERT_EQ(owner->sources.Set(kSource, 9, loose.Get(), nullptr), S_OK);  // no handle: left out

  Bytes expected;
  // The first three fields of the id are stored with their lowest byte first, so
  // 01020304-0506-0708 starts 04 03 02 01 06 05 08 07; the last eight bytes keep their order.
  // Spelled out here rather than taken from ToStoredBytes, so the conversion itself is checked.
  Append(expected, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10});
  // A pair is the source's handle followed by the object's own handle, here 2 and 0x01020304.
  Append(expected, {2, 0, 0, 0, 0x04, 0x03, 0x02, 0x01});
  Append(expected, {7, 0, 0, 0, 3, 0, 0, 0});
  // Eight zero bytes, an empty pair, end the group; the 16 after them are the null source id that
  // ends the stream.
  AppendZeros(expected, 8 + 16);
  EXPECT_EQ(WrittenSources(owner->sources), expected);
}

TEST_F(ProjectStreamsTest, SourceIdsDifferingInTheirFirstStoredByteGoInThatByteOrder) {
  // Numerically 0x100 is the larger Data1; stored, its first byte 0x00 is
  // the smaller one.
  constexpr GUID kLowByte = MakeGuid("00000100-0000-0000-0000-000000000000");
  constexpr GUID kHighByte = MakeGuid("000000ff-0000-0000-0000-000000000000");
  auto owner = NewMapsOwner();
  // Added in the opposite of the expected order. AddSource makes groups without pairs, so each
  // takes 16 bytes of id and 8 of end marker.
  owner->sources.AddSource(kHighByte);
  owner->sources.AddSource(kLowByte);
  Bytes expected;
  AppendSource(expected, kLowByte);
  AppendZeros(expected, 8);
  AppendSource(expected, kHighByte);
  AppendZeros(expected, 8 + 16);
  EXPECT_EQ(WrittenSources(owner->sources), expected);
  EXPECT_EQ(expected[0], 0x00);
  // The second group starts at 16 + 8 = 24.
  EXPECT_EQ(expected[24], 0xff);
}

// The pair is dropped because its object has no handle, but the group's id is still written, so
// the source id survives a round trip without its bindings.
TEST_F(ProjectStreamsTest, AGroupWithoutWrittenPairsReadsBackAsAnEmptySource) {
  auto owner = NewMapsOwner();
  ComPtr<IPropertyObject> loose = PointWithHandle(0);
  ASSERT_EQ(owner->sources.Set(kSource, 4, loose.Get(), nullptr), S_OK);
  Bytes expected;
  AppendSource(expected, kSource);
  AppendZeros(expected, 8 + 16);
  Bytes written = WrittenSources(owner->sources);
  ASSERT_EQ(written, expected);

  auto reader = NewMapsOwner();
  ComPtr<IStream> s = StreamOf(written);
  EXPECT_EQ(ReadSourceHandles(s.Get(), reader->sources, &handles), S_OK);
  ASSERT_EQ(reader->sources.GetSources().count(kSource), 1u);
  EXPECT_TRUE(reader->sources.GetSources().at(kSource).empty());
}

TEST_F(ProjectStreamsTest, ANullSourceIdIsNotWrittenSoLaterGroupsSurvive) {
  constexpr GUID kOther = MakeGuid("00000001-0000-0000-0000-000000000000");
  auto owner = NewMapsOwner();
  ComPtr<IPropertyObject> p = PointWithHandle(1), q = PointWithHandle(2);
  // A null id in the stream would read as its end marker, and kOther, which sorts after it, would
  // be lost. The whole group is left out instead, along with its binding of p.
  ASSERT_EQ(owner->sources.Set(GUID_NULL, 5, p.Get(), nullptr), S_OK);
  ASSERT_EQ(owner->sources.Set(kOther, 6, q.Get(), nullptr), S_OK);
  ASSERT_EQ(owner->sources.Set(kOther, 0, p.Get(), nullptr), S_OK);  // would end its group early

  Bytes expected;
  AppendSource(expected, kOther);
  Append(expected, {6, 0, 0, 0, 2, 0, 0, 0});
  AppendZeros(expected, 8 + 16);
  Bytes written = WrittenSources(owner->sources);
  ASSERT_EQ(written, expected);

  auto reader = NewMapsOwner();
  ComPtr<IStream> s = StreamOf(written);
  EXPECT_EQ(ReadSourceHandles(s.Get(), reader->sources, &handles), S_OK);
  ComPtr<IPropertyObject> found;
  EXPECT_EQ(reader->sources.Find(kOther, 6, &found), S_OK);
  EXPECT_EQ(found.Get(), q.Get());
}

// The stream is built by hand, so reading is checked independently of the writer.
TEST_F(ProjectStreamsTest, ReadingSourceHandlesBindsKnownObjectsAndSkipsTheRest) {
  constexpr GUID kSecond = MakeGuid("ffffffff-0000-0000-0000-000000000000");
  ComPtr<IPropertyObject> p = PointWithHandle(10), q = PointWithHandle(11);
  Bytes stream;
  AppendSource(stream, kSource);
  Append(stream, {1, 0, 0, 0, 10, 0, 0, 0});
  Append(stream, {2, 0, 0, 0, 99, 0, 0, 0});  // no object has handle 99
  Append(stream, {3, 0, 0, 0, 10, 0, 0, 0});  // the same object under a second key
  AppendZeros(stream, 8);
  AppendSource(stream, kSecond);
  Append(stream, {1, 0, 0, 0, 11, 0, 0, 0});
  AppendZeros(stream, 8 + 16);

  auto reader = NewMapsOwner();
  ComPtr<IStream> s = StreamOf(stream);
  ASSERT_EQ(ReadSourceHandles(s.Get(), reader->sources, &handles), S_OK);
  const auto& sources = reader->sources.GetSources();
  ASSERT_EQ(sources.size(), 2u);
  // Keys 1 and 3 are bound; key 2 names handle 99 and is passed over without failing the read.
  EXPECT_EQ(sources.at(kSource).size(), 2u);
  EXPECT_EQ(sources.at(kSource).at(3).Get(), p.Get());
  EXPECT_EQ(sources.at(kSecond).at(1).Get(), q.Get());
  EXPECT_EQ(reader->sources.KeyCount(p.Get()), 2u);
  EXPECT_EQ(Manager()->GetStepCount(0), 0u) << "reading records no undo";

  // Written again, the same bytes (but for the pair whose object is unknown).
  stream.erase(stream.begin() + 24, stream.begin() + 32);
  EXPECT_EQ(WrittenSources(reader->sources), stream);
}

TEST_F(ProjectStreamsTest, ATruncatedSourceHandlesStreamKeepsWhatWasComplete) {
  ComPtr<IPropertyObject> p = PointWithHandle(10);
  Bytes stream;
  AppendSource(stream, kSource);
  Append(stream, {1, 0, 0, 0, 10, 0, 0, 0});
  // Only three of the four bytes of the next source handle. The read has to fail, yet the pair
  // before it was bound as soon as it was complete and stays.
  Append(stream, {2, 0, 0});
  auto reader = NewMapsOwner();
  ComPtr<IStream> s = StreamOf(stream);
  EXPECT_TRUE(FAILED(ReadSourceHandles(s.Get(), reader->sources, &handles)));
  EXPECT_EQ(reader->sources.KeyCount(p.Get()), 1u);
}

// An event code c is bit c + 7 of a mask of six 32-bit words, so -7 is bit 0 and 0 is bit 7. Code
// 184 is bit 191, and 191 - 5 * 32 = 31 is the top bit of word 5.
TEST_F(ProjectStreamsTest, ChangedObjectsAreHandleAndSixLittleEndianWords) {
  auto owner = NewMapsOwner();
  ComPtr<IPropertyObject> p = PointWithHandle(3), loose = PointWithHandle(0);
  owner->masks.Set(p.Get(), {-7, 0, 184}, nullptr, false);
  owner->masks.Set(loose.Get(), {1}, nullptr, false);  // no handle: left out
  Bytes expected;
  AppendU32(expected, 3);
  AppendU32(expected, 0x81);  // codes -7 and 0: bits 0 and 7 of word 0
  // Words 1 to 4, which hold none of the three codes.
  AppendZeros(expected, 16);
  AppendU32(expected, 0x80000000u);  // code 184: the top bit of word 5
  // The zero handle that ends the stream.
  AppendZeros(expected, 4);
  EXPECT_EQ(WrittenMasks(owner->masks), expected);
}

TEST_F(ProjectStreamsTest, ReadMasksAreORedIntoTheStoredOnesWithTheEventOnlyOnChange) {
  ComPtr<IPropertyObject> p = PointWithHandle(1), q = PointWithHandle(2);
  auto owner = NewMapsOwner();
  owner->masks.Set(p.Get(), {1, 2}, nullptr, false);
  owner->masks.Set(q.Get(), {1, 2}, nullptr, false);
  // Attached after the masks are set, so only events caused by reading are counted.
  PostRecorder recorder;
  TPropertyObjectEventsImpl events(&recorder);
  events.Attach(p.Get());
  events.Attach(q.Get());

  Bytes stream;
  TEventsMask more{3}, contained{2};
  // {3} adds a code to the {1, 2} of p, while {2} is already contained in the {1, 2} of q, so only
  // p changes.
  AppendU32(stream, 1);
  for (int i = 0; i < 6; ++i) AppendU32(stream, more.Word(i));
  AppendU32(stream, 2);
  for (int i = 0; i < 6; ++i) AppendU32(stream, contained.Word(i));
  AppendU32(stream, 77);  // names no object
  for (int i = 0; i < 6; ++i) AppendU32(stream, more.Word(i));
  AppendZeros(stream, 4);

  ComPtr<IStream> s = StreamOf(stream);
  EXPECT_EQ(ReadChangedObjects(s.Get(), owner->masks, &handles), S_OK);
  EXPECT_EQ(*owner->masks.Get(p.Get()), (TEventsMask{1, 2, 3}));
  EXPECT_EQ(*owner->masks.Get(q.Get()), (TEventsMask{1, 2}));
  // The entry for handle 77 has its mask words consumed but adds nothing to the map.
  EXPECT_EQ(owner->masks.size(), 2u);
  EXPECT_EQ(recorder.Count(kEventMaskChanged), 1) << "only the changed mask sends -7";
  EXPECT_EQ(Manager()->GetStepCount(0), 0u);
}

TEST_F(ProjectStreamsTest, ATruncatedChangedObjectsStreamFailsWithEarlierEntriesApplied) {
  ComPtr<IPropertyObject> p = PointWithHandle(1), q = PointWithHandle(2), r = PointWithHandle(3);
  // Two whole entries of 28 bytes each: a handle, word 0 with one bit set, and 20 bytes for the
  // other five words.
  Bytes complete;
  AppendU32(complete, 1);
  AppendU32(complete, 0x10);
  AppendZeros(complete, 20);
  AppendU32(complete, 2);
  AppendU32(complete, 0x20);
  AppendZeros(complete, 20);

  struct Case {
    const char* what;
    size_t extra;  // bytes of a third entry (handle 3) that made it
  };
  // With 0 extra bytes the stream stops cleanly between entries and still has to fail, since only
  // a zero handle ends it. 2 bytes cut the handle in half. 14 bytes bring the handle and 10 of the
  // 24 mask bytes, so word 0 has arrived but the entry must not be applied.
  for (Case c : {Case{"no end marker", 0}, Case{"a cut handle", 2}, Case{"a cut mask", 4 + 10}}) {
    Bytes stream = complete;
    Bytes third;
    AppendU32(third, 3);
    AppendU32(third, 0x40);
    AppendZeros(third, 20);
    stream.insert(stream.end(), third.begin(), third.begin() + static_cast<long>(c.extra));

    // A new owner for each case, so that masks read in an earlier round can't satisfy the checks.
    auto owner = NewMapsOwner();
    ComPtr<IStream> s = StreamOf(stream);
    EXPECT_EQ(ReadChangedObjects(s.Get(), owner->masks, &handles), STG_E_READFAULT) << c.what;
    ASSERT_NE(owner->masks.Get(p.Get()), nullptr) << c.what;
    EXPECT_EQ(owner->masks.Get(p.Get())->Word(0), 0x10u) << c.what;
    ASSERT_NE(owner->masks.Get(q.Get()), nullptr) << c.what;
    EXPECT_EQ(owner->masks.Get(q.Get())->Word(0), 0x20u) << c.what;
    EXPECT_EQ(owner->masks.Get(r.Get()), nullptr) << c.what;
  }
}

TEST_F(ProjectStreamsTest, MasksRoundTripThroughTheirStream) {
  ComPtr<IPropertyObject> p = PointWithHandle(4), q = PointWithHandle(5);
  auto writer = NewMapsOwner();
  // The codes are spread over the words: -7 is bit 0 of word 0, 30 is bit 5 of word 1 (37 - 32),
  // 100 is bit 11 of word 3 (107 - 96), and 184 below is the top bit of word 5.
  writer->masks.Set(p.Get(), {-7, 30, 100}, nullptr, false);
  writer->masks.Set(q.Get(), {184}, nullptr, false);
  ComPtr<IStream> s = StreamOf(WrittenMasks(writer->masks));
  auto reader = NewMapsOwner();
  ASSERT_EQ(ReadChangedObjects(s.Get(), reader->masks, &handles), S_OK);
  EXPECT_EQ(*reader->masks.Get(p.Get()), (TEventsMask{-7, 30, 100}));
  EXPECT_EQ(*reader->masks.Get(q.Get()), (TEventsMask{184}));
}
