/*
 * Streams a table of property values as indented UTF-8 XML through libxml2. RPTXML has to run
 * first: it resolves the headings and element names of the columns and keeps them in the Tree,
 * which Unload reuses or, for other columns, rebuilds. Both write the same head, each through a
 * DocumentWriter of its own, and Unload adds the rows. The texts come from the overridable hooks
 * first and from the property's class when a hook answers empty. DocumentWriter collects failures
 * along the way and reports them in Finish.
 */
#include "platform/reportcore/report_xml.h"

#include <libxml/xmlwriter.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/framework/propclass/property_sheet.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/reportcore/xml_text.h"
#include "platform/shell/file_errors.h"
#include "platform/xml/xml_dom.h"
#include "platform/xml/xml_quiet_errors.h"

namespace {

// The pointer leads into the argument's own buffer. A temporary lives until the end of the full
// expression, which covers a libxml2 call but not a stored pointer.
const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// Writes the document as a stream: a table of 100,000 rows built as a tree
// first costs more than the whole transformation that follows. Any failed
// write (libxml2 answers -1) ends the document as failed, with the system's
// reason when the file refused it (a full disk, a file-size limit).
class DocumentWriter {
 public:
  // When a step here fails, writer_ stays null: Good answers false, libxml2 answers -1 to calls
  // with a null writer, and Finish returns a failure.
  explicit DocumentWriter(const YString& file) {
    errno = 0;
    file_ = std::fopen(file.c_str(), "wb");
    if (file_ == nullptr) {
      error_ = errno != 0 ? errno : EIO;
      return;
    }
    xmlOutputBufferPtr output = xmlOutputBufferCreateIO(&DocumentWriter::Write, &DocumentWriter::Close, this, nullptr);
    if (output == nullptr) {
      std::fclose(file_);
      file_ = nullptr;
      return;
    }
    writer_ = xmlNewTextWriter(output);  // owns the output from here, closing it when freed
    if (writer_ == nullptr) {
      // Runs the Close callback, which closes the file and clears file_, so the destructor does
      // not close it a second time.
      xmlOutputBufferClose(output);
      return;
    }
    xmlTextWriterSetIndent(writer_, 1);
    xmlTextWriterSetIndentString(writer_, X("  "));
    Check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
  }
  ~DocumentWriter() {
    // The writer goes first, because freeing it flushes through Write, which still needs the open
    // file. Close then clears file_, and the next test finds nothing left to close.
    if (writer_ != nullptr) xmlFreeTextWriter(writer_);
    if (file_ != nullptr) std::fclose(file_);
  }
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  void Start(const std::string& name) { Check(xmlTextWriterStartElement(writer_, X(name))); }
  void Attribute(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(writer_, X(name), X(value)));
  }
  void Text(const std::string& text) {
    if (!text.empty()) Check(xmlTextWriterWriteString(writer_, X(text)));
  }
  void End() { Check(xmlTextWriterEndElement(writer_)); }
  bool Good() const { return writer_ != nullptr && good_ && error_ == 0; }
  // Closes every open element and flushes; S_OK when all was written.
  HRESULT Finish() {
    if (writer_ != nullptr) {
      Check(xmlTextWriterEndDocument(writer_));
      xmlFreeTextWriter(writer_);  // flushes and closes the file
      writer_ = nullptr;
    } else {
      // Reached when construction failed or Finish has already run. The result is then E_FAIL
      // unless error_ holds a reason.
      good_ = false;
    }
    // Read after the writer is freed, because the last flush and the fclose happen there and can
    // still set error_.
    if (error_ != 0) return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error_));
    return good_ ? S_OK : E_FAIL;
  }

 private:
  static int Write(void* context, const char* data, int length) {
    auto* self = static_cast<DocumentWriter*>(context);
    // Cleared so that a value left by an earlier call is not taken for the reason of this failure;
    // Keep turns a remaining 0 into EIO.
    errno = 0;
    if (std::fwrite(data, 1, static_cast<size_t>(length), self->file_) == static_cast<size_t>(length)) return length;
    self->Keep(errno);
    return -1;
  }
  static int Close(void* context) {
    auto* self = static_cast<DocumentWriter*>(context);
    errno = 0;
    const int closed = std::fclose(self->file_);
    // fclose gives up the stream even when it reports an error, so the pointer is dropped in both
    // cases.
    self->file_ = nullptr;
    if (closed != 0) self->Keep(errno);
    return closed;
  }
  void Keep(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }
  void Check(int written) {
    if (written < 0) good_ = false;
  }
  std::FILE* file_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
  bool good_ = true;
  int error_ = 0;  // the first failed write's errno
};

}  // namespace

// What RPTXML fixed for the run: the title and the columns.
struct CReportXML::Tree {
  std::string title;
  // This list, headings and element_names run in parallel: index c means the same column in all
  // three.
  std::vector<uint16_t> columns;
  std::vector<std::string> headings;
  std::vector<std::string> element_names;
  // May be null: GetItemName then answers empty, so without a hook the headings are empty and the
  // elements are called "_".
  ComPtr<IPropertyObjectFactory> factory;
};

CReportXML::CReportXML(IUnknown* environment) : environment_(environment) {}
CReportXML::~CReportXML() = default;

void CReportXML::SetFilter(IObjectFilter* filter) { filter_ = filter; }

// Different names can come out equal, as "a b" and "a_b" do. For example "2é x" keeps the 2, turns
// the two bytes of é into one "_" and the space into another, giving "2__x"; the leading digit
// then makes it "_2__x".
YString CReportXML::SafeElementName(const YString& name) {
  YString safe;
  for (size_t i = 0; i < name.size();) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the length tests below.
    const auto c = static_cast<unsigned char>(name[i]);
    size_t length = 1;
    // One "_" for one character, however many bytes it takes.
    if (c >= 0xC0) length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    safe += IsNameChar(c) ? static_cast<char>(c) : '_';
    i += length;
  }
  if (safe.empty() || (safe[0] >= '0' && safe[0] <= '9') || safe[0] == '.' || safe[0] == '-') return "_" + safe;
  return safe;
}

std::string CReportXML::ElementNameOf(IPropertyObjectFactory* factory, int32_t id) {
  YString name = GetAdditionalItemName(factory, id, 0);
  if (name.empty()) name = GetItemName(factory, id, 0);
  return SafeElementName(name);
}

// The report element and its columns, left open for the rows.
static void WriteHead(DocumentWriter& out, const std::string& title, const std::vector<uint16_t>& columns,
                      const std::vector<std::string>& headings, const std::vector<std::string>& names) {
  out.Start("report");
  out.Attribute("title", title);
  out.Start("columns");
  for (size_t nr = 0; nr < columns.size(); ++nr) {
    out.Start("column");
    out.Attribute("nr", std::to_string(nr));
    out.Attribute("id", std::to_string(columns[nr]));
    out.Attribute("name", names[nr]);
    out.Text(headings[nr]);
    out.End();
  }
  out.End();
}

HRESULT CReportXML::RPTXML(const YString& title, const std::vector<uint16_t>& columns, REFCLSID clsid,
                           const YString& file) {
  const kv::xml::QuietXmlErrors quiet;
  auto tree = std::make_unique<Tree>();
  KVCoGetClassObject(clsid, &tree->factory, environment_.Get());
  tree->title = lost_.Kept("item title", title);
  tree->columns = columns;
  for (uint16_t id : columns) {
    YString heading = GetAdditionalItemName(tree->factory, id, kItemNameHeading | kItemNameWithUnit);
    if (heading.empty()) heading = GetItemName(tree->factory, id, kItemNameHeading | kItemNameWithUnit);
    tree->headings.push_back(lost_.Kept(tree->title + " column heading", heading));
    tree->element_names.push_back(ElementNameOf(tree->factory, id));
  }
  // Stored before the file is opened, so Unload has its title and columns even when writing the
  // head fails.
  tree_ = std::move(tree);
  DocumentWriter out(file);
  WriteHead(out, tree_->title, tree_->columns, tree_->headings, tree_->element_names);
  // Finish closes the report element that WriteHead left open, so the head alone is a well-formed
  // document.
  return out.Finish();
}

HRESULT CReportXML::Unload(const std::vector<uint16_t>& columns, const YString& row_element,
                           IPropertyObjectSet* objects, const YString& file) {
  if (!tree_) return E_UNEXPECTED;
  const kv::xml::QuietXmlErrors quiet;
  Tree& tree = *tree_;
  // The comparison includes the order, so {1, 2} after {2, 1} also renews the names. The title
  // stays the one given to RPTXML.
  if (columns != tree.columns) {
    // Rows of other columns than the head's: the head names them afresh.
    tree.columns = columns;
    tree.headings.clear();
    tree.element_names.clear();
    for (uint16_t id : columns) {
      YString heading = GetAdditionalItemName(tree.factory, id, kItemNameHeading | kItemNameWithUnit);
      if (heading.empty()) heading = GetItemName(tree.factory, id, kItemNameHeading | kItemNameWithUnit);
      tree.headings.push_back(lost_.Kept(tree.title + " column heading", heading));
      tree.element_names.push_back(ElementNameOf(tree.factory, id));
    }
  }
  DocumentWriter out(file);
  WriteHead(out, tree.title, tree.columns, tree.headings, tree.element_names);
  out.Start("rows");
  const std::string row_name = SafeElementName(row_element);
  std::vector<std::string> cell_places;  // where a cell's text stands, for the warning of what it lost
  // Joined once per column rather than per cell: 100,000 rows of 10 columns would otherwise build
  // a million strings.
  for (const std::string& heading : tree.headings) cell_places.push_back(tree.title + " " + heading);
  const uint32_t count = objects != nullptr ? objects->count() : 0;
  // Good is asked before each row so that a full disk ends the loop instead of formatting all
  // remaining rows for nothing.
  for (uint32_t i = 0; i < count && out.Good(); ++i) {
    ComPtr<IPropertyObject> object;
    // An object that cannot be fetched is passed over like an excluded one; neither leaves an
    // empty row element.
    if (FAILED(objects->get_at(i, &object)) || !object || IfExcludeObject(object)) continue;
    out.Start(row_name);
    for (size_t c = 0; c < columns.size(); ++c) {
      const int32_t id = columns[c];
      YString text = GetAdditionalItemText(object, id, 0);
      if (text.empty()) text = GetItemText(object, id, 0);
      out.Start(tree.element_names[c]);
      const YString status = GetItemStatus(object, id, 0);
      // Has to come before the text, since libxml2 closes the start tag at the first content and
      // refuses attributes afterwards. Characters dropped from a status are not noted in lost_.
      if (!status.empty()) out.Attribute("status", kv::report::XmlSafeText(status));
      out.Text(lost_.Kept(cell_places[c], text));
      out.End();
    }
    out.End();
  }
  return out.Finish();
}

YString CReportXML::GetItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) {
  if (factory == nullptr) return {};
  YString property_name;
  if (FAILED(factory->get_PropName(id, &property_name))) property_name.clear();
  // Without the heading flag the unit flag has no effect, which keeps units out of element names.
  if ((flags & kItemNameHeading) == 0) return property_name;
  TPropertyElemParams params;
  const bool on_sheet = get_elem_params(factory, id, &params) == S_OK;
  YString heading = on_sheet && !params.caption.empty() ? params.caption : property_name;
  if (heading.empty() || (flags & kItemNameWithUnit) == 0) return heading;
  // A class given by the sheet parameters goes before the one found through the factory. With
  // caption "Height" and unit name "m" the heading becomes "Height (m)".
  const TComPropertyClass property_class =
      on_sheet && params.property_class ? TComPropertyClass(params.property_class.Get()) : TComPropertyClass(factory, id);
  TComMeasureUnit unit;
  if (property_class && property_class.get_meas_unit(environment_.Get(), unit) == S_OK && unit) {
    const YString unit_name = unit.get_name();
    if (!unit_name.empty()) heading += " (" + unit_name + ")";
  }
  return heading;
}

YString CReportXML::GetItemText(IPropertyObject* object, int32_t id, uint32_t flags) {
  if (object == nullptr) return {};
  IPropertyObjectFactory* factory = object->GetMapFactory();
  uint32_t property_flags = 0;
  // Unreadable flags count as none, so the property is treated as a plain value.
  if (factory != nullptr && FAILED(factory->get_PropFlags(id, &property_flags))) property_flags = 0;
  if (property_flags & kPropFlagSet) return {};
  if (property_flags & kPropFlagObject) {
    ComPtr<IPropertyObject> target;
    if (object->get_Object(id, &target, 0) != S_OK || !target) return {};
    IPropertyObjectFactory* target_factory = target->GetMapFactory();
    const int32_t key = target_factory != nullptr && target_factory->get_main_key() != 0
                            ? target_factory->get_main_key()
                            : kPropKey;
    // The target's key may itself be an object reference; the recursion then follows it until a
    // property that is not one is reached.
    return GetItemText(target, key, flags);
  }
  TStoredBinValue value;
  if (FAILED(object->get_Value(id, &value, 0)) || value.GetDescr().type == 0) return {};
  _bin_value_descr descr = value.GetDescr();
  if (factory != nullptr) {
    _bin_value_descr declared;
    // The declared type goes before the type found in the stored value, which serves when the
    // class declares none.
    if (SUCCEEDED(factory->get_PropType(id, &declared))) descr = declared;
  }
  YString text;
  const TComPropertyClass property_class = GetIdOrganizer(id, object);
  if (property_class && SUCCEEDED(property_class.as_text(text, value, descr, flags, environment_.Get()))) return text;
  // A failed as_text may have left part of a text behind; the general conversion starts from an
  // empty one.
  text.clear();
  if (FAILED(ValueToText(value, flags, &text))) text.clear();
  return text;
}

TComPropertyClass CReportXML::GetIdOrganizer(int32_t id, IPropertyObject* object) {
  IPropertyObjectFactory* factory = object != nullptr ? object->GetMapFactory() : nullptr;
  return factory != nullptr ? TComPropertyClass(factory, id) : TComPropertyClass();
}

IXMLDOMDocument* CReportXML::GetDocument() {
  if (!document_) CreateXmlDomDocument(IID_OF(IXMLDOMDocument), document_.AsVoidOut());
  // The pointer is lent without an added reference and document_ stays the owner. While document_
  // is null, the next call tries again.
  return document_.Get();
}

YString CReportXML::GetItemStatus(IPropertyObject*, int32_t, uint32_t) { return {}; }

bool CReportXML::IfExcludeObject(IPropertyObject* object) {
  // An answer of the filter other than kFilterAccepts leaves the row out.
  return filter_ && filter_->Test(object) != kFilterAccepts;
}

// The empty defaults of these hooks make the callers fall back to GetItemName and GetItemText.
YString CReportXML::GetAdditionalItemName(IPropertyObjectFactory*, int32_t, uint32_t) { return {}; }
YString CReportXML::GetAdditionalItemText(IPropertyObject*, int32_t, uint32_t) { return {}; }
