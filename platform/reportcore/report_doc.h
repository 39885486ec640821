// Word reports: the composed document in the HTML form word processors
// open as an editable document (Word's "web page" form), and the Word item
// file of a text item.
#pragma once

#include <vector>

#include "platform/com/com.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/ystring.h"

// One placeholder of a text template, the data element it stands for and
// its value in this run.
struct TReportPlaceholder {
  YString placeholder;
  YString element;
  YString value;
};

class ReportDoc {
 public:
  // `template_path`: the style template (report.dot, an HTML document whose
  // <style> elements hold the styles); "\" in it count as "/". Empty for a
  // ReportDoc that only writes item files.
  ReportDoc(YString target, YString template_path);

  // Where a line about a missing or damaged template goes (may be null).
  void SetLog(ILogStream* log) { log_ = log; }

  // Writes the target as ReportHtml does (same item reading, pictures as
  // data: URIs, exclusive creation), in the word processor's form: the
  // template's styles inlined (built-in styles, and a log line, when the
  // template is missing or has none), an @page rule for the page set-up,
  // the items inside one page section. Tables keep their header rows and
  // "fail" cells their class.
  HRESULT Compose(const std::vector<YString>& item_files);

  // Writes the target (created or replaced) as a Word item file: UTF-16LE
  // with a byte-order mark, an HTML fragment of a heading with the title
  // and one paragraph per line of `text` (dir="auto"), every placeholder of
  // the first `count` rows replaced by its value in one pass over the text
  // (a value is never searched again). Texts are escaped; the heading and
  // the paragraphs take their direction from their text (dir="auto"), and
  // each value stands in a <bdi> of its own, so that no directional control
  // in it reorders the line around it.
  HRESULT mkText(const YString& title, const YString& text, int count, const TReportPlaceholder* rows);

  // Whether the last Compose fell back to the built-in styles.
  bool UsedBuiltInStyles() const { return used_built_in_styles_; }
  const YString& Target() const { return target_; }

 private:
  YString target_;
  YString template_path_;
  ComPtr<ILogStream> log_;
  bool used_built_in_styles_ = false;
};
