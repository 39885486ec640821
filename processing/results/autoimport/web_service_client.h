// The client of the reference-data web service: one SOAP 1.1 call,
// "KVLookForFiles", sends the user's automatic-import settings, the GPS
// occupations of a run (time spans and positions) and their bounding
// rectangle and time window, and reads the files the service names. The
// occupations are taken from the project on the host's thread (the user
// may edit them meanwhile); the call then runs on one worker thread and
// touches no project object.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"
#include "platform/soap/soap_toolkit.h"
#include "platform/xml/xml_dom.h"
#include "processing/results/autoimport/found_files.h"

// The service's namespace: the request's default namespace and the first
// part of its SOAPAction.
inline constexpr char16_t kServiceNamespace[] = u"http://tempuri.org/";
// How long the service may take to answer.
inline constexpr int32_t kServiceTimeoutMs = 480000;

// What the request tells of one occupation.
struct TOccupationFacts {
  struct TPoint {
    std::string name;
    double latitude = 0, longitude = 0;  // decimal degrees
  };
  TGPSTimeNS begin;
  TGPSTimeNS end;
  std::vector<TPoint> points;  // its own point, or a moving receiver's epochs' points, with positions
  // Whether the last point looked at had a position: only then does the
  // occupation widen the request's rectangle, by that point.
  bool last_point_placed = false;
};

class CNetImportService {
 public:
  CNetImportService() = default;
  CNetImportService(const CNetImportService&) = delete;
  CNetImportService& operator=(const CNetImportService&) = delete;
  virtual ~CNetImportService() = default;

  // The host (and optional ":port") between "http://" and the service's
  // path. E_INVALIDARG for a missing or empty text, or one holding blanks
  // or control characters, which would make another address.
  virtual HRESULT SetServiceAddress(LPCOLESTR address);
  // Reads what the request tells of the occupations, on the thread that
  // may read the project (the host's). E_INVALIDARG without a set.
  HRESULT TakeOccupations(IPropertyObjectSet* occupations);
  // Sends the request with the occupations taken last and appends the
  // files of the answer. E_INVALIDARG without a document or before any
  // occupations were taken. Failures leave COM error information where a
  // reason is known (the network library's text, the service's fault, the
  // missing field of an answer).
  virtual HRESULT LookForFiles(IXMLDOMDocument* options, std::vector<TFoundFile>& files);
  // Both in one, for a caller on the host's thread.
  HRESULT LookForFiles(IXMLDOMDocument* options, IPropertyObjectSet* occupations, std::vector<TFoundFile>& files);

  // The answer of a service read as the connector hands it over: a fault
  // becomes E_FAIL with its text as the error description, a message
  // without a result E_UNEXPECTED, otherwise the files.
  static HRESULT ReadResponseStream(IStream* answer, std::vector<TFoundFile>& files);

  // What the last request covered, north/south/east/west in degrees.
  struct TBoundingRect {
    double north = -180, south = 180, east = -180, west = 180;
  };
  const TBoundingRect& BoundingRect() const { return rect_; }

 private:
  HRESULT SendRequest(IXMLDOMDocument* options);
  HRESULT WriteOptions(ISoapSerializer* serializer, IXMLDOMDocument* options);
  HRESULT WriteOccupations(ISoapSerializer* serializer);
  HRESULT WritePoint(ISoapSerializer* serializer, const TOccupationFacts::TPoint& point);
  HRESULT WriteRect(ISoapSerializer* serializer);
  HRESULT ReadResponse(std::vector<TFoundFile>& files);

  std::u16string address_;
  ComPtr<ISoapConnector> connector_;
  bool occupations_taken_ = false;
  std::vector<TOccupationFacts> occupations_;
  TBoundingRect rect_;
  TGPSTimeNS begin_;
  TGPSTimeNS end_;
};
