// Exporting and importing an exchange-XML job of 100,000 coded points and
// 10,000 GPS observations, beside libxml2 parsing and serialising the very
// same document, in one run on the same machine and load:
//   ExportJob        the exporter writing the whole job to a UTF-16 file;
//   ImportJob        the import filter's session reading that file into a
//                    fresh empty project, as the host runs it;
//   LibxmlParse      libxml2 reading that file with the options of the
//                    platform's XML layer, and freeing the tree;
//   LibxmlSerialise  libxml2 writing the parsed tree back as UTF-16;
//   KvhostImport     `kvhost import --save` of that file as the user runs
//                    it: a process of its own with a registry of every
//                    module the build makes, so the job's environment, the
//                    modules' agents, the save and what kvhost prints are
//                    all in it;
//   ImportHugeAttribute, LibxmlParseHugeAttribute
//                    the import session and libxml2 refusing a file whose
//                    one point has a 50 MB name, longer than libxml2 takes.
// The export aims to stay within twice libxml2's serialising, the import
// session within twice its parse (on the whole job as on the huge
// attribute), and kvhost's whole import within one and a half times the
// session (medians of ten repetitions, in the same run). Times are
// wall-clock: the import session does its work on a worker thread of its
// own; kvhost's processor time (user and system, from wait4) is a counter
// beside its time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_round.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/import/exchange_xml_import_filter.h"
#include "exchangexml/import/exchange_xml_import_session.h"
#include "framework/propobj/property_access.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/yqcom.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"

namespace {

using bench::PointCount;
// The job keeps one GPS observation for every ten points.
int ObservationCount() { return std::max(1, PointCount() / 10); }

// The platform's XML layer parses with these options (and refuses entity
// declarations, of which the exchange file has none).
constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A failed check ends the process at once: the job made so far is not taken
// apart at exit, after the host's object model it needs (made later) went.
[[noreturn]] void Fail() {
  std::fflush(nullptr);
  std::_Exit(1);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_exchange_xml: %s failed\n", what);
    Fail();
  }
}

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench_exchange_xml: %s failed: 0x%08X\n", what, static_cast<uint32_t>(hr));
    Fail();
  }
}

// Handles of the job's objects. The head holds the project, its layer and
// codes, and the base point with its occupation (placed, as a base is); the points, their codes,
// their rover occupations and the GPS vectors measured to them follow in
// chunks of a hundred points, each loaded as a fixture of its own (a
// fixture looks objects up one by one, which suits small files only).
constexpr int kProject = 1, kLayer = 2, kTree = 3, kFence = 4, kBasePoint = 5, kBaseOccupation = 6;
constexpr int kChunk = 100;
struct Handles {
  int points, observations;
  int Point(int i) const { return 100 + i; }
  int PointCode(int i) const { return 100 + points + i; }
  int RoverOccupation(int k) const { return 100 + 2 * points + k; }
  int Observation(int k) const { return 100 + 2 * points + observations + k; }
  // Observation k is measured to point RoverPoint(k).
  int RoverPoint(int k) const { return (k * 10 + 1) % points; }
};

std::string Ref(int id, int handle) {
  return "<ref id=\"" + std::to_string(id) + "\" h=\"" + std::to_string(handle) + "\"/>";
}
std::string Obj(const char* cls, int handle, const std::string& content) {
  return std::string("<obj class=\"") + cls + "\" h=\"" + std::to_string(handle) + "\">" + content + "</obj>\n";
}

const char kHeadFixture[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/bench.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Survey</p><p id="11">3</p><ref id="50" h="1"/></obj>
  <obj class="Code" h="3"><p id="1">TREE</p><p id="4">Tree</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Code" h="4"><p id="1">FENCE</p><p id="4">Fence</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">BASE</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="6"><p id="15">0</p><p id="3">TRM</p><p id="4">1.5</p><ref id="2" h="5"/><ref id="50" h="1"/></obj>
</objects>
)";

// Points [from, to) with their codes, and the observations measured to
// them; links into the head are made once the chunk is loaded.
std::string ChunkFixture(const Handles& h, int from, int to, std::vector<int>& observations) {
  std::string xml = "<objects>\n";
  for (int i = from; i < to; ++i) {
    const char* code = i % 3 == 0 ? "TREE" : "FENCE";
    xml += Obj("Point", h.Point(i), "<p id=\"1\">P" + std::to_string(i) + "</p>");
    xml += Obj("PointCode", h.PointCode(i),
               std::string("<p id=\"1\">") + code + "</p><p id=\"46\">" + code + " " + std::to_string(i) + "</p>" +
                   Ref(48, h.Point(i)));
  }
  observations.clear();
  for (int k = from / 10; k < h.observations && k <= to / 10; ++k) {
    const int rover = h.RoverPoint(k);
    if (rover < from || rover >= to) continue;
    observations.push_back(k);
    xml += Obj("GpsOccupation", h.RoverOccupation(k),
               "<p id=\"15\">1</p><p id=\"3\">TRM</p><p id=\"4\">2</p><p id=\"5\">1</p>" + Ref(2, h.Point(rover)));
    xml += Obj("StaticVector", h.Observation(k),
               "<p id=\"7\">00ca9a3b00000000</p><p id=\"19\">" + std::to_string(100.5 + k) +
                   "</p><p id=\"20\">-20.25</p><p id=\"21\">3.125</p><p id=\"60\">30</p><p id=\"62\">120</p>"
                   "<p id=\"63\">8</p><p id=\"64\">2</p><p id=\"68\">1.5</p><p id=\"90\">0.25</p>"
                   "<p id=\"91\">0.5</p><p id=\"92\">0.75</p>" +
                   Ref(4, h.Point(rover)) + Ref(56, h.RoverOccupation(k)));
  }
  return xml + "</objects>\n";
}

struct Job {
  std::vector<std::unique_ptr<THostFixture>> fixtures;  // the head first
  IPropertyObject* Head(int handle) const { return fixtures.front()->Object(static_cast<uint32_t>(handle)); }
  IPropertyObject* Project() const { return Head(kProject); }
};

void Link(IPropertyObject* object, int32_t id, IPropertyObject* target) {
  Check(object->set_Object(id, target, 0, nullptr, -1), "a link");
}

// A cross reference is a set of one, filled as any set is.
void CrossLink(IPropertyObject* object, int32_t id, IPropertyObject* target) {
  ComPtr<IPropertyObjectSet> set;
  Check(object->get_Members(id, nullptr, &set), "a cross reference");
  Check(set->insert(target, 0, nullptr, -1), "a cross reference");
}

constexpr double kRadians = 3.14159265358979323846 / 180;

// A geodetic position on WGS84, in degrees and metres.
void Place(IPropertyObject* point, IGeoCoordSystem* wgs84, double latitude, double longitude, double height) {
  const GeoCoordPoint position(wgs84, latitude * kRadians, longitude * kRadians, height, geo::kGeodeticComplete);
  ComPtr<IGeoCoordPoint> holder;
  point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  Check(holder ? holder->WriteCoordPoint(position) : E_NOINTERFACE, "a point's position");
}

// The chunk's objects join the project (and its handle map, as a loaded
// job's do); points take a layer, a code and a place on a small site.
void LinkChunk(const Job& job, THostFixture& chunk, const Handles& h, int from, int to,
               const std::vector<int>& observations, IGeoCoordSystem* wgs84) {
  ComPtr<IObjectHandleMap> handles;
  Check(job.Project()->QueryInterface(IID_OF(IObjectHandleMap), handles.AsVoidOut()), "the handle map");
  auto object = [&](int handle) {
    IPropertyObject* o = chunk.Object(static_cast<uint32_t>(handle));
    Check(o != nullptr, "a chunk's object");
    Check(handles->SetObjectHandle(o, static_cast<uint32_t>(handle)), "a handle");
    return o;
  };
  CurrentContextState quiet(nullptr, false);
  for (int i = from; i < to; ++i) {
    IPropertyObject* point = object(h.Point(i));
    Link(point, kPropOwner, job.Project());
    Link(point, 64, job.Head(kLayer));
    Link(object(h.PointCode(i)), 20, job.Head(i % 3 == 0 ? kTree : kFence));
    Place(point, wgs84, 45.5 + (i % 1000) * 1e-5, -122.25 + (i / 1000) * 1e-5, 30.125 + (i % 7));
  }
  for (const int k : observations) {
    Link(object(h.RoverOccupation(k)), kPropOwner, job.Project());
    IPropertyObject* vector = object(h.Observation(k));
    Link(vector, 3, job.Head(kBasePoint));
    CrossLink(vector, 55, job.Head(kBaseOccupation));
    Link(vector, kPropOwner, job.Project());
  }
}

void BuildJob(Job& job, const Handles& h, IUnknown* environment) {
  job.fixtures.push_back(std::make_unique<THostFixture>());
  Check(job.fixtures.back()->Load(kHeadFixture, environment), "loading the job's head");
  ComPtr<IPropertyObjectSet> datums;
  Check(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), "the datums");
  ComPtr<IPropertyObject> wgs84;
  Check(datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84), "WGS84");
  {
    CurrentContextState quiet(nullptr, false);
    Place(job.Head(kBasePoint), wgs84.As<IGeoCoordSystem>().Get(), 45.4995, -122.2505, 28.5);
  }
  std::vector<int> observations;
  for (int from = 0; from < h.points; from += kChunk) {
    const int to = std::min(h.points, from + kChunk);
    job.fixtures.push_back(std::make_unique<THostFixture>());
    Check(job.fixtures.back()->Load(ChunkFixture(h, from, to, observations), environment), "loading a chunk");
    LinkChunk(job, *job.fixtures.back(), h, from, to, observations, wgs84.As<IGeoCoordSystem>().Get());
  }
}

// The whole file in one read, as the platform's XML layer reads it.
std::string ReadBytes(const std::string& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(in.gcount() == static_cast<std::streamsize>(bytes.size()), "reading the file");
  return bytes;
}

struct Setup {
  std::string dir;
  ComPtr<IUnknown> environment;
  Job job;
  Handles handles{};
  std::string exported;  // the exporter's file, which the others read
  uintmax_t file_bytes = 0;
};

Setup* made = nullptr;

Setup& TheSetup() {
  static Setup s;
  if (made != nullptr) return s;
  made = &s;
  s.dir = bench::NewRunFolder("kvbenchxml-");
  Check(!s.dir.empty(), "a folder for the run");
  RegisterHostObjectModel();
  Check(KVCoCreateEnvironment(true, &s.environment), "an environment");
  s.handles = {PointCount(), ObservationCount()};
  BuildJob(s.job, s.handles, s.environment.Get());
  s.exported = s.dir + "/job.xml";
  ExchangeXMLExporter exporter;
  Check(exporter.ExportToFile(s.exported, s.job.Project(), s.environment.Get(), nullptr, nullptr, false) == 0,
        "the first export");
  s.file_bytes = std::filesystem::file_size(s.exported);
  return s;
}

// The job and the run's folder go before main returns, so that nothing is
// left behind and no object outlives the host model.
void TearDown() {
  if (made == nullptr) return;
  for (auto it = made->job.fixtures.rbegin(); it != made->job.fixtures.rend(); ++it) (*it)->DestroyAll();
  made->environment.Reset();
  std::filesystem::remove_all(made->dir);
}


// Everything an object owns, at any depth.
void CollectOwned(IPropertyObject* owner, std::vector<ComPtr<IPropertyObject>>& out) {
  TComPropertyObjectSet members(owner, kPropOwner, nullptr);
  for (uint32_t i = 0; i < members.count(); ++i) {
    TComPropertyObject member = members.get_at(i);
    out.emplace_back(member.get());
    CollectOwned(member.get(), out);
  }
}

size_t CountOfClass(const std::vector<ComPtr<IPropertyObject>>& objects, const CLSID& clsid) {
  size_t n = 0;
  for (const auto& o : objects) n += o->is_GUID(clsid) == S_OK ? 1 : 0;
  return n;
}

// A fresh empty project in a host project environment of its own, and the
// file object an import session reads into.
struct ImportTarget {
  explicit ImportTarget(const std::string& path) {
    Check(KVCoCreateHostEnvironment(nullptr, nullptr, &root), "a host environment");
    Check(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), "a project");
    Check(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &environment), "a project environment");
    Check(KVCoCreateLog("Import", &log), "a log");
    Check(KVCoGetNewObj(CLSID_HostFileObject, root.Get(), &file), "a file object");
    Check(TComPropertyObject(file.Get()).set_value(4, TStoredBinValue::Text(path), 0, false, nullptr), "the file's path");
  }
  // Objects that refer to one another live until one is destroyed.
  ~ImportTarget() {
    DestroyWithOwned(file.Get());
    DestroyWithOwned(project.Get());
  }
  ComPtr<IUnknown> root;
  ComPtr<IPropertyObject> project;
  ComPtr<IUnknown> environment;
  ComPtr<ILogStream> log;
  ComPtr<IPropertyObject> file;
};

void RunImport(TExchangeXMLImportFilter* filter, ImportTarget& target) {
  TComPropertyObjectSet projects = TComPropertyObjectSet::NewObj(1, false);
  projects.insert_ex(target.project.Get(), false, nullptr, -1);
  ComPtr<IEngineSession> session;
  Check(filter->CreateImportSession(target.file.Get(), projects.get(), target.environment.Get(), 0, nullptr, &session),
        "an import session");
  Check(session->StartSession(target.environment.Get(), target.log.Get()), "starting the import");
  // Ending waits for the worker and commits its result.
  Check(session->EndSession(1), "committing the import");
  uint8_t percent = 0;
  Check(session->GetProgressState(&percent), "the import");
}

void ExportJob(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string path = s.dir + "/exported.xml";
  for (auto _ : state) {
    ExchangeXMLExporter exporter;
    Check(exporter.ExportToFile(path, s.job.Project(), s.environment.Get(), nullptr, nullptr, false) == 0, "an export");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.file_bytes));
  state.counters["file_bytes"] = static_cast<double>(s.file_bytes);
}

void ImportJob(benchmark::State& state) {
  Setup& s = TheSetup();
  ComPtr<CComObject<TExchangeXMLImportFilter>> filter(new CComObject<TExchangeXMLImportFilter>());
  {
    // Once untimed: the import must bring back the whole job, or the
    // figures below would measure a failure.
    ImportTarget target(s.exported);
    RunImport(filter.Get(), target);
    std::vector<ComPtr<IPropertyObject>> owned;
    CollectOwned(target.file.Get(), owned);
    Check(CountOfClass(owned, CLSID_HostPoint) == static_cast<size_t>(s.handles.points) + 1, "importing every point");
    Check(CountOfClass(owned, CLSID_HostStaticVector) == static_cast<size_t>(s.handles.observations),
          "importing every GPS observation");
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<ImportTarget>(s.exported);
    state.ResumeTiming();
    RunImport(filter.Get(), *target);
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.file_bytes));
}

// kvhost as a process: its own registry of every module the build makes
// (lib/modules.list), options file, user folder and run folder, as a user's
// installation has them.
extern "C" char** environ;

struct ProcessRun {
  int exit_code = -1;
  double cpu_seconds = 0;  // user and system time of the process
};

ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                      const std::string& out, const std::string& err) {
  std::vector<std::string> environment = settings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& setting : settings) replaced = replaced || setting.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  Check(spawned == 0, "starting kvhost");
  int status = 0;
  rusage usage{};
  Check(wait4(pid, &status, 0, &usage) == pid, "waiting for kvhost");
  ProcessRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return run;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Kvhost {
  std::string dir;
  std::vector<std::string> settings;  // the process's own folders
  std::vector<std::string> Command(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{std::string(KV_BUILD_DIR_PATH) + "/bin/kvhost", "--registry", dir + "/registry.reg",
                                  "--options", dir + "/options.reg", "--quiet"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }
  // Stops the benchmark unless kvhost exited with one of `expected`.
  ProcessRun Run(const std::vector<std::string>& words, const char* what,
                 std::initializer_list<int> expected = {0}) const {
    const ProcessRun run = RunProcess(Command(words), settings, dir + "/out.txt", dir + "/err.txt");
    const bool as_expected = std::find(expected.begin(), expected.end(), run.exit_code) != expected.end();
    if (!as_expected)
      std::fprintf(stderr, "bench_exchange_xml: kvhost %s exited %d:\n%s", what, run.exit_code,
                   ReadText(dir + "/err.txt").c_str());
    Check(as_expected, what);
    return run;
  }
};

const Kvhost& TheKvhost() {
  static Kvhost k = [] {
    Kvhost made;
    made.dir = TheSetup().dir + "/kvhost";
    for (const char* folder : {"", "/user", "/run"}) std::filesystem::create_directory(made.dir + folder);
    // The run folder is private to the user, as kvhost asks of one.
    std::filesystem::permissions(made.dir + "/run", std::filesystem::perms::owner_all);
    made.settings = {"KV_USER_DIR=" + made.dir + "/user/", "KV_RUN_DIR=" + made.dir + "/run"};
    std::ifstream modules(std::string(KV_BUILD_DIR_PATH) + "/lib/modules.list");
    int registered = 0;
    for (std::string module; std::getline(modules, module);) {
      if (module.empty()) continue;
      made.Run({"reg", "add", std::string(KV_BUILD_DIR_PATH) + "/lib/" + module}, "registering a module");
      ++registered;
    }
    Check(registered > 0, "finding the built modules (lib/modules.list)");
    return made;
  }();
  return k;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int ImportOnce(const Kvhost& kvhost, const std::vector<std::string>& import, const Handles& h) {
  const ProcessRun run = kvhost.Run(import, "import", {0, 3});
  for (const std::string& line : LinesOf(ReadText(kvhost.dir + "/err.txt"))) {
    std::fprintf(stderr, "bench_exchange_xml: kvhost said: %s\n", line.c_str());
    Check(line.find(" has no position") == std::string::npos, "placing every point of the job");
  }
  // "Added: ..." with every point (the base too) and GPS observation, then
  // the saved file read back with as many points.
  const std::string points = std::string(" ").append(std::to_string(h.points + 1)).append(" Point");
  const std::string vectors = std::string(" ").append(std::to_string(h.observations)).append(" StaticVector");
  const std::vector<std::string> out = LinesOf(ReadText(kvhost.dir + "/out.txt"));
  const auto starts = [](const std::string& line, const std::string& head) { return line.rfind(head, 0) == 0; };
  const auto added = std::find_if(out.begin(), out.end(), [&](const std::string& l) { return starts(l, "Added: "); });
  Check(added != out.end() && added->find(points) != std::string::npos && added->find(vectors) != std::string::npos,
        "kvhost importing every point and GPS observation");
  const std::string saved = kvhost.dir + "/imported.kvp\t";
  Check(std::any_of(added, out.end(),
                    [&](const std::string& l) { return starts(l, saved) && l.find(points) != std::string::npos; }),
        "kvhost saving the imported job");
  return run.exit_code;
}

void KvhostImport(benchmark::State& state) {
  Setup& s = TheSetup();
  const Kvhost& kvhost = TheKvhost();
  const std::vector<std::string> import{"import", "--filter", "Korvel.ExchangeXMLImport", s.exported, "--save",
                                        kvhost.dir + "/imported.kvp", "--force"};
  // Once untimed: kvhost must bring back the whole job and save it. Its
  // warnings (exit code 3) are shown but measured too, unless one says the
  // job is not the job built here: every point of it has a position.
  const int exit_code = ImportOnce(kvhost, import, s.handles);
  double cpu = 0;
  for (auto _ : state) cpu += kvhost.Run(import, "import", {exit_code}).cpu_seconds;
  state.counters["kvhost_cpu_seconds"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.file_bytes));
}

// Reading the file and parsing it as the platform's XML layer does.
xmlDocPtr ParseFile(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  Check(parser != nullptr, "a libxml2 parser");
  xmlDocPtr doc = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                                    kSafeParseOptions);
  const bool well_formed = parser->wellFormed != 0;
  xmlFreeParserCtxt(parser);
  Check(doc != nullptr && well_formed, "libxml2's parse");
  return doc;
}

void LibxmlParse(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) xmlFreeDoc(ParseFile(s.exported));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.file_bytes));
}

void LibxmlSerialise(benchmark::State& state) {
  Setup& s = TheSetup();
  xmlDocPtr doc = ParseFile(s.exported);
  const std::string path = s.dir + "/serialised.xml";
  for (auto _ : state) Check(xmlSaveFormatFileEnc(path.c_str(), doc, "UTF-16", 0) > 0, "libxml2's save");
  xmlFreeDoc(doc);
  const uintmax_t bytes = std::filesystem::file_size(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

// A file holding one point whose name is a 50 MB attribute, five times what
// libxml2 takes without XML_PARSE_HUGE (a small round's 10 MB is still more):
// the import refuses it, and should say so about as soon as libxml2 reaches
// the same verdict on the same bytes.
const size_t kHugeAttributeCharacters = bench::Measured(50u << 20, 10u << 20);

struct HugeAttributeFile {
  std::string dir;
  std::string path;
  uintmax_t bytes = 0;
};

HugeAttributeFile* huge_made = nullptr;

// ASCII text as UTF-16LE.
std::string Utf16(const std::string& text) {
  std::string bytes;
  for (const char c : text) bytes.append({c, '\0'});
  return bytes;
}

const HugeAttributeFile& TheHugeAttributeFile() {
  static HugeAttributeFile h;
  if (huge_made != nullptr) return h;
  huge_made = &h;
  h.dir = bench::NewRunFolder("kvbenchhuge-");
  Check(!h.dir.empty(), "a folder for the huge file");
  h.path = h.dir + "/huge-attribute.xml";
  // UTF-16LE with a byte order mark, as exchange files are written; the
  // name is written a megabyte at a time.
  std::ofstream out(h.path, std::ios::binary);
  out << "\xFF\xFE" << Utf16("<RData status='Updated'><Point id='1' Name='");
  const std::string name_part = Utf16(std::string(1u << 20, 'A'));
  for (size_t left = kHugeAttributeCharacters; left > 0;) {
    const size_t part = std::min<size_t>(left, 1u << 20);
    out.write(name_part.data(), static_cast<std::streamsize>(2 * part));
    left -= part;
  }
  out << Utf16("'/></RData>");
  out.close();
  Check(out.good(), "writing the huge-attribute file");
  h.bytes = std::filesystem::file_size(h.path);
  return h;
}

// The session's verdict: S_OK only when it read the file and committed.
HRESULT ImportVerdict(TExchangeXMLImportFilter* filter, ImportTarget& target) {
  TComPropertyObjectSet projects = TComPropertyObjectSet::NewObj(1, false);
  projects.insert_ex(target.project.Get(), false, nullptr, -1);
  ComPtr<IEngineSession> session;
  Check(filter->CreateImportSession(target.file.Get(), projects.get(), target.environment.Get(), 0, nullptr, &session),
        "an import session");
  Check(session->StartSession(target.environment.Get(), target.log.Get()), "starting the import");
  const HRESULT committed = session->EndSession(1);
  uint8_t percent = 0;
  const HRESULT executed = session->GetProgressState(&percent);
  return FAILED(committed) ? committed : executed;
}

void ImportHugeAttribute(benchmark::State& state) {
  const HugeAttributeFile& h = TheHugeAttributeFile();
  ComPtr<CComObject<TExchangeXMLImportFilter>> filter(new CComObject<TExchangeXMLImportFilter>());
  {
    // Once untimed: the file must be refused and leave the project empty.
    ImportTarget target(h.path);
    Check(ImportVerdict(filter.Get(), target) != S_OK, "refusing the huge attribute");
    std::vector<ComPtr<IPropertyObject>> owned;
    CollectOwned(target.file.Get(), owned);
    CollectOwned(target.project.Get(), owned);
    Check(owned.empty(), "leaving the project empty");
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<ImportTarget>(h.path);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ImportVerdict(filter.Get(), *target));
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * h.bytes));
}

void LibxmlParseHugeAttribute(benchmark::State& state) {
  const HugeAttributeFile& h = TheHugeAttributeFile();
  for (auto _ : state) {
    const std::string bytes = ReadBytes(h.path);
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    Check(parser != nullptr, "a libxml2 parser");
    xmlDocPtr doc = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), h.path.c_str(), nullptr,
                                      kSafeParseOptions);
    const bool well_formed = parser->wellFormed != 0;
    xmlFreeParserCtxt(parser);
    if (doc != nullptr) xmlFreeDoc(doc);
    Check(!well_formed, "libxml2 refusing the huge attribute");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * h.bytes));
}

void RemoveHugeAttributeFile() {
  if (huge_made != nullptr) std::filesystem::remove_all(huge_made->dir);
}

// Ten repetitions of each, a repetition lasting at least half a second (one
// run of the export or the import), reported as mean, median, standard
// deviation, minimum and maximum: the machine is shared, and one run says
// little. The time is wall-clock; the CPU time beside it is the whole
// process's (the import works on a thread of its own), which a loaded
// machine sways less. A small round runs each once.
void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
  if (bench::SmallRound())
    b->Iterations(1);
  else
    b->MinTime(0.5)->Repetitions(10);
}

BENCHMARK(ExportJob)->Apply(Repeated);
BENCHMARK(ImportJob)->Apply(Repeated);
BENCHMARK(LibxmlParse)->Apply(Repeated);
BENCHMARK(LibxmlSerialise)->Apply(Repeated);
BENCHMARK(KvhostImport)->Apply(Repeated);
// A run of these takes seconds: five repetitions keep `make bench` short.
void RepeatedHuge(benchmark::internal::Benchmark* b) {
  Repeated(b);
  if (!bench::SmallRound()) b->Repetitions(5);
}

BENCHMARK(ImportHugeAttribute)->Apply(RepeatedHuge);
BENCHMARK(LibxmlParseHugeAttribute)->Apply(RepeatedHuge);

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of the four run in a random order, so that a change of
  // the machine's load during the run falls on all of them alike and their
  // ratios stay fair (a flag on the command line still decides).
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDown();
  RemoveHugeAttributeFile();
  xmlCleanupParser();
  return 0;
}
