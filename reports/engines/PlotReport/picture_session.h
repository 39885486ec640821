// The item session of a picture engine. StartSession does all the work on
// the host's view, on the thread that starts the session (the host's
// user-interface thread in a report run): it finds the job's view or opens
// it, gives its window the configured outer size (or shows a minimised
// frame normally), takes the view's picture as a bitmap and saves it as a
// BMP file ("PIC" temporary file), then puts the view back as it was and
// closes it if it opened it. The worker only writes the item file: an HTML
// fragment that shows the picture by its bare file name.
//
// A view that cannot be opened or pictured, and a picture that cannot be
// saved, end the session at once with 0x000400A2 (nothing to commit): the
// report goes on without this item, and the view is put back all the same.
// A view there but not pictured, or a picture not saved, is said in the
// log as an error with its reason.
#pragma once

#include "reports/engines/PlotReport/picture_options.h"
#include "reports/engines/item_session/item_session.h"

struct IDataObject;

namespace kv::report {
// The picture work that needs no session: the picture of the
// view's data object saved as a BMP file at `path`, through a device context
// of the calling thread's main window (the screen's when it has none).
// E_POINTER without a data object; the data object's or the writer's
// failure.
HRESULT SaveViewPicture(IDataObject* data, const YString& path);
// Says in the log (kind 4, with the code) that the report is made without
// the picture of the view `picture` ("Map View"): it could not be taken
// from the view, or, `taken`, not saved, for the reason `why`.
void SayPictureLost(const TComLogStream& log, const char* picture, bool taken, HRESULT why);
// The fragment of a picture item: `<body><img src="NAME" alt="ALT"
// align="absmiddle" /><p /><br /></body>` with the picture's file name.
YString PictureFragment(const YString& picture_file, const char* alt_text);
}  // namespace kv::report

template <const PictureItem& kItem>
class TPictureReportSession : public TItemSession<TPictureReportOptions<kItem>> {
 public:
  const YString& PictureFile() const { return picture_file_; }

 protected:
  HRESULT PrepareSession() override;
  YString Fragment() const override { return kv::report::PictureFragment(picture_file_, kItem.alt_text); }

 private:
  YString picture_file_;
};

using TMapViewReportEngineSession = TPictureReportSession<kMapViewItem>;
using TCADViewReportEngineSession = TPictureReportSession<kCadViewItem>;
using TOccupationViewReportEngineSession = TPictureReportSession<kOccupationViewItem>;
