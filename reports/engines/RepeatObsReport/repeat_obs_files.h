// The two files a repeated-observations item is made from: the description
// (title and columns, which repeatvreport.xsl turns into the item's style
// sheet) and the data document (one "repvec" element per listed row).
#pragma once

#include <array>
#include <vector>

#include "platform/framework/ystring.h"
#include "platform/xml/xml_dom.h"
#include "reports/engines/RepeatObsReport/repeat_obs_rows.h"

namespace repeat_obs {

struct Column {
  YString caption;  // as the string table holds it (entities kept)
  const char* element;
};

// The data element of each quantity's column.
const char* QuantityElement(int q);

// The description text: the declaration (UTF-16), the title escaped, the
// row element, the columns lettered from "A".
YString DescriptionText(const YString& title, const std::vector<Column>& columns);

// What the data writer needs of a row beyond its numbers.
struct RowTexts {
  YString from, to;  // the names of point 0 and point 1
  YString key;       // the time or the set-up and shot numbers; empty: none
  YString type;      // "GPS ..." or "TS ..."
};

struct DataFormat {
  int decimals = 3;       // of lengths
  double factor = 1.0;    // metres to the job's linear unit
  Tolerances tolerances = DefaultTolerances();
};

// Fills `document` (empty) with the declaration, "data" and one "repvec"
// per row that has a value in the mode's range, the shown quantities as
// cells; S_OK or the DOM's failure. A row's "Name" reads "P0-P1(key)"
// ("P0-P1" without a key), each point's name an element "point" of its
// own: the report shows each name isolated from the other.
HRESULT FillDataDocument(IXMLDOMDocument* document, const std::vector<Row>& rows, const std::vector<RowTexts>& texts,
                         bool gps_only, const std::array<bool, kQuantities>& shown, const DataFormat& format);

// Saves a document to a file; S_OK or the failure.
HRESULT SaveDocument(IXMLDOMDocument* document, const YString& path);

}  // namespace repeat_obs
