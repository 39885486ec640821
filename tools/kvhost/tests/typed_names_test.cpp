// Names a user types on kvhost's command line (`--select`, `--only`, a
// layer given to `project set --value`) against a job's names: a letter
// may be one character or its base and a combining mark (й typed as и and
// a breve by one keyboard, as one character by another), and the two print
// alike. A name matches its very bytes first, else the same text in
// Unicode's composed form; the job keeps its bytes. Two names of the job
// that equal the typed one only so are refused, naming both by their
// characters, since they print alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;

// Йосип_11 written decomposed (И and a combining breve), Андрій_7 composed;
// Nguyễn_5 both ways (ễ as one character, and as e with a circumflex and a
// tilde); the layer Größe decomposed (o and a combining diaeresis).
const std::string kJosypComposed = "\u0419\u043E\u0441\u0438\u043F_11";
const std::string kJosypDecomposed = "\u0418\u0306\u043E\u0441\u0438\u043F_11";
const std::string kAndriyComposed = "\u0410\u043D\u0434\u0440\u0456\u0439_7";
const std::string kAndriyDecomposed = "\u0410\u043D\u0434\u0440\u0456\u0438\u0306_7";
const std::string kNguyenComposed = "Nguy\u1EC5n_5";
const std::string kNguyenDecomposed = "Nguye\u0302\u0303n_5";
const std::string kNguyenMixed = "Nguy\u00EA\u0303n_5";  // ê and a combining tilde: neither of the job's
const std::string kSizeComposed = "Gr\u00F6\u00DFe";
const std::string kSizeDecomposed = "Gro\u0308\u00DFe";

class KvhostTypedNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    std::string points;
    for (const std::string& point : {kJosypDecomposed, kAndriyComposed, kNguyenComposed, kNguyenDecomposed})
      points += " --point " + Quote(point);
    const Outcome made =
        scratch_->Run("--quiet project new names.kvp --layer " + Quote(kSizeDecomposed) + points);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::string Dump(const std::string& job) { return scratch_->Run("--quiet project dump " + job).out; }

  // `project set` of a note on the point `typed` names, into NEWFILE.
  static Outcome Noted(const std::string& typed, const std::string& newfile) {
    return scratch_->Run("--quiet project set names.kvp " + newfile + " --force --select " + Quote("Point:" + typed) +
                         " --value note=found");
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostTypedNames::scratch_;

// Typed composed, the job's decomposed name is chosen, and the other way
// round; the name stays as the job wrote it.
TEST_F(KvhostTypedNames, ANameMatchesInItsComposedFormBothWays) {
  const struct {
    std::string typed;
    std::string job_has;
  } cases[] = {{kJosypComposed, kJosypDecomposed}, {kAndriyDecomposed, kAndriyComposed}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job_has);
    const std::string selected = "selected-" + std::to_string(++n) + ".kvp";
    const Outcome noted = Noted(c.typed, selected);
    EXPECT_EQ(noted.exit_code, 0) << noted.err;
    EXPECT_TRUE(Has(Dump(selected), "\nPoint\t" + c.job_has + "\tnote found\n")) << Dump(selected);

    const std::string part = "part-" + std::to_string(n) + ".kvp";
    const Outcome exported = scratch_->Run("--quiet export --filter Korvel.KVProjectExportFilter --job names.kvp --only " +
                                           Quote(c.typed) + " " + part);
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    const std::string dump = Dump(part);
    EXPECT_TRUE(Has(dump, "\nPoint\t" + c.job_has + "\n")) << dump;
    EXPECT_EQ(kvhost_test::DumpedClasses(dump)["Point"], 1) << dump;
  }
  // A layer written into a point is the job's, as the job writes it.
  const Outcome layered = scratch_->Run("--quiet project set names.kvp layered.kvp --force --select " +
                                        Quote("Point:" + kAndriyComposed) + " --value " + Quote("layer=" + kSizeComposed));
  EXPECT_EQ(layered.exit_code, 0) << layered.err;
  EXPECT_TRUE(Has(Dump("layered.kvp"), "\nPoint\t" + kAndriyComposed + "\tlayer " + kSizeDecomposed + "\n"))
      << Dump("layered.kvp");
}

// Nguyễn_5 is in the job twice, composed and decomposed: each as typed is
// its own, and a third way of typing it names both, so it is refused.
TEST_F(KvhostTypedNames, TwoNamesEqualOnlyInTheComposedFormAreRefusedNamingBoth) {
  for (const std::string& typed : {kNguyenComposed, kNguyenDecomposed}) {
    const Outcome noted = Noted(typed, "nguyen.kvp");
    EXPECT_EQ(noted.exit_code, 0) << noted.err;
    const std::string dump = Dump("nguyen.kvp");
    EXPECT_TRUE(Has(dump, "\nPoint\t" + typed + "\tnote found\n")) << dump;
    const std::string other = typed == kNguyenComposed ? kNguyenDecomposed : kNguyenComposed;
    EXPECT_TRUE(Has(dump, "\nPoint\t" + other + "\n")) << dump;
  }
  const std::string both = "as it is written, and 2 names of the job equal it in Unicode's composed form: '" +
                           kNguyenComposed + "' (U+1EC5) and '" + kNguyenDecomposed +
                           "' (U+0302 U+0303); give one of them as the job writes it (0x80070057)\n";
  const Outcome selected = Noted(kNguyenMixed, "never.kvp");
  EXPECT_EQ(selected.exit_code, 2) << selected.err;
  EXPECT_EQ(selected.err, "kvhost: names.kvp: cannot change the job: the job holds no Point named '" + kNguyenMixed +
                              "' " + both)
      << selected.err;
  const Outcome only = scratch_->Run("--quiet export --filter Korvel.KVProjectExportFilter --job names.kvp --only " +
                                     Quote(kNguyenMixed) + " never.kvp");
  EXPECT_EQ(only.exit_code, 2) << only.err;
  EXPECT_TRUE(Has(only.err, "the job holds no object named '" + kNguyenMixed + "' " + both)) << only.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("never.kvp")));
}

}  // namespace
