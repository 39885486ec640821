/*
 * Runs the export of a job's CAD view to KML, from the options to the saved file. WriteContent
 * makes the document, and WriteLayers gathers the job's points and has WriteLayer build a folder
 * for each accepted layer. The points form a pool shared by the layers: AddPointsByCode removes
 * those a layer claims, and what remains at the end is counted as lying on no layer. Stop requests
 * are tested between the steps, and a folder joins the document only when complete.
 */
#include "kml/cad/kml_cad_export_session.h"

#include <string>

#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/export/kml_strings.h"
#include "platform/host/objects/host_classes.h"
#include "platform/road/road_lines.h"

namespace {
constexpr int32_t kPropName = 1, kPropShown = 3, kPropMembers = 50, kPropLayerMembers = 64, kPropNotExported = 114;
// The id 64 occurs twice: on a layer it leads to the members, on a code to the layer.
constexpr int32_t kPropCodeEntries = 48, kPropEntryCode = 20, kPropCodeLayer = 64, kPropContourLines = 17;
}  // namespace

// Sets the two readers the drawing writers call: one turns a road into polylines at a given step,
// the other fetches the point at an index of a surface or contour line.
TKmlCADExportSession::TKmlCADExportSession() {
  road_converter_ = [](IPropertyObject* road, double step, kml::RoadPolylines& out) {
    return ConvertRoadToLinePoints(road, nullptr, true, true, true, step, out);
  };
  indexed_reader_ = [](IPropertyObject* holder, uint32_t index) {
    return GeoCoordPoint::AtIndex(TPropertyObjectInterface<IGeoCoordPoint>(holder).Get(), index);
  };
}

HRESULT TKmlCADExportSession::ReadCadOptions() {
  IPropStorage* storage = GetStorage();
  // Without storage the flags keep the values they have, and the export goes on.
  if (storage == nullptr) return S_OK;
  show_point_name_ = kml::ReadStoredBool(storage, kml::keys::kShowPointName, show_point_name_);
  show_point_code_ = kml::ReadStoredBool(storage, kml::keys::kShowPointCode, show_point_code_);
  show_point_height_ = kml::ReadStoredBool(storage, kml::keys::kShowPointHeight, show_point_height_);
  return S_OK;
}

std::string TKmlCADExportSession::GetDocumentName() const {
  // Without a project or a path the title is followed by empty parentheses.
  const YString path = project_ ? GetPropertyString(project_.get(), kPropName) : YString();
  const YString title = path.empty() ? YString() : GetFileTitlePart(path);
  return LoadModuleString(kml::strings::kCadViewTitle) + " (" + title + ")";
}

HRESULT TKmlCADExportSession::WriteContent() {
  SetStatus(kml::strings::kExportingCad);
  HRESULT hr = ReadCadOptions();
  if (FAILED(hr)) return hr;
  hr = NewDocument();
  if (FAILED(hr)) return hr;
  ReportProgress(10);
  hr = AddName(document_node_, GetDocumentName());
  if (FAILED(hr)) return hr;
  hr = AddDescription(document_node_, LoadModuleString(kml::strings::kCadViewDescription));
  if (FAILED(hr)) return hr;
  ReportProgress(15);
  if (StopRequested()) return S_FALSE;
  // S_FALSE has two meanings here: a stop, or a job without layers. Only the stop ends the run;
  // without layers the points are still counted and the document is saved.
  hr = WriteLayers(document_node_);
  if (FAILED(hr)) return hr;
  // A stop inside the layers ends the run with no file.
  if (hr == S_FALSE && StopRequested()) return S_FALSE;
  // Points without a layer are valid, yet the view shows none of them: the
  // user is told how many the file lacks.
  if (const size_t left_out = CountPointsWithoutLayer(); left_out != 0)
    AddMessageLog(kLogError, kml::FormatModuleText(LoadModuleString(kml::strings::kPointsOnNoLayer),
                                                   {std::to_string(left_out)}));
  LogPointsWithoutPosition(true);
  ReportProgress(80);
  // The last test for a stop: once saving begins, the run goes through.
  if (StopRequested()) return S_FALSE;
  hr = SaveDocument();
  if (FAILED(hr)) return hr;
  ReportProgress(90);
  return S_OK;
}

// Sorts an object for the walks: S_OK to write it, S_FALSE to skip a rejected one, kWalkStopped to
// end the walk. The stop is tested first, so no further object is examined after a request.
HRESULT TKmlCADExportSession::NextObject(IPropertyObject* object) {
  if (StopRequested()) return kWalkStopped;
  const HRESULT hr = IsObjectRejected(object);
  if (FAILED(hr)) return hr;
  return hr == 0 ? S_OK : S_FALSE;
}

HRESULT TKmlCADExportSession::NewObjectFolder(uint32_t name_id, kml::NodePtr* folder) {
  *folder = tree_->NewElement("Folder");
  if (!*folder) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder->get(), LoadModuleString(name_id));
  if (FAILED(hr) || FAILED(hr = AddVisibility(folder->get()))) return hr;
  return S_OK;
}

HRESULT TKmlCADExportSession::AddLineStyle(kml::Node parent, uint32_t colour, std::optional<uint32_t> width,
                                           kml::Node* made) {
  kml::NodePtr style = tree_->NewElement("Style");
  kml::NodePtr line_style = tree_->NewElement("LineStyle");
  // Both elements exist before anything is attached, so running out of memory leaves `parent`
  // unchanged.
  if (!style || !line_style) return E_OUTOFMEMORY;
  HRESULT hr = AddTextElement(line_style.get(), "color", kml::Color(colour));
  if (FAILED(hr)) return hr;
  if (width && FAILED(hr = AddTextElement(line_style.get(), "width", std::to_string(*width)))) return hr;
  kml::Tree::Append(style.get(), std::move(line_style));
  kml::Node appended = kml::Tree::Append(parent, std::move(style));
  // The tree owns the style by now; the caller gets a borrowed pointer for adding to it.
  if (made != nullptr) *made = appended;
  return S_OK;
}

HRESULT TKmlCADExportSession::AddLineString(kml::Node parent, const std::string& coordinates, bool extrude) {
  kml::NodePtr geometry = tree_->NewElement("LineString");
  if (!geometry) return E_OUTOFMEMORY;
  HRESULT hr = AddAltitudeMode(geometry.get(), extrude);
  if (FAILED(hr) || FAILED(hr = AddTextElement(geometry.get(), "coordinates", coordinates))) return hr;
  kml::Tree::Append(parent, std::move(geometry));
  return S_OK;
}

HRESULT TKmlCADExportSession::AddVisibility(kml::Node node) {
  // KML shows a feature by default, so only hidden ones need the element. S_FALSE is success here:
  // callers must test with FAILED, not against S_OK.
  if (current_layer_shown_) return S_FALSE;
  return AddTextElement(node, "visibility", "0");
}

void TKmlCADExportSession::StartAllPoints() {
  all_points_ = kml::MembersOf(project_.get(), kPropMembers, &CLSID_HostPoint);
  // Spans run parallel to all_points_, one for each index, and refer to ranges of code_layers_;
  // the three must be reset together.
  code_layer_spans_.assign(all_points_.size(), CodeLayerSpan{});
  code_layers_.clear();
}

HRESULT TKmlCADExportSession::WriteLayers(kml::Node document) {
  const kml::ObjectList layers = kml::MembersOf(project_.get(), kPropMembers, &CLSID_HostLayer);
  // Comes before the test for no layers, so the count of points without a layer is right even
  // then.
  StartAllPoints();
  if (layers.empty()) return S_FALSE;
  contour_ids_.clear();
  for (size_t i = 0; i < layers.size(); ++i) {
    const HRESULT hr = WriteLayer(document, layers[i].Get(), i, layers.size());
    // S_FALSE from a layer means a stop and is passed on; a rejected layer answers S_OK and the
    // loop continues.
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT TKmlCADExportSession::WriteLayer(kml::Node document, IPropertyObject* layer, size_t i, size_t t) {
  // The layers share the progress from 20 to 80. For i = 1 of t = 3, v is 60 / 3 + 20 = 40 and w
  // is 120 / 3 + 20 = 60, so at(0.25) gives 45. Multiplying before dividing keeps the integer
  // steps even.
  const auto v = static_cast<uint16_t>(i * 60 / t + 20);
  const auto w = static_cast<uint16_t>((i + 1) * 60 / t + 20);
  const double V = w - v;
  const auto at = [&](double share) { return static_cast<uint16_t>(v + share * V); };
  ReportProgress(v);
  HRESULT hr = IsObjectRejected(layer);
  if (FAILED(hr)) return hr;
  if (hr != 0) return S_OK;
  layer_position_ = i + 1;
  kml::NodePtr folder = tree_->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  hr = AddName(folder.get(), GetPropertyString(layer, kPropName));
  if (FAILED(hr)) return hr;
  // Must be set before the first AddVisibility of the layer: the folder and the elements inside it
  // read this flag.
  current_layer_shown_ = GetPropertyByte(layer, kPropShown) != 0;
  hr = AddVisibility(folder.get());
  if (FAILED(hr)) return hr;
  if (StopRequested()) return S_FALSE;

  SetProgressRange(v, at(0.25));
  kml::ObjectList points = kml::MembersOf(layer, kPropLayerMembers, &CLSID_HostPoint);
  hr = AddPointsByCode(layer, points);
  if (FAILED(hr)) return hr;
  hr = WritePoints(folder.get(), points);
  if (FAILED(hr)) return hr;

  if (StopRequested()) return S_FALSE;
  SetProgressRange(at(0.2), at(0.4));
  hr = WriteLines(folder.get(), kml::MembersOf(layer, kPropLayerMembers, &CLSID_HostLine));
  if (FAILED(hr)) return hr;
  if (StopRequested()) return S_FALSE;
  SetProgressRange(at(0.4), at(0.6));
  hr = WriteRoads(folder.get(), kml::MembersOf(layer, kPropLayerMembers, &CLSID_HostRoad));
  if (FAILED(hr)) return hr;
  if (StopRequested()) return S_FALSE;
  SetProgressRange(at(0.6), at(0.8));
  hr = WriteSurfaces(folder.get(), kml::MembersOf(layer, kPropLayerMembers, &CLSID_HostSurface));
  if (FAILED(hr)) return hr;
  // Here, before the contour lines, a stop ends the run at once with the
  // result of the steps before the writer, as a stop before the writer
  // does, and no file.
  if (StopRequested()) EndRunStopped();
  SetProgressRange(at(0.8), w);
  kml::ObjectList contour_lines;
  // Lines from the layer's holders are merged into one list, so they end up in a single folder and
  // placemark.
  for (const auto& holder : kml::MembersOf(layer, kPropLayerMembers, &CLSID_HostContourHolder)) {
    kml::ObjectList lines = kml::MembersOf(holder.Get(), kPropContourLines, nullptr);
    contour_lines.insert(contour_lines.end(), lines.begin(), lines.end());
  }
  hr = WriteContourLines(folder.get(), contour_lines);
  if (FAILED(hr)) return hr;
  kml::Tree::Append(document, std::move(folder));
  return S_OK;
}

size_t TKmlCADExportSession::CountPointsWithoutLayer() {
  size_t count = 0;
  // Has to run after WriteLayers, when the pool holds only points no layer took. Rejected points,
  // those flagged as not exported and those without a position are not counted.
  for (const auto& point : all_points_)
    if (IsObjectRejected(point.Get()) == 0 && GetPropertyByte(point.Get(), kPropNotExported) == 0 &&
        ObjectPosition(point.Get()))
      ++count;
  return count;
}

std::pair<const IPropertyObject* const*, size_t> TKmlCADExportSession::CodeLayersOf(size_t index) {
  CodeLayerSpan& span = code_layer_spans_[index];
  // Each point's codes are read on the first request only; later layers reuse the stored range.
  // With 5 entries already stored, a point with 2 codes gets first = 5 and count = 2.
  if (span.count == kUnread) {
    span.first = static_cast<uint32_t>(code_layers_.size());
    for (const auto& entry : kml::MembersOf(all_points_[index].Get(), kPropCodeEntries, nullptr)) {
      ComPtr<IPropertyObject> code, layer;
      if (SUCCEEDED(entry->get_Object(kPropEntryCode, &code, 0)) && code) code->get_Object(kPropCodeLayer, &layer, 0);
      // The job outlives the run: the layer stays alive without a reference.
      code_layers_.push_back(layer.Get());
    }
    span.count = static_cast<uint32_t>(code_layers_.size()) - span.first;
  }
  // The pointer holds only until the next call, which may grow code_layers_ and move its data.
  return {code_layers_.data() + span.first, span.count};
}

HRESULT TKmlCADExportSession::AddPointsByCode(IPropertyObject* layer, kml::ObjectList& layer_points) {
  // Holds the points the layer already has, so a point that is both a member and linked by code is
  // written once.
  std::unordered_set<IPropertyObject*> direct;
  direct.reserve(layer_points.size());
  for (const auto& point : layer_points) direct.insert(point.Get());
  std::vector<bool> taken(all_points_.size(), false);
  bool any_taken = false;
  // Runs from the end of the pool, so points found by code follow the layer's own in reverse
  // order.
  for (size_t n = all_points_.size(); n-- > 0;) {
    IPropertyObject* point = all_points_[n].Get();
    if (direct.count(point) != 0) {
      taken[n] = true, any_taken = true;
      continue;
    }
    const auto [code_layers, count] = CodeLayersOf(n);
    for (size_t c = 0; c < count; ++c) {
      if (code_layers[c] != nullptr && code_layers[c] == layer) {
        layer_points.push_back(all_points_[n]);
        direct.insert(point);
        taken[n] = true, any_taken = true;
        break;
      }
    }
  }
  // Closes the gaps in both arrays together, keeping their order and shared index: if entries 1
  // and 3 of four are taken, 0 and 2 move to places 0 and 1. The ranges in code_layers_ stay where
  // they are, so the moved spans remain right. A point removed here is not offered to later layers
  // through its codes.
  if (any_taken) {
    size_t kept = 0;
    for (size_t n = 0; n < all_points_.size(); ++n) {
      if (taken[n]) continue;
      code_layer_spans_[kept] = code_layer_spans_[n];
      all_points_[kept++] = std::move(all_points_[n]);
    }
    all_points_.resize(kept);
    code_layer_spans_.resize(kept);
  }
  return S_OK;
}
