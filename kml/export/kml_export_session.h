// What both KML writers share: the run on the worker thread (the datum and
// unit, the altitude options, the job, the object filter, then the writer of
// the session kind), and the small operations that build KML text. The job
// is only read: a run never changes it.
#pragma once

#include <new>
#include <optional>
#include <string>

#include "framework/module/com_object.h"
#include "framework/thread/worker_thread.h"
#include "kml/export/kml_text.h"
#include "kml/export/kml_tree.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/wrappers.h"
#include "platform/geo/geo_coord_point.h"

namespace kml::keys {
inline constexpr char kAltMode[] = "Export KML\\Alt Mode";
inline constexpr char kExtendToGround[] = "Export KML\\Extend To Ground";
}  // namespace kml::keys

class TKmlExportSession : public CComObjectRoot, public IExportFilterSessionImpl<CThread> {
 public:
  TKmlExportSession() = default;
  ~TKmlExportSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // The whole run as the worker does it; its result is the session's.
  // S_FALSE when a stop request ended the writer; S_OK with no file when a
  // stop came before the writer started.
  HRESULT RunExport();

  // ---- building operations ----
  HRESULT AddCDataElement(kml::Node parent, std::string_view name, std::string_view text);
  HRESULT AddName(kml::Node parent, std::string_view text) { return AddCDataElement(parent, "name", text); }
  HRESULT AddDescription(kml::Node parent, std::string_view text) {
    return AddCDataElement(parent, "description", text);
  }
  HRESULT AddTextElement(kml::Node parent, std::string_view name, std::string_view text);
  HRESULT SetElementAttribute(kml::Node node, std::string_view name, std::string_view value);
  // Style > IconStyle > Icon > href of the file-name part of the path.
  HRESULT AddIconStyle(kml::Node placemark, const std::string& icon_path);
  // In absolute mode: "extrude" 1 (when asked and the options allow) and
  // "altitudeMode" absolute; nothing in any other mode.
  HRESULT AddAltitudeMode(kml::Node geometry, bool extrude);
  // 0 written, non-zero skipped, negative a failure of the object filter.
  HRESULT IsObjectRejected(IPropertyObject* object);

  // Progress: every value passes through the range in force.
  void SetProgressRange(uint16_t from, uint16_t to);
  void ReportProgress(uint16_t percent);
  uint16_t ReportedProgress() const { return progress_; }
  void SetStatus(uint32_t string_id);
  // S_OK and the class id of the first installed image encoder of that MIME
  // type; S_FALSE when there is none (the class id then stays as it was).
  static HRESULT GetEncoderClsid(std::string_view mime, CLSID* clsid);
  const CLSID& PngEncoder() const { return png_encoder_; }

  // The WGS84 position of an object that holds a point (a point, a vertex's
  // point): decimal degrees and metres; none when it has no complete, finite
  // position. The unformatted value the writers print with six decimals.
  std::optional<kml::Position> ObjectPosition(IPropertyObject* object) const;
  // The same for a coordinate point already read (a surface's corner).
  std::optional<kml::Position> PointPosition(const GeoCoordPoint& point) const;
  // The job's points that the object filter lets through (and, with
  // `skip_not_exported`, that are not marked "not exported") but that no
  // map can place: they have no position. Said after the writing, as the
  // file quietly lacks them.
  size_t CountPointsWithoutPosition(bool skip_not_exported);
  // The warning line of the run for them, when there are any.
  void LogPointsWithoutPosition(bool skip_not_exported);

  // Set up by the run; tests of single writers set them directly.
  int32_t AltitudeMode() const { return altitude_mode_; }
  bool ExtendToGround() const { return extend_to_ground_; }
  const std::string& OutputPath() const { return output_path_; }
  const std::string& OutputFolder() const { return output_folder_; }
  IPropertyObject* Project() const { return project_.get(); }
  kml::Tree* Document() const { return tree_.get(); }
  kml::Node DocumentNode() const { return document_node_; }

  // For writers run on their own (tests): the job, the datum and unit and a
  // fresh document, as the run would set them.
  HRESULT PrepareForWriting(IPropertyObject* project, const std::string& output_path);

 protected:
  HRESULT Execute() override { return RunExport(); }
  // The writer of the session kind: builds and saves the whole document.
  virtual HRESULT WriteContent() = 0;

  bool StopRequested() const { return this->IsStopRequested(); }
  // Ends the run at once, as a stop before the writer does: no file, and
  // the result of the steps before the writer. Only inside WriteContent.
  [[noreturn]] static void EndRunStopped();
  // Each progress value as it is reported (tests watch the sequence).
  virtual void ProgressReported(uint16_t) {}
  // A new document with its `Document` element (not yet under the root).
  HRESULT NewDocument();
  // The Document under the root, then the file saved.
  HRESULT SaveDocument();
  // One warning naming the texts that lost characters the file cannot hold.
  void LogLostTexts();
  // The options of the run's storage (or the defaults without one).
  void ReadAltitudeOptions();

  TComPropertyObject wgs84_;
  TComPropertyObject meters_;
  TComPropertyObject project_;
  ComPtr<IObjectFilter> object_filter_;
  CLSID png_encoder_{};
  std::string output_path_;
  std::string output_folder_;
  std::unique_ptr<kml::Tree> tree_;
  kml::NodePtr document_;  // the Document until the save appends it
  kml::Node document_node_ = nullptr;
  uint16_t progress_start_ = 0;
  uint16_t progress_span_ = 100;
  uint16_t progress_ = 0;
  int32_t altitude_mode_ = 1;
  bool extend_to_ground_ = true;
};

namespace kml {
// The folder icons go to: the path less its last component; "." for a bare
// file name (the current folder, never the root).
std::string FolderOfPath(const std::string& path);
// The file-name part: everything after the last '/' or '\'.
std::string FileNamePart(const std::string& path);
// A bool or a 32-bit integer of a property storage; the default when the
// storage is missing, the key is missing or of another type.
bool ReadStoredBool(IPropStorage* storage, std::string_view key, bool default_value);
int32_t ReadStoredInt(IPropStorage* storage, std::string_view key, int32_t default_value);
// A new session object of a writer kind with no reference held, as the
// filter base takes it (E_OUTOFMEMORY, or its final construction's failure,
// and nothing made).
template <class Session>
HRESULT MakeExportSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<Session>();
  if (session == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = session->FinalConstruct();
  if (FAILED(hr)) {
    delete session;
    return hr;
  }
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}
// The members of an object's set property, restricted to a class (none:
// every class): a copy made for the run.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* object, int32_t id, const GUID* clsid);
}  // namespace kml
