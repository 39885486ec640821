/*
 * Turns a project text template into the XML data document of the item. One constant table gives
 * each placeholder its element name, its line in the default template and its wording for
 * warnings. ProjectPlaceholders fills in the values from the job's properties, and DataText then
 * scans the template once, replacing placeholders and escaping the text between them. Tables are
 * matched by position, so the entry order is shared by these functions.
 */
#include "reports/engines/MemoReport/memo_text.h"

#include "framework/propobj/property_access.h"
#include "platform/reportcore/report_xml.h"
#include "reports/engines/report_text/xml_escape.h"

namespace memo_text {

namespace {

using kv::report::EscapeXmlText;

struct Entry {
  const char* placeholder;
  const char* element;
  const char* line;
  const char* words;  // what the value is, as a warning names it
};
// ProjectPlaceholders assigns values by index, so a moved or inserted entry needs the same change
// there. Otherwise a value would appear under another placeholder.
constexpr Entry kEntries[kPlaceholderCount] = {
    {"%PROJECT NAME%", "project_name", "Project name: ", "project name"},
    {"%PROJECT FOLDER%", "project_folder", "Project folder: ", "project folder"},
    {"%PROJECT CREATION TIME%", "project_crtime", "Creation time: ", "creation time"},
    {"%PROJECT SURVEYOR%", "project_surveyor", "Created by: ", "surveyor"},
    {"%PROJECT COMMENT%", "project_comment", "Comment: ", "project comment"},
    {"%LINEAR UNIT%", "linear_unit", "Linear unit: ", "linear unit"},
    {"%ANGULAR UNIT%", "angular_unit", "Angular unit: ", "angular unit"},
    {"%PROJECTION%", "projection", "Projection: ", "projection"},
    {"%DATUM%", "datum", "Datum: ", "datum"},
    {"%GEOID%", "geoid", "Geoid: ", "geoid"},
};

// Job properties.
constexpr int32_t kPath = 1, kCreated = 9, kSurveyor = 12, kComment = 16, kLinearUnit = 31, kAngularUnit = 32,
                  kProjection = 28, kDatum = 29, kGeoid = 33;

YString AngularUnitName(uint32_t unit) {
  switch (unit) {
    case 0: return "DMS";
    case 1: return "Gons";
    case 2: return "Mills";
    default: return "Radians";
  }
}

}  // namespace

// Each entry gives one line, such as "Project name: %PROJECT NAME%", ended by a carriage return
// and line feed.
YString DefaultTemplate() {
  YString text;
  for (const Entry& e : kEntries) text += YString(e.line) + e.placeholder + "\r\n";
  return text;
}

// An index outside the table gives an empty text.
YString PlaceholderWords(int index) {
  return index >= 0 && index < kPlaceholderCount ? kEntries[index].words : "";
}

PlaceholderTable EmptyPlaceholders() {
  PlaceholderTable table;
  for (int i = 0; i < kPlaceholderCount; ++i) table[i] = {kEntries[i].placeholder, kEntries[i].element, {}};
  return table;
}

PlaceholderTable ProjectPlaceholders(IPropertyObject* job, IUnknown* environment) {
  PlaceholderTable table = EmptyPlaceholders();
  // Without a job the placeholders stay in the table with empty values, so DataText still
  // recognises them and shows nothing in their place.
  if (job == nullptr) return table;
  CReportXML texts(environment);
  // The job's file: its folder and name. Paths of this system use "/";
  // a name written with "\" splits the same way.
  const YString path = texts.GetItemText(job, kPath, 0);
  // The last separator of either kind splits the path: "C:\Jobs\site.job" gives the name
  // "site.job" and the folder "C:\Jobs". Without a separator the whole path is the name and the
  // folder is empty.
  const size_t cut = path.find_last_of("\\/");
  table[0].value = cut == YString::npos ? path : path.substr(cut + 1);
  table[1].value = cut == YString::npos ? YString() : path.substr(0, cut);
  table[2].value = texts.GetItemText(job, kCreated, 0);
  table[3].value = texts.GetItemText(job, kSurveyor, 0);
  table[4].value = texts.GetItemText(job, kComment, 0);
  table[5].value = texts.GetItemText(job, kLinearUnit, 0);
  table[6].value = AngularUnitName(GetPropertyULong(job, kAngularUnit));
  table[7].value = texts.GetItemText(job, kProjection, 0);
  table[8].value = texts.GetItemText(job, kDatum, 0);
  table[9].value = texts.GetItemText(job, kGeoid, 0);
  return table;
}

YString DataText(const YString& title, const YString& text, const PlaceholderTable& placeholders) {
  YString body;
  YString plain;  // template text since the last placeholder or line feed
  // Must run before any markup is added to `body`; otherwise the collected text would land after
  // the markup it precedes.
  auto flush = [&] {
    body += EscapeXmlText(plain);
    plain.clear();
  };
  for (size_t at = 0; at < text.size();) {
    // Only the line feed makes a break. The carriage return before it in the default template
    // stays in the collected text.
    if (text[at] == '\n') {
      flush();
      body += "\n</text><br />\n<text>\n";
      ++at;
      continue;
    }
    const TReportPlaceholder* found = nullptr;
    // A percent sign that starts no known placeholder stays ordinary text, as in "50% done". The
    // comparison is exact, including upper and lower case.
    if (text[at] == '%') {
      for (const TReportPlaceholder& p : placeholders) {
        if (!p.placeholder.empty() && text.compare(at, p.placeholder.size(), p.placeholder) == 0) {
          found = &p;
          break;
        }
      }
    }
    if (found == nullptr) {
      plain += text[at++];
      continue;
    }
    flush();
    // The value stands between two text elements, so the open one is closed first and a new one
    // opened after it.
    body += "\n</text>\n<" + found->element + ">" + EscapeXmlText(found->value) + "</" + found->element +
            ">\n<text>\n";
    // The scan moves on in the template, not in the result, so a project named "%DATUM%" is shown
    // literally and not replaced again.
    at += found->placeholder.size();
  }
  flush();
  // The header declares UTF-16, so the caller has to write the string to the file in that
  // encoding.
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<data>\n<textheader>" + EscapeXmlText(title) +
         "</textheader><br /><text>\n" + body + "\n</text>\n</data>";
}

}  // namespace memo_text
