// What only the stand-ins do: the DOP session computes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "processing/results/interim/count_dops_session.h"
#include "processing/results/tests/support/stand_in_run.h"

namespace {

TEST(DopSessionStandIn, LeavesEveryDopOfTheJobInvalid) {
  TStandInRun run;
  TProcVector vector;
  vector.dop_valid = 0;
  run.Job().static_list.push_back(&vector);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateCountDOPsSession(&run, &session), S_OK);
  ASSERT_EQ(session->StartSession(nullptr, nullptr), S_OK);
  while (session->IsFinished() != S_OK) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(session->EndSession(true), S_OK);
  EXPECT_EQ(vector.dop_valid, 0);
}

}  // namespace
