// The client of the reference-data web service: one SOAP 1.1 call,
// "KVLookForFiles", sends the user's automatic-import settings, the GPS
// occupations of a run (time spans and positions) and their bounding
// rectangle and time window, and reads the files the service names. Used
// on one worker thread for one call.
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
  // Sends the request and appends the files of the answer. E_INVALIDARG
  // without a document or set. Failures leave COM error information where
  // a reason is known (the network library's text, the service's fault,
  // the missing field of an answer).
  virtual HRESULT LookForFiles(IXMLDOMDocument* options, IPropertyObjectSet* occupations,
                               std::vector<TFoundFile>& files);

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
  HRESULT SendRequest(IXMLDOMDocument* options, IPropertyObjectSet* occupations);
  HRESULT WriteOptions(ISoapSerializer* serializer, IXMLDOMDocument* options);
  HRESULT WriteOccupations(ISoapSerializer* serializer, IPropertyObjectSet* occupations);
  HRESULT WritePoint(ISoapSerializer* serializer, IPropertyObject* object, double& latitude, double& longitude);
  HRESULT WriteRect(ISoapSerializer* serializer);
  HRESULT ReadResponse(std::vector<TFoundFile>& files);

  std::u16string address_;
  ComPtr<ISoapConnector> connector_;
  TComPropertyObject wgs84_;
  TComPropertyObject meters_;
  TBoundingRect rect_;
  TGPSTimeNS begin_;
  TGPSTimeNS end_;
};
