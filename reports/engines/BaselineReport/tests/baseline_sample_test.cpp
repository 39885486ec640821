// The baseline report on the imported sample job, its numbers parsed back
// from the item's text: the 0759-3040 vector's length and north, east and
// up components against numpy (the rotation rows at the start point), its
// precisions from the covariance turned into the local frame, and the RMS
// in the horizontal precision's format. The vector is an RTK Topo
// observation (method code 2): the default method set (PP Static and PP
// Stop) leaves it out.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/module/com_object.h"
#include "reports/engines/BaselineReport/baseline_engine.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace table_test;

// Each test gets its own engine, job and option object. The columns and methods set through the
// options persist for the rest of a test, so a second Run sees whatever the earlier calls left in
// place.
struct BaselineSample : ::testing::Test {
  BaselineSample() {
    auto* made = new CComObject<TBaselineReportEngine>();
    EXPECT_EQ(made->FinalConstruct(), S_OK);
    EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
    options = engine.As<IPropertyObject>();
  }
  void Columns(std::initializer_list<uint16_t> ids) {
    int32_t i = 0;
    for (uint16_t id : ids) options->set_Value(10, TStoredBinValue::Of(kBinUnsigned, id), i++, 0, nullptr);
    // A zero id goes into the slot after the last one to close the list, so ids left there by a
    // longer list are not read on. Columns({24}) writes 24 to slot 0 and 0 to slot 1.
    options->set_Value(10, TStoredBinValue::Of(kBinUnsigned, uint16_t(0)), i, 0, nullptr);
  }
  void Methods(uint32_t set) { options->set_Value(12, TStoredBinValue::Of(kBinUnsigned, set), 0, 0, nullptr); }
  ItemTable Run() {
    // The run is kept in a member so that assertions made after the parse can still print the raw
    // item text.
    run = RunTableItem(engine.Get(), job.Environment());
    EXPECT_EQ(run.ended, S_OK);
    return ParseItemTable(run.item);
  }
  // Members are built in this order and destroyed in reverse, so the scratch area exists before
  // the job and outlives the engine.
  ReportScratch scratch;
  SampleJob job;
  ComPtr<IReportEngine> engine;
  ComPtr<IPropertyObject> options;
  ItemRun run;
};

// Counts the printed decimals, which set the comparison tolerance: "12.345" has length 6 and its
// dot at 2, giving 3. A number without a dot gives 0.
int Decimals(const std::string& number) {
  const size_t dot = number.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(number.size() - dot - 1);
}

TEST_F(BaselineSample, TheRtkVectorShowsOnlyWhenItsMethodIsTicked) {
  ASSERT_TRUE(job.Imported());
  Columns({24});
  EXPECT_TRUE(Run().rows.empty()) << "PP Static and PP Stop only\n" << run.item;
  Methods(0x1);
  const ItemTable table = Run();
  ASSERT_EQ(table.rows.size(), 1u) << run.item;
  // The names are joined by the minus sign U+2212, so a plain hyphen here would not match. The
  // name leads the row without being among the chosen ids, which is why seven ids give eight cells
  // below.
  EXPECT_EQ(table.rows[0][0].text, "0759\u22123040");
}

TEST_F(BaselineSample, LocalComponentsPrecisionsAndRmsAgreeWithNumpy) {
  ASSERT_TRUE(job.Imported());
  ASSERT_TRUE(HaveProgram("python3")) << "the judge runs on /usr/bin/python3 with python3-numpy";
  Methods(0x1);
  Columns({24, 25, 26, 27, 17, 18, 2001});
  const ItemTable table = Run();
  ASSERT_EQ(table.rows.size(), 1u) << run.item;
  ASSERT_EQ(table.rows[0].size(), 8u) << run.item;

  const auto vectors = SampleElements("GPS");
  SampleAttributes vector, start;
  // Elements without DX are passed over, and if several carry it the last one wins.
  for (const auto& v : vectors)
    if (v.count("DX")) vector = v;
  for (const auto& p : SampleElements("Point"))
    if (p.at("Name") == "0759") start = p;
  ASSERT_FALSE(vector.empty());
  const std::string judge =
      "/usr/bin/python3 -c 'import numpy as np\n"
      "f,l=np.radians(" + start.at("Lat") + "),np.radians(" + start.at("Lon") + ")\n"
      "R=np.array([[-np.sin(f)*np.cos(l),-np.sin(f)*np.sin(l),np.cos(f)],[-np.sin(l),np.cos(l),0],"
      "[np.cos(f)*np.cos(l),np.cos(f)*np.sin(l),np.sin(f)]])\n"
      "d=np.array([" + vector.at("DX") + "," + vector.at("DY") + "," + vector.at("DZ") + "])\n"
      "C=np.diag(np.array([" + vector.at("SX") + "," + vector.at("SY") + "," + vector.at("SZ") + "],dtype=np.float32).astype(float)**2)\n"
      "n=R@d\nL=R@C@R.T\nh=np.sqrt(L[0,0]+L[1,1])\nv=np.sqrt(L[2,2])\n"
      "print(np.linalg.norm(d),n[0],n[1],n[2],h,v,np.hypot(h,v))'";
  const std::vector<double> expected = JudgeNumbers(judge);
  ASSERT_EQ(expected.size(), 7u) << judge;
  const auto& row = table.rows[0];
  const char* what[] = {"length", "dN", "dE", "dU", "horizontal precision", "vertical precision", "RMS"};
  for (size_t i = 0; i < 7; ++i) {
    ASSERT_FALSE(row[i + 1].text.empty()) << what[i] << "\n" << run.item;
    // Allows half a unit of the last printed place, the most that rounding can add: three decimals
    // give 0.0005. The 1e-9 absorbs floating-point noise at the boundary.
    const double tolerance = 0.5 * std::pow(10.0, -Decimals(row[i + 1].text)) + 1e-9;
    EXPECT_NEAR(std::stod(row[i + 1].text), expected[i], tolerance) << what[i] << ": " << row[i + 1].text;
  }
  EXPECT_EQ(Decimals(row[7].text), Decimals(row[5].text)) << "the RMS in the horizontal precision's format";
  EXPECT_EQ(row[5].status, "") << "within the default tolerance";
}

}  // namespace
