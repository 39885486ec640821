/*
 * Registers or unregisters a picture engine with the ids and texts of its descriptor, for the map,
 * CAD and occupation view items.
 */
#include "reports/engines/PlotReport/picture_engine.h"

#include "reports/engines/item_session/engine_registration.h"

template <const PictureItem& kItem>
HRESULT TPictureReportEngine<kItem>::UpdateRegistry(BOOL do_register) {
  return UpdateEngineRegistration(*kItem.engine, kItem.progid_name, kItem.description, LIBID_KVPlotReportLib,
                                  do_register != 0);
}

// UpdateRegistry has its body here, so a further item needs its own line.
template class TPictureReportEngine<kMapViewItem>;
template class TPictureReportEngine<kCadViewItem>;
template class TPictureReportEngine<kOccupationViewItem>;
