// Pictures of points and of total-station observations as "Image"
// elements, with each picture's bytes copied into a file beside the
// document, and the calibration of the camera that took a picture.
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/export/exporter_attribute_writes.h"
#include "exchangexml/export/exporter_values.h"
#include "exchangexml/export/picture_file_copy.h"
#include "framework/paths/path_parts.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_picture_data.h"

using namespace exchange_xml;

namespace {

constexpr int32_t kImagePoint = 2;
constexpr int32_t kImageKind = 5;
constexpr int32_t kImageFormat = 30;
constexpr int32_t kImageCamera = 79;
constexpr uint32_t kPointPicture = 2;

constexpr int32_t kCameraName = 1;
constexpr int32_t kCameraOffsetFirst = 21;  // 21..23: offsets x, y, z
constexpr int32_t kCameraRZX = 24, kCameraRYZ = 25, kCameraRXY = 26;
constexpr int32_t kCameraK = 35, kCameraP = 36;
// Camera offsets are held in metres and written in centimetres.
constexpr double kOffsetScale = 100.0;

// The file name of a picture: the document's title, "_", the image's id
// and the extension of its format (none for a format the file cannot name).
YString PictureFileName(const YString& document, uint32_t id, const char* extension) {
  return GetFileTitlePart(document) + "_" + std::to_string(id) + extension;
}

void WriteOptionalNumber(TExchangeXMLElement* e, IPropertyObject* object, int32_t property, int32_t attribute,
                         double scale = 1.0) {
  if (const auto value = ReadNumber(object, property)) e->SetDouble(attribute, *value * scale, 10);
}

void WriteNumberList(TExchangeXMLElement* e, IPropertyObject* object, int32_t property, int32_t attribute) {
  const uint32_t n = ReadCount(object, property);
  if (n == 0) return;
  std::vector<double> values;
  values.reserve(n);
  for (uint32_t i = 0; i < n; ++i) values.push_back(ReadNumber(object, property, static_cast<int32_t>(i)).value_or(0));
  e->SetDoubleList(attribute, values, 10);
}

}  // namespace

TExchangeXMLElement* ExchangeXMLExporter::ExportImage(IPropertyObject* image, TExchangeXMLElement* parent,
                                                      const TEventsMask* mask) {
  const uint32_t kind = ReadUnsigned(image, kImageKind).value_or(0);
  const bool of_point = kind == kPointPicture;
  const uint32_t id = GetObjectId(image);
  auto element = std::make_unique<TExchangeXMLElement>(of_point ? kXmlPointImage : kXmlTSImage);
  TExchangeXMLElement* e = element.get();
  e->SetText(kXaId, std::to_string(id));
  if (IsInsertEvent(mask)) {
    e->SetInt(kXaStatus, kXmlStatusNew);
    mask = nullptr;
  } else if (IsDeleteEvent(mask)) {
    e->SetInt(kXaStatus, kXmlStatusDeleted);
    return parent->AddChild(std::move(element));
  }

  // A point picture whose point changed in the context: gone from the
  // recorded point, new at the current one, or both (a move). Only a change
  // has a recorded point; an export or a picture of a new point is written
  // in full without a status of its own.
  if (of_point && mask != nullptr && mask->IsEvent(kImagePoint)) {
    IPropertyObject* recorded = OldObjectOf(image, CLSID_HostImage, kImagePoint);
    const ComPtr<IPropertyObject> current = ReadObject(image, kImagePoint);
    if (recorded != nullptr && !current) {
      e->SetInt(kXaStatus, kXmlStatusDeleted);
      return parent->AddChild(std::move(element));
    }
    if (recorded != nullptr) {
      auto gone = std::make_unique<TExchangeXMLElement>(kXmlPointImage);
      gone->SetText(kXaId, std::to_string(id));
      gone->SetInt(kXaStatus, kXmlStatusDeleted);
      parent->AddChild(std::move(gone));
    }
    if (current) {
      e->SetInt(kXaStatus, kXmlStatusNew);
      mask = nullptr;
    }
  }

  if (mask == nullptr) {
    const char* extension = "";
    if (const auto format = ReadUnsigned(image, kImageFormat); format && *format <= 1) {
      e->SetInt(kXaFormat, static_cast<int32_t>(*format));
      extension = *format == 0 ? ".jpg" : ".bmp";
    }
    ComPtr<IPictureData> picture;
    ComPtr<IStream> stream;
    if (SUCCEEDED(image->QueryInterface(IID_OF(IPictureData), picture.AsVoidOut())) && picture &&
        SUCCEEDED(picture->GetPictureStream(&stream)) && stream) {
      // Beside the document under its own final title, whatever name the
      // writer gives the document while it is being written.
      const YString name = PictureFileName(TargetPath(), id, extension);
      if (CopyStreamToFile(stream.Get(), GetDirectoryPart(TargetPath()) + name)) e->SetText(kXaFileId, name);
    }
  }
  if (!of_point && HasEvent(mask, kImageCamera)) {
    WriteTextOf(e, image, kImageCamera, kXaCamera, mask != nullptr);
    if (kind == 0 || kind == 1) e->SetInt(kXaImageType, static_cast<int32_t>(kind));
  }
  if (mask != nullptr && e->GetAttributeCount() <= 1) return nullptr;
  return parent->AddChild(std::move(element));
}

TExchangeXMLElement* ExchangeXMLExporter::ExportCamera(IPropertyObject* camera, TExchangeXMLElement* parent) {
  auto element = std::make_unique<TExchangeXMLElement>(kXmlCamera);
  TExchangeXMLElement* e = element.get();
  e->SetText(kXaName, ReadText(camera, kCameraName).value_or(""));
  const std::pair<int32_t, int32_t> calibration[] = {
      {30, kXaFocalLength}, {31, kXaPPX}, {32, kXaPPY}, {33, kXaResX}, {34, kXaResY}};
  for (const auto& [property, attribute] : calibration) WriteOptionalNumber(e, camera, property, attribute);
  WriteNumberList(e, camera, kCameraK, kXaDistortionK);
  WriteNumberList(e, camera, kCameraP, kXaDistortionP);
  if (camera->is_GUID(CLSID_HostInstrumentCamera) == S_OK) {
    const int32_t offsets[] = {kXaDX, kXaDY, kXaDZ};
    for (int i = 0; i < 3; ++i) WriteOptionalNumber(e, camera, kCameraOffsetFirst + i, offsets[i], kOffsetScale);
    WriteOptionalNumber(e, camera, kCameraRXY, kXaRXY);
    WriteOptionalNumber(e, camera, kCameraRYZ, kXaRYZ);
    WriteOptionalNumber(e, camera, kCameraRZX, kXaRZX);
  }
  return parent->AddChild(std::move(element));
}
