#include "platform/road/road_lines.h"

#include "platform/host/objects/host_classes.h"

namespace {

// An element that holds no kind starts nothing.
uint32_t ElementKind(IPropertyObject* element) {
  uint32_t kind = 0;
  if (element->get_Value_raw(kPropRoadElementKind, &kind, 0) != S_OK) return 1;
  return kind;
}

// The position the element's point holds; empty when it has none.
GeoCoordPoint ElementPosition(IPropertyObject* element) {
  ComPtr<IPropertyObject> point;
  if (FAILED(element->get_Object(kPropRoadElementPoint, &point, 0)) || !point) return {};
  ComPtr<IGeoCoordPoint> holder;
  if (FAILED(point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut())) || !holder) return {};
  return GeoCoordPoint(holder.Get(), 0);
}

}  // namespace

HRESULT ConvertRoadToLinePoints(IPropertyObject* road, IPropertyObjectSet*, bool, bool, bool, double,
                                std::vector<TRoadPolyline>& polylines) {
  polylines.clear();
  if (road == nullptr) return E_POINTER;
  ComPtr<IPropertyObjectSet> elements;
  HRESULT hr = road->get_Members(kPropOwner, &CLSID_HostRoadElement, &elements);
  if (FAILED(hr)) return hr;
  if (!elements) return S_OK;
  TRoadPolyline current;
  const uint32_t count = elements->count();
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> element;
    if (FAILED(elements->get_at(i, &element)) || !element) continue;
    if (ElementKind(element.Get()) == 0 && !current.empty()) polylines.push_back(std::move(current)), current.clear();
    GeoCoordPoint position = ElementPosition(element.Get());
    if (position.GetPresent() != 0) current.push_back(std::move(position));
  }
  if (!current.empty()) polylines.push_back(std::move(current));
  return S_OK;
}

HRESULT _GetRoadCoordSys(IPropertyObject* project, IPropertyObject** system) {
  if (system == nullptr) return E_POINTER;
  *system = nullptr;
  if (project == nullptr) return E_POINTER;
  const HRESULT hr = project->get_Object(kPropProjectCoordSystem, system, 0);
  if (FAILED(hr)) return hr;
  return *system != nullptr ? S_OK : S_FALSE;
}
