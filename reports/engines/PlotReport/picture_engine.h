// The picture report engines: each one is a report engine (the report core
// makes its item sessions), a command the report configuration lists, the
// options object of its item, and a class of the report-filter category.
// The module has no registry script: the engines register from code.
#pragma once

#include "reports/engines/PlotReport/picture_session.h"
#include "reports/engines/item_session/item_engine.h"

template <const PictureItem& kItem>
class TPictureReportEngine
    : public TItemReportEngine<TPictureReportEngine<kItem>, TPictureReportOptions<kItem>,
                               TPictureReportSession<kItem>> {
 public:
  TPictureReportEngine()
      : TItemReportEngine<TPictureReportEngine<kItem>, TPictureReportOptions<kItem>, TPictureReportSession<kItem>>(
            kItem.name_string, kItem.comment_string) {}
  static HRESULT UpdateRegistry(BOOL do_register);
};

using TMapViewReportEngine = TPictureReportEngine<kMapViewItem>;
using TCADViewReportEngine = TPictureReportEngine<kCadViewItem>;
using TOccupationViewReportEngine = TPictureReportEngine<kOccupationViewItem>;
