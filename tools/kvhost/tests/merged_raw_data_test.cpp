// A job merged into another (`import --filter Korvel.KVProjectImportFilter
// --into`) brings its GNSS occupations with their raw data: the merged job
// processes again, and gives the vector the job it came from gave. So does
// a part of it exported as a job file (`export --only`). Judged by
// processing the merged job and comparing its vector with the original's,
// as `project dump` shows both (to 0.1 mm).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::LinesOf;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

struct Vector {
  std::string from, to;
  double dx, dy, dz;
};

// The one vector a job's dump shows.
std::optional<Vector> VectorOf(const std::string& dump) {
  static const std::regex line(
      "^StaticVector\t[^\t]*\tfrom ([^\t]+)\tto ([^\t]+)\tdX (-?[0-9.]+) m\tdY (-?[0-9.]+) m\tdZ (-?[0-9.]+) m.*");
  std::optional<Vector> found;
  for (const std::string& text : LinesOf(dump)) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    if (found) return std::nullopt;
    found = Vector{match[1], match[2], std::stod(match[3]), std::stod(match[4]), std::stod(match[5])};
  }
  return found;
}

class KvhostMergedRawData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("processing"));
    const Outcome pair = Kvhost("import --filter Korvel.RinexImport.1 " + kvhost_test::kSampleGnss + "07590920.05o " +
                                kvhost_test::kSampleGnss + "30400920.05o --save pair.kvp");
    ASSERT_EQ(pair.exit_code, 0) << pair.err;
    const Outcome processed = Kvhost("run --command Korvel.Processing.1 --job pair.kvp --save processed.kvp");
    ASSERT_EQ(processed.exit_code, 0) << processed.err;
    const Outcome dump = Kvhost("project dump processed.kvp");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    original_ = VectorOf(dump.out);
    ASSERT_TRUE(original_) << dump.out;
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }

  // Merges JOB into a new job of one point, X, processes the merged job
  // and answers its dump.
  static std::string MergedAndProcessed(const std::string& job, const std::string& into) {
    EXPECT_EQ(Kvhost("project new " + into + " --point X").exit_code, 0);
    const Outcome merged = Kvhost("import --filter Korvel.KVProjectImportFilter " + job + " --into " + into);
    EXPECT_EQ(merged.exit_code, 0) << merged.err;
    const Outcome run = Kvhost("run --command Korvel.Processing.1 --job " + into + " --save processed-" + into);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(Has(run.err + run.out, "no raw data")) << run.err << run.out;
    // Solved by this run: the merged vector's old results are written over.
    EXPECT_TRUE(Has(run.out, "Processed 1 vectors from 1")) << run.out;
    return Kvhost("project dump processed-" + into).out;
  }

  static std::unique_ptr<Scratch> scratch_;
  static std::optional<Vector> original_;
};
std::unique_ptr<Scratch> KvhostMergedRawData::scratch_;
std::optional<Vector> KvhostMergedRawData::original_;

// The processed pair merged whole, and the part of it that one occupation
// names (with its raw data, its point, the vector and its other end).
TEST_F(KvhostMergedRawData, AMergedJobProcessesToTheSameVector) {
  const Outcome part = Kvhost("export --filter Korvel.KVProjectExportFilter --job processed.kvp part.kvp --only "
                              "07590920.05o");
  ASSERT_EQ(part.exit_code, 0) << part.err;
  for (const auto& [job, into] : {std::pair<std::string, std::string>{"processed.kvp", "host.kvp"},
                                  {"part.kvp", "host-of-part.kvp"}}) {
    SCOPED_TRACE(job);
    const std::string dump = MergedAndProcessed(job, into);
    // The occupations' files came along, each once: the merged job's record
    // and the two files'.
    EXPECT_TRUE(Has(dump, "\nSourceRecord\t07590920.05o\n")) << dump;
    EXPECT_TRUE(Has(dump, "\nSourceRecord\t30400920.05o\n")) << dump;
    const std::optional<Vector> vector = VectorOf(dump);
    ASSERT_TRUE(vector) << dump;
    EXPECT_EQ(vector->from, original_->from);
    EXPECT_EQ(vector->to, original_->to);
    // The dump's last digit: 0.1 mm.
    EXPECT_LE(std::fabs(vector->dx - original_->dx), 1e-4) << dump;
    EXPECT_LE(std::fabs(vector->dy - original_->dy), 1e-4) << dump;
    EXPECT_LE(std::fabs(vector->dz - original_->dz), 1e-4) << dump;
  }
}

}  // namespace
