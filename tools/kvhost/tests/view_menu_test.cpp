// `kvhost view --menu` chooses a command from a pane's context menu as a
// right click would. An answer that is no item of the menu chooses
// nothing: one warning names the menu by the pane it belongs to, the
// answer and the items there are, and the run ends with exit code 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;
using kvhost_test::WarningLines;

const std::string kEpochSamples = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";

TEST(KvhostViewMenu, AnAnswerThatIsNoItemOfTheMenuIsOneWarningNamingTheMenu) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("EpochGrid"));
  const Outcome imported =
      scratch.Run("--quiet import --filter Korvel.RinexImport.1 " + kEpochSamples + "07590920.05o --save base.kvp");
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  const std::string view =
      "--quiet view --job base.kvp --command Korvel.EpochGrid.1 --select GpsOccupation:07590920.05o --rows 0=0 ";

  const Outcome fits = scratch.Run(view + "--menu 0=Disable");
  EXPECT_EQ(fits.exit_code, 0) << fits.err;
  EXPECT_EQ(fits.err, "");

  const Outcome misfit = scratch.Run(view + "--menu 0=Frobnicate");
  EXPECT_EQ(misfit.exit_code, 3) << misfit.err;
  const std::vector<std::string> warnings = WarningLines(misfit.err);
  ASSERT_EQ(warnings.size(), 1u) << misfit.err;
  EXPECT_TRUE(Has(warnings[0], "--menu 0=Frobnicate: the context menu of Pane 0 has no such item (its items: "))
      << warnings[0];
  EXPECT_TRUE(Has(warnings[0], "Disable")) << warnings[0];
  EXPECT_FALSE(Has(warnings[0], "\"\"")) << "the menu has a name\n" << warnings[0];
  EXPECT_TRUE(Has(misfit.out, "# Pane 0\n")) << "the view is printed all the same\n" << misfit.out;
}

}  // namespace
