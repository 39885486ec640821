// A part of a job exported as a job file (`export --filter
// Korvel.KVProjectExportFilter --only NAME`) holds its objects as the job
// holds them, with everything they need all the way down: an occupation its
// raw data, a vector both its occupations and points, a point its
// coordinates, layer and codes. Judged from outside by another reader of the
// compound file (job_classes.py over python3-olefile: from each named
// object every record and every object it leads to is compared with the
// job's) and by kvhost itself (the dump of each named object, the epoch view
// of a copied occupation). The job is the sample survey with the sample
// RINEX pair imported into it. A part exported as an exchange file holds
// what its elements refer to, as another reader of XML (exchange_part.py
// over python3-lxml) finds, and imports again without a reference that
// points nowhere.
//
// A sanitized kvhost costs ten times a plain one to start, so what only
// judges a file a sanitized run wrote (a dump, an epoch view) and the
// sweeps of every name of the job run the kvhost built without sanitizers
// (Scratch::RunPlain). Every input still goes through a sanitized kvhost:
// the parts a user met broken one by one, every name of a sweep in one
// export that names them all, and every file of a sweep read back in one
// import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::LinesOf;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;

const std::string kJobClasses = std::string(KV_TEST_DATA_DIR) + "/../tools/kvhost/tests/job_classes.py";
const std::string kExchangePart = std::string(KV_TEST_DATA_DIR) + "/../tools/kvhost/tests/exchange_part.py";

// The name of the object a dump's line shows ("CLASS TAB NAME ..."); none
// for the job's own lines (its kind, comment, surveyor and counts).
std::optional<std::string> ObjectNameOf(const std::string& line) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || line.rfind("Kind\t", 0) == 0 || line.rfind("Comment\t", 0) == 0 ||
      line.rfind("Surveyor\t", 0) == 0)
    return std::nullopt;
  const size_t next = line.find('\t', tab + 1);
  return line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
}

// The dump's object lines of the objects named so (of every object for no
// names), sorted.
std::vector<std::string> DumpLinesNamed(const std::string& dump, const std::set<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& line : LinesOf(dump))
    if (const std::optional<std::string> name = ObjectNameOf(line); name && (names.empty() || names.count(*name) != 0))
      lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The object lines of a copy's dump that the job's dump does not hold (as
// many times): an object the copy shows otherwise than the job does (a
// point without its codes, a vector without its end).
std::vector<std::string> LinesNotInTheJob(const std::string& copy_dump, const std::string& job_dump) {
  const std::vector<std::string> job_lines = DumpLinesNamed(job_dump, {});
  std::multiset<std::string> job(job_lines.begin(), job_lines.end());
  std::vector<std::string> strange;
  for (const std::string& line : DumpLinesNamed(copy_dump, {})) {
    const auto found = job.find(line);
    if (found == job.end())
      strange.push_back(line);
    else
      job.erase(found);
  }
  return strange;
}

// Every name the job's objects have, once each.
std::vector<std::string> NamesOfTheJobsObjects(const std::string& dump) {
  std::set<std::string> names;
  for (const std::string& line : LinesOf(dump))
    if (const std::optional<std::string> name = ObjectNameOf(line); name && !name->empty()) names.insert(*name);
  return {names.begin(), names.end()};
}

class KvhostSubsetExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null"), 0)
        << "python3-olefile (Debian python3-olefile) judges the files";
    // Without the plain kvhost each test fails, saying why (SetUp).
    if (kvhost_test::PlainBuild().empty()) return;
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("EpochGrid"));
    ASSERT_TRUE(scratch_->RegisterJobModulesPlain());
    ASSERT_TRUE(scratch_->RegisterPlain("EpochGrid"));
    const Outcome survey =
        Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " --save full.kvp");
    ASSERT_EQ(survey.exit_code, 0) << survey.err;
    // The pair's stations are the survey's points; the survey's own GPS
    // occupations are of the same hour, which the import may warn of.
    const Outcome pair = Kvhost("import --filter Korvel.RinexImport.1 " + kvhost_test::kSampleGnss + "07590920.05o " +
                                kvhost_test::kSampleGnss + "30400920.05o --into full.kvp");
    ASSERT_TRUE(pair.exit_code == 0 || pair.exit_code == 3) << pair.err;
    const Outcome dumped = Kvhost("project dump full.kvp");
    ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
    dump_ = dumped.out;
    // The plain kvhost, which judges the copies, shows the job as the
    // sanitized one does.
    const Outcome judged = Plain("project dump full.kvp");
    ASSERT_EQ(judged.exit_code, 0) << judged.err;
    ASSERT_EQ(judged.out, dump_);
  }
  static void TearDownTestSuite() {
    scratch_.reset();
    views_.clear();
  }
  void SetUp() override {
    std::string missing;
    ASSERT_NE(kvhost_test::PlainBuild(&missing), "") << missing;
  }

  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  // The same command by the kvhost built without sanitizers.
  static Outcome Plain(const std::string& args) { return scratch_->RunPlain("--quiet " + args); }
  static std::string ExportArgs(const std::string& copy, const std::vector<std::string>& names) {
    std::string args = "export --filter Korvel.KVProjectExportFilter --job full.kvp " + copy;
    for (const std::string& name : names) args += " --only " + Quote(name);
    return args;
  }
  // The other reader's verdict on copies of parts of full.kvp, each a path
  // and the names it was exported with: its exit status and what it said.
  static std::pair<int, std::string> Judge(const std::vector<std::vector<std::string>>& copies) {
    return JudgeBy(kJobClasses + " carried " + Quote(scratch_->Path("full.kvp")), copies);
  }
  // The verdict of the judge `script_and_arguments` (python3 runs it) on
  // the copies listed on its standard input.
  static std::pair<int, std::string> JudgeBy(const std::string& script_and_arguments,
                                             const std::vector<std::vector<std::string>>& copies) {
    std::string list;
    for (const auto& fields : copies) {
      for (size_t i = 0; i < fields.size(); ++i) list += (i == 0 ? scratch_->Path(fields[i]) : "\t" + fields[i]);
      list += "\n";
    }
    scratch_->WriteFile("copies.txt", list);
    std::string said;
    FILE* pipe = popen(("/usr/bin/python3 " + script_and_arguments + " < " + Quote(scratch_->Path("copies.txt")) +
                        " 2>&1")
                           .c_str(),
                       "r");
    if (pipe == nullptr) return {-1, "python3 did not start"};
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) said.append(buf, n);
    return {pclose(pipe), said};
  }
  // Each command line run by kvhost (the plain one for `plain`), a few at
  // a time; their outcomes in the order given.
  static std::vector<Outcome> KvhostAll(const std::vector<std::string>& commands, bool plain = false) {
    constexpr size_t kAtOnce = 3;
    std::vector<Outcome> outcomes;
    for (size_t first = 0; first < commands.size(); first += kAtOnce) {
      std::vector<std::unique_ptr<kvhost_test::Child>> running;
      for (size_t k = first; k < commands.size() && k < first + kAtOnce; ++k)
        running.push_back(plain ? scratch_->StartPlain("--quiet " + commands[k])
                                : scratch_->Start("--quiet " + commands[k]));
      for (auto& child : running) outcomes.push_back(child ? child->Finish() : Outcome{});
    }
    return outcomes;
  }
  static std::vector<Outcome> PlainAll(const std::vector<std::string>& commands) { return KvhostAll(commands, true); }
  // The rows of the epochs pane in a printed epoch view.
  static size_t EpochRows(const std::string& view) {
    const size_t pane = view.find("# Pane 0\n"), next = view.find("# Pane 1\n");
    if (pane == std::string::npos) return 0;
    const std::vector<std::string> lines = LinesOf(view.substr(pane, next - pane));
    return lines.size() < 2 ? 0 : lines.size() - 2;  // the pane's name and its titles
  }
  // The epoch view of the occupation in the job, as the plain kvhost
  // prints it (a judge of the copies), or the sanitized one.
  static std::string EpochView(const std::string& job, const std::string& occupation, bool sanitized = false) {
    const std::string args =
        "view --job " + job + " --command Korvel.EpochGrid.1 --select GpsOccupation:" + occupation + " --rows 0=0";
    const Outcome o = sanitized ? Kvhost(args) : Plain(args);
    EXPECT_EQ(o.exit_code, 0) << job << " " << occupation << "\n" << o.err;
    return o.out;
  }
  // The same of full.kvp, which no test changes: printed once.
  static const std::string& JobsEpochView(const std::string& occupation) {
    const auto known = views_.find(occupation);
    return known != views_.end() ? known->second : views_[occupation] = EpochView("full.kvp", occupation);
  }
  // The exit status of one sanitized import (`filter`) of all the files into
  // a new job, and what it said: every file's bytes go through the
  // sanitizers once, however many plain runs judged them one by one.
  static Outcome ImportAll(const std::string& filter, const std::vector<std::string>& files, const std::string& job) {
    std::string args = "import --filter " + filter;
    for (const std::string& file : files) args += " " + Quote(file);
    return Kvhost(args + " --save " + job);
  }

  static std::unique_ptr<Scratch> scratch_;
  static std::string dump_;  // of full.kvp
  static std::map<std::string, std::string> views_;  // of full.kvp's occupations
};
std::unique_ptr<Scratch> KvhostSubsetExport::scratch_;
std::string KvhostSubsetExport::dump_;
std::map<std::string, std::string> KvhostSubsetExport::views_;

// The three parts a user met broken: two stations, an observation file,
// and a total-station set-up.
TEST_F(KvhostSubsetExport, APartHoldsItsObjectsAsTheJobDoesAllTheWayDown) {
  struct Case {
    std::string copy;
    std::vector<std::string> names;
    std::vector<std::string> occupations;  // RINEX occupations the copy must show as the job does
  };
  const Case cases[] = {
      {"stations.kvp", {"0759", "3040"}, {"07590920.05o", "30400920.05o"}},
      {"observation-file.kvp", {"07590920.05o"}, {"07590920.05o"}},
      {"set-up.kvp", {"STN1"}, {}},
  };
  std::vector<std::vector<std::string>> judged;
  std::set<std::string> viewed;  // occupations a sanitized kvhost has shown from a copy
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const Outcome o = Kvhost(ExportArgs(c.copy, c.names));
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<std::string> fields{c.copy};
    fields.insert(fields.end(), c.names.begin(), c.names.end());
    judged.push_back(fields);

    const Outcome dumped = Plain("project dump " + c.copy);
    ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
    const std::set<std::string> names(c.names.begin(), c.names.end());
    EXPECT_EQ(DumpLinesNamed(dumped.out, names), DumpLinesNamed(dump_, names));
    EXPECT_EQ(LinesNotInTheJob(dumped.out, dump_), std::vector<std::string>{});

    // The first copy of each occupation is shown by the sanitized kvhost,
    // the others by the plain one.
    for (const std::string& occupation : c.occupations) {
      const std::string view = EpochView(c.copy, occupation, viewed.insert(occupation).second);
      EXPECT_EQ(EpochRows(view), 120u) << occupation << ": the hour's epochs at 30 s";
      EXPECT_TRUE(view == JobsEpochView(occupation)) << occupation << ": the copy's view is not the job's";
    }
  }
  const auto [status, said] = Judge(judged);
  EXPECT_EQ(status, 0) << said;
  // The copies read by a sanitized kvhost too.
  const Outcome read = ImportAll("Korvel.KVProjectImportFilter", {"stations.kvp", "observation-file.kvp", "set-up.kvp"},
                                 "parts-read.kvp");
  EXPECT_TRUE(read.exit_code == 0 || read.exit_code == 3) << read.err;
}

// The sweep of every name of the job: a suite of its own, so that CTest
// runs it beside the parts a user met broken.
class KvhostSubsetEveryName : public KvhostSubsetExport {};

// Every name of the job exported alone: each copy holds its objects whole
// (the other reader) and shows them as the job does (kvhost's dump); and
// the whole job exported holds every named object as the job does, as does
// the part that names every object. The copies of one name each are the
// plain kvhost's, three at a time; the sanitized kvhost exports the whole
// job and the part of every name, and reads every copy back in one import.
// One run of the judge reads every copy.
TEST_F(KvhostSubsetEveryName, EveryNamedObjectExportedAloneIsWhole) {
  const std::vector<std::string> names = NamesOfTheJobsObjects(dump_);
  ASSERT_GE(names.size(), 15u) << dump_;
  std::vector<std::string> exports, dumps, copies;
  std::vector<std::vector<std::string>> judged;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string copy = "alone-" + std::to_string(k) + ".kvp";
    exports.push_back(ExportArgs(copy, {names[k]}));
    dumps.push_back("project dump " + copy);
    judged.push_back({copy, names[k]});
    copies.push_back(copy);
  }
  for (const char* copy : {"whole.kvp", "every-name.kvp"}) {
    judged.push_back({copy});
    judged.back().insert(judged.back().end(), names.begin(), names.end());
  }

  const std::vector<Outcome> exported = PlainAll(exports);
  for (size_t k = 0; k < exported.size(); ++k)
    EXPECT_EQ(exported[k].exit_code, 0) << exports[k] << "\n" << exported[k].err;
  for (const auto& [copy, only] : {std::pair<std::string, std::vector<std::string>>{"whole.kvp", {}},
                                   std::pair<std::string, std::vector<std::string>>{"every-name.kvp", names}}) {
    const Outcome o = Kvhost(ExportArgs(copy, only));
    EXPECT_EQ(o.exit_code, 0) << copy << "\n" << o.err;
    dumps.push_back("project dump " + copy);
    copies.push_back(copy);
  }
  const std::vector<Outcome> dumped = PlainAll(dumps);
  for (size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(DumpLinesNamed(dumped[k].out, {names[k]}), DumpLinesNamed(dump_, {names[k]})) << "--only " << names[k];
    EXPECT_EQ(LinesNotInTheJob(dumped[k].out, dump_), std::vector<std::string>{}) << "--only " << names[k];
  }
  const std::set<std::string> every(names.begin(), names.end());
  for (size_t k = names.size(); k < dumped.size(); ++k) {
    EXPECT_EQ(DumpLinesNamed(dumped[k].out, every), DumpLinesNamed(dump_, every)) << dumps[k];
    EXPECT_EQ(LinesNotInTheJob(dumped[k].out, dump_), std::vector<std::string>{}) << dumps[k];
  }
  const auto [status, said] = Judge(judged);
  EXPECT_EQ(status, 0) << said;
  const Outcome read = ImportAll("Korvel.KVProjectImportFilter", copies, "copies-read.kvp");
  EXPECT_TRUE(read.exit_code == 0 || read.exit_code == 3) << read.err;
}

// The exchange file's parts, on the same job: suites of their own, so that
// CTest runs them beside the job files' parts and each other.
class KvhostSubsetExchangeExport : public KvhostSubsetExport {
 protected:
  struct Job {
    std::string file;
    std::vector<std::vector<std::string>> together;  // names exported together
    bool each_alone;  // besides every name alone; the copy in other scripts differs only in its names
  };
  // Exports the parts of the job and judges them (below).
  static void ExpectEachPartHoldsWhatItsElementsReferTo(const Job& job) {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import lxml.etree' 2>/dev/null"), 0)
        << "python3-lxml (Debian python3-lxml) judges the files";
    SCOPED_TRACE(job.file);
    const std::string stem = job.file.substr(0, job.file.size() - 4);
    const Outcome whole = Kvhost("export --filter Korvel.ExchangeXMLExport --job " + job.file + " " + stem + ".xml");
    ASSERT_TRUE(whole.exit_code == 0 || whole.exit_code == 3) << whole.err;
    // The parts the sanitized kvhost exports, then those of the sweep.
    std::vector<std::vector<std::string>> parts = job.together;
    if (job.each_alone) {
      // full.kvp, as the suite dumped it.
      ASSERT_EQ(job.file, "full.kvp");
      const std::vector<std::string> names = NamesOfTheJobsObjects(dump_);
      parts.push_back(names);
      for (const std::string& name : names) parts.push_back({name});
    }
    const size_t sanitized = job.together.size() + (job.each_alone ? 1 : 0);
    std::vector<std::string> exports, imports, files;
    std::vector<std::vector<std::string>> judged;
    for (size_t k = 0; k < parts.size(); ++k) {
      const std::string part = stem + "-part-" + std::to_string(k) + ".xml";
      std::string args = "export --filter Korvel.ExchangeXMLExport --job " + job.file + " " + part;
      for (const std::string& name : parts[k]) args += " --only " + Quote(name);
      exports.push_back(args);
      imports.push_back("import --filter Korvel.ExchangeXMLImport " + part + " --save " + stem + "-back-" +
                        std::to_string(k) + ".kvp");
      judged.push_back({part});
      judged.back().insert(judged.back().end(), parts[k].begin(), parts[k].end());
      files.push_back(part);
    }
    std::vector<Outcome> exported =
        KvhostAll(std::vector<std::string>(exports.begin(), exports.begin() + static_cast<std::ptrdiff_t>(sanitized)));
    for (Outcome& o : PlainAll(std::vector<std::string>(exports.begin() + static_cast<std::ptrdiff_t>(sanitized),
                                                        exports.end())))
      exported.push_back(std::move(o));
    for (size_t k = 0; k < exported.size(); ++k) {
      EXPECT_TRUE(exported[k].exit_code == 0 || exported[k].exit_code == 3) << exports[k] << "\n" << exported[k].err;
      // What an exchange file has no place for (an occupation of a RINEX
      // file, a processed vector) is the only warning.
      for (const std::string& warning : kvhost_test::WarningLines(exported[k].err))
        EXPECT_TRUE(Has(warning, "left out: an exchange file does not carry them")) << exports[k] << "\n"
                                                                                         << warning;
    }
    const auto [status, said] = JudgeBy(kExchangePart + " " + Quote(scratch_->Path(stem + ".xml")), judged);
    EXPECT_EQ(status, 0) << said;
    const std::vector<Outcome> imported = PlainAll(imports);
    for (size_t k = 0; k < imported.size(); ++k) {
      EXPECT_FALSE(Has(imported[k].err, "names no element")) << imports[k] << "\n" << imported[k].err;
      EXPECT_TRUE(imported[k].exit_code == 0 || imported[k].exit_code == 1) << imports[k] << "\n" << imported[k].err;
    }
    // Their objects are merged as new ones, which the import warns of.
    const Outcome all = ImportAll("Korvel.ExchangeXMLImport", files, stem + "-all-back.kvp");
    EXPECT_FALSE(Has(all.err, "names no element")) << all.err;
    EXPECT_TRUE(all.exit_code == 0 || all.exit_code == 1 || all.exit_code == 3) << all.err;
  }
};
class KvhostSubsetExchangeLetters : public KvhostSubsetExchangeExport {};

// Every name of the job exported alone into an exchange file, and the parts
// a surveyor met broken (the level run; two shots): another reader finds in
// each file every element a reference names, the layers and codes its
// elements name, each element as the whole job's file has it (a shot's
// point with its code's attribute value), and the objects named; each file
// imported into a new job names nothing it lacks. The parts met broken are
// the sanitized kvhost's; the sweep of every name alone is the plain
// kvhost's, and the sanitized one exports the part of every name at once.
// Each file is imported alone by the plain kvhost, and all of the job's
// files by one sanitized import.
TEST_F(KvhostSubsetExchangeExport, AnExchangeFileOfAPartHoldsWhatItsElementsReferTo) {
  ExpectEachPartHoldsWhatItsElementsReferTo({"full.kvp", {{"Run 1"}, {"T1", "T2"}, {"STN1", "0759", "T3"}}, true});
}

// The same for a copy of the job whose run, points and set-up are named in
// German, Greek and Chinese, each of its parts the sanitized kvhost's.
TEST_F(KvhostSubsetExchangeLetters, AnExchangeFileOfAPartNamedInOtherScriptsHoldsWhatItsElementsReferTo) {
  const std::vector<std::pair<std::string, std::string>> renamed = {
      {"LevelRun:Run 1", "Nivellement Süd"}, {"Point:BM1", "Βάση_1"}, {"Point:T1", "树_1"},
      {"Point:STN1", "Standpunkt_Σ1"}};
  ASSERT_EQ(std::system(("cp " + Quote(scratch_->Path("full.kvp")) + " " + Quote(scratch_->Path("letters.kvp"))).c_str()),
            0);
  for (const auto& [from, to] : renamed) {
    const Outcome o = Kvhost("project set letters.kvp letters.kvp --force --select " + Quote(from) + " --value " +
                             Quote("1=" + to));
    ASSERT_EQ(o.exit_code, 0) << from << ": " << o.err;
  }
  ExpectEachPartHoldsWhatItsElementsReferTo(
      {"letters.kvp",
       {{"Nivellement Süd"}, {"树_1", "T2"}, {"Standpunkt_Σ1", "Βάση_1"}, {"Βάση_1"}, {"树_1"}, {"Standpunkt_Σ1"}},
       false});
}

// An exchange file writes a GPS occupation of its own only as a base (or a
// standalone position): a vector from a base of another kind names its
// base by an id no element of the file has, even in the whole job's file.
// A part whose reference would point nowhere is refused, naming it, and
// nothing is written; with --force it is written, with a warning.
TEST_F(KvhostSubsetExchangeExport, AnExchangeFileOfAPartThatCannotCarryAReferenceIsRefused) {
  const Outcome changed =
      Kvhost("project set full.kvp rover-base.kvp --select GpsOccupation:0759 --value 15=1");
  ASSERT_EQ(changed.exit_code, 0) << changed.err;
  const std::string args = "export --filter Korvel.ExchangeXMLExport --job rover-base.kvp rover.xml --only 3040";
  const Outcome refused = Kvhost(args);
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_TRUE(Has(refused.err, "kvhost: rover.xml: cannot export: 1 reference names an object an exchange file "
                               "cannot carry (GPS (id "))
      << refused.err;
  EXPECT_TRUE(Has(refused.err, "): Base '")) << refused.err;
  EXPECT_TRUE(Has(refused.err, "give --force")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("rover.xml")));
  for (const std::string& name : kvhost_test::EntryNames(scratch_->dir()))
    EXPECT_EQ(name.find(".kvhost-rover"), std::string::npos) << "the export's private folder is left: " << name;

  const Outcome forced = Kvhost(args + " --force");
  EXPECT_EQ(forced.exit_code, 3) << forced.err;
  EXPECT_TRUE(Has(forced.err, "kvhost: warning: rover.xml: 1 reference names an object an exchange file cannot "
                              "carry (GPS (id "))
      << forced.err;
  EXPECT_TRUE(std::filesystem::exists(scratch_->Path("rover.xml")));
}

// A job whose point T3 is held by the code BM, not by the job (made from the
// sample survey as an earlier build stored it, its owner changed in place):
// a part that takes T3 (the shots of STN1 aim at it) takes BM with it, as an
// object comes into a job file only with what holds it; the other reader
// finds T3 with its holder in the copy, and kvhost lists BM there.
TEST_F(KvhostSubsetExport, APartTakesWhatHoldsEachObjectItTakes) {
  const std::string landed = std::string(KV_TEST_DATA_DIR) + "/objstore/landed-jobs/survey-0759-3040.kvp";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + kJobClasses + " reown " + Quote(landed) + " " +
                         Quote(scratch_->Path("held-by-code-v1.kvp")) + " T3 BM >/dev/null")
                            .c_str()),
            0);
  // Written again by this build, so that the other reader reads it.
  const Outcome saved = Kvhost("project save held-by-code-v1.kvp held-by-code.kvp");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const Outcome job = Plain("project dump held-by-code.kvp");
  ASSERT_FALSE(Has(job.out, "\nPoint\tT3\t")) << "T3 is no member of the job:\n" << job.out;

  const Outcome exported =
      Kvhost("export --filter Korvel.KVProjectExportFilter --job held-by-code.kvp held-part.kvp --only STN1");
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const auto [status, said] = JudgeBy(kJobClasses + " carried " + Quote(scratch_->Path("held-by-code.kvp")),
                                      {{"held-part.kvp", "STN1"}});
  EXPECT_EQ(status, 0) << said;
  const Outcome part = Plain("project dump held-part.kvp");
  EXPECT_TRUE(Has(part.out, "\nCode\tBM\n")) << part.out;
}

}  // namespace
