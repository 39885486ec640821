// The CAD library's conversion of string objects: a job file may still hold
// strings (points in the order they were strung); the job works with lines,
// so each string becomes a line with one vertex per point, on the same
// layer, with the same name, width and colour.
#include <vector>

#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/insert/insert_functions.h"
#include "platform/host/objects/host_classes.h"

namespace {

constexpr int32_t kWidth = 8;
constexpr int32_t kColour = 9;
constexpr int32_t kStringPoints = 30;  // a string's points, in order
constexpr int32_t kVertexLine = 30;    // a vertex's line
constexpr int32_t kVertexPoint = 55;   // a vertex's point
constexpr int32_t kLayer = 64;

std::vector<ComPtr<IPropertyObject>> Snapshot(IPropertyObjectSet* set) {
  std::vector<ComPtr<IPropertyObject>> objects;
  for (uint32_t i = 0, n = set != nullptr ? set->count() : 0; i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (set->get_at(i, &object) == S_OK && object) objects.push_back(object);
  }
  return objects;
}

HRESULT CopyValue(IPropertyObject* from, IPropertyObject* to, int32_t id) {
  TStoredBinValue value;
  if (from->get_Value(id, &value, 0) != S_OK || value.GetType() == kBinNone) return S_OK;
  return to->set_Value(id, value, 0, 0, nullptr);
}

// The layer as a link, or as the name a link kept when nothing answered it.
HRESULT CopyLayer(IPropertyObject* from, IPropertyObject* to) {
  ComPtr<IPropertyObject> layer;
  if (from->get_Object(kLayer, &layer, 0) == S_OK && layer) return to->set_Object(kLayer, layer.Get(), 0, nullptr, -1);
  return CopyValue(from, to, kLayer);
}

HRESULT AddVertex(IPropertyObject* line, IPropertyObject* point) {
  ComPtr<IPropertyObject> vertex;
  HRESULT hr = KVCoGetNewObj(CLSID_HostLineVertex, nullptr, &vertex);
  if (FAILED(hr)) return hr;
  if (!vertex) return E_UNEXPECTED;
  hr = vertex->set_Object(kVertexLine, line, 0, nullptr, -1);
  if (SUCCEEDED(hr)) hr = vertex->set_Object(kVertexPoint, point, 0, nullptr, -1);
  if (FAILED(hr)) vertex->DestroyObject(0, nullptr);
  return hr;
}

HRESULT FillLine(IPropertyObject* project, IPropertyObject* string, IPropertyObject* line) {
  // The owner first: a layer kept only by its name is looked up among the
  // owner's layers.
  HRESULT hr = line->set_Object(kPropOwner, project, 0, nullptr, -1);
  for (int32_t id : {kPropKey, kWidth, kColour})
    if (SUCCEEDED(hr)) hr = CopyValue(string, line, id);
  if (SUCCEEDED(hr)) hr = CopyLayer(string, line);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObjectSet> points;
  string->get_Members(kStringPoints, nullptr, &points);
  for (const ComPtr<IPropertyObject>& point : Snapshot(points.Get())) {
    hr = AddVertex(line, point.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void DestroyLine(IPropertyObject* line) {
  ComPtr<IPropertyObjectSet> vertices;
  line->get_Members(kVertexLine, nullptr, &vertices);
  for (const ComPtr<IPropertyObject>& vertex : Snapshot(vertices.Get())) vertex->DestroyObject(0, nullptr);
  line->DestroyObject(0, nullptr);
}

// The string goes only once its line is whole: a string that cannot be
// turned stays as it was.
HRESULT ConvertString(IPropertyObject* project, IPropertyObject* string) {
  ComPtr<IPropertyObject> line;
  HRESULT hr = KVCoGetNewObj(CLSID_HostLine, nullptr, &line);
  if (FAILED(hr)) return hr;
  if (!line) return E_UNEXPECTED;
  hr = FillLine(project, string, line.Get());
  if (FAILED(hr)) {
    DestroyLine(line.Get());
    return hr;
  }
  return string->DestroyObject(0, nullptr);
}

}  // namespace

// Runs while the job is read: no context, no notices. Every string is
// tried; the first failure is answered.
HRESULT ConvertStringsToLines(IPropertyObject* project) {
  if (project == nullptr) return E_POINTER;
  ComPtr<IPropertyObjectSet> strings;
  if (FAILED(project->get_Members(kPropOwner, &CLSID_HostPointString, &strings)) || !strings) return S_OK;
  HRESULT result = S_OK;
  for (const ComPtr<IPropertyObject>& string : Snapshot(strings.Get())) {
    HRESULT hr = ConvertString(project, string.Get());
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}
