// The quality agent empties the processing results of the observations of
// an occupation whose times, set-up or enabled flag change, in the context
// of that change: undo brings back the change and the results together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/module/com_object.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "processing/results/agents/vector_qa.h"

namespace {

// The observation's kind flags, solution flags and adjustment flags sit apart from kEmptied
// because the tests expect 0 in the latter two after a clearing, not an empty property.
constexpr int32_t kPropKindFlags = 46, kPropSolution = 60, kPropAdjustment = 100, kPropEnabled = 99,
                  kPropComment = 16;
// What processing writes per element and the agent empties.
constexpr int32_t kEmptied[] = {19, 20, 21, 90, 91, 92, 93, 94, 95, 104, 105, 106};
// The members of kEmptied that are stored as float; the other six are stored as double. Processed
// writes and Number reads by this list, so an id in the wrong list would be read in another type
// than it was written.
constexpr int32_t kFloatValues[] = {90, 91, 92, 93, 94, 95};
// Both bytes are nonzero, so emptying only the low or only the high byte would still leave a value
// the checks notice.
constexpr uint16_t kFixedSolution = 0x0103;

bool IsFloat(int32_t id) {
  for (int32_t f : kFloatValues)
    if (f == id) return true;
  return false;
}

// Each test builds occupations and processed observations outside any context, changes something
// through InContext and then looks at the observations. Only the change is therefore undoable and
// only it can reach the agent as an edit.
class VectorQATest : public HostModelTest {
 protected:
  void SetUp() override {
    project = New(CLSID_HostProject);
    auto* made = new CComObject<TVectorQA>();
    qa = ComPtr<IEnvironmentAgent>(static_cast<IEnvironmentAgent*>(made));
    // Registration is what lets the environment call the agent; the tests never call it directly.
    ASSERT_EQ(KVCoRegisterAgent(env.Get(), qa.Get()), S_OK);
  }
  // Undoes the registration of SetUp, so that no later test runs with this agent still listening
  // in the environment.
  void TearDown() override { KVCoUnregisterAgent(env.Get(), qa.Get()); }

  ComPtr<IPropertyObject> Occupation(const char* name) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    o->set_Value(1, Text(name), 0, 0, nullptr);
    // Starts enabled, so that writing 0 in a test is a real change of the flag. Notify is 0 and
    // the context is null, so setting up leaves no undo step.
    o->set_Value(kPropEnabled, Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr);
    o->set_Object(kPropOwner, project.Get(), 0, nullptr, -1);
    return o;
  }
  // A processed observation from `base` to `rover` with `elements` solved
  // elements and one residual epoch, written outside any context (as a job
  // read from its file).
  ComPtr<IPropertyObject> Processed(IPropertyObject* base, IPropertyObject* rover, const CLSID& clsid,
                                    uint32_t elements = 1, uint8_t kind_flags = 1) {
    ComPtr<IPropertyObject> v = New(clsid);
    v->set_Value(kPropKindFlags, Of(kBinUnsigned, kind_flags), 0, 0, nullptr);
    // Property 55 holds the base and 56 the rover. The agent has to find the observation from
    // either side, which is why both links are made through the sets and not as plain values.
    TComPropertyObjectSet(v.Get(), 55, nullptr).insert_ex(base, false, nullptr, -1);
    TComPropertyObjectSet(v.Get(), 56, nullptr).insert_ex(rover, false, nullptr, -1);
    v->set_Object(kPropOwner, project.Get(), 0, nullptr, -1);
    for (uint32_t i = 0; i < elements; ++i) {
      const auto e = static_cast<int32_t>(i);
      for (int32_t id : kEmptied) {
        // Each id and element gets its own nonzero value, so mixed-up elements or properties show:
        // id 19 at element 2 holds 19002.5. The values used here, up to 106039.5, also fit a float
        // exactly.
        const double value = 1000.0 * id + i + 0.5;
        if (IsFloat(id))
          EXPECT_EQ(v->set_Value(id, Of(kBinFloat, float(value)), e, 0, nullptr), S_OK) << id;
        else
          EXPECT_EQ(v->set_Value(id, Of(kBinFloat, value), e, 0, nullptr), S_OK) << id;
      }
      EXPECT_EQ(v->set_Value(kPropSolution, Of(kBinUnsigned, kFixedSolution), e, 0, nullptr), S_OK);
      EXPECT_EQ(v->set_Value(kPropAdjustment, Of(kBinUnsigned, uint8_t{2}), e, 0, nullptr), S_OK);
    }
    ComPtr<IResidualStore> store;
    EXPECT_EQ(v->QueryInterface(IID_OF(IResidualStore), reinterpret_cast<void**>(&store)), S_OK);
    // A zeroed epoch head is enough, because the tests compare only the number of epochs and never
    // their content.
    const uint8_t empty_epoch[kResidualEpochHeadBytes] = {};
    if (store) EXPECT_EQ(store->AddEpoch(empty_epoch, sizeof empty_epoch), S_OK);
    return v;
  }
  // The count stays 0 when the store cannot be had. Processed already expects that query to
  // succeed, so for its observations 0 means that no epochs are left.
  static uint32_t ResidualEpochs(IPropertyObject* v) {
    ComPtr<IResidualStore> store;
    uint32_t count = 0;
    if (SUCCEEDED(v->QueryInterface(IID_OF(IResidualStore), reinterpret_cast<void**>(&store))) && store)
      store->GetEpochCount(&count);
    return count;
  }
  // A float or double value as written; NaN when empty.
  static double Number(IPropertyObject* v, int32_t id, int32_t element) {
    // The value is read in the type it was written in. NaN for an empty property compares unequal
    // to every number, so HasResults fails on it without a separate test.
    if (IsFloat(id)) {
      TBinValue<float> f;
      v->get_Value(id, &f, element);
      return f.IsValid() ? double(f.Get()) : std::nan("");
    }
    TBinValue<double> d;
    v->get_Value(id, &d, element);
    return d.IsValid() ? d.Get() : std::nan("");
  }
  // Every element keeps what processing wrote.
  static bool HasResults(IPropertyObject* v, uint32_t elements = 1) {
    // Residual epochs are not part of this check; the tests compare ResidualEpochs on their own.
    for (uint32_t i = 0; i < elements; ++i) {
      const auto e = static_cast<int32_t>(i);
      for (int32_t id : kEmptied)
        if (Number(v, id, e) != (IsFloat(id) ? double(float(1000.0 * id + i + 0.5)) : 1000.0 * id + i + 0.5))
          return false;
      if (GetPropertyUShort(v, kPropSolution, e) != kFixedSolution) return false;
      if (GetPropertyByte(v, kPropAdjustment, e) != 2) return false;
    }
    return true;
  }
  // Every element is emptied, its solution and adjustment flags are 0 and
  // the residual epochs are gone.
  static void ExpectCleared(IPropertyObject* v, uint32_t elements = 1) {
    for (uint32_t i = 0; i < elements; ++i) {
      const auto e = static_cast<int32_t>(i);
      for (int32_t id : kEmptied) {
        // The untyped holder takes whatever is stored, so its type tells an empty property from
        // one that holds a number.
        TStoredBinValue value;
        v->get_Value(id, &value, e);
        EXPECT_EQ(value.GetType(), kBinNone) << "property " << id << " element " << i;
      }
      TStoredBinValue solution, adjustment;
      v->get_Value(kPropSolution, &solution, e);
      v->get_Value(kPropAdjustment, &adjustment, e);
      // The type is checked besides the value because a written 0 is required here, and a value of
      // 0 alone would not prove that the property is still there.
      EXPECT_NE(solution.GetType(), kBinNone) << "solution flags are 0, not empty; element " << i;
      EXPECT_EQ(GetPropertyUShort(v, kPropSolution, e), 0) << "element " << i;
      EXPECT_NE(adjustment.GetType(), kBinNone) << "element " << i;
      EXPECT_EQ(GetPropertyByte(v, kPropAdjustment, e), 0) << "element " << i;
    }
    EXPECT_EQ(ResidualEpochs(v), 0u);
  }
  // Runs `change` in a committed context of the job, as a user's edit.
  template <class F>
  void InContext(F change) {
    POExecutionContext edit;
    // ASSERT_EQ leaves only this helper: if Init fails, the change does not run and the calling
    // test goes on to its own checks, which then fail too.
    ASSERT_EQ(edit.Init("Edit occupation", env.Get(), true), S_OK);
    change(&edit);
    // The context closes here, before the helper returns, so the checks after InContext see the
    // change together with what the agent did about it.
    edit.Release(true, false);
  }

  ComPtr<IPropertyObject> project;
  ComPtr<IEnvironmentAgent> qa;
};

// The occupation events that make a solution stale: enabled, antenna
// height, slant, antenna, the offsets and the times.
class TriggerEventTest : public VectorQATest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TriggerEventTest, ClearsTheResultsOfTheOccupationsObservations) {
  auto a = Occupation("A"), b = Occupation("B"), c = Occupation("C");
  auto ab = Processed(a.Get(), b.Get(), CLSID_HostStaticVector);
  auto bc = Processed(b.Get(), c.Get(), CLSID_HostStaticVector);
  // Only the event is sent and no property is written, so the code alone has to be enough to start
  // the clearing.
  InContext([&](POExecutionContext*) { a->SendEvent(GetParam(), 1, 0, nullptr, 0); });
  ExpectCleared(ab.Get());
  EXPECT_TRUE(HasResults(bc.Get())) << "an observation the occupation is not part of keeps its results";
  EXPECT_EQ(ResidualEpochs(bc.Get()), 1u);
}

// Runs the test once per code, eleven times in all, so a trigger that stops working is reported by
// its own number.
INSTANTIATE_TEST_SUITE_P(EveryTrigger, TriggerEventTest,
                         ::testing::Values(99, 4, 5, 3, 81, 82, 84, 83, 85, 6, 7));

TEST_F(VectorQATest, ClearsObservationsOnBothSides) {
  auto a = Occupation("A"), b = Occupation("B"), c = Occupation("C");
  auto as_base = Processed(a.Get(), b.Get(), CLSID_HostStaticVector);
  auto as_rover = Processed(c.Get(), a.Get(), CLSID_HostStaticVector);
  auto others = Processed(c.Get(), b.Get(), CLSID_HostStaticVector);
  // Here the flag is really written, with notification and in the context, where TriggerEventTest
  // sends a bare event. Occupation A is base of one observation and rover of the other, so a
  // search through one list only would miss one of them.
  InContext([&](POExecutionContext* ctx) {
    a->set_Value(kPropEnabled, Of(kBinUnsigned, uint8_t{0}), 0, 1, ctx);
  });
  ExpectCleared(as_base.Get());
  ExpectCleared(as_rover.Get());
  EXPECT_TRUE(HasResults(others.Get()));
}

TEST_F(VectorQATest, ClearsEveryElementOfAKinematicObservation) {
  auto base = Occupation("BASE"), rover = Occupation("ROVER");
  constexpr uint32_t kElements = 40;
  auto run = Processed(base.Get(), rover.Get(), CLSID_HostKinematicObservation, kElements);
  uint32_t dims = 0;
  // The element count and the written values are confirmed before the change; otherwise a run with
  // no elements could pass the clearing check for nothing.
  ASSERT_EQ(run->get_ValueDims(19, &dims), S_OK);
  ASSERT_EQ(dims, kElements);
  ASSERT_TRUE(HasResults(run.Get(), kElements));
  InContext([&](POExecutionContext* ctx) {
    const TGPSTimeNS later(794'102'400 + 60, 0);
    rover->set_Value_raw(7, &later, 0, 1, ctx);
  });
  ExpectCleared(run.Get(), kElements);
  // The host drops an emptied last element of a list, so the solution flags
  // (written as 0, not emptied) tell that the run kept its points.
  ASSERT_EQ(run->get_ValueDims(kPropSolution, &dims), S_OK);
  EXPECT_EQ(dims, kElements) << "the run keeps its points, only their results go";
}

TEST_F(VectorQATest, AnObservationExcludedFromProcessingKeepsItsValues) {
  auto a = Occupation("A"), b = Occupation("B");
  // Kind flags 2 instead of the default 1 are the only difference from an observation that does
  // get cleared.
  auto excluded = Processed(a.Get(), b.Get(), CLSID_HostStaticVector, 1, /*kind_flags=*/2);
  // Code 6 is one of the triggers above, so nothing but the kind flags can be what saves the
  // results.
  InContext([&](POExecutionContext*) { a->SendEvent(6, 1, 0, nullptr, 0); });
  EXPECT_TRUE(HasResults(excluded.Get()));
  EXPECT_EQ(ResidualEpochs(excluded.Get()), 1u);
}

TEST_F(VectorQATest, OtherChangesClearNothing) {
  auto a = Occupation("A"), b = Occupation("B");
  auto ab = Processed(a.Get(), b.Get(), CLSID_HostStaticVector);
  auto point = New(CLSID_HostPoint);
  // All five notices share one context, so a single one that wrongly counts as a trigger is enough
  // to fail the checks below.
  InContext([&](POExecutionContext* ctx) {
    a->set_Value(kPropComment, Text("tripod bumped?"), 0, 1, ctx);  // not a trigger
    a->SendEvent(9, 1, 0, nullptr, 0);                              // occupation start: not a trigger
    a->SendEvent(-1, 1, 0, nullptr, 0);                             // a general change notice
    ab->SendEvent(99, 1, 0, nullptr, 0);                            // trigger codes, but on an observation
    point->SendEvent(6, 1, 0, nullptr, 0);                          // and on a point
  });
  EXPECT_TRUE(HasResults(ab.Get()));
  EXPECT_EQ(ResidualEpochs(ab.Get()), 1u);
}

TEST_F(VectorQATest, UndoBringsBackTheChangeAndTheResultsTogether) {
  auto a = Occupation("A"), b = Occupation("B");
  auto ab = Processed(a.Get(), b.Get(), CLSID_HostStaticVector);
  InContext([&](POExecutionContext* ctx) {
    // The height was never set before, so undoing this write must leave the property empty and not
    // 0.
    a->set_Value(4, Of(kBinFloat, 1.512), 0, 1, ctx);  // the antenna height
  });
  ExpectCleared(ab.Get());
  // One step is what lets a single undo restore both; a clearing recorded as a step of its own
  // would need a second undo.
  ASSERT_EQ(Manager()->GetStepCount(0), 1u) << "the change and the clearing are one step";

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  TStoredBinValue height;
  a->get_Value(4, &height, 0);
  EXPECT_EQ(height.GetType(), kBinNone) << "the user's change went back";
  EXPECT_TRUE(HasResults(ab.Get())) << "and with it the results";
  EXPECT_EQ(ResidualEpochs(ab.Get()), 1u) << "the residual epochs too";

  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  // Property 4 is not in kFloatValues, so Number reads it as the double that was written.
  EXPECT_DOUBLE_EQ(Number(a.Get(), 4, 0), 1.512);
  TStoredBinValue x;
  ab->get_Value(19, &x, 0);
  EXPECT_EQ(x.GetType(), kBinNone) << "redo empties them again";
  EXPECT_EQ(ResidualEpochs(ab.Get()), 0u);

  // A second undo after the redo shows that the first one did not use up the saved results and
  // epochs.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(HasResults(ab.Get()));
  EXPECT_EQ(ResidualEpochs(ab.Get()), 1u) << "as often as the step is undone";
}

}  // namespace
