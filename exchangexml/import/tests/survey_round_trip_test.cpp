// Level, total-station and GPS data written by the exporter, imported into
// an empty project and written again.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/import/import_writes.h"
#include "exchangexml/import/tests/import_test_support.h"
#include "platform/host/objects/host_fixture.h"

namespace {

const char kSurveyJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/survey.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">BASE</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">ROVER</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">BM1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="6"><p id="1">T1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="7"><p id="1">ST1</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="10">
    <p id="15">0</p><p id="3">TRM</p><p id="4">1.5</p><p id="16">pillar</p><ref id="2" h="2"/><ref id="50" h="1"/>
  </obj>
  <obj class="GpsOccupation" h="11">
    <p id="15">1</p><p id="3">TRM</p><p id="4">1.25</p><p id="5">1</p><p id="53">R2</p>
    <ref id="2" h="3"/><ref id="50" h="1"/>
  </obj>
  <obj class="StaticVector" h="30">
    <p id="16">vector note</p><p id="19">100.5</p><p id="20">-20</p><p id="21">3</p><p id="60">30</p><p id="62">120</p>
    <p id="63">8</p><p id="64">2</p><p id="68">1.5</p><p id="69">2.25</p><p id="90">0.25</p><p id="91">0.5</p>
    <p id="92">0.75</p><p id="100">64</p>
    <ref id="3" h="2"/><ref id="4" h="3"/><ref id="55" h="10"/><ref id="56" h="11"/><ref id="50" h="1"/>
  </obj>
  <obj class="Point" h="8"><p id="1">AT1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="9"><p id="1">AT2</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="12">
    <p id="1">RUN</p><p id="15">2</p><p id="3">TRM</p><p id="4">2</p>
    <p id="6">00ca9a3b00000000</p><p id="7">32ca9a3b00000000</p><ref id="50" h="1"/>
  </obj>
  <obj class="KinematicObservation" h="31">
    <p id="46">6</p><p id="7" i="0">00ca9a3b00000000</p><p id="7" i="1">32ca9a3b00000000</p>
    <p id="19" i="0">5.5</p><p id="19" i="1">6.5</p><p id="20" i="0">-1</p><p id="20" i="1">-2</p>
    <p id="21" i="0">0.5</p><p id="21" i="1">0.25</p><p id="60" i="0">30</p><p id="60" i="1">22</p>
    <p id="62" i="0">5</p><p id="62" i="1">3</p><p id="90" i="0">0.01</p><p id="90" i="1">0.02</p>
    <p id="91" i="0">0.015</p><p id="91" i="1">0.025</p>
    <ref id="55" h="10"/><ref id="56" h="12"/><ref id="50" h="1"/>
  </obj>
  <obj class="AutoTopoObservation" h="32">
    <p id="46">6</p><p id="58">0</p><ref id="4" h="8"/><ref id="57" h="31"/><ref id="50" h="1"/>
  </obj>
  <obj class="AutoTopoObservation" h="33">
    <p id="46">6</p><p id="58">1</p><ref id="4" h="9"/><ref id="57" h="31"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsOccupation" h="40">
    <p id="10">TS15</p><p id="3">1.55</p><p id="16">set-up</p><ref id="2" h="7"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="41">
    <p id="73">34</p><p id="66">9</p><p id="65">23</p><p id="5">1.3</p><p id="7">1</p><p id="10">1.5</p>
    <p id="11">12.345</p><p id="40">0.25</p><p id="16">first</p>
    <ref id="2" h="6"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="42">
    <p id="73">24</p><p id="65">17</p><p id="7">2</p><ref id="2" h="6"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="LevelRun" h="50"><p id="1">Run A</p><p id="16">morning</p><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="51">
    <p id="63">2</p><p id="10">1.2345</p><p id="11">20</p><p id="12">0.1</p><p id="102">100.5</p>
    <p id="35">0.0015</p><p id="16">far</p><ref id="2" h="5"/><ref id="23" h="50"/><ref id="50" h="1"/>
  </obj>
</objects>)";

// The document's text with the root "Name" left out and every object id
// (the element's own and its references) renumbered by first appearance:
// the ids of a whole-file import are new handles.
std::string WithoutNameAndIds(const std::string& text) {
  std::string out = std::regex_replace(text, std::regex("(<RData[^>]*?) Name='[^']*'"), "$1");
  const std::regex reference(" (id|Base|Point|Station|Run|DesignPtId)='([0-9]+)'");
  std::map<std::string, int> numbers;
  std::string renumbered;
  auto last = out.cbegin();
  for (std::sregex_iterator it(out.begin(), out.end(), reference), end; it != end; ++it) {
    renumbered.append(last, it->prefix().second);
    const auto [entry, added] = numbers.try_emplace((*it)[2].str(), static_cast<int>(numbers.size()) + 1);
    renumbered += " " + (*it)[1].str() + "='#" + std::to_string(entry->second) + "'";
    last = it->suffix().first;
  }
  renumbered.append(last, out.cend());
  return renumbered;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class SurveyRoundTripTest : public ImportTest {
 protected:
  ~SurveyRoundTripTest() override {
    for (auto& p : more_projects_) DestroyWithOwned(p.Get());
  }
  std::string ExportText(IPropertyObject* source, IUnknown* environment, const std::string& name) {
    const std::string path = folder.File(name);
    ExchangeXMLExporter exporter;
    EXPECT_EQ(exporter.ExportToFile(path, source, environment, nullptr, nullptr, false), 0u);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return Utf16ToUtf8(text);
  }
  // The host's stand-in of the project merge keeps a whole file's content
  // inside the file object; the project's merge moves it into the project,
  // where the exporter finds it.
  void MergeIntoProject(IPropertyObject* file) {
    std::vector<ComPtr<IPropertyObject>> members;
    TComPropertyObjectSet owned(file, kPropOwner, nullptr);
    for (uint32_t i = 0; i < owned.count(); ++i) members.emplace_back(owned.get_at(i).get());
    for (auto& member : members) member->set_Object(kPropOwner, project.Get(), 0, nullptr, -1);
  }
  // A further empty project in an environment of its own; imports go there.
  void NextProject() {
    more_projects_.push_back(project);
    ComPtr<IUnknown> root;
    KVCoCreateHostEnvironment(nullptr, nullptr, &root);
    roots_.push_back(root);
    ComPtr<IPropertyObject> fresh;
    KVCoGetNewObj(CLSID_HostProject, root.Get(), &fresh);
    ComPtr<IUnknown> fresh_env;
    KVCoCreateProjectEnvironment(root.Get(), fresh.Get(), &fresh_env);
    project = fresh;
    env = fresh_env;
  }

 private:
  std::vector<ComPtr<IPropertyObject>> more_projects_;
  std::vector<ComPtr<IUnknown>> roots_;
};

TEST_F(SurveyRoundTripTest, LevelTotalStationAndGpsDataComeBackAsTheyWereWritten) {
  THostFixture source;
  ComPtr<IUnknown> source_env;
  KVCoCreateEnvironment(true, &source_env);
  ASSERT_EQ(source.Load(kSurveyJob, source_env.Get()), S_OK) << source.Error();
  const std::string first = ExportText(source.Object(1), source_env.Get(), "first.xml");

  const ImportRun into_first = Import(folder.File("first.xml"));
  ASSERT_EQ(into_first.committed, S_OK);
  MergeIntoProject(into_first.file.Get());
  const auto vectors = Owned(project.Get(), &CLSID_HostStaticVector);
  ASSERT_EQ(vectors.size(), 1u);
  EXPECT_EQ(Text(GetObjectFromSet(vectors[0].Get(), false).get(), 16), "vector note") << "kept by the occupation";
  const std::string second = ExportText(project.Get(), env.Get(), "second.xml");
  NextProject();
  const ImportRun into_second = Import(folder.File("second.xml"));
  ASSERT_EQ(into_second.committed, S_OK);
  MergeIntoProject(into_second.file.Get());
  const std::string third = ExportText(project.Get(), env.Get(), "third.xml");

  EXPECT_EQ(WithoutNameAndIds(second), WithoutNameAndIds(third));

  // Each auto-topo point comes back once, as a ray of one kinematic run
  // (the run itself is no element of its own), in every export.
  const std::regex ray("<GPS [^>]*Type='autotopo'");
  for (const std::string* text : {&first, &second, &third})
    EXPECT_EQ(std::distance(std::sregex_iterator(text->begin(), text->end(), ray), std::sregex_iterator()), 2);
  const auto rays = Owned(project.Get(), &CLSID_HostAutoTopoObservation);
  ASSERT_EQ(rays.size(), 2u);
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostKinematicObservation).size(), 1u);
  EXPECT_EQ(exchange_import::ObjectAt(rays[0].Get(), 57).get(), exchange_import::ObjectAt(rays[1].Get(), 57).get());

  // The first round changes on purpose, each for its reason:
  // - a GPS element's "Comment" goes to the occupation at the element's end,
  //   while the export of an observation writes the observation's own one;
  // - the import widens the base occupation's span to cover every auto-topo
  //   point measured from it, so the base gains the first point's "Time".
  std::string expected = WithoutNameAndIds(first);
  expected = std::regex_replace(expected, std::regex(" Comment='vector note'"), "");
  expected = std::regex_replace(expected, std::regex("(Type='base'[^>]*AntHtType='vertical')"),
                                "$1 Time='2011-09-14 01-46-40'");
  std::vector<std::string> before = Lines(expected), after = Lines(WithoutNameAndIds(second));
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

}  // namespace
