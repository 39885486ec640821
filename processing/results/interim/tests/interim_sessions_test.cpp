// What only the stand-ins do: the automatic-import settings dialog shows
// nothing and answers Cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "processing/results/interim/net_import_dialog.h"
#include "processing/results/tests/support/stand_in_run.h"

namespace {

TEST(NetImportDialogStandIn, AnswersCancel) {
  CNetImportDlg dialog(nullptr, 0);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

}  // namespace
