// Cameras carry no file id: they are known by name. Every camera handled
// goes into the camera map, where the total-station importer finds the
// camera an image names.
#include <cfloat>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_writes.h"
#include "platform/framework/object_sets.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

// The file holds the mounting offsets 100 times the property value.
constexpr double kOffsetScale = 0.01;

void WriteScalar(IPropertyObject* camera, const TExchangeXMLElement& element, int32_t attribute, int32_t id,
                 double factor) {
  if (!element.HasAttribute(attribute)) return;
  if (element.GetText(attribute).empty()) {
    WriteEmpty(camera, id);
    return;
  }
  WriteDouble(camera, id, element.GetDouble(attribute, DBL_MAX) * factor);
}

void WriteList(IPropertyObject* camera, const TExchangeXMLElement& element, int32_t attribute, int32_t id) {
  std::vector<double> values;
  element.GetDoubleList(attribute, values);
  WriteEmpty(camera, id, static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) WriteDouble(camera, id, values[i], static_cast<int32_t>(i));
}

TComPropertyObject FindCameraByName(const YString& name) {
  ComPtr<IPropertyObjectSet> cameras;
  if (FAILED(KVCoGetClassCollection(CLSID_HostCamera, &cameras)) || !cameras) return TComPropertyObject();
  return TComPropertyObjectSet(cameras.Get()).find_by_key(TStoredBinValue::Text(name));
}

}  // namespace

bool TExchangeXMLImportState::ImportCamera(const TExchangeXMLElement& element) {
  const YString& name = element.GetText(kXaName);
  if (name.empty()) return false;
  const int32_t status = ElementStatus(element);
  // Deleted cameras are not removed: images elsewhere may still use them.
  if (status == kXmlStatusDeleted) return false;
  TComPropertyObject camera;
  if (status == kXmlStatusEdited) camera = FindCameraByName(name);
  if (!camera) {
    ComPtr<IPropertyObject> made =
        NewObject(element.HasAttribute(kXaDX) ? CLSID_HostInstrumentCamera : CLSID_HostCamera);
    if (!made) return false;
    camera = made.Get();
    WriteName(camera.get(), name);
  }
  IPropertyObject* const object = camera.get();
  camera_map_.try_emplace(name, object);
  NoteImported(object);

  WriteScalar(object, element, kXaFocalLength, 30, 1.0);
  WriteScalar(object, element, kXaPPX, 31, 1.0);
  WriteScalar(object, element, kXaPPY, 32, 1.0);
  WriteScalar(object, element, kXaResX, 33, 1.0);
  WriteScalar(object, element, kXaResY, 34, 1.0);
  WriteList(object, element, kXaDistortionK, 35);
  WriteList(object, element, kXaDistortionP, 36);
  if (object->is_GUID(CLSID_HostInstrumentCamera) == S_OK) {
    WriteScalar(object, element, kXaDX, 21, kOffsetScale);
    WriteScalar(object, element, kXaDY, 22, kOffsetScale);
    WriteScalar(object, element, kXaDZ, 23, kOffsetScale);
    WriteScalar(object, element, kXaRXY, 26, 1.0);
    WriteScalar(object, element, kXaRYZ, 25, 1.0);
    WriteScalar(object, element, kXaRZX, 24, 1.0);
  }
  return true;
}
