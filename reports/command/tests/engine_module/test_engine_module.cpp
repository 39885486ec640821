// A report-engine module for the report command's tests and the command-line
// host's report runs: one table-like engine whose item session writes a
// UTF-16 HTML fragment of a heading, the job's points (or as many numbered
// rows as "Rows" asks for) and a text typed into its options, and which can
// be told to fail at start, fail at work or hand out no item file.
#include <cstdio>
#include <string>

#include "framework/module/com_object.h"
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/factory_templates.h"
#include "framework/propobj/value_proxies.h"
#include "framework/thread/engine_session_base.h"
#include "platform/com/data_object.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "platform/reportcore/item_handover.h"
#include "platform/reportcore/report_engine.h"
#include "platform/reportcore/working_files.h"
#include "reports/command/tests/engine_module/test_engine_ids.h"
#include "reports/common/report_options.h"

namespace {

// Each character is replaced once as it is read, so the ampersand of an inserted entity is not
// escaped again: "<b>" becomes "&lt;b&gt;".
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// UTF-16LE with a byte-order mark, as the report engines write their items.
bool WriteUtf16(const std::string& path, const std::string& utf8) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // The two mark bytes are written by hand and match put, which appends the low byte first.
  std::string bytes = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < utf8.size() + 1) { cp = c & 0x07; n = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; n = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; n = 2; }
    // Each continuation byte adds its low six bits. For the bytes C3 A9, cp starts as 0x03 and
    // becomes 0x03 << 6 | 0x29 = 0xE9, which put writes as E9 00. The bound on i + k keeps a
    // sequence cut off at the end of the text from reading past it.
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    auto put = [&](uint32_t u) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    };
    // A code point above 0xFFFF needs two UTF-16 units. For U+1F600, 0xF600 is left after the
    // subtraction, its upper ten bits are 0x3D and its lower ten 0x200, giving D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed first so that a short write does not leak the handle. The result of fclose
  // counts too, because buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// The options stand in a class of their own because both the engine and its item session derive
// from it: the two then expose the same properties under the same ids, backed by the same fields.
class TTestReportOptions : public TComObjectRoot, public TMapPropertyObject, public TReportMainFlag {
 public:
  class Factory : public TMapPropertyObjectFactory_Obj_A<TTestReportOptions> {
   public:
    // Builds the property map, tying each option id to a getter and setter of the class. Nothing
    // is inserted when Init fails. A new option needs a proxy here, an id in test_engine_ids.h and
    // a field with its accessors.
    HRESULT InitFactory() {
      HRESULT hr = Init(nullptr, 0, "TestReportOptions");
      if (FAILED(hr)) return hr;
      using P = TTestReportOptions;
      InsertProperty(new TPropertyProxyImp<P, YString>(kTestOptName, "Name", 0, &P::GetName, &P::SetName, nullptr));
      InsertProperty(NewReportMainPropertyProxy<P>());
      // Rows is the one option with a check function; the other proxies made here pass null for
      // it.
      InsertProperty(
          new TPropertyProxyImp<P, unsigned long>(kTestOptRows, "Rows", 0, &P::GetRows, &P::SetRows, &P::CheckRows));
      InsertProperty(new TPropertyProxyImp<P, unsigned long>(kTestOptMode, "Mode", 0, &P::GetMode, &P::SetMode, nullptr));
      InsertProperty(
          new TPropertyProxyImp<P, YString>(kTestOptTitle, "Title", 0, &P::GetTitle, &P::SetTitle, nullptr));
      return S_OK;
    }
  };
  using FactoryClass = Factory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() {
    static const CLSID id = MakeGuid("c7a10000-0000-4000-8000-000000000011");
    return id;
  }
  KV_BEGIN_CATEGORY_MAP(TTestReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TTestReportOptions>(); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v) { name_ = v; return S_OK; }
  uint32_t GetRows() const { return rows_; }
  HRESULT SetRows(const uint32_t& v) { rows_ = v; return S_OK; }
  // The limit is inclusive: 1000 passes and 1001 gives E_INVALIDARG. SetRows stores what it is
  // given, so the range rests on this check alone.
  HRESULT CheckRows(const uint32_t& v) const { return v <= 1000 ? S_OK : E_INVALIDARG; }
  uint32_t GetMode() const { return mode_; }
  HRESULT SetMode(const uint32_t& v) { mode_ = v; return S_OK; }
  YString GetTitle() const { return title_; }
  HRESULT SetTitle(const YString& v) { title_ = v; return S_OK; }

 protected:
  YString name_ = "Test table";
  uint32_t rows_ = 0;
  uint32_t mode_ = kTestModeWrite;
  YString title_;
};

// One run of one item. StartSession creates the item file, Execute fills it from the options and
// the job, and GetData hands it out. The mode option decides which of these steps fails.
class TTestItemSession : public TTestReportOptions,
                         public IEngineSessionImplBase,
                         public IDataObject,
                         public TReportSessionSetupImpl {
 public:
  // The join stands in this destructor because item_file_ and the option fields are destroyed
  // after its body; a worker still in Execute would otherwise read them when they are gone.
  ~TTestItemSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is reached through several bases, so it is always answered with the IEngineSession
    // one; COM identity needs the same pointer each time.
    if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) *ppv = static_cast<IEngineSession*>(this);
    else if (riid == IID_OF(IReportSessionSetup)) *ppv = static_cast<IReportSessionSetup*>(this);
    else if (riid == IID_OF(IPropertyObject)) *ppv = static_cast<IPropertyObject*>(this);
    else if (riid == IID_OF(IDataObject) && mode_ != kTestModeNoItem) *ppv = static_cast<IDataObject*>(this);
    // In the mode kTestModeNoItem the IDataObject request ends here with E_NOINTERFACE. The
    // session still starts and writes its file, but a caller finds no interface to fetch it
    // through.
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }

  HRESULT StartSession(IUnknown* environment, ILogStream* log) override {
    if (mode_ == kTestModeStartFails) return E_ACCESSDENIED;
    // The file has to exist before the base class starts the session, since Execute writes to
    // item_file_. Without an environment argument the one from the session setup is used.
    HRESULT hr = kv::report::MakeTrashedTempFile(environment ? environment : ReportEnvironment(), "TST", &item_file_);
    if (FAILED(hr)) return hr;
    return IEngineSessionImplBase::StartSession(environment, log);
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    return kv::report::HandOutItemFile(item_file_, format, medium);
  }
  HRESULT QueryGetData(FORMATETC* format) override { return kv::report::QueryItemFileFormat(format); }

 protected:
  HRESULT Execute() override {
    // Failing before any output leaves the item file as StartSession created it.
    if (mode_ == kTestModeWorkFails) return E_FAIL;
    // The format number is printed into the fragment so that a test can see which output format
    // reached the item.
    std::string html = "<h2>" + Escaped(name_) + "</h2>\n<p class=\"format\">format " +
                       std::to_string(ReportOutputFormat()) + "</p>\n";
    // The title is escaped like every other text, so markup typed into it shows up as characters.
    // An empty title adds no paragraph.
    if (!title_.empty()) html += "<p class=\"title\">" + Escaped(title_) + "</p>\n";
    html += "<table>\n<tr><th>Name</th></tr>\n";
    TComPropertyObjectSet points;
    // Without a job the set stays empty and the loop below is skipped, leaving a table with its
    // header and any numbered rows.
    if (IPropertyObject* job = ReportProject()) points = TComPropertyObjectSet(job, kPropOwner, nullptr);
    for (uint32_t i = 0; points && i < points.count(); ++i) {
      TComPropertyObject object = points.get_at(i);
      // Objects the report's filter rejects get no row; this is how a run on a selected point is
      // limited to that point.
      if (!object || ReportFilterRejects(object.get())) continue;
      TStoredBinValue name;
      // The cast below needs text data, so an object whose key cannot be read or is not text is
      // passed over without failing the item.
      if (FAILED(object->get_Value(kPropKey, &name, 0)) || name.GetType() != kBinText) continue;
      html += "<tr><td>" + Escaped(static_cast<const char*>(name.GetData())) + "</td></tr>\n";
    }
    // These rows follow the point rows and do not replace them. With Rows at 2 they read "row 1"
    // and "row 2"; at 0 there are none.
    for (uint32_t i = 1; i <= rows_; ++i) html += "<tr><td>row " + std::to_string(i) + "</td></tr>\n";
    html += "</table>\n";
    // The code becomes 0x80070005, the same value as the E_ACCESSDENIED of a failed start, so the
    // two cannot be told apart by result.
    if (!WriteUtf16(item_file_, html)) return HRESULT_FROM_WIN32(5);
    SetProgress(100);
    return S_OK;
  }

 private:
  YString item_file_;
};

// The creatable class of the module: a command and a report engine in one object. It carries the
// options through TTestReportOptions and makes a TTestItemSession when asked for a session.
class TTestReportEngine : public CReportEngine,
                          public TTestReportOptions,
                          public TPropertyObjectCommand,
                          public IKorvelToolsClassCategory,
                          public CComCoClass<TTestReportEngine> {
 public:
  TTestReportEngine() {
    TPropertyObjectCommand::Init("Test Report Item", "A test item\nTest Report Item", 0x80, 0, 5201, 1, 0, 6101,
                                 nullptr, GUID_NULL);
  }
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(TTestReportEngine)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelReportFilter)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // As in the session, IUnknown gets one fixed base, here the command interface.
    if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand))
      *ppv = static_cast<IPropertyObjectCommand*>(this);
    else if (riid == IID_OF(IReportEngine)) *ppv = static_cast<IReportEngine*>(this);
    else if (riid == IID_OF(IPropertyObject)) *ppv = static_cast<IPropertyObject*>(this);
    else if (riid == IID_OF(IKorvelToolsClassCategory)) *ppv = static_cast<IKorvelToolsClassCategory*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  // Both category methods read the category map above, so a category added there is listed and
  // recognised without further code.
  HRESULT EnumCategories(uint32_t index, CATID* out) override {
    return EnumImplementedCategory(GetCategoryMap(), index, out);
  }
  HRESULT IsOfCategory(REFGUID catid) override { return IsImplementedCategory(GetCategoryMap(), catid); }
  const GUID* const* GetApplicableClasses() override { return ReportEngineApplicableClasses(); }

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override {
    // The engine sets no condition of its own; the shared report-engine rule decides.
    return CReportEngine::is_applicable(selection, environment, sub_id, flags);
  }
  IEngineSession* CreateSessionObject() override {
    // Handed out with no reference: ReportCore takes the first.
    auto* session = new (std::nothrow) CComObject<TTestItemSession>();
    // The nothrow form of new reports lack of memory as null, which is passed on to the caller
    // instead of an exception.
    if (session == nullptr) return nullptr;
    session->FinalConstruct();
    return static_cast<IEngineSession*>(session);
  }
};

// Only the engine is listed. The session is made directly by CreateSessionObject and needs no
// entry.
KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_TestReportEngine, TTestReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_TestReportEngines; }

CModuleApp theApp;
