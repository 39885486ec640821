#include "reports/engines/PlotReport/picture_engine.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "reports/common/report_options.h"
#include "reports/engines/item_session/engine_registration.h"

namespace {

// The numbers the command is made with: the command id 5201 (shared by the
// engines of the report modules) and 6101.
constexpr uint32_t kCommandFlags = 0x80;
constexpr uint16_t kCommandId = 5201;
constexpr int32_t kPropertyId = 1;
constexpr uint32_t kPriority = 6101;

}  // namespace

template <const PictureItem& kItem>
TPictureReportEngine<kItem>::TPictureReportEngine() {
  TPropertyObjectCommand::Init(LoadModuleString(kItem.name_string), LoadModuleString(kItem.comment_string), 0, 0,
                               kCommandId, kCommandFlags, kPropertyId, kPriority, GetModuleInstance(), GUID_NULL);
}

template <const PictureItem& kItem>
HRESULT TPictureReportEngine<kItem>::UpdateRegistry(BOOL do_register) {
  return UpdateEngineRegistration(*kItem.engine, kItem.progid_name, kItem.description, LIBID_KVPlotReportLib,
                                  do_register != 0);
}

template <const PictureItem& kItem>
HRESULT TPictureReportEngine<kItem>::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (riid == IID_OF(IReportEngine))
    *ppv = static_cast<IReportEngine*>(this);
  else if (riid == IID_OF(IPropertyObject))
    *ppv = static_cast<IPropertyObject*>(static_cast<TPictureReportOptions<kItem>*>(this));
  else if (riid == IID_OF(IKorvelToolsClassCategory))
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

template <const PictureItem& kItem>
const GUID* const* TPictureReportEngine<kItem>::GetApplicableClasses() {
  return ReportEngineApplicableClasses();
}

template class TPictureReportEngine<kMapViewItem>;
template class TPictureReportEngine<kCadViewItem>;
template class TPictureReportEngine<kOccupationViewItem>;
