// The web service client against a loopback service that judges every
// request with the test WSDL's schema (lxml) and zeep, and answers with
// messages zeep builds from the same WSDL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/framework/wrappers.h"
#include "platform/geo/coord_kinds.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/net/http_post.h"
#include "platform/objcore/edition.h"
#include "platform/objcore/gps_time.h"
#include "processing/results/autoimport/tests/loopback_soap_service.h"
#include "processing/results/autoimport/web_service_client.h"

namespace {

using kvresults::testing::TLoopbackSoapService;

constexpr double kDegree = 3.14159265358979323846 / 180;
// Midnight in GPS seconds. Occupation times are offsets from it: 3570 is 00:59:30 and 9000 is
// 02:30:00.
const uint32_t kDay = TGPSTime(2005, 4, 2, 0, 0, 0).Seconds();

// Escapes only quotes and backslashes, so text with control characters would not give valid JSON;
// the answers built here contain none.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

using TFields = std::map<std::string, std::string>;

// The fields of one "Files" element of an answer (the judge's flat form).
TFields StationFile(const std::string& name, const std::string& port, bool debug) {
  // The name becomes part of the file name: "3040" gives "30400920.05o". Months, days and hours
  // are written without leading zeros, so the client must read "2005-4-2T0:0:0" as well as padded
  // times.
  TFields f = {{"filename", name + "0920.05o"}, {"time_begin", "2005-4-2T0:0:0"}, {"time_end", "2005-4-2T23:59:30"},
               {"size", "1234567"},           {"interval", "30"},                {"pnt_lat", "35.710000"},
               {"pnt_lon", "139.460000"},     {"pnt_name", name},                {"is_glonass", "0"},
               {"is_l2_present", "1"},        {"path", "/pub/data"},             {"network", "GEONET"},
               {"address", "127.0.0.1"},      {"port", port},                    {"is_debug", debug ? "1" : "0"}};
  // A user name and password are sent only along with is_debug; the failure cases below remove
  // them to test that rule from both sides.
  if (debug) {
    f["username"] = "kv user";
    f["pass"] = "p@ss:w/rd";
  }
  return f;
}

std::string Json(const TFields& fields) {
  std::string out = "{";
  // The size is above 1 once a field follows the opening brace, which is when a comma is needed.
  for (const auto& [key, value] : fields) out += (out.size() > 1 ? ", " : "") + Quoted(key) + ": " + Quoted(value);
  return out + "}";
}

// The extra text is placed after the closed list and inside the outer braces, so it must start
// with its own comma, as the "drop" entry of the failure cases does.
std::string FilesAnswer(const std::vector<TFields>& files, bool namespaced, const std::string& extra = "") {
  std::string list;
  for (const TFields& f : files) list += (list.empty() ? "" : ", ") + Json(f);
  return std::string("{\"kind\": \"files\", \"namespaced\": ") + (namespaced ? "true" : "false") + ", \"files\": [" +
         list + "]" + extra + "}";
}

class WebServiceClientTest : public HostModelTest {
 protected:
  WebServiceClientTest() {
    setenv("no_proxy", "*", 1);  // the connector takes proxies from the environment
    project_ = New(CLSID_HostProject);
    occupations_ = TComPropertyObjectSet::NewObj(1, false);
    CreateXmlDomDocument(IID_OF(IXMLDOMDocument), options_.AsVoidOut());
    LoadOptions("<xml version=\"1.0\" encoding=\"UTF-8\"><client></client></xml>");
  }
  // Both settings outlive a single test: one test shortens the time-out and another switches the
  // tools flag off. Restoring them in the destructor works even when an assertion ends the test
  // early.
  ~WebServiceClientTest() override {
    kvnet::SetTimeoutCapMs(0);
    SetKorvelTools(true);
  }

  void LoadOptions(const char16_t* text) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(options_->loadXML(text, &loaded), S_OK);
  }
  void LoadOptions(const std::string& text) { LoadOptions(Utf8ToUtf16(text).c_str()); }

  // An occupation of `kind` over seconds of 2005-04-02, at a WGS84
  // position when one is given (degrees).
  void AddOccupation(const char* name, uint32_t start, uint32_t end, std::optional<std::pair<double, double>> at,
                     uint8_t kind = 3) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    o->set_Value(1, Text(name), 0, 0, nullptr);
    o->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
    // The start lies a quarter of a second past the full second. The requests expected below carry
    // whole seconds, so an offset of 0 must still read 00:00:00.
    const TGPSTimeNS from(kDay + start, 250000000), to(kDay + end, 0);
    ASSERT_EQ(o->set_Value_raw(6, &from, 0, 0, nullptr), S_OK);
    ASSERT_EQ(o->set_Value_raw(7, &to, 0, 0, nullptr), S_OK);
    ASSERT_EQ(o->set_Value(15, Of(kBinUnsigned, kind), 0, 0, nullptr), S_OK);
    // Without a position no coordinate is written at all, which is how the tests get an occupation
    // whose list of points is empty.
    if (at) {
      ComPtr<IPropertyObjectSet> datums;
      ComPtr<IPropertyObject> wgs84;
      ASSERT_EQ(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), S_OK);
      ASSERT_EQ(datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84), S_OK);
      ComPtr<IGeoCoordPoint> holder = o.As<IGeoCoordPoint>();
      ASSERT_TRUE(holder);
      // The point is stored in radians, so the degrees are converted here; the requests are
      // expected to show degrees again. The third coordinate, 40.0, does not appear in them.
      ASSERT_EQ(holder->WriteCoordPoint(GeoCoordPoint(wgs84.As<IGeoCoordSystem>().Get(), at->first * kDegree,
                                                      at->second * kDegree, 40.0, geo::kGeodeticComplete)),
                S_OK);
    }
    ASSERT_EQ(occupations_.insert(o.Get(), false), S_OK);
  }

  HRESULT Ask(const TLoopbackSoapService& service, std::vector<TFoundFile>& files) {
    // A function that returns a value cannot use gtest's ASSERT macros, so a service that failed
    // to start is reported and the call goes on.
    EXPECT_TRUE(service.Started()) << service.Problem();
    // Each call gets a new client, so nothing carries over from one request to the next.
    CNetImportService client;
    EXPECT_EQ(client.SetServiceAddress(Utf8ToUtf16(service.Address()).c_str()), S_OK);
    return client.LookForFiles(options_.Get(), occupations_.get(), files);
  }

  static std::string TakeDescription() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so the text can be taken
    // once and must be taken before another call replaces it. After a success the tests expect an
    // empty string.
    GetErrorInfo(0, &info);
    return kv::ErrorDescriptionOf(info.Get());
  }

  ComPtr<IPropertyObject> project_;
  TComPropertyObjectSet occupations_;
  ComPtr<IXMLDOMDocument> options_;
};

// Every value of the request as the service reads it, and every field of
// the answer as the client reads it.
TEST_F(WebServiceClientTest, TheRequestCarriesTheOccupationsTheirBoundsAndTheClientFacts) {
  // The rectangle expected below takes the greater latitude, 35.7012345, and the smaller
  // longitude, 139.5098765, as its left top, and 35.6 with 139.8 as its right bottom. Occupations
  // without points still count for the time span: "NOPOS" ends at 9000 s, which makes the end
  // 02:30:00.
  AddOccupation("0759", 0, 3570, std::make_pair(35.7012345, 139.5098765));
  AddOccupation("3040", 600, 5400, std::make_pair(35.6, 139.8));
  AddOccupation("K1", 300, 7200, std::nullopt, 4);     // kinematic, no epochs with points
  AddOccupation("NOPOS", 120, 9000, std::nullopt, 3);  // a point without coordinates
  const std::string expect = R"({
    "options_root": {"tag": "xml", "attrib": {"version": "1.0", "encoding": "UTF-8"}},
    "client": [["language", "1033"], ["version", "7"]],
    "occups": [
      {"begin": "2005-04-02T00:00:00", "end": "2005-04-02T00:59:30", "points": [["0759", 35.7012345, 139.5098765]]},
      {"begin": "2005-04-02T00:10:00", "end": "2005-04-02T01:30:00", "points": [["3040", 35.6, 139.8]]},
      {"begin": "2005-04-02T00:05:00", "end": "2005-04-02T02:00:00", "points": []},
      {"begin": "2005-04-02T00:02:00", "end": "2005-04-02T02:30:00", "points": []}],
    "rect": {"leftTop": [35.7012345, 139.5098765], "rightBottom": [35.6, 139.8],
             "begin": "2005-04-02T00:00:00", "end": "2005-04-02T02:30:00"}})";
  // The service gets the expected request and its answer together. A mismatch shows up in its
  // verdict, which is why the verdict is checked as well as the result of the call.
  TLoopbackSoapService service(R"({"expect": )" + expect + R"(, "answer": )" +
                               FilesAnswer({StationFile("3040", "70000", false), StationFile("0759", "2121", true)},
                                           true) +
                               "}");
  std::vector<TFoundFile> files;
  ASSERT_EQ(Ask(service, files), S_OK) << TakeDescription();
  EXPECT_EQ(service.Verdict(), "ok");

  ASSERT_EQ(files.size(), 2u);
  const TFoundFile& first = files[0];
  EXPECT_EQ(first.filename, "30400920.05o");
  EXPECT_EQ(first.path, "/pub/data");
  EXPECT_EQ(first.network_name, "GEONET");
  EXPECT_EQ(first.server.address, "127.0.0.1");
  // 70000 - 65536 = 4464 is the port that remains.
  EXPECT_EQ(first.server.port, 70000 & 0xFFFF) << "a port above 65535 keeps its low 16 bits";
  EXPECT_FALSE(first.server.is_debug);
  // The first file was sent without is_debug and without user fields, so both strings stay empty.
  EXPECT_EQ(first.server.username, "");
  EXPECT_EQ(first.server.pass, "");
  EXPECT_EQ(first.point.pnt_name, "3040");
  EXPECT_DOUBLE_EQ(first.point.pnt_lat, 35.71);
  EXPECT_DOUBLE_EQ(first.point.pnt_lon, 139.46);
  EXPECT_FALSE(first.point.is_glonass);
  EXPECT_TRUE(first.point.is_l2_present);
  EXPECT_EQ(first.size, 1234567);
  EXPECT_EQ(first.interval, 30);
  // The third value, between month and day, stays 0: the client fills in the date as sent and
  // nothing more.
  EXPECT_EQ(first.time_begin, (TCalendarTime{2005, 4, 0, 2, 0, 0, 0, 0}));
  EXPECT_EQ(first.time_end, (TCalendarTime{2005, 4, 0, 2, 23, 59, 30, 0}));
  EXPECT_TRUE(files[1].server.is_debug);
  EXPECT_EQ(files[1].server.username, "kv user");
  EXPECT_EQ(files[1].server.pass, "p@ss:w/rd");
  EXPECT_EQ(files[1].server.port, 2121);
}

TEST_F(WebServiceClientTest, OneOccupationIsItsOwnRectangleAndPlainAnswerElementsReadAlike) {
  // With the tools flag off the client reports version "7.1" where the other tests expect "7".
  SetKorvelTools(false);
  // Facts the settings page stored stay; a second pair follows them.
  LoadOptions("<xml version=\"1.0\" encoding=\"UTF-8\"><client><station>0759</station><language>9</language>"
              "<version>6</version></client></xml>");
  // With a single position both corners of the rectangle are that point, and its negative degrees
  // must keep their sign.
  AddOccupation("0759", 30, 3570, std::make_pair(-33.5, -70.25));
  const std::string expect = R"({
    "options_root": {"tag": "xml", "attrib": {"version": "1.0", "encoding": "UTF-8"}},
    "client": [["station", "0759"], ["language", "9"], ["version", "6"], ["language", "1033"], ["version", "7.1"]],
    "occups": [{"begin": "2005-04-02T00:00:30", "end": "2005-04-02T00:59:30", "points": [["0759", -33.5, -70.25]]}],
    "rect": {"leftTop": [-33.5, -70.25], "rightBottom": [-33.5, -70.25],
             "begin": "2005-04-02T00:00:30", "end": "2005-04-02T00:59:30"}})";
  TLoopbackSoapService service(R"({"expect": )" + expect + R"(, "answer": )" +
                               FilesAnswer({StationFile("3040", "2121", true)}, false) + "}");
  std::vector<TFoundFile> files;
  ASSERT_EQ(Ask(service, files), S_OK) << TakeDescription();
  EXPECT_EQ(service.Verdict(), "ok");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename, "30400920.05o");
  EXPECT_EQ(files[0].server.pass, "p@ss:w/rd");
}

TEST_F(WebServiceClientTest, AnOptionsDocumentWithoutClientGetsOne) {
  LoadOptions("<xml version=\"1.0\" encoding=\"UTF-8\"></xml>");
  // With no occupations the bounds keep their inverted starting values: latitude from -180 down to
  // -180's opposite corner at 180, longitude from 180 to -180, and a begin later than the end. A
  // first real occupation would replace all of them. The begin is 2147483647 seconds, the largest
  // signed 32-bit number, after the GPS epoch of 1980-01-06, which is the end.
  const std::string expect = R"({
    "options_root": {"tag": "xml", "attrib": {"version": "1.0", "encoding": "UTF-8"}},
    "client": [["language", "1033"], ["version", "7"]],
    "occups": [],
    "rect": {"leftTop": [-180, 180], "rightBottom": [180, -180],
             "begin": "2048-01-24T03:14:07", "end": "1980-01-06T00:00:00"}})";
  TLoopbackSoapService service(R"({"expect": )" + expect + R"(, "answer": {"kind": "files", "files": []}})");
  std::vector<TFoundFile> files;
  ASSERT_EQ(Ask(service, files), S_OK) << TakeDescription();
  EXPECT_EQ(service.Verdict(), "ok");
  EXPECT_TRUE(files.empty()) << "an answer without any file is an empty list";
}

// Answers that end the call, and what the caller is left with.
TEST_F(WebServiceClientTest, FailedAnswersEndTheCallWithTheirReason) {
  AddOccupation("0759", 0, 3570, std::make_pair(35.7, 139.5));
  // A file with is_debug set but no user name must fail, whereas the next one, without is_debug,
  // may lack both user fields.
  const TFields no_user = [] {
    TFields f = StationFile("0759", "21", true);
    f.erase("username");
    return f;
  }();
  const TFields quiet_without_user = [] {
    TFields f = StationFile("0759", "21", false);
    f.erase("username");
    f.erase("pass");
    return f;
  }();
  // The files count is what the caller still holds after the call. When the second file lacks its
  // address the first has already been added, so one remains; "drop" counts from 0 and the message
  // from 1, hence index 1 and "File 2". The big answer is 20 x 1048576 = 20971520 bytes, over the
  // limit of 16777216. The low 16 bits of 0x801901F7 are 0x1F7, the HTTP status 503.
  struct Case {
    const char* what;
    std::string answer;
    HRESULT result;
    size_t files;
    std::string reason;
  } cases[] = {
      {"a fault", R"({"kind": "fault", "fault": "Server was unable to process request. ---> no station & no data"})",
       E_FAIL, 0, "Server was unable to process request. ---> no station & no data"},
      {"no result", R"({"kind": "no_result"})", E_UNEXPECTED, 0, "The service's answer holds no result"},
      {"a file lacking a field",
       FilesAnswer({StationFile("3040", "21", false), StationFile("0759", "21", false)}, true,
                   R"(, "drop": [[1, "Points/Dirs/Networks/Servers/address"]])"),
       E_UNEXPECTED, 1, "File 2 of the service's answer lacks \"Points/Dirs/Networks/Servers/address\""},
      {"is_debug without a user name", FilesAnswer({no_user}, false), E_UNEXPECTED, 0,
       "File 1 of the service's answer lacks \"Points/Dirs/Networks/Servers/username\""},
      {"no user fields without is_debug", FilesAnswer({quiet_without_user}, true), S_OK, 1, ""},
      {"20 MiB", R"({"kind": "big", "bytes": 20971520})", E_FAIL, 0, "The service's answer is larger than 16 MiB"},
      {"an HTTP error", R"({"kind": "status", "status": 503})", MakeHResult(0x801901F7u), 0,
       "The service answered with HTTP status 503"},
  };
  // The answers are joined in the order of the cases, and each case makes exactly one request, so
  // an extra or missing request would shift every later answer to the wrong case.
  std::string answers;
  for (const Case& c : cases) answers += (answers.empty() ? "" : ", ") + c.answer;
  TLoopbackSoapService service(R"({"answers": [)" + answers + "]}");  // one answer a request, in turn
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TFoundFile> files;
    EXPECT_EQ(Ask(service, files), c.result);
    // The reason is taken right after the call, which also clears it for the next case; the
    // successful case expects none.
    EXPECT_EQ(TakeDescription(), c.reason);
    EXPECT_EQ(files.size(), c.files);
  }
  EXPECT_EQ(service.Verdict(), "ok");
}

TEST_F(WebServiceClientTest, NamesWithMarkupOrControlCharactersKeepTheRequestValid) {
  // XML 1.0 does not allow U+0001 even as a character reference, so it has to be replaced. A bare
  // carriage return would be turned into a line feed by the parser, so it survives only when sent
  // as a reference.
  AddOccupation("a<b & \"c\"\x01\r\n", 0, 60, std::make_pair(0.0, 0.0));
  const std::string expect = R"({
    "options_root": {"tag": "xml", "attrib": {"version": "1.0", "encoding": "UTF-8"}},
    "client": [["language", "1033"], ["version", "7"]],
    "occups": [{"begin": "2005-04-02T00:00:00", "end": "2005-04-02T00:01:00",
                "points": [["a<b & \"c\"\ufffd\r\n", 0, 0]]}],
    "rect": {"leftTop": [0, 0], "rightBottom": [0, 0],
             "begin": "2005-04-02T00:00:00", "end": "2005-04-02T00:01:00"}})";
  TLoopbackSoapService service(R"({"expect": )" + expect + R"(, "answer": {"kind": "files", "files": []}})");
  std::vector<TFoundFile> files;
  EXPECT_EQ(Ask(service, files), S_OK) << TakeDescription();
  EXPECT_EQ(service.Verdict(), "ok") << "the carriage return survives, the control character becomes U+FFFD";
}

TEST_F(WebServiceClientTest, ASilentServiceFailsWhenTheTimeOutPasses) {
  AddOccupation("0759", 0, 3570, std::make_pair(35.7, 139.5));
  // Without the cap this test would have to wait eight minutes; the fixture's destructor resets
  // it.
  kvnet::SetTimeoutCapMs(700);  // stands for the 480000 ms of a real run
  TLoopbackSoapService service(R"({"answer": {"kind": "silence"}})");
  std::vector<TFoundFile> files;
  EXPECT_EQ(Ask(service, files), SOAP_E_TIMEOUT);
  // The first letter is left out so that "Timed out" and "timed out" both match.
  EXPECT_NE(TakeDescription().find("imed out"), std::string::npos) << "the network library's own words";
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(service.Verdict(), "ok");
}

TEST_F(WebServiceClientTest, AnAddressThatWouldMakeAnotherAddressIsRefused) {
  CNetImportService client;
  // Covers a missing and an empty address, blanks at either end and inside, a tab, a line break,
  // the delete character and a no-break space. In HTTP a blank separates the parts of the request
  // line and a line break ends a header, so such text would change the request's meaning.
  const char16_t* refused[] = {nullptr, u"", u" 127.0.0.1", u"127.0.0.1 ", u"kv host", u"host\t:80",
                               u"host\r\nX-Injected: 1", u"host\x7f", u"host\u00a0"};
  for (const char16_t* address : refused) {
    EXPECT_EQ(client.SetServiceAddress(address), E_INVALIDARG) << (address ? Utf16ToUtf8(address) : "null");
    // Each refusal must also leave a description, and taking it clears it, so one address cannot
    // pass on the strength of the error before it.
    EXPECT_NE(TakeDescription(), "");
  }
  std::vector<TFoundFile> files;
  // After nothing but refusals the client has no address to use, so even valid arguments are
  // turned down.
  EXPECT_EQ(client.LookForFiles(options_.Get(), occupations_.get(), files), E_INVALIDARG) << "nothing is asked";
  EXPECT_EQ(client.SetServiceAddress(u"reference.example.org:8080"), S_OK);
  // The address is accepted now, so these two failures can only come from the missing options
  // document and the missing occupations.
  EXPECT_EQ(client.LookForFiles(nullptr, occupations_.get(), files), E_INVALIDARG);
  EXPECT_EQ(client.LookForFiles(options_.Get(), nullptr, files), E_INVALIDARG);
}

}  // namespace
