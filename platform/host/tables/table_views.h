// The host's table views of a job: the points, the codes and the layers,
// each a list of rows with one column per shown property. A view's data
// object offers its table as CF_TEXT (TYMED_HGLOBAL): tab-separated
// columns, CR LF line ends, a terminating zero. The text begins with a
// reserved section, "<DumpOrder>" + the column property ids separated by
// tabs + "</DumpOrder>" CR LF, that tells a reader which property each
// column shows; readers that only show the table cut it out. Then a line
// of column titles and one line per object in member order.
//
// The commands under the view class ids open the view of the job they run
// on, and close it when run again on the same job (as the picture views
// do). The points view command has the priority 200500, the codes and
// layers view commands 205000 and 205100.
#pragma once

#include "platform/framework/commands/command.h"
#include "platform/framework/com_object.h"
#include "platform/host/views/property_object_view.h"

inline constexpr CLSID CLSID_HostPointsTableView = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000e1");
inline constexpr CLSID CLSID_HostCodesTableView = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000e2");
inline constexpr CLSID CLSID_HostLayersTableView = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000e3");

namespace kv::tables {

enum class TableKind { kPoints, kCodes, kLayers };

inline constexpr char kDumpOrderOpen[] = "<DumpOrder>";
inline constexpr char kDumpOrderClose[] = "</DumpOrder>";

// The table text of the job's objects of that kind (without the zero).
std::string TableText(IPropertyObject* job, TableKind kind);

// The open table view of that class on the object (add-referenced), or null.
ComPtr<IPropertyObjectView> FindTableView(IPropertyObject* object, REFCLSID view_clsid);
// Opens the view, or closes the open one: S_OK either way.
HRESULT ToggleTableView(IPropertyObject* object, REFCLSID view_clsid, HWND parent);
// Closes every open table view (the host's shutdown, and tests).
void CloseAllTableViews();

class TTableViewCommand : public TComObjectRoot, public TPropertyObjectCommand {
 public:
  explicit TTableViewCommand(TableKind kind);
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

 private:
  TableKind kind_;
};

}  // namespace kv::tables
