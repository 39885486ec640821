// Composing item files into one finished HTML report.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

class ReportHtml {
 public:
  // The largest item file (and picture) composition reads.
  static constexpr size_t kMaxItemBytes = size_t{256} << 20;

  explicit ReportHtml(YString target);

  // Writes one self-contained UTF-8 HTML document to the target: the title
  // as <title> and as a first <h1 class="report-title">, report.css of the
  // reports folder inlined (none when it is missing), then the body of each
  // item file in order, pictures named by bare file name in the item's
  // folder embedded as data: URIs and any other picture source dropped.
  // Item files are read by their byte-order mark (UTF-16LE or UTF-8), else
  // as UTF-16LE when every second byte of their start is 0, else as UTF-8.
  // The target is created exclusively: an existing file is refused
  // (HRESULT of ERROR_FILE_EXISTS) and left alone; after any failure no
  // target is left behind. An item that cannot be read or is larger than
  // kMaxItemBytes fails the composition.
  HRESULT Compose(const YString& title, const std::vector<YString>& item_files);

  const YString& Target() const { return target_; }

 private:
  YString target_;
};
