/*
 * Asks a web service which files fit a set of GPS occupations. TakeOccupations copies times and
 * points out of the project's objects into plain records, and LookForFiles later builds the
 * request from those records and the options. SendRequest leaves its connector in connector_,
 * because ReadResponse fetches the answer from that same connector. The rectangle and time window
 * are gathered while the occupations are written, so WriteOccupations has to run before WriteRect.
 */
#include "processing/results/autoimport/web_service_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/propobj/set_iterators.h"
#include "platform/com/error_info.h"
#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/geo/coord_kinds.h"
#include "processing/results/autoimport/client_facts.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropStart = 6;
constexpr int32_t kPropEnd = 7;
constexpr int32_t kPropKind = 15;
constexpr int32_t kPropKinematicEpochs = 61;
// The two values of property 15 for which TakeOccupations uses the points of the epochs; any other
// value uses the occupation's own point.
constexpr uint8_t kKindKinematic = 4;
constexpr uint8_t kKindStopAndGoMove = 6;
constexpr int32_t kGeodeticKind = 4;

// A BSTR variant that frees itself.
class TextValue {
 public:
  // SysAllocStringLen copies the characters, so the text may be a temporary, as the joined strings
  // in SendRequest are.
  explicit TextValue(const std::u16string& text) {
    value_.vt = VT_BSTR;
    value_.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  }
  ~TextValue() { VariantClear(&value_); }
  // A copy would hold the same BSTR, and the two destructors would free it twice.
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_{};
};

VARIANT Integer(int32_t v) {
  VARIANT value;
  value.vt = VT_I4;
  value.lVal = v;
  return value;
}

VARIANT Boolean(bool v) {
  VARIANT value;
  value.vt = VT_BOOL;
  // COM's true is -1 (all bits set), not the 1 a plain conversion from bool would give.
  value.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return value;
}

HRESULT WriteTextElement(ISoapSerializer* serializer, const char16_t* name, const std::u16string& text) {
  HRESULT hr = serializer->StartElement(name, u"", u"", u"");
  if (SUCCEEDED(hr)) hr = serializer->WriteString(text.c_str());
  if (SUCCEEDED(hr)) hr = serializer->EndElement();
  return hr;
}

// "%f" whatever the thread's locale: six decimals, "." as separator.
HRESULT WriteNumberElement(ISoapSerializer* serializer, const char16_t* name, double number) {
  // Room for any finite double: the largest has 309 digits before the point, which with a sign,
  // the point and six decimals makes 317 characters.
  char text[512];
  const auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 6);
  if (error != std::errc()) return E_FAIL;
  return WriteTextElement(serializer, name, Utf8ToUtf16(std::string(text, end)));
}

// The calendar parts on the GPS scale; fractions of a second dropped.
HRESULT WriteTimeElement(ISoapSerializer* serializer, const char16_t* name, const TGPSTimeNS& time) {
  const TGPSTime t(time.Seconds());
  char text[64];
  // Padding keeps the width fixed: month 3 is written 03 and hour 9 is written 09. No zone suffix
  // follows the seconds.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", static_cast<unsigned>(t.Year()),
                static_cast<unsigned>(t.Month()), static_cast<unsigned>(t.Day()), static_cast<unsigned>(t.Hour()),
                static_cast<unsigned>(t.Minute(0)), static_cast<unsigned>(t.Second()));
  return WriteTextElement(serializer, name, Utf8ToUtf16(text));
}

// Covers the control characters up to 0x1F with the space at 0x20, DEL at 0x7F, the second control
// block and the no-break space 0xA0.
bool IsBlankOrControl(char16_t c) { return c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xA0; }

// The object's name and WGS84 latitude and longitude in decimal degrees;
// false when it has no position, or one that is no number (which would
// make the request invalid).
bool PlaceOf(IPropertyObject* object, IPropertyObject* wgs84, IPropertyObject* meters, TOccupationFacts::TPoint& out) {
  GeoCoordPoint position = GetObjectGeoCoordPoint(object, wgs84, meters, kGeodeticKind, false);
  if (!position.GetCoordPresent(0) || !position.GetCoordPresent(1)) return false;
  position.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  const double lat = position.GetCoord(0), lon = position.GetCoord(1);
  // The output is filled only after this last check, so on false the caller's point is untouched.
  if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
  out.name = GetPropertyString(object, kPropName);
  out.latitude = lat;
  out.longitude = lon;
  return true;
}

}  // namespace

HRESULT CNetImportService::SetServiceAddress(LPCOLESTR address) {
  if (address == nullptr || *address == 0)
    return kv::SetErrorDescription("No address of the reference-data service is set", E_INVALIDARG);
  const std::u16string text(address);
  // The whole text is checked before address_ is replaced, so a refused address leaves the earlier
  // one in force.
  for (const char16_t c : text) {
    if (IsBlankOrControl(c)) {
      return kv::SetErrorDescription(
          "The address of the reference-data service holds blanks or control characters", E_INVALIDARG);
    }
  }
  address_ = text;
  return S_OK;
}

HRESULT CNetImportService::TakeOccupations(IPropertyObjectSet* occupations) {
  if (occupations == nullptr) return E_INVALIDARG;
  const TComPropertyObject wgs84 = FindDatumSystemByName("WGS84");
  const TComPropertyObject meters = FindMetricUnitByName("Meters");
  std::vector<TOccupationFacts> taken;
  const TComPropertyObjectSet set(occupations);
  for (TComPropertyObjectSet::Iterator it(set); it.valid(); it++) {
    IPropertyObject* occupation = it.current();
    // This reference is good for the current pass only: the next emplace_back may move the
    // records.
    TOccupationFacts& facts = taken.emplace_back();
    facts.begin = IPropertyObject_GetTime(occupation, kPropStart);
    facts.end = IPropertyObject_GetTime(occupation, kPropEnd);
    const auto take_point = [&](IPropertyObject* object) {
      TOccupationFacts::TPoint point;
      // Every call overwrites the flag, so in the end it speaks of the last point tried. With
      // epochs at A, B and an unplaced C, points holds A and B but the flag is false.
      facts.last_point_placed = PlaceOf(object, wgs84.get(), meters.get(), point);
      if (facts.last_point_placed) facts.points.push_back(std::move(point));
    };
    const uint8_t kind = GetPropertyByte(occupation, kPropKind);
    if (kind == kKindKinematic || kind == kKindStopAndGoMove) {
      // A moving receiver has no point of its own: the points of its epochs.
      const TComPropertyObjectSet epochs(occupation, kPropKinematicEpochs, nullptr);
      for (TComPropertyObjectSet::Iterator epoch(epochs); epoch.valid(); epoch++) {
        const TComPropertyObject point = TComPropertyObject(epoch.current()).get_object(kPropPoint);
        // An epoch without a point object is passed over and leaves the flag as it was.
        if (point) take_point(point.get());
      }
    } else {
      take_point(occupation);
    }
  }
  // Replaced only once the whole set has been read. An empty set counts as taken too, and
  // LookForFiles then sends a request without occupations.
  occupations_ = std::move(taken);
  occupations_taken_ = true;
  return S_OK;
}

HRESULT CNetImportService::LookForFiles(IXMLDOMDocument* options, IPropertyObjectSet* occupations,
                                        std::vector<TFoundFile>& files) {
  // The document is checked before anything is taken, so a missing one does not replace the
  // occupations of an earlier call.
  if (options == nullptr || occupations == nullptr) return E_INVALIDARG;
  const HRESULT hr = TakeOccupations(occupations);
  return FAILED(hr) ? hr : LookForFiles(options, files);
}

HRESULT CNetImportService::LookForFiles(IXMLDOMDocument* options, std::vector<TFoundFile>& files) {
  if (options == nullptr || !occupations_taken_) return E_INVALIDARG;
  SetErrorInfo(0, nullptr);  // what is left then is this call's own reason
  // Rectangle and window start inside out, so that the first values replace them, and afresh at
  // each call, so that nothing carries over from the request before. A begin below 2147483647 s
  // lowers begin_, an end above 0 raises end_.
  rect_ = TBoundingRect();
  begin_ = TGPSTimeNS(2147483647u, 0);
  end_ = TGPSTimeNS(0, 0);
  const HRESULT hr = SendRequest(options);
  if (FAILED(hr)) return hr;
  return ReadResponse(files);
}

HRESULT CNetImportService::SendRequest(IXMLDOMDocument* options) {
  if (address_.empty()) return kv::SetErrorDescription("No address of the reference-data service is set", E_INVALIDARG);
  // Each request gets a new connector, kept as a member because it must outlive this method for
  // ReadResponse.
  connector_.Reset();
  HRESULT hr = CoCreateInstance(CLSID_HttpConnector30, nullptr, CLSCTX_ALL, IID_OF(ISoapConnector),
                                connector_.AsVoidOut());
  if (FAILED(hr)) return hr;
  const TextValue url(u"http://" + address_ + u"/KVService/WebService.asmx?WSDL");
  const TextValue proxy(u"<CURRENT_USER>");
  const TextValue action(std::u16string(kServiceNamespace) + u"KVLookForFiles");
  // Address, proxy and timeout (480000 ms, eight minutes) are set before Connect; the action is
  // set before BeginMessage starts the message it belongs to.
  if (FAILED(hr = connector_->put_Property(u"EndPointURL", url.get()))) return hr;
  if (FAILED(hr = connector_->put_Property(u"EnableAutoProxy", Boolean(true)))) return hr;
  if (FAILED(hr = connector_->put_Property(u"ProxyServer", proxy.get()))) return hr;
  if (FAILED(hr = connector_->put_Property(u"Timeout", Integer(kServiceTimeoutMs)))) return hr;
  if (FAILED(hr = connector_->Connect())) return hr;
  if (FAILED(hr = connector_->put_Property(u"SoapAction", action.get()))) return hr;
  if (FAILED(hr = connector_->BeginMessage())) return hr;

  ComPtr<ISoapSerializer> serializer;
  hr = CoCreateInstance(CLSID_SoapSerializer30, nullptr, CLSCTX_ALL, IID_OF(ISoapSerializer),
                        serializer.AsVoidOut());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> input;
  // The serializer writes straight into the connector's message, so this has to follow
  // BeginMessage.
  if (FAILED(hr = connector_->get_InputStream(&input))) return hr;
  if (FAILED(hr = serializer->Init(input.Get()))) return hr;
  if (FAILED(hr = serializer->StartEnvelope(u"", u"", u""))) return hr;
  if (FAILED(hr = serializer->StartBody(u""))) return hr;
  if (FAILED(hr = serializer->SoapDefaultNamespace(kServiceNamespace))) return hr;
  if (FAILED(hr = serializer->StartElement(u"KVLookForFiles", u"", u"", u""))) return hr;
  if (FAILED(hr = WriteOptions(serializer.Get(), options))) return hr;
  if (FAILED(hr = WriteOccupations(serializer.Get()))) return hr;
  // Prints rect_, begin_ and end_, which are complete only now that the occupations have been
  // written.
  if (FAILED(hr = WriteRect(serializer.Get()))) return hr;
  if (FAILED(hr = serializer->EndElement())) return hr;
  if (FAILED(hr = serializer->EndBody())) return hr;
  if (FAILED(hr = serializer->EndEnvelope())) return hr;
  return connector_->EndMessage();
}

HRESULT CNetImportService::WriteOptions(ISoapSerializer* serializer, IXMLDOMDocument* options) {
  if (serializer == nullptr || options == nullptr) return E_INVALIDARG;
  // Runs before get_xml so that what it puts into the document is part of the text sent. It works
  // on the caller's own document, not on a copy.
  HRESULT hr = AddClientInfo(options);
  if (FAILED(hr)) return hr;
  BSTR xml = nullptr;
  if (FAILED(hr = options->get_xml(&xml))) return hr;
  // Copied by the BSTR's own length before it is freed; a null BSTR gives an empty options
  // element.
  const std::u16string text = xml != nullptr ? std::u16string(xml, SysStringLen(xml)) : std::u16string();
  SysFreeString(xml);
  return WriteTextElement(serializer, u"options", text);
}

HRESULT CNetImportService::WriteOccupations(ISoapSerializer* serializer) {
  if (serializer == nullptr) return E_INVALIDARG;
  HRESULT hr = serializer->StartElement(u"occups", u"", u"", u"");
  if (FAILED(hr)) return hr;
  for (const TOccupationFacts& occupation : occupations_) {
    if (FAILED(hr = serializer->StartElement(u"GPSOccup", u"", u"", u""))) return hr;
    if (FAILED(hr = WriteTimeElement(serializer, u"begin", occupation.begin))) return hr;
    // Occupations from 10:00 to 11:00 and from 9:30 to 10:15 leave the window at 9:30 to 11:00.
    if (occupation.begin < begin_) begin_ = occupation.begin;
    if (FAILED(hr = WriteTimeElement(serializer, u"end", occupation.end))) return hr;
    if (end_ < occupation.end) end_ = occupation.end;
    if (FAILED(hr = serializer->StartElement(u"points", u"", u"", u""))) return hr;
    for (const TOccupationFacts::TPoint& point : occupation.points)
      if (FAILED(hr = WritePoint(serializer, point))) return hr;
    // The last point alone widens the rectangle, not every point sent. From the start values, a
    // point at latitude 50, longitude 8 makes north and south 50 and east and west 8; a second
    // occupation at 51, 7 then moves north to 51 and west to 7.
    if (occupation.last_point_placed && !occupation.points.empty()) {
      const TOccupationFacts::TPoint& last = occupation.points.back();
      rect_.north = std::max(rect_.north, last.latitude);
      rect_.south = std::min(rect_.south, last.latitude);
      rect_.east = std::max(rect_.east, last.longitude);
      rect_.west = std::min(rect_.west, last.longitude);
    }
    if (FAILED(hr = serializer->EndElement())) return hr;  // points
    if (FAILED(hr = serializer->EndElement())) return hr;  // GPSOccup
  }
  return serializer->EndElement();  // occups
}

HRESULT CNetImportService::WritePoint(ISoapSerializer* serializer, const TOccupationFacts::TPoint& point) {
  HRESULT hr = serializer->StartElement(u"GPSPoint", u"", u"", u"");
  // EndElement closes the innermost open element, so the order of calls is the nesting: the name
  // stands beside coords, lat and lon within it.
  if (SUCCEEDED(hr)) hr = WriteTextElement(serializer, u"name", Utf8ToUtf16(point.name));
  if (SUCCEEDED(hr)) hr = serializer->StartElement(u"coords", u"", u"", u"");
  if (SUCCEEDED(hr)) hr = WriteNumberElement(serializer, u"lat", point.latitude);
  if (SUCCEEDED(hr)) hr = WriteNumberElement(serializer, u"lon", point.longitude);
  if (SUCCEEDED(hr)) hr = serializer->EndElement();  // coords
  if (SUCCEEDED(hr)) hr = serializer->EndElement();  // GPSPoint
  return hr;
}

HRESULT CNetImportService::WriteRect(ISoapSerializer* serializer) {
  // North and west make the upper left corner, south and east the lower right. If no occupation
  // had a placed last point, the corners carry TBoundingRect's start values.
  HRESULT hr = serializer->StartElement(u"rect", u"", u"", u"");
  if (SUCCEEDED(hr)) hr = serializer->StartElement(u"leftTop", u"", u"", u"");
  if (SUCCEEDED(hr)) hr = WriteNumberElement(serializer, u"lat", rect_.north);
  if (SUCCEEDED(hr)) hr = WriteNumberElement(serializer, u"lon", rect_.west);
  if (SUCCEEDED(hr)) hr = serializer->EndElement();
  if (SUCCEEDED(hr)) hr = serializer->StartElement(u"rightBottom", u"", u"", u"");
  if (SUCCEEDED(hr)) hr = WriteNumberElement(serializer, u"lat", rect_.south);
  if (SUCCEEDED(hr)) hr = WriteNumberElement(serializer, u"lon", rect_.east);
  if (SUCCEEDED(hr)) hr = serializer->EndElement();
  if (SUCCEEDED(hr)) hr = WriteTimeElement(serializer, u"begin", begin_);
  if (SUCCEEDED(hr)) hr = WriteTimeElement(serializer, u"end", end_);
  if (SUCCEEDED(hr)) hr = WriteTextElement(serializer, u"rate", u"0");
  if (SUCCEEDED(hr)) hr = serializer->EndElement();
  return hr;
}

HRESULT CNetImportService::ReadResponse(std::vector<TFoundFile>& files) {
  // There is no connector until SendRequest has created one.
  if (!connector_) return E_UNEXPECTED;
  ComPtr<IStream> answer;
  const HRESULT hr = connector_->get_OutputStream(&answer);
  if (FAILED(hr)) return hr;
  return ReadResponseStream(answer.Get(), files);
}

HRESULT CNetImportService::ReadResponseStream(IStream* answer, std::vector<TFoundFile>& files) {
  ComPtr<ISoapReader> reader;
  HRESULT hr = CoCreateInstance(CLSID_SoapReader30, nullptr, CLSCTX_ALL, IID_OF(ISoapReader), reader.AsVoidOut());
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(hr = reader->Load(answer, u"", &loaded))) return hr;
  ComPtr<IXMLDOMElement> fault;
  // The fault is looked for before the result. A get_Fault that itself fails counts as no fault,
  // and reading goes on.
  if (SUCCEEDED(reader->get_Fault(&fault)) && fault) {
    ComPtr<IXMLDOMElement> text;
    if (SUCCEEDED(reader->get_FaultString(&text)) && text) {
      BSTR description = nullptr;
      if (SUCCEEDED(text->get_text(&description))) {
        kv::SetErrorDescription(Utf16ToUtf8(std::u16string_view(description, SysStringLen(description))), E_FAIL);
      }
      SysFreeString(description);
    }
    // A fault gives E_FAIL even when its text cannot be read; only the description is then
    // missing.
    return E_FAIL;
  }
  ComPtr<IXMLDOMElement> result;
  if (FAILED(hr = reader->get_RpcResult(&result))) return hr;
  // get_RpcResult can succeed and still give no element, so the pointer needs its own check.
  if (!result) return kv::SetErrorDescription("The service's answer holds no result", E_UNEXPECTED);
  return ReadFiles(result.Get(), files);
}
