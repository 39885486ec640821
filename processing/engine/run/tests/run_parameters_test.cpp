// Run parameters a caller hands a processing run overlay the run's copy of
// the options: exact texts only, and the stop-and-go and kinematic modes
// turned into the list positions those settings hold.
#include <gtest/gtest.h>

#include "platform/framework/stored_value.h"
#include "processing/engine/options/processing_options.h"
#include "processing/engine/run/run_parameters.h"

namespace {

// Each test gets a fresh storage and a fresh options object, but within a test both carry over
// from one Load to the next.
class RunParametersTest : public ::testing::Test {
 protected:
  RunParametersTest() {
    EXPECT_EQ(KVCoCreatePropStorage(&storage_), S_OK);
    EXPECT_EQ(CreateProcessingOptions(&object_), S_OK);
    options_ = dynamic_cast<TProcessingOptions*>(object_.Get());
  }
  void Put(const char* name, const char* text) {
    ASSERT_EQ(storage_->WriteValue(name, TStoredBinValue::Text(text)), S_OK);
  }
  std::vector<YString> Load() { return LoadRunParameters(storage_.Get(), *options_); }

  ComPtr<IPropStorage> storage_;
  ComPtr<IPropertyObject> object_;
  // Points into the object held by object_ and owns no reference of its own.
  TProcessingOptions* options_ = nullptr;
};

// The empty texts are really stored, so this covers the empty case as well as the missing
// "System". The expected values are those of a newly created options object.
TEST_F(RunParametersTest, AnEmptyStorageLeavesEveryOptionAsItWas) {
  Put("ElevationMask", "");
  Put("StaticEngineMode", "");
  EXPECT_TRUE(Load().empty());
  EXPECT_EQ(options_->GetElevationMask(), 15);
  EXPECT_EQ(options_->GetStaticEngine(), 0);
  EXPECT_EQ(options_->GetSatSystem(), 0);
}

TEST_F(RunParametersTest, ElevationMaskTakesTheLeadingInteger) {
  const struct {
    const char* text;
    int32_t mask;
  } cases[] = {{"10", 10}, {"  +12deg", 12}, {"-5", -5}, {"7.9", 7}, {"abc", 0}, {" x12", 0}};
  // The mask of the previous case is still set, so "abc" must actively write 0 over the 7 left by
  // "7.9". For "  +12deg" the blanks and the sign are skipped and reading stops at the "d".
  for (const auto& c : cases) {
    Put("ElevationMask", c.text);
    Load();
    EXPECT_EQ(options_->GetElevationMask(), c.mask) << c.text;
  }
}

TEST_F(RunParametersTest, OnlyTheExactTextGpsOnlyChoosesGps) {
  Put("System", "gps only");
  Load();
  EXPECT_EQ(options_->GetSatSystem(), 0);
  Put("System", "GPS Only");
  Load();
  EXPECT_EQ(options_->GetSatSystem(), 1);
}

TEST_F(RunParametersTest, StaticModeIsTheModeNumberOfTheText) {
  const struct {
    const char* text;
    uint8_t mode;
  } cases[] = {{"PP L1*L2", 1},  {"PP L2 Only", 3},    {"PP L1c", 4},       {"PP L1+L2", 6},
               {"PP Wide Lane", 10}, {"RTK FIXED", 11}, {"RTK L2 Only", 14}, {"RTK Fixed", 0},
               {"Auto", 0}};
  for (const auto& c : cases) {
    // Mode 9 is set first, so an expected 0 proves that "RTK Fixed" or "Auto" overwrote the mode
    // and did not just leave it alone.
    Put("StaticEngineMode", "PP VLBL");
    Load();
    Put("StaticEngineMode", c.text);
    Load();
    EXPECT_EQ(options_->GetStaticEngine(), c.mode) << c.text;
  }
}

TEST_F(RunParametersTest, StopGoAndKinematicModesBecomeTheirListPositions) {
  const struct {
    const char* text;
    uint8_t position;
  } cases[] = {{"PP L1*L2", 1},    {"PP L1 Only", 2},    {"PP Code Diff", 3}, {"PP L1-L2", 4},
               {"PP L1*L2c", 5},   {"PP VLBL", 6},       {"PP Wide Lane", 7}, {"RTK FIXED", 8},
               {"RTK Code Only", 9}, {"RTK L1 Only", 10}, {"RTK L2 Only", 11}};
  // Positions differ from mode numbers: "PP L1-L2" is mode 7 but position 4. The empty answer
  // shows that neither of the two settings raised a warning.
  for (const auto& c : cases) {
    Put("StopGoEngineMode", c.text);
    Put("KinematicEngineMode", c.text);
    EXPECT_TRUE(Load().empty()) << c.text;
    EXPECT_EQ(options_->GetStopGoEngine(), c.position) << c.text;
    EXPECT_EQ(options_->GetKinematicEngine(), c.position) << c.text;
  }
}

TEST_F(RunParametersTest, AModeNoListOffersSetsAutoAndIsReported) {
  for (const char* text : {"PP L2 Only", "PP L1c", "PP L1+L2", "nonsense"}) {
    // Position 6 is set first, so the 0 checked below must come from the rejected text.
    Put("StopGoEngineMode", "PP VLBL");
    Load();
    Put("StopGoEngineMode", text);
    const std::vector<YString> warnings = Load();
    EXPECT_EQ(options_->GetStopGoEngine(), 0) << text;
    // Only the stop-and-go parameter is stored, so one rejected text gives exactly one warning.
    ASSERT_EQ(warnings.size(), 1u) << text;
    EXPECT_NE(warnings[0].find(text), YString::npos);
  }
}

}  // namespace
