#include "platform/reportcore/xml_trans.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/shell/file_errors.h"
#include "platform/xml/xml_quiet_errors.h"

namespace {

// xsltproc's parse options, so the data and the sheet read as it reads
// them; no network on top, which changes nothing for local files.
constexpr int kParseOptions = XSLT_PARSE_OPTIONS | XML_PARSE_NONET;

// Forbids everything a report sheet has no business doing: network access
// and writing or making anything (the output is written by us, after the
// transformation).
xsltSecurityPrefsPtr NewReportSecurityPrefs() {
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  if (prefs == nullptr) return nullptr;
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  return prefs;
}

// Messages of the sheet and of failed parses belong to no terminal: the
// caller gets a failure code.
void Quiet(void*, const char*, ...) {}

// Once per process: the libraries' set-up (before any worker parses) and
// the default preferences, which guard imports and includes read while a
// sheet is parsed. Kept for the process's life.
xsltSecurityPrefsPtr ReportSecurityPrefs() {
  static xsltSecurityPrefsPtr prefs = [] {
    xmlInitParser();
    xsltInit();
    exsltRegisterAll();
    // libxslt's handler is one for the process (libxml2's are per thread).
    xsltSetGenericErrorFunc(nullptr, Quiet);
    xsltSecurityPrefsPtr made = NewReportSecurityPrefs();
    xsltSetDefaultSecurityPrefs(made);
    return made;
  }();
  return prefs;
}


struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct SheetFree {
  void operator()(xsltStylesheetPtr sheet) const { xsltFreeStylesheet(sheet); }
};
struct ContextFree {
  void operator()(xsltTransformContextPtr ctxt) const { xsltFreeTransformContext(ctxt); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Sheet = std::unique_ptr<xsltStylesheet, SheetFree>;
using Context = std::unique_ptr<xsltTransformContext, ContextFree>;

// A sheet as xsltproc takes it: a document that names its sheet in an
// xml-stylesheet processing instruction is not a sheet we run.
Sheet ParseSheet(const YString& path) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, kParseOptions);
  if (doc == nullptr) return nullptr;
  Sheet sheet(xsltParseStylesheetDoc(doc));  // owns doc from here on, when made
  if (!sheet) {
    xmlFreeDoc(doc);
    return nullptr;
  }
  if (sheet->errors != 0) return nullptr;
  return sheet;
}

}  // namespace

HRESULT xmlTrans(const YString& xml_file, const YString& style_sheet, const YString& output_file, bool) {
  if (xml_file.empty() || style_sheet.empty() || output_file.empty()) return E_INVALIDARG;
  ReportSecurityPrefs();
  // Error handlers are per thread in libxml2 and libxslt.
  const kv::xml::QuietXmlErrors quiet;
  // Why libxml2 or libxslt failed: memory that ran out (libxml2 says so,
  // whichever library asked), or the data or the sheet.
  const auto failure = [&quiet] { return quiet.MemoryRanOut() ? E_OUTOFMEMORY : E_FAIL; };

  Sheet sheet = ParseSheet(style_sheet);
  if (!sheet) return failure();
  Doc doc(xmlReadFile(xml_file.c_str(), nullptr, kParseOptions));
  if (!doc) return failure();

  Context ctxt(xsltNewTransformContext(sheet.get(), doc.get()));
  if (!ctxt) return E_OUTOFMEMORY;
  std::unique_ptr<xsltSecurityPrefs, decltype(&xsltFreeSecurityPrefs)> prefs(NewReportSecurityPrefs(),
                                                                            xsltFreeSecurityPrefs);
  if (!prefs || xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get()) != 0) return E_OUTOFMEMORY;
  xsltSetCtxtParseOptions(ctxt.get(), kParseOptions);
  xsltSetTransformErrorFunc(ctxt.get(), nullptr, Quiet);

  Doc result(xsltApplyStylesheetUser(sheet.get(), doc.get(), nullptr, nullptr, nullptr, ctxt.get()));
  const bool failed = ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
  ctxt.reset();  // before the sheet and the data it refers to
  if (!result || failed) return failure();

  errno = 0;
  if (xsltSaveResultToFilename(output_file.c_str(), result.get(), sheet.get(), 0) < 0) {
    const int error = errno;
    return HRESULT_FROM_WIN32(error != 0 ? kvshell::Win32ErrorFromErrno(error) : ERROR_GEN_FAILURE);
  }
  return S_OK;
}
