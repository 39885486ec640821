// The results step after the last session: unprocessed vectors marked
// failed, DOP values written or emptied (event rays copying their
// predecessor's), and the run's summary line and final text.
#include <gtest/gtest.h>

#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_residuals.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/results/apply_results.h"

namespace {

float FloatAt(IPropertyObject* o, int32_t id) {
  float f = -999;
  return o->get_Value_raw(id, &f, 0) == S_OK ? f : -999;
}
bool IsEmpty(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  return o->get_Value(id, &v, 0) != S_OK || v.GetType() == kBinNone;
}

class ApplyResultsTest : public JobTest {
 protected:
  ComPtr<IPropertyObject> Vector(const char* name, bool processed) {
    auto observation = New(CLSID_HostStaticVector);
    observation->set_Value(1, Text(name), 0, 0, nullptr);
    observation->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
    SetF64(observation.Get(), 19, 1.5);
    observation->set_Value(68, Of(kBinFloat, 9.0f), 0, 0, nullptr);
    TProcVector record;
    record.observation = observation.Get();
    record.processed = processed;
    record.failure = 3;
    record.dop = {1.25, 2.5};
    record.dop_valid = 1;
    job_.AddStaticVector(observation.Get(), record);
    return observation;
  }

  TApplyResultsAnswer Apply(bool count_dops = false) {
    TApplyResultsInputs run;
    run.job = &job_;
    run.log = log_.Get();
    run.count_dops = count_dops;
    return ApplyResults(run);
  }

  std::vector<std::pair<int32_t, YString>> Lines() const {
    std::vector<std::pair<int32_t, YString>> lines;
    for (const TLogLine& line : LogLines()) lines.emplace_back(line.kind, line.text);
    return lines;
  }

  TProcJob job_;
};

TEST_F(ApplyResultsTest, TheSummaryCountsProcessedVectors) {
  struct Case {
    std::vector<bool> processed;
    int32_t result;
    YString text;
    std::vector<std::pair<int32_t, YString>> lines;
  };
  const Case cases[] = {
      {{true, false, true}, 0, "Processed 2 vectors from 3", {{50, "Processed 2 vectors from 3"}}},
      {{true, true, true}, 0, "Processed 3 vectors from 3", {{3, "Processed 3 vectors from 3"}}},
      {{false, false, false},
       1,
       "Can not process any of 3 vectors",
       {{4, "Can not process any of 3 vectors"}, {50, "Can not process any of 3 vectors"}}},
  };
  for (const Case& c : cases) {
    job_.static_vectors.clear();
    KVCoCreateLog("Processing", &log_);
    std::vector<ComPtr<IPropertyObject>> observations;
    for (size_t i = 0; i < c.processed.size(); ++i) {
      observations.push_back(Vector(("V" + std::to_string(i)).c_str(), c.processed[i]));
    }
    const TApplyResultsAnswer answer = Apply();
    EXPECT_EQ(answer.result, c.result) << c.text;
    EXPECT_TRUE(answer.has_final_text);
    EXPECT_EQ(answer.final_text, c.text);
    EXPECT_EQ(Lines(), c.lines);
    for (size_t i = 0; i < c.processed.size(); ++i) {
      IPropertyObject* o = observations[i].Get();
      if (c.processed[i]) {
        EXPECT_FLOAT_EQ(FloatAt(o, 68), 1.25f);
        EXPECT_FLOAT_EQ(FloatAt(o, 69), 2.5f);
        EXPECT_FALSE(IsEmpty(o, 19));
      } else {
        EXPECT_TRUE(IsEmpty(o, 19));
        EXPECT_TRUE(IsEmpty(o, 68));
        uint16_t status = 0;
        o->get_Value_raw(60, &status, 0);
        EXPECT_EQ(status, 3 | 0xF0);
      }
    }
  }
}

TEST_F(ApplyResultsTest, ARunOfRaysReportsOnlyWhenNoRayWasSolvedAndEventRaysCopyTheirPredecessorsDops) {
  auto run = KinematicRun("run", 0, nullptr, nullptr);
  TProcFan& fan = job_.kinematic_fans[{nullptr, nullptr}];
  std::vector<ComPtr<IPropertyObject>> rays;
  for (uint32_t i = 0; i < 4; ++i) {
    rays.push_back(Ray(run.Get(), i, nullptr, nullptr, TGPSTimeNS(kDay + i, 0)));
    rays.back()->set_Value(68, Of(kBinFloat, 9.0f), 0, 0, nullptr);
    TProcRay& ray = fan.rays[TGPSTimeNS(kDay + i, 0)];
    ray.observation = rays.back().Get();
  }
  // Nothing solved.
  TApplyResultsAnswer answer = Apply(true);
  EXPECT_EQ(answer.result, 1);
  EXPECT_FALSE(answer.has_final_text);
  EXPECT_EQ(Lines(), (std::vector<std::pair<int32_t, YString>>{{4, "Can not process any rays"},
                                                               {50, "Can not process any rays"}}));
  EXPECT_TRUE(IsEmpty(rays[0].Get(), 68));

  // Ray 0 solved with DOPs, 1 an event ray, 2 solved without DOPs, 3 an event ray.
  KVCoCreateLog("Processing", &log_);
  auto& r = fan.rays;
  auto it = r.begin();
  it->second.solved = 1;
  it->second.dop = {1.5, 3.0};
  it->second.dop_valid = 1;
  (++it)->second.event_ray = 1;
  (++it)->second.solved = 1;
  (++it)->second.event_ray = 1;
  answer = Apply(true);
  EXPECT_EQ(answer.result, 0);
  EXPECT_FALSE(answer.has_final_text);
  EXPECT_TRUE(Lines().empty());
  EXPECT_FLOAT_EQ(FloatAt(rays[0].Get(), 68), 1.5f);
  EXPECT_FLOAT_EQ(FloatAt(rays[1].Get(), 69), 3.0f) << "an event ray copies the latest DOPs before it";
  EXPECT_TRUE(IsEmpty(rays[2].Get(), 68));
  EXPECT_FLOAT_EQ(FloatAt(rays[3].Get(), 68), 1.5f);

  answer = Apply(false);
  EXPECT_TRUE(IsEmpty(rays[1].Get(), 68)) << "without DoCountDOPs event rays get none";
}

}  // namespace
