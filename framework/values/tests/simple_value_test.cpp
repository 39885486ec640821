/*
 * Checks which storage a simple value picks and who owns the bytes afterwards. Most cases fill a
 * value through SetRaw or Assign, then look at storage(), the data pointer and the bytes behind
 * it. Equal pointers show sharing or referencing, different ones show a copy. Typed values serve
 * as sources and as a way to read the result back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/values/simple_value.h"
#include "framework/values/typed_value.h"

namespace {

// Nine bytes is one more than the inline slot holds, the shortest length for which the copy flag
// matters.
const unsigned char kNineBytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(SimpleValue, DefaultIsTheEmptyValue) {
  TSimpleBinValue empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetDescr(), (_bin_value_descr{0, 0, 1}));
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.storage(), TSimpleBinValue::kStorageNone);
}

TEST(SimpleValue, StorageFollowsLengthAndCopyFlag) {
  TSimpleBinValue value;
  const double eight = 3.5;
  // The copy flag is 0 here, yet eight bytes are still copied because they fit inline.
  EXPECT_TRUE(value.SetRaw(kBinFloat, &eight, 8, 0));
  EXPECT_EQ(value.storage(), TSimpleBinValue::kStorageInline);
  EXPECT_NE(value.GetData(), &eight);
  EXPECT_TRUE(value.IsValid());

  EXPECT_TRUE(value.SetRaw(kBinRecord, kNineBytes, 9, 0));
  EXPECT_EQ(value.storage(), TSimpleBinValue::kStorageReference);
  EXPECT_EQ(value.GetData(), kNineBytes);

  // Only the low byte of the flags counts: 0x101 has 1 there, so the bytes are copied into a
  // shared buffer.
  EXPECT_TRUE(value.SetRaw(kBinRecord, kNineBytes, 9, 0x101));
  EXPECT_EQ(value.storage(), TSimpleBinValue::kStorageShared);
  EXPECT_NE(value.GetData(), kNineBytes);
  EXPECT_EQ(std::memcmp(value.GetData(), kNineBytes, 9), 0);
  EXPECT_EQ(value.GetByteSize(), 9u);

  // Null data empties the value but keeps the type and size it came with, as the descriptor below
  // shows.
  EXPECT_TRUE(value.SetRaw(kBinRecord, nullptr, 9, 1));
  EXPECT_EQ(value.storage(), TSimpleBinValue::kStorageNone);
  EXPECT_FALSE(value.IsValid());
  EXPECT_EQ(value.GetDescr(), (_bin_value_descr{1, 9, 1}));
}

TEST(SimpleValue, TextKeepsItsTerminatorAndElementSizeZero) {
  TSimpleBinValue shortText;
  shortText.SetRaw(kBinText, "abc", 0, 0);
  EXPECT_EQ(shortText.storage(), TSimpleBinValue::kStorageInline);
  // The element size stays 0 as given; the byte size is worked out from the data as three letters
  // plus the terminator.
  EXPECT_EQ(shortText.GetSize(), 0u);
  EXPECT_EQ(shortText.GetByteSize(), 4u);
  EXPECT_STREQ(static_cast<const char*>(shortText.GetData()), "abc");

  const std::string longer = "a longer text than eight bytes";
  // The typed temporary is gone after this statement, so the text has to be copied, which flag 1
  // asks for.
  TSimpleBinValue copied(TBinValue<YString>(longer), 1);
  EXPECT_EQ(copied.storage(), TSimpleBinValue::kStorageShared);
  EXPECT_EQ(copied.GetByteSize(), longer.size() + 1);
  EXPECT_EQ(TBinValue<YString>(copied).Get(), longer);
}

TEST(SimpleValue, CopiesShareTheBufferAndOutliveTheOriginal) {
  auto* original = new TSimpleBinValue;
  original->SetRaw(kBinRecord, kNineBytes, 9, 1);
  TSimpleBinValue copy(*original);
  TSimpleBinValue assigned;
  assigned = *original;
  // The same address means that the copy raised the count on one buffer instead of duplicating the
  // bytes. Deleting the original then only lowers that count.
  EXPECT_EQ(copy.GetData(), original->GetData());
  delete original;
  EXPECT_EQ(std::memcmp(copy.GetData(), kNineBytes, 9), 0);
  EXPECT_EQ(std::memcmp(assigned.GetData(), kNineBytes, 9), 0);

  TSimpleBinValue moved(std::move(copy));
  EXPECT_EQ(std::memcmp(moved.GetData(), kNineBytes, 9), 0);
  EXPECT_EQ(copy.GetData(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(SimpleValue, ReassigningFromItsOwnBytesIsSafe) {
  TSimpleBinValue value;
  value.SetRaw(kBinRecord, kNineBytes, 9, 1);
  // The source pointer is the value's own shared buffer. The bytes must be copied before that
  // buffer is released, or the comparison below would read freed memory.
  EXPECT_EQ(value.Assign(value), S_OK);
  EXPECT_EQ(std::memcmp(value.GetData(), kNineBytes, 9), 0);
  EXPECT_EQ(value.Assign(_bin_value_descr{kBinRecord, 4, 1}, static_cast<const unsigned char*>(value.GetData()) + 1, 1),
            S_OK);
  // Four bytes taken from the second byte on fit inline, so the shared buffer they came from is no
  // longer needed: the value now holds 2, 3, 4, 5.
  EXPECT_EQ(value.storage(), TSimpleBinValue::kStorageInline);
  EXPECT_EQ(std::memcmp(value.GetData(), kNineBytes + 1, 4), 0);
}

TEST(SimpleValue, TakesAnyTypedValueAndGivesItBack) {
  TSimpleBinValue value(TBinValue<unsigned short>(0xBEEF));
  EXPECT_EQ(value.GetDescr(), (_bin_value_descr{3, 2, 1}));
  EXPECT_EQ(TBinValue<unsigned short>(value).Get(), 0xBEEF);
  // An invalid typed value carries no data: the copy is empty.
  TBinValue<double> invalid;
  invalid.ClearValid();
  EXPECT_FALSE(TSimpleBinValue(invalid).IsValid());
}

}  // namespace
