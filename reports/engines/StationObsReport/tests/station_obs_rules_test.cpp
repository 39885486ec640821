// The station observation report's row order and its label key on host
// total-station observations.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "reports/engines/StationObsReport/station_obs_rules.h"

namespace {

using namespace station_obs_report;

// Builds objects with just the properties the comparison reads, plus a comment text that
// identifies each row after sorting.
struct StationObsRules : HostModelTest {
  ComPtr<IPropertyObject> Occupation(uint32_t number) {
    auto occupation = New(CLSID_HostTsOccupation);
    occupation->set_Value(kOccupationNumber, Of(kBinUnsigned, number), 0, 0, nullptr);
    return occupation;
  }
  ComPtr<IPropertyObject> Shot(IPropertyObject* occupation, uint32_t number, const char* comment) {
    auto obs = New(CLSID_HostTsObservation);
    obs->set_Value(kObsNumber, Of(kBinUnsigned, number), 0, 0, nullptr);
    obs->set_Value(16, Text(comment), 0, 0, nullptr);
    // With a null occupation the link is left unset, which is the case of a loose observation.
    if (occupation != nullptr) obs->set_Object(kObsOccupation, occupation, 0, nullptr, -1);
    return obs;
  }
  // Works on plain pointers, so the caller's ComPtr variables must outlive the call. The sort is
  // stable, so rows that compare as 0 come back in the order they were passed.
  std::vector<YString> Sorted(std::vector<IPropertyObject*> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](IPropertyObject* a, IPropertyObject* b) {
      return CompareStationObservations(a, b) < 0;
    });
    std::vector<YString> comments;
    for (auto* r : rows) comments.push_back(GetPropertyString(r, 16));
    return comments;
  }
};

// By observation number alone 2/1 would come first, so the expected order shows that the
// occupation decides before it. Two different input orders must end the same.
TEST_F(StationObsRules, RowsSortByOccupationThenObservationNumber) {
  auto one = Occupation(1), two = Occupation(2);
  auto s15 = Shot(one.Get(), 5, "1/5"), s13 = Shot(one.Get(), 3, "1/3"), s21 = Shot(two.Get(), 1, "2/1");
  EXPECT_EQ(Sorted({s21.Get(), s15.Get(), s13.Get()}), (std::vector<YString>{"1/3", "1/5", "2/1"}));
  EXPECT_EQ(Sorted({s13.Get(), s21.Get(), s15.Get()}), (std::vector<YString>{"1/3", "1/5", "2/1"}));
}

// The two occupations are separate objects that share the number 1, so observation 2 of one must
// come before observation 4 of the other. Pairs are compared both ways round because a sort needs
// answers that mirror each other.
TEST_F(StationObsRules, TheOrderIsConsistentSoTiesKeepTheirSetOrder) {
  auto one = Occupation(1), also_one = Occupation(1);
  auto first = Shot(one.Get(), 4, "first"), second = Shot(one.Get(), 4, "second");
  auto other = Shot(also_one.Get(), 2, "other occupation numbered 1");
  EXPECT_EQ(CompareStationObservations(first.Get(), second.Get()), 0);
  EXPECT_EQ(CompareStationObservations(second.Get(), first.Get()), 0);
  EXPECT_EQ(CompareStationObservations(first.Get(), first.Get()), 0);
  EXPECT_LT(CompareStationObservations(other.Get(), first.Get()), 0) << "equal occupation numbers go on to 20";
  EXPECT_GT(CompareStationObservations(first.Get(), other.Get()), 0);
  EXPECT_EQ(Sorted({second.Get(), first.Get()}), (std::vector<YString>{"second", "first"}));
}

// The loose observations have lower numbers than the held one, 1 and 2 against 7, so they would
// lead if a missing occupation were not ranked last.
TEST_F(StationObsRules, ObservationsWithoutAnOccupationComeLastByTheirNumber) {
  auto nine = Occupation(9);
  auto loose2 = Shot(nullptr, 2, "loose 2"), loose1 = Shot(nullptr, 1, "loose 1"), held = Shot(nine.Get(), 7, "9/7");
  EXPECT_EQ(Sorted({loose2.Get(), held.Get(), loose1.Get()}),
            (std::vector<YString>{"9/7", "loose 1", "loose 2"}));
  EXPECT_GT(CompareStationObservations(loose1.Get(), held.Get()), 0);
  EXPECT_LT(CompareStationObservations(held.Get(), loose1.Get()), 0);
}

// Needs no host objects, as the label functions take only texts. The cases cover a number wider
// than six digits, a negative one, empty and non-numeric texts that count as 0, and digits
// followed by letters.
TEST(StationObsLabel, TheKeyPadsBothNumbersToSixDigits) {
  struct Case {
    const char* occupation;
    const char* observation;
    const char* key;
  } cases[] = {
      {"7", "15", "000007000015"},   {"3", "12", "000003000012"}, {"1234567", "1", "1234567000001"},
      {"-5", "2", "-000005000002"},  {"", "x", "000000000000"},   {"12abc", "007", "000012000007"},
  };
  for (const Case& c : cases) EXPECT_EQ(LabelKey(c.occupation, c.observation), c.key);
  EXPECT_EQ(LabelText("7", "15"), "7&minus;15");
}

}  // namespace
