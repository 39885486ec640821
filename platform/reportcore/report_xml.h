// The report XML writer: one table of a report item as XML, which the
// module's style sheet turns into the item file. One document per run:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <report title="Point Summary Report">
//     <columns>
//       <column nr="0" id="1" name="Name">Name</column>
//       ...
//     </columns>
//     <rows>
//       <Point><Name status="fail">A1</Name>...</Point>
//     </rows>
//   </report>
//
// RPTXML writes the head (the document up to its columns) to its file;
// Unload writes the whole document, rows included, to its file, as a
// stream (a 100,000-row tree would cost more than the transformation). Every
// row holds one element per column, in column order, named as the
// column's "name" attribute says; the "status" attribute is there only for
// a cell with a status. Every text goes in as text (escaped on output);
// characters XML cannot carry are left out, and the texts that lost them
// noted (Lost) for the item's warning.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"
#include "platform/reportcore/xml_text.h"

struct IXMLDOMDocument;

// Flags of GetItemName and GetAdditionalItemName.
inline constexpr uint32_t kItemNameHeading = 0x1;   // the heading; clear: the element name
inline constexpr uint32_t kItemNameWithUnit = 0x2;  // the heading with " (unit)" where there is one

class CReportXML {
 public:
  explicit CReportXML(IUnknown* environment);
  virtual ~CReportXML();
  CReportXML(const CReportXML&) = delete;
  CReportXML& operator=(const CReportXML&) = delete;

  // The filter IfExcludeObject asks (may be null: nothing is left out).
  void SetFilter(IObjectFilter* filter);

  // Starts the document: the title and one column entry per id (heading
  // with unit, element name), written to `file`. S_OK, or the failure
  // (the file cannot be written).
  HRESULT RPTXML(const YString& title, const std::vector<uint16_t>& columns, REFCLSID clsid, const YString& file);
  // Adds one `row_element` per object of `objects`, in order, that
  // IfExcludeObject keeps, and writes the whole document to `file`.
  // E_UNEXPECTED before RPTXML; a null set writes no rows.
  HRESULT Unload(const std::vector<uint16_t>& columns, const YString& row_element, IPropertyObjectSet* objects,
                 const YString& file);

  // The heading (flags kItemNameHeading, with kItemNameWithUnit) or the
  // element name of property `id` of the factory's class: the sheet caption
  // (else the property name) and " (unit)" when asked and the property
  // class has a unit; the property name as element name. Empty for a
  // property the class does not have.
  YString GetItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags);
  // The text of property `id` of `object` as its property class writes it
  // (flags go to as_text); an object reference gives the target's key
  // text; an empty or missing value gives the empty text.
  YString GetItemText(IPropertyObject* object, int32_t id, uint32_t flags);
  // The property class that writes property `id` of `object`.
  TComPropertyClass GetIdOrganizer(int32_t id, IPropertyObject* object);

  // A DOM document for the module's own XML (made on first request, kept
  // for the writer's life), or null when none can be made.
  IXMLDOMDocument* GetDocument();

  // The texts RPTXML and Unload wrote without characters XML cannot hold
  // (the title, headings and cells), each under its item title and column.
  const kv::report::LostTexts& Lost() const { return lost_; }

  IUnknown* Environment() const { return environment_.Get(); }
  IObjectFilter* Filter() const { return filter_.Get(); }

  // Characters outside [A-Za-z0-9_.-] become "_"; a leading digit, "." or
  // "-" and the empty name get a "_" in front.
  static YString SafeElementName(const YString& name);

 protected:
  // The status of one cell (empty: none).
  virtual YString GetItemStatus(IPropertyObject* object, int32_t id, uint32_t flags);
  // True leaves the object's row out; the base leaves out what the filter
  // rejects.
  virtual bool IfExcludeObject(IPropertyObject* object);
  // The writer's own heading or element name of a column (empty: the
  // class's).
  virtual YString GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags);
  // The writer's own cell text (empty: the class's).
  virtual YString GetAdditionalItemText(IPropertyObject* object, int32_t id, uint32_t flags);

 private:
  std::string ElementNameOf(IPropertyObjectFactory* factory, int32_t id);
  struct Tree;
  ComPtr<IUnknown> environment_;
  ComPtr<IObjectFilter> filter_;
  ComPtr<IXMLDOMDocument> document_;
  std::unique_ptr<Tree> tree_;
  kv::report::LostTexts lost_;
};
