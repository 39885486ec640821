// The repeated-observations item on the imported sample job with a
// reversed and a repeated vector and a second-face shot added: its two
// transformations write what xsltproc writes, its deviations agree with an
// independent Python judge, and "fail" marks exactly the deviations over
// their tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>

#include "framework/module/com_object.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/RepeatObsReport/repeat_obs_engine.h"
#include "reports/engines/RepeatObsReport/repeat_obs_source.h"
#include "reports/engines/report_text/tests/text_item_run.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace text_test;
using table_test::SampleJob;
constexpr double kPi = std::numbers::pi;
// One second of arc in radians: half a circle has 180 * 3600 = 648000 of them.
constexpr double kSecond = kPi / 648000.0;

const std::string kJudge = std::string(KV_SOURCE_DIR) +
                           "/reports/engines/RepeatObsReport/tests/repeated_observations_judge.py";

// The returned pointer holds the reference taken by QueryInterface. The report type decides which
// observations are compared, and with that which cells the rows carry: dN, dE and dU for vectors
// alone, dAZ, dVA and dSD for vectors once shots are compared too.
ComPtr<IReportEngine> MakeEngine(uint8_t report_type, const char* title) {
  auto* made = new CComObject<TRecurReportEngine>();
  EXPECT_EQ(made->FinalConstruct(), S_OK);
  ComPtr<IReportEngine> engine;
  EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  auto options = engine.As<IPropertyObject>();
  EXPECT_EQ(options->set_Value(kRecurPropReportType, TStoredBinValue::Of(kBinUnsigned, report_type), 0, 0, nullptr),
            S_OK);
  EXPECT_EQ(options->set_Value(kRecurPropName, TStoredBinValue::Text(title), 0, 0, nullptr), S_OK);
  return engine;
}

// A value that is not valid comes back as NAN rather than 0, so a missing component cannot pass
// for a real one; SetUp tests for it.
double Double(IPropertyObject* o, int32_t id) {
  TBinValue<double> v;
  o->get_Value(id, &v, 0);
  return v.IsValid() ? v.Get() : NAN;
}

void CopyValue(IPropertyObject* from, IPropertyObject* to, int32_t id) {
  TStoredBinValue v;
  from->get_Value(id, &v, 0);
  to->set_Value(id, v, 0, 0, nullptr);
}

// ASSERT_EQ returns from this helper only: after a failed set the test is marked as failed, but
// its caller carries on.
void SetDouble(IPropertyObject* o, int32_t id, double value) {
  ASSERT_EQ(o->set_Value(id, TStoredBinValue::Of(kBinFloat, value), 0, 0, nullptr), S_OK);
}

// A new vector between two of the job's points like the sample's one,
// with the given components.
void AddVector(SampleJob& job, IPropertyObject* model, const char* from, const char* to, double dx, double dy,
               double dz) {
  ComPtr<IPropertyObject> vector = job.New(CLSID_HostGpsObservation);
  ASSERT_TRUE(vector);
  vector->set_Object(3, job.PointNamed(from), 0, nullptr, -1);
  vector->set_Object(4, job.PointNamed(to), 0, nullptr, -1);
  // These values are taken over from the sample's vector. Property 46 matters to the tests: its
  // bit 0x2 selects the tolerances, so the copies are judged by the same limits as the model.
  for (int32_t id : {7, 46, 60, 99}) CopyValue(model, vector.Get(), id);
  SetDouble(vector.Get(), 19, dx);
  SetDouble(vector.Get(), 20, dy);
  SetDouble(vector.Get(), 21, dz);
}

// One value of a row, kept as text because a cell may hold a blank instead of a number; `fail` is
// set when its element carries status="fail".
struct Cell {
  std::string text;
  bool fail = false;
};
struct ReportRow {
  std::string name;
  std::map<std::string, Cell> cells;
};

// The "repvec" rows of a data document.
std::vector<ReportRow> DataRows(const std::string& data) {
  std::vector<ReportRow> rows;
  const std::regex row_pattern("<repvec>([\\s\\S]*?)</repvec>");
  const std::regex cell_pattern("<(\\w+)( status=\"fail\")?>([^<]*)</\\1>");
  // "Name" holds each point's name in an element of its own; its text is
  // the names with "-" between them.
  const std::regex name_pattern("<Name>([\\s\\S]*?)</Name>"), tag("<[^>]*>");
  for (std::sregex_iterator r(data.begin(), data.end(), row_pattern), end; r != end; ++r) {
    ReportRow row;
    const std::string inner = (*r)[1];
    for (std::sregex_iterator c(inner.begin(), inner.end(), cell_pattern); c != end; ++c)
      row.cells[(*c)[1]] = {(*c)[3], (*c)[2].matched};
    std::smatch name;
    // Dropping the tags joins what is left, so two point elements with a dash between them read as
    // 3040-0759.
    if (std::regex_search(inner, name, name_pattern)) row.name = std::regex_replace(name[1].str(), tag, "");
    rows.push_back(row);
  }
  return rows;
}

// Runs the Python judge on the input lines and returns one vector of numbers for each line it
// prints. popen gives a pipe in one direction only, so the input goes through a temporary file
// that the shell redirects. Callers check the number of lines before indexing, since a failed
// judge may print fewer.
std::vector<std::vector<double>> Judge(const std::string& input) {
  char path[] = "/tmp/kvrepeat-judge-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  std::vector<std::vector<double>> lines;
  FILE* pipe = popen(("/usr/bin/python3 " + kJudge + " < " + path).c_str(), "r");
  EXPECT_NE(pipe, nullptr) << "the judge needs /usr/bin/python3";
  if (pipe == nullptr) return lines;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::istringstream in(buffer);
    std::vector<double> numbers;
    // Reading stops at the first thing that is not a number, so a line without numbers gives an
    // empty vector.
    for (double v; in >> v;) numbers.push_back(v);
    lines.push_back(numbers);
  }
  EXPECT_EQ(pclose(pipe), 0) << "the judge failed";
  unlink(path);
  return lines;
}

// Gives "lat lon" ready to be put into a judge line, or "0 0" for a name the sample does not have.
std::string SampleLatLon(const char* name) {
  for (const auto& point : table_test::SampleElements("Point"))
    if (point.at("Name") == name) return point.at("Lat") + " " + point.at("Lon");
  return "0 0";
}

// Prepares a job with three vectors between 0759 and 3040 for each test. A fatal failure in SetUp
// keeps the test body from running, so the tests may rely on model_ and its components. scratch_
// is declared before job_ and is therefore destroyed after it.
class RepeatedObservations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(table_test::HaveProgram("xsltproc")) << "xsltproc (Debian package xsltproc) is a judge";
    ASSERT_TRUE(table_test::HaveProgram("xmllint")) << "xmllint (Debian package libxml2-utils) is a judge";
    ASSERT_TRUE(job_.Imported());
    const auto vectors = job_.Objects(CLSID_HostGpsObservation);
    ASSERT_EQ(vectors.size(), 1u);
    model_ = vectors[0];
    dx_ = Double(model_.Get(), 19), dy_ = Double(model_.Get(), 20), dz_ = Double(model_.Get(), 21);
    ASSERT_FALSE(std::isnan(dx_));
    // The vector measured back from 3040, and again from 0759.
    AddVector(job_, model_.Get(), "3040", "0759", -(dx_ + 0.009), -dy_, -(dz_ - 0.031));
    AddVector(job_, model_.Get(), "0759", "3040", dx_ + 0.003, dy_ + 0.012, dz_);
  }

  // Both transformations equal xsltproc's, and the data files are XML.
  void ExpectTransformationsLikeXsltproc(const TextItemRun& run) {
    EXPECT_EQ(run.ended, S_OK);
    ASSERT_FALSE(run.description_file.empty());
    EXPECT_TRUE(XmllintAccepts(run.description_file));
    EXPECT_TRUE(XmllintAccepts(run.data_file));
    EXPECT_EQ(FileBytes(run.style_sheet_file),
              Xsltproc(std::string(KV_SOURCE_DIR) + "/reports/resources/repeatvreport.xsl", run.description_file));
    EXPECT_EQ(run.item_bytes, Xsltproc(run.style_sheet_file, run.data_file));
    // Searches the whole data text, so a point name containing these letters would fail here as
    // well.
    EXPECT_EQ(run.data.find("nan"), std::string::npos);
    EXPECT_EQ(run.data.find("inf"), std::string::npos);
  }

  table_test::ReportScratch scratch_;
  SampleJob job_;
  ComPtr<IPropertyObject> model_;
  double dx_ = 0, dy_ = 0, dz_ = 0;
};

// Feeds the judge the same three vectors as the job, in the order sample, reversed, repeated, and
// pairs its lines with the report's rows. The report shows deviations without sign, so the judge's
// are compared by absolute value.
TEST_F(RepeatedObservations, GpsVectorsDeviateFromTheirPairsMeanAsThePythonJudgeFinds) {
  ComPtr<IReportEngine> engine = MakeEngine(repeat_obs::kGpsOnly, "Repeated <vectors> & more");
  const TextItemRun run = RunTextItem<TRecurReportEngineSession>(engine.Get(), job_.Environment(), 0);
  ExpectTransformationsLikeXsltproc(run);
  // The title is text in both files.
  EXPECT_NE(run.description.find("<header>Repeated &lt;vectors&gt; &amp; more</header>"), std::string::npos);
  EXPECT_NE(run.item.find("Repeated &lt;vectors&gt; &amp; more"), std::string::npos);

  const std::string ll0759 = SampleLatLon("0759"), ll3040 = SampleLatLon("3040");
  std::ostringstream input;
  // Seventeen significant digits carry a double through text unchanged, so the judge computes with
  // the same numbers as the report.
  input.precision(17);
  input << "gps 0759 3040 " << dx_ << " " << dy_ << " " << dz_ << " " << ll0759 << " " << ll3040 << "\n"
        << "gps 3040 0759 " << -(dx_ + 0.009) << " " << -dy_ << " " << -(dz_ - 0.031) << " " << ll3040 << " "
        << ll0759 << "\n"
        << "gps 0759 3040 " << dx_ + 0.003 << " " << dy_ + 0.012 << " " << dz_ << " " << ll0759 << " " << ll3040
        << "\n";
  const auto expected = Judge(input.str());
  ASSERT_EQ(expected.size(), 3u);

  // Bit 0x2 of property 46 selects the wider limits, 0.01, 0.01 and 0.02 in place of 0.002, 0.002
  // and 0.004, for dN, dE and dU in that order.
  const bool rtk = (GetPropertyByte(model_.Get(), 46) & 0x2) != 0;
  const double tolerance[3] = {rtk ? 0.01 : 0.002, rtk ? 0.01 : 0.002, rtk ? 0.02 : 0.004};
  const auto rows = DataRows(run.data);
  ASSERT_EQ(rows.size(), 3u) << run.data;
  // Rows are matched to the judge's by direction and deviations (two run
  // the same way at the same time).
  std::vector<bool> used(3, false);
  for (const ReportRow& row : rows) {
    SCOPED_TRACE(row.name);
    const bool reversed = row.name.rfind("3040-0759", 0) == 0;
    ASSERT_TRUE(reversed || row.name.rfind("0759-3040", 0) == 0);
    bool matched = false;
    for (size_t j = 0; j < 3 && !matched; ++j) {
      if (used[j] || (j == 1) != reversed) continue;
      bool same = true;
      const char* cells[] = {"dN", "dE", "dU"};
      for (int k = 0; k < 3; ++k)
        same = same && std::fabs(std::stod(row.cells.at(cells[k]).text) - std::fabs(expected[j][k])) <= 0.0005 + 1e-9;
      if (!same) continue;
      matched = used[j] = true;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(row.cells.at(cells[k]).fail, std::fabs(expected[j][k]) > tolerance[k]) << cells[k];
    }
    EXPECT_TRUE(matched) << "no judged vector has these deviations";
  }
}

// Adds a second-face copy of the shot from STN1 to T2 and compares vectors and shots in one
// report. The vectors are checked first and the two T2 rows after them, each against its own part
// of the judge's output.
TEST_F(RepeatedObservations, ASecondFaceShotDeviatesFromItsFirstFaceAsThePythonJudgeFinds) {
  // STN1's shot to T2 again, on the second face, 4" and 6" off and 4 mm
  // longer.
  const auto shots = job_.Objects(CLSID_HostTsObservation);
  ComPtr<IPropertyObject> first;
  for (const auto& shot : shots) {
    ComPtr<IPropertyObject> target;
    shot->get_Object(2, &target, 0);
    // No break here: if several shots aim at T2, the last one is taken.
    if (target && GetPropertyString(target.Get(), 1) == "T2") first = shot;
  }
  ASSERT_TRUE(first);
  ComPtr<IPropertyObject> occupation;
  first->get_Object(23, &occupation, 0);
  ASSERT_TRUE(occupation);
  const double ha = Double(first.Get(), 7), za = Double(first.Get(), 10), sd = Double(first.Get(), 11);
  const double ih = Double(occupation.Get(), 3), th = Double(first.Get(), 5);
  // Second-face readings: the horizontal angle turns by half a circle and the zenith angle counts
  // on to the full circle. A shot at 200° and 90° becomes 20°00'04" and 270°00'06"; fmod brings
  // 380° back to 20°.
  const double ha2 = std::fmod(ha + kPi + 4 * kSecond, 2 * kPi), za2 = 2 * kPi - za + 6 * kSecond, sd2 = sd + 0.004;
  ComPtr<IPropertyObject> second = job_.New(CLSID_HostTsObservation);
  ASSERT_TRUE(second);
  second->set_Object(23, occupation.Get(), 0, nullptr, -1);
  second->set_Object(2, job_.PointNamed("T2"), 0, nullptr, -1);
  // Property 5, the value read into th, is copied too, which is why both judge lines can use the
  // same th.
  for (int32_t id : {5, 73, 99}) CopyValue(first.Get(), second.Get(), id);
  SetDouble(second.Get(), 7, ha2);
  SetDouble(second.Get(), 10, za2);
  SetDouble(second.Get(), 11, sd2);
  ASSERT_EQ(second->set_Value(20, TStoredBinValue::Of(kBinUnsigned, uint32_t(5)), 0, 0, nullptr), S_OK);
  // Property 23 links a shot to its set-up. Counting the members first shows that the new shot was
  // really attached, since otherwise it would have nothing to be compared with.
  const TComPropertyObjectSet members(occupation.Get(), 23, nullptr);
  ASSERT_EQ(members.count(), 5u) << "the shot belongs to STN1's set-up";
  ComPtr<IReportEngine> engine = MakeEngine(repeat_obs::kAllObservations, "Repeated observations");
  const TextItemRun run = RunTextItem<TRecurReportEngineSession>(engine.Get(), job_.Environment(), 0);
  ExpectTransformationsLikeXsltproc(run);

  // With shots in the job, the vectors are compared by azimuth, vertical
  // angle and length.
  const std::string ll0759 = SampleLatLon("0759"), ll3040 = SampleLatLon("3040");
  std::ostringstream input;
  input.precision(17);
  input << "gpsv 0759 3040 " << dx_ << " " << dy_ << " " << dz_ << " " << ll0759 << "\n"
        << "gpsv 3040 0759 " << -(dx_ + 0.009) << " " << -dy_ << " " << -(dz_ - 0.031) << " " << ll3040 << "\n"
        << "gpsv 0759 3040 " << dx_ + 0.003 << " " << dy_ + 0.012 << " " << dz_ << " " << ll0759 << "\n";
  input << "ts STN1 T2 " << ha << " " << za << " " << sd << " " << ih << " " << th << "\n"
        << "ts STN1 T2 " << ha2 << " " << za2 << " " << sd2 << " " << ih << " " << th << "\n";
  const auto judged = Judge(input.str());
  ASSERT_EQ(judged.size(), 5u);
  const std::vector<std::vector<double>> vectors(judged.begin(), judged.begin() + 3);
  const std::vector<std::vector<double>> expected(judged.begin() + 3, judged.end());

  std::vector<bool> used(3, false);
  for (const ReportRow& row : DataRows(run.data)) {
    if (row.name.rfind("STN1", 0) == 0) continue;
    SCOPED_TRACE(row.name);
    const bool reversed = row.name.rfind("3040-0759", 0) == 0;
    bool matched = false;
    for (size_t j = 0; j < 3 && !matched; ++j) {
      if (used[j] || (j == 1) != reversed) continue;
      // Length alone picks the judge's line among those of the same direction; the two angles are
      // then checked on the line found. Columns 0, 1 and 2 are azimuth, vertical angle and length.
      if (std::fabs(std::stod(row.cells.at("dSD").text) - std::fabs(vectors[j][2])) > 0.0005 + 1e-9) continue;
      matched = used[j] = true;
      // The angle cells may differ by half of their first decimal, while the limit for a mark is
      // 5.0; lengths are marked above 0.01.
      EXPECT_NEAR(std::stod(row.cells.at("dAZ").text), std::fabs(vectors[j][0]), 0.05 + 1e-9);
      EXPECT_NEAR(std::stod(row.cells.at("dVA").text), std::fabs(vectors[j][1]), 0.05 + 1e-9);
      EXPECT_EQ(row.cells.at("dAZ").fail, std::fabs(vectors[j][0]) > 5.0);
      EXPECT_EQ(row.cells.at("dVA").fail, std::fabs(vectors[j][1]) > 5.0);
      EXPECT_EQ(row.cells.at("dSD").fail, std::fabs(vectors[j][2]) > 0.01);
    }
    EXPECT_TRUE(matched) << "no judged vector has this length deviation";
  }
  // Matching row by row would not notice a vector the report left out, so all three judged lines
  // must have been used.
  EXPECT_EQ(std::count(used.begin(), used.end(), true), 3) << run.data;

  std::vector<ReportRow> t2;
  for (const ReportRow& row : DataRows(run.data))
    if (row.name.rfind("STN1-T2", 0) == 0) t2.push_back(row);
  ASSERT_EQ(t2.size(), 2u) << run.data;
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(t2[i].name);
    // Shot numbers 3 (the sample's) and 5 (the added one) name the rows.
    const size_t j = t2[i].name.find("#5") != std::string::npos ? 1 : 0;
    EXPECT_NEAR(std::stod(t2[i].cells.at("dHA").text), std::fabs(expected[j][0]), 0.05 + 1e-9);
    EXPECT_NEAR(std::stod(t2[i].cells.at("dVA").text), std::fabs(expected[j][1]), 0.05 + 1e-9);
    EXPECT_NEAR(std::stod(t2[i].cells.at("dSD").text), std::fabs(expected[j][2]), 0.0005 + 1e-9);
    EXPECT_EQ(t2[i].cells.at("dHA").fail, std::fabs(expected[j][0]) > 5.0);
    EXPECT_EQ(t2[i].cells.at("dVA").fail, std::fabs(expected[j][1]) > 5.0);
    EXPECT_EQ(t2[i].cells.at("dSD").fail, std::fabs(expected[j][2]) > 0.01);
  }
}

// A vector of length 0 has no direction, and an angle computed from 0/0 would be nan, which the
// check on the data text would catch. The cell has to hold a single space instead. It is compared
// as text because std::stod throws on a blank.
TEST_F(RepeatedObservations, AVectorOfNoLengthHasNoVerticalAngle) {
  AddVector(job_, model_.Get(), "0759", "3040", 0, 0, 0);
  ComPtr<IReportEngine> engine = MakeEngine(repeat_obs::kAllObservations, "Repeated observations");
  const TextItemRun run = RunTextItem<TRecurReportEngineSession>(engine.Get(), job_.Environment(), 0);
  ExpectTransformationsLikeXsltproc(run);
  bool seen = false;
  for (const ReportRow& row : DataRows(run.data)) {
    if (row.name.rfind("0759-3040", 0) != 0 || row.cells.count("dVA") == 0) continue;
    // The zero vector is the row with the largest length deviation.
    if (std::stod(row.cells.at("dSD").text) > 1000.0) {
      seen = true;
      EXPECT_EQ(row.cells.at("dVA").text, " ");
    }
  }
  // Without this the test would pass even if no row met the conditions above and the blank angle
  // was never looked at.
  EXPECT_TRUE(seen) << run.data;
}

}  // namespace
