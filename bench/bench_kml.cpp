// The CAD-view KML export of a job of 100,000 points beside libxml2 alone
// building the same element tree from the same texts and writing it, in
// one run on the same machine and load:
//   CadExport        the whole export: the job read, icons drawn, the tree
//                    built and saved (the writer's session, run in place);
//   LibxmlBuildWrite libxml2 making the very same elements from texts
//                    prepared beforehand (untimed) and writing them with
//                    xmlSaveFileEnc: the anchor; the goal is the export
//                    within twice its time;
//   LibxmlWrite      xmlSaveFileEnc of that tree already built (no goal);
//   MapExport        the map-view export of the same job (no goal);
//   GdalCount        GDAL's LIBKML driver reading the file and counting its
//                    placemarks (no goal).
// The job: 10 layers and 20 codes; one code entry per point; half the
// points directly in a layer, the other half only through their code;
// WGS84 positions, a tenth of them held in UTM 54N; eight icon looks.
// KV_BENCH_POINTS makes another job size.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_round.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "kml/cad/kml_cad_export_session.h"
#include "kml/export/kml_export_filters.h"
#include "kml/map/kml_map_export_session.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"

namespace {

using bench::PointCount;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_kml: %s failed\n", what);
    std::exit(1);
  }
}
// HRESULTs need their own overload: read as a bool, S_OK is zero and would count as a failure.
void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench_kml: %s failed: 0x%08X\n", what, static_cast<uint32_t>(hr));
    std::exit(1);
  }
}

// Handles are unique across all fixtures: the job is 1, layers are 2 to 11, codes 12 to 31, and
// point i takes 100 + 2i with its code entry right after it, so point 5 has 110 and 111. More
// layers or codes must still end below kFirstPoint.
constexpr int kLayers = 10, kCodes = 20, kChunk = 100, kFirstPoint = 100;
constexpr int kJob = 1, kFirstLayer = 2, kFirstCode = 2 + kLayers;

std::string Ref(int id, int handle) {
  return "<ref id=\"" + std::to_string(id) + "\" h=\"" + std::to_string(handle) + "\"/>";
}
std::string Obj(const char* cls, int handle, const std::string& content) {
  return std::string("<obj class=\"") + cls + "\" h=\"" + std::to_string(handle) + "\">" + content + "</obj>\n";
}

std::string HeadFixture() {
  std::string xml = "<objects>\n" + Obj("Job", kJob, "<p id=\"1\">/jobs/bench.kvp</p>");
  for (int l = 0; l < kLayers; ++l)
    xml += Obj("Layer", kFirstLayer + l, "<p id=\"1\">Layer " + std::to_string(l) + "</p><p id=\"3\">1</p>" + Ref(50, kJob));
  // Code c lies on layer c % 10: code 13 refers to layer 3, whose handle is 5, and each layer
  // serves two codes.
  for (int c = 0; c < kCodes; ++c)
    xml += Obj("Code", kFirstCode + c,
               "<p id=\"1\">C" + std::to_string(c) + "</p>" + Ref(64, kFirstLayer + c % kLayers) + Ref(50, kJob));
  return xml + "</objects>\n";
}

// Point i and its code entry; the entry's code and the point's layer are
// linked once the chunk is in.
std::string ChunkFixture(int from, int to) {
  std::string xml = "<objects>\n";
  for (int i = from; i < to; ++i) {
    // Eight looks: four symbols in two colours.
    const int symbol = i % 4, colour = (i / 4) % 2 == 0 ? 0x0000FF : 0x00FF00;
    // The colour is written in decimal: point 5 has symbol 1 and colour 0x00FF00, which becomes
    // 65280. The looks repeat from point 8 on.
    xml += Obj("Point", kFirstPoint + 2 * i,
               "<p id=\"1\">P" + std::to_string(i) + "</p><p id=\"16\">note " + std::to_string(i) + "</p><p id=\"21\">" +
                   std::to_string(symbol) + "</p><p id=\"22\">" + std::to_string(colour) + "</p>");
    // The entry can refer to its point by handle because both stand in the same text; layers,
    // codes and the job were loaded by the head fixture and are fetched from there as objects.
    xml += Obj("PointCode", kFirstPoint + 2 * i + 1,
               "<p id=\"1\">C" + std::to_string(i % kCodes) + "</p>" + Ref(48, kFirstPoint + 2 * i));
  }
  return xml + "</objects>\n";
}

// The one job that the benchmarks share, built in memory along with the folder their output goes
// to. The head fixture is loaded first and stays at the front of the list, where Job and the
// linking of the points look for it.
struct Setup {
  Setup() {
    RegisterHostObjectModel();
    Check(KVCoCreateEnvironment(true, &environment), "an environment");
    folder = bench::NewRunFolder("kvbenchkml");
    Check(!folder.empty(), "a folder");
    fixtures.push_back(std::make_unique<THostFixture>());
    Check(fixtures.back()->Load(HeadFixture(), environment.Get()), "the job's head");
    IPropertyObject* job = fixtures.front()->Object(kJob);
    ComPtr<IGeoCoordSystem> wgs84 = TPropertyObjectInterface<IGeoCoordSystem>(FindDatumSystemByName("WGS84"));
    ComPtr<IPropertyObjectSet> grids;
    ComPtr<IPropertyObject> utm;
    Check(KVCoGetClassCollection(CLSID_GridCoordSystem, nullptr, &grids), "the grids");
    Check(grids->find_by_key(TStoredBinValue::Text("UTM 54N"), &utm), "UTM 54N");
    ComPtr<IGeoCoordSystem> zone = TPropertyObjectInterface<IGeoCoordSystem>(utm.Get());
    Check(wgs84 && zone, "the coordinate systems");
    constexpr double kRadians = 3.14159265358979323846 / 180;
    CurrentContextState quiet(nullptr, false);
    const int points = PointCount();
    // Points are loaded in texts of at most 100, so no single fixture text grows with the job: 250
    // points make chunks of 100, 100 and 50.
    for (int from = 0; from < points; from += kChunk) {
      const int to = std::min(points, from + kChunk);
      fixtures.push_back(std::make_unique<THostFixture>());
      THostFixture& chunk = *fixtures.back();
      Check(chunk.Load(ChunkFixture(from, to), environment.Get()), "a chunk");
      for (int i = from; i < to; ++i) {
        // Handles count from the point's index in the whole job, not from its place in the chunk.
        IPropertyObject* point = chunk.Object(kFirstPoint + 2 * i);
        Check(point->set_Object(kPropOwner, job, 0, nullptr, -1), "a point's job");
        // Only even points get a layer of their own. An odd point reaches one through its code:
        // point 13 has code 13, which lies on layer 3. For even points both ways agree, as point
        // 12 has layer 2 and code 12 lies on layer 2 too.
        if (i % 2 == 0)
          Check(point->set_Object(64, fixtures.front()->Object(kFirstLayer + i % kLayers), 0, nullptr, -1), "a layer");
        Check(chunk.Object(kFirstPoint + 2 * i + 1)->set_Object(20, fixtures.front()->Object(kFirstCode + i % kCodes), 0,
                                                               nullptr, -1),
              "a code");
        // Grid positions are in metres and geodetic ones in radians. Point 1230 is held in the
        // grid at 3891993.2725 and 373755.2364 with height 75; point 1231 is geodetic at 35.10231
        // and 139.60001 degrees with height 76.
        const GeoCoordPoint position =
            i % 10 == 0 ? GeoCoordPoint(zone.Get(), 3891763.2725 + (i % 1000), 373754.2364 + (i / 1000), 70 + i % 7,
                                        geo::kFormGrid | geo::kPresentMask)
                        : GeoCoordPoint(wgs84.Get(), (35.1 + (i % 1000) * 1e-5) * kRadians,
                                        (139.6 + (i / 1000) * 1e-5) * kRadians, 70 + i % 7, geo::kGeodeticComplete);
        ComPtr<IGeoCoordPoint> holder;
        point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
        // The query's own result is not tested; an empty holder is turned into E_NOINTERFACE so
        // that Check still stops the run.
        Check(holder ? holder->WriteCoordPoint(position) : E_NOINTERFACE, "a point's position");
      }
    }
  }
  ~Setup() {
    // Last loaded goes first, so the points are destroyed before the job, layers and codes in the
    // head fixture that they refer to.
    for (auto it = fixtures.rbegin(); it != fixtures.rend(); ++it) (*it)->DestroyAll();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  IPropertyObject* Job() const { return fixtures.front()->Object(kJob); }
  std::string File(const char* name) const { return folder + "/" + name; }

  // Declared first so that it is released last, after the fixtures whose objects were created in
  // it.
  ComPtr<IUnknown> environment;
  std::vector<std::unique_ptr<THostFixture>> fixtures;
  std::string folder;
};

// The first call builds the whole job, which takes long at full size. Benchmarks therefore call
// this before their timed loop, if only to get a file name.
Setup& TheSetup() {
  static Setup* setup = new Setup();  // taken down at exit by main
  return *setup;
}

// Each call runs a fresh session, which needs its arguments before RunExport. The job itself is
// handed over as the session's environment.
HRESULT RunCadExport(const std::string& path) {
  ComPtr<CComObject<TKmlCADExportSession>> session(new CComObject<TKmlCADExportSession>());
  TFilterSessionArgs args;
  args.file_name = path;
  args.environment = TheSetup().Job();
  session->SetFilterArguments(args);
  return session->RunExport();
}

// The element tree of a written file as build steps: what libxml2 alone
// must do to make the same document.
struct Step {
  enum Kind { kOpen, kClose, kText, kCData, kAttribute } kind;
  // An opened element uses only the name, text and CDATA only the text, an attribute both, and a
  // close neither.
  std::string name, text;
};

// Walks the tree depth first and records only what lies below the given node, since BuildTree
// makes the root itself. An element called name holding A becomes open name, text A, close.
// Comments and other node types are dropped.
void Collect(xmlNodePtr node, std::vector<Step>& steps) {
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      steps.push_back({Step::kOpen, reinterpret_cast<const char*>(child->name), {}});
      for (xmlAttrPtr a = child->properties; a != nullptr; a = a->next) {
        // libxml2 allocates this string, so it is freed once the step has its own copy.
        xmlChar* value = xmlNodeListGetString(child->doc, a->children, 1);
        steps.push_back({Step::kAttribute, reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(value)});
        xmlFree(value);
      }
      // Children come after the attributes, so that when BuildTree replays an attribute its
      // element is still the innermost open one.
      Collect(child, steps);
      steps.push_back({Step::kClose, {}, {}});
    } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      steps.push_back({child->type == XML_TEXT_NODE ? Step::kText : Step::kCData, {},
                       reinterpret_cast<const char*>(child->content)});
    }
  }
}

// Made once, on first use, from a real CAD export. The file prepared.kml stays in the folder, and
// GdalCount reads it.
const std::vector<Step>& PreparedSteps() {
  static const std::vector<Step> steps = [] {
    const std::string path = TheSetup().File("prepared.kml");
    Check(RunCadExport(path), "the export that gives the texts");
    // Blank text nodes are kept, as no option drops them, so the rebuilt tree includes the file's
    // indentation. XML_PARSE_NONET forbids network access.
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    Check(doc != nullptr, "reading the written file");
    std::vector<Step> made;
    Collect(xmlDocGetRootElement(doc), made);
    xmlFreeDoc(doc);
    return made;
  }();
  return steps;
}

// Replays the steps into a new document, which the caller must free with xmlFreeDoc.
xmlDocPtr BuildTree(const std::vector<Step>& steps) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "kml", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlSetNs(root, xmlNewNs(root, BAD_CAST "http://earth.google.com/kml/2.1", nullptr));
  // The innermost open element is last. Opens and closes come in pairs, so the root is never
  // popped.
  std::vector<xmlNodePtr> open{root};
  open.reserve(16);
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kOpen: {
        xmlNodePtr element = xmlNewDocNode(doc, nullptr, BAD_CAST step.name.c_str(), nullptr);
        xmlAddChild(open.back(), element);
        open.push_back(element);
        break;
      }
      case Step::kClose: open.pop_back(); break;
      case Step::kText:
        // xmlAddChild may merge a text node into a text neighbour and free it, so the new node
        // must not be used afterwards.
        xmlAddChild(open.back(), xmlNewDocTextLen(doc, BAD_CAST step.text.data(), static_cast<int>(step.text.size())));
        break;
      case Step::kCData:
        xmlAddChild(open.back(), xmlNewCDataBlock(doc, BAD_CAST step.text.data(), static_cast<int>(step.text.size())));
        break;
      case Step::kAttribute: xmlSetProp(open.back(), BAD_CAST step.name.c_str(), BAD_CAST step.text.c_str()); break;
    }
  }
  return doc;
}

void CadExport(benchmark::State& state) {
  const std::string path = TheSetup().File("cad.kml");
  for (auto _ : state) Check(RunCadExport(path), "the export");
  state.counters["points"] = PointCount();
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void LibxmlBuildWrite(benchmark::State& state) {
  // Fetched before the loop, so that the export and parse behind the steps stay out of the
  // anchor's time.
  const std::vector<Step>& steps = PreparedSteps();
  const std::string path = TheSetup().File("anchor.kml");
  for (auto _ : state) {
    xmlDocPtr doc = BuildTree(steps);
    Check(xmlSaveFileEnc(path.c_str(), doc, "UTF-8") > 0, "libxml2's write");
    // Freeing the tree lies inside the timed loop, so the anchor's figure covers building, writing
    // and releasing.
    xmlFreeDoc(doc);
  }
}

void LibxmlWrite(benchmark::State& state) {
  // The tree is built before timing starts and reused, leaving only the write to be measured.
  xmlDocPtr doc = BuildTree(PreparedSteps());
  const std::string path = TheSetup().File("write.kml");
  for (auto _ : state) Check(xmlSaveFileEnc(path.c_str(), doc, "UTF-8") > 0, "libxml2's write");
  xmlFreeDoc(doc);
}

void MapExport(benchmark::State& state) {
  const kml::SessionMaker maker = &kml::MakeMapExportSession;
  const std::string path = TheSetup().File("map.kml");
  for (auto _ : state) {
    IUnknown* made = nullptr;
    Check(maker(&made), "a map session");
    ComPtr<IUnknown> held(made);
    ComPtr<IFilterSessionSetup> setup;
    Check(made->QueryInterface(IID_OF(IFilterSessionSetup), setup.AsVoidOut()), "the map session's set-up");
    TFilterSessionArgs args;
    args.file_name = path;
    args.environment = TheSetup().Job();
    setup->SetFilterArguments(args);
    // The static casts check nothing: they hold only if the maker returns the IUnknown of the
    // session's IEngineSession base and the session is a TKmlExportSession.
    Check(static_cast<TKmlExportSession*>(static_cast<IEngineSession*>(made))->RunExport(), "the map export");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void GdalCount(benchmark::State& state) {
  const std::string path = TheSetup().File("prepared.kml");
  // Called only so that prepared.kml exists; the steps themselves are not needed here.
  PreparedSteps();
  const std::string command =
      "/usr/bin/python3 -c \"import sys\nfrom osgeo import ogr\nd = ogr.GetDriverByName('LIBKML').Open(sys.argv[1])\n"
      "print(sum(d.GetLayerByIndex(i).GetFeatureCount() for i in range(d.GetLayerCount())))\" '" + path + "'";
  long long counted = 0;
  for (auto _ : state) {
    // Each iteration starts a new Python process, so the time includes its start-up and the import
    // of GDAL as well as the reading.
    FILE* pipe = popen(command.c_str(), "r");
    Check(pipe != nullptr, "GDAL");
    Check(std::fscanf(pipe, "%lld", &counted) == 1, "GDAL's count");
    pclose(pipe);
  }
  // The script sums the features of all layers, and the sum must equal the point count: one
  // placemark for each point.
  Check(counted == PointCount(), "GDAL counting every placemark");
  state.counters["placemarks"] = static_cast<double>(counted);
}

// Stands above the registrations because they read it while the program's statics are initialised,
// which happens in order of declaration within a file.
const int kRepetitions = bench::Measured(5, 1);
BENCHMARK(CadExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->Iterations(1)->ReportAggregatesOnly();
BENCHMARK(LibxmlBuildWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->Iterations(1)->ReportAggregatesOnly();
BENCHMARK(LibxmlWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->Iterations(1)->ReportAggregatesOnly();
BENCHMARK(MapExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->Iterations(1)->ReportAggregatesOnly();
BENCHMARK(GdalCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown argument ends the program before the costly job is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The set-up sits behind a plain static pointer, so nothing else would destroy it; deleting it
  // here takes the objects down and removes the folder before static destructors run.
  delete &TheSetup();
  return 0;
}
