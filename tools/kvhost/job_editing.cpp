#include "tools/kvhost/job_editing.h"

#include <algorithm>
#include <set>

#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

HRESULT SetText(IPropertyObject* object, int32_t id, const std::string& text) {
  return object->set_Value(id, TStoredBinValue::Text(text), 0, 1, nullptr);
}

HRESULT AddNamed(IUnknown* environment, REFCLSID clsid, IPropertyObject* owner, const std::string& name,
                 ComPtr<IPropertyObject>& out) {
  HRESULT hr = KVCoGetNewObj(clsid, environment, &out);
  if (SUCCEEDED(hr)) hr = SetText(out.Get(), kPropName, name);
  if (SUCCEEDED(hr) && owner != nullptr) hr = out->set_Object(kPropOwner, owner, 0, nullptr, -1);
  return hr;
}

bool JobHasLayer(IPropertyObject* job, const std::string& name) {
  ComPtr<IPropertyObjectSet> layers;
  if (FAILED(job->get_Members(kPropOwner, &CLSID_HostLayer, &layers)) || !layers) return false;
  ComPtr<IPropertyObject> found;
  return layers->find_by_key(TStoredBinValue::Text(name), &found) == S_OK && found;
}

}  // namespace

std::string CheckJobContent(const ParsedCommand& args, JobContent* content, std::ostream& err) {
  std::set<std::string> layers = {kDefaultLayer};
  for (const std::string& layer : args.Values("layer")) {
    if (Blank(layer)) return "--layer '" + layer + "': a layer needs a name";
    if (layer == kDefaultLayer) continue;  // every job has it
    if (!layers.insert(layer).second) return "the layer name '" + layer + "' is given more than once";
    content->layers.push_back(layer);
  }
  std::set<std::string> points;
  for (const std::string& value : args.Values("point")) {
    const std::vector<std::string> parts = Split(value, ',');
    if (parts.size() > 3) return "--point '" + value + "': a point is NAME[,LAYER[,CODE]]";
    PointToAdd point{parts[0], parts.size() > 1 ? parts[1] : "", parts.size() > 2 ? parts[2] : ""};
    if (Blank(point.name)) return "--point '" + value + "': a point needs a name";
    if (!point.layer.empty() && !layers.count(point.layer))
      return "the point '" + point.name + "' is on the layer '" + point.layer +
             "', which the job lacks (give --layer " + point.layer + ")";
    if (!points.insert(point.name).second) Warn(err, "the point name '" + point.name + "' is given more than once");
    content->points.push_back(point);
  }
  return {};
}

HRESULT AddJobContent(IUnknown* environment, IPropertyObject* job, const JobContent& content) {
  ComPtr<IPropertyObject> made;
  HRESULT hr = S_OK;
  if (!JobHasLayer(job, kDefaultLayer) && FAILED(hr = AddNamed(environment, CLSID_HostLayer, job, kDefaultLayer, made)))
    return hr;
  for (const std::string& layer : content.layers)
    if (FAILED(hr = AddNamed(environment, CLSID_HostLayer, job, layer, made))) return hr;
  for (const PointToAdd& point : content.points) {
    if (FAILED(hr = AddNamed(environment, CLSID_HostPoint, job, point.name, made))) return hr;
    if (!point.layer.empty() && FAILED(hr = SetText(made.Get(), kPropLayer, point.layer))) return hr;
    if (!point.code.empty()) {
      ComPtr<IPropertyObject> code;
      if (FAILED(hr = AddNamed(environment, CLSID_HostPointCode, nullptr, point.code, code))) return hr;
      if (FAILED(hr = code->set_Object(kPropCodeHolder, made.Get(), 0, nullptr, -1))) return hr;
    }
  }
  return S_OK;
}

}  // namespace kvhost
