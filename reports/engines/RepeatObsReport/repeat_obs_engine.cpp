/*
 * Turns the project's repeated observations into a report item. Execute reads the rows, sorts
 * them, works out each group's deviations, then writes a description and a data document that two
 * transforms join into the item file. PrepareSession has to succeed before it, since it supplies
 * the paths Execute writes to. The `shown` array goes both to ColumnsOf and to FillDataDocument,
 * which keeps the headings and the cells in step. A failure to write a file or to make the style
 * sheet ends the run with its HRESULT before the steps that depend on it.
 */
#include "reports/engines/RepeatObsReport/repeat_obs_engine.h"

#include <optional>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/unit_options_units.h"
#include "platform/objcore/gps_time.h"
#include "platform/reportcore/report_xml.h"
#include "platform/reportcore/xml_text.h"
#include "platform/reportcore/xml_trans.h"
#include "reports/common/file_object.h"
#include "reports/common/report_files.h"
#include "reports/common/report_units.h"
#include "reports/common/table_frame_lookup.h"
#include "reports/common/unicode_file.h"
#include "reports/engines/RepeatObsReport/repeat_obs_files.h"
#include "reports/engines/RepeatObsReport/repeat_obs_source.h"
#include "reports/engines/report_text/xml_escape.h"

using namespace repeat_obs;

namespace {

constexpr int32_t kLogSessionFailure = 50;
// Property ids handed to GetItemText for the type text of a GPS row and of a total-station row.
constexpr int32_t kGpsType = 46, kShotType = 73;
constexpr int32_t kPrecisionLength = 42;

bool RejectedByFilter(const void* context, IPropertyObject* object) {
  return static_cast<const TReportSessionSetupImpl*>(context)->ReportFilterRejects(object);
}

// The columns of the mode: name, type, then each shown quantity (lengths
// with the job's unit).
std::vector<Column> ColumnsOf(bool gps_only, const std::array<bool, kQuantities>& shown, const YString& unit) {
  using namespace repeat_obs_strings;
  std::vector<Column> columns = {{LoadModuleString(kColumnName), "Name"}, {LoadModuleString(kColumnType), "Type"}};
  const int lo = gps_only ? kN : kAz, hi = gps_only ? kU : kSD;
  for (int q = lo; q <= hi; ++q) {
    if (!shown[q]) continue;
    // The string ids follow the order of the Quantity enum, so kAz (3) takes 111 + 3 = 114. A
    // quantity inserted in the enum needs its string at the matching place.
    YString caption = LoadModuleString(kFirstQuantityColumn + q);
    // Captions keep their entities; the unit name is text.
    if (!IsAngle(q)) caption += "(" + kv::report::EscapeXmlText(unit) + ")";
    columns.push_back({caption, QuantityElement(q)});
  }
  return columns;
}

// Tolerance entries the job's tolerances replace (entry: property).
void ReadTolerances(IUnknown* environment, Tolerances& tolerances) {
  const ComPtr<IPropertyObject> found = table_frame::FindTolerances(environment);
  if (!found) return;
  // Entry i is read from property kProperty[i], and one property can serve several entries: 6
  // fills entries 0 and 1, 4 fills entries 7 and 8. An entry whose property cannot be read or
  // holds no valid value keeps what the caller put there.
  static constexpr int32_t kProperty[10] = {6, 6, 7, 3, 3, 2, 1, 4, 4, 5};
  for (int i = 0; i < 10; ++i) {
    TBinValue<double> value;
    if (SUCCEEDED(found->get_Value(kProperty[i], &value, 0)) && value.IsValid()) tolerances[i] = value.Get();
  }
}

// The parts fall back separately: without precision options lengths keep 3 decimals, and without a
// linear unit the factor stays 1.0, so lengths are written in metres.
DataFormat FormatOf(IUnknown* environment) {
  DataFormat format;
  ComPtr<IPropertyObject> precision;
  if (SUCCEEDED(KVCoGetProjectOptions(environment, CLSID_HostPrecisionOptions, &precision)) && precision)
    format.decimals = static_cast<int>(GetPropertyULong(precision.Get(), kPrecisionLength));
  ComPtr<IPropertyObject> units, unit;
  ComPtr<IMetricUnit> metric;
  if (SUCCEEDED(KVCoGetProjectOptions(environment, CLSID_HostUnitOptions, &units)) && units &&
      SUCCEEDED(units->get_Object(kUnitOptionsLinearUnit, &unit, 0)) && unit &&
      SUCCEEDED(unit->QueryInterface(IID_OF(IMetricUnit), metric.AsVoidOut())) && metric)
    format.factor = metric->from_metr(1.0);
  ReadTolerances(environment, format.tolerances);
  return format;
}

// A row's point name; a row without that point names none.
YString NameOf(const std::vector<std::string>& names, int point) {
  return point >= 0 && static_cast<size_t>(point) < names.size() ? names[point] : YString();
}

// A total-station key packs two 16-bit numbers, so 0x00020005 reads " Station #2 / #5 ". For other
// kinds the key is a time, which TGPSTime formats. AppendName adds the parentheses.
YString KeyText(const Row& row) {
  char text[64];
  if (row.kind == kKindTotalStation) {
    std::snprintf(text, sizeof text, " Station #%u / #%u ", row.key >> 16, row.key & 0xFFFF);
    return text;
  }
  return TGPSTime(row.key).AsString(3, 0, nullptr, nullptr);
}

}  // namespace

HRESULT TRecurReportEngineSession::PrepareSession() {
  const HRESULT hr = files_.Make(Environment());
  // Taken over only on success; Execute passes this path to the last transform as its output.
  if (SUCCEEDED(hr)) item_file_ = files_.item;
  return hr;
}

HRESULT TRecurReportEngineSession::Execute() {
  SetProgress(0);
  // The cast to the base class has to come before the pointer becomes void*, because
  // RejectedByFilter casts back to exactly that type and the base may lie at another address than
  // the session.
  RowSource source(&RejectedByFilter, static_cast<const TReportSessionSetupImpl*>(this));
  source.Read(ReportProject(), GetReportType());
  for (const std::string& station : source.StationsNotFound())
    LogStream().Message("The shots of the set-up on " + (station.empty() ? YString("(no station)") : station) +
                            " are left out of the report: its station cannot be found",
                        kLogWarning);
  std::vector<Row>& rows = source.Rows();
  const bool gps_only = source.GpsOnly();
  // Sorting comes first because FindRepeatedGroups looks for a group only among neighbouring rows.
  SortRows(rows, source.Names());
  // Without a single group the list is emptied and the run goes on, giving a report with headings
  // and no rows.
  if (!FindRepeatedGroups(rows, gps_only)) rows.clear();
  // Needs the deviations of the step before: outside GPS-only mode a quantity without one gets no
  // column.
  const std::array<bool, kQuantities> shown = ShownQuantities(rows, gps_only);

  IUnknown* environment = ReportEnvironment() != nullptr ? ReportEnvironment() : Environment();
  // The title and the names as the report can hold them; the user is told
  // which of them it shows otherwise.
  kv::report::LostTexts lost;
  const YString title = lost.Kept("item title", GetName());
  try {
    CUnicodeFile description(files_.description, CUnicodeFile::kCreateAndWrite);
    description.WriteText(DescriptionText(title, ColumnsOf(gps_only, shown, GetProjectLinearUnitName(environment))));
    // Closed inside the try, so that the file is complete before xmlTrans reads it and a
    // CFileException raised here is reported like one from writing.
    description.Close();
  } catch (const CFileException& e) {
    LogStream().Message("Report item file " + e.GetFileName() + " cannot be written: " + e.what(), kLogSessionFailure);
    return e.GetHResult();
  }

  CReportXML xml(environment);
  std::vector<RowTexts> texts;
  texts.reserve(rows.size());
  // Each point's name is taken once, whatever number of rows name it.
  std::vector<std::optional<YString>> kept(source.Names().size());
  const YString where = title + " Name";
  const auto name_of = [&](int point) {
    if (point < 0 || static_cast<size_t>(point) >= kept.size()) return YString();
    if (!kept[point]) kept[point] = lost.Kept(where, NameOf(source.Names(), point));
    return *kept[point];
  };
  // FillDataDocument pairs rows[i] with texts[i], so a text is pushed for every row, even for one
  // it will leave out.
  for (const Row& row : rows) {
    IPropertyObject* observation = source.Observation(row);
    RowTexts t;
    t.from = name_of(row.point0);
    t.to = name_of(row.point1);
    t.key = KeyText(row);
    t.type = row.kind == kKindTotalStation ? "TS " + xml.GetItemText(observation, kShotType, 0)
                                           : "GPS " + xml.GetItemText(observation, kGpsType, 0);
    texts.push_back(std::move(t));
  }
  // Told after the loop, when the title and the point names have all passed through `lost`.
  lost.Tell(LogStream());
  IXMLDOMDocument* document = xml.GetDocument();
  // A missing document takes the same path as a failed fill or save: one message and a return
  // before the transforms start.
  HRESULT hr = document != nullptr ? FillDataDocument(document, rows, texts, gps_only, shown, FormatOf(environment))
                                   : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = SaveDocument(document, files_.data);
  if (FAILED(hr)) {
    LogStream().Message("Report data file " + files_.data + " cannot be written", kLogSessionFailure);
    return hr;
  }

  hr = xmlTrans(files_.description, GetReportsFolder() + "repeatvreport.xsl", files_.style_sheet, false);
  if (FAILED(hr)) return hr;
  SetProgress(20);
  // Reads the style sheet the first transform has just written, hence the early return above.
  // Progress goes to 100 whether or not this step succeeds, and its result is the session's.
  hr = xmlTrans(files_.data, files_.style_sheet, item_file_, false);
  SetProgress(100);
  return hr;
}

TRecurReportEngine::TRecurReportEngine()
    : TItemReportEngine(repeat_obs_strings::kCommandName, repeat_obs_strings::kCommandComment) {}
