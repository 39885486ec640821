// ExchangeXMLExporter turns a project into an exchange-XML element tree and
// writes it: a whole export of what the object filter accepts, or a change
// file holding only what an execution context's events maps record.
//
// The element exporters of each kind of survey data are members of this
// class and live in files of their own (points and codes, GPS, total station
// and level, images and cameras); each follows the shared status and
// change-mask rules of ExportObject.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_element.h"
#include "exchangexml/export/exported_objects.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/framework/events_mask.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/parser_callback.h"
#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"

struct IObjectFilter;

class ExchangeXMLExporter {
 public:
  ExchangeXMLExporter();
  ~ExchangeXMLExporter();
  ExchangeXMLExporter(const ExchangeXMLExporter&) = delete;
  ExchangeXMLExporter& operator=(const ExchangeXMLExporter&) = delete;

  // 0 when the file was written, 1 when the work stopped on request (nothing
  // written), else the writer's error code.
  DWORD ExportToFile(const YString& target_path, IPropertyObject* source, IUnknown* environment,
                     TParserCallBack* stop, IObjectFilter* filter, bool change_file);

  // The object's element: made already, or made now under its parent. Null
  // when the object is not written, and also once its element has gone to
  // the file (an export writes each element of the root as soon as nothing
  // more can come inside it).
  TExchangeXMLElement* ExportObject(IPropertyObject* object, IPropertyObject* related);
  // False when the stop callback asked to stop.
  bool ExportDeletedOfClass(const CLSID& clsid);
  uint32_t GetObjectId(IPropertyObject* object);
  bool AcceptObject(IPropertyObject* object);

  void WriteMeasure(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id,
                    int32_t attribute_id, bool write_empty, int decimals, IPropertyObject* unit);
  void WriteFloat(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id,
                  int32_t attribute_id, bool write_empty, int decimals);

  // Element exporters: the object, the parent element, the change mask (null
  // in an export and for objects written in full). Each answers the element
  // it appended, or null when it wrote nothing.
  TExchangeXMLElement* ExportPoint(IPropertyObject* point, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportPointCode(IPropertyObject* code, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportPointCodeAttribute(IPropertyObject* attribute, TExchangeXMLElement* parent,
                                                const TEventsMask* mask);
  TExchangeXMLElement* ExportLayer(IPropertyObject* layer, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportCode(IPropertyObject* code, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportCodeAttribute(IPropertyObject* attribute, TExchangeXMLElement* parent,
                                           const TEventsMask* mask);
  // An occupation alone (observation null) or an observation with the
  // occupation at the end it is written for.
  TExchangeXMLElement* ExportGPS(IPropertyObject* occupation, IPropertyObject* observation,
                                 TExchangeXMLElement* parent, const TEventsMask* occupation_mask,
                                 const TEventsMask* observation_mask);
  TExchangeXMLElement* ExportTSStation(IPropertyObject* station, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportTSObservation(IPropertyObject* observation, TExchangeXMLElement* parent,
                                           const TEventsMask* mask);
  TExchangeXMLElement* ExportLevelRun(IPropertyObject* run, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportLevelObservation(IPropertyObject* observation, TExchangeXMLElement* parent,
                                              const TEventsMask* mask);
  TExchangeXMLElement* ExportImage(IPropertyObject* image, TExchangeXMLElement* parent, const TEventsMask* mask);
  TExchangeXMLElement* ExportCamera(IPropertyObject* camera, TExchangeXMLElement* parent);
  // The rules a GPS observation (class row 2) passes before ExportGPS:
  // false when it is never written (its flags say so, or it has no
  // occupation and is not being deleted); else `occupation` is the
  // occupation it is written for (none only for a deletion) and
  // `occupation_mask` that occupation's change mask (null in an export).
  // ExportObject calls ExportGPS when the document is an export or either
  // mask exists.
  bool SelectGPSObservation(IPropertyObject* observation, const TEventsMask* observation_mask,
                            ComPtr<IPropertyObject>& occupation, const TEventsMask*& occupation_mask);

  bool IsChangeFile() const { return change_file_; }
  // After an export: the job's objects of the classes the file carries that
  // the filter let through and the export did not write (a RINEX file's
  // occupation, which is no kind the file holds on its own, a vector
  // without an occupation to write it for), counted by their class's name.
  const std::map<std::string, int>& LeftOut() const { return left_out_; }
  const YString& TargetPath() const { return target_path_; }

 private:
  // The events map of one class, read once per document, with the mask of
  // each object it holds.
  struct ClassMasks {
    ComPtr<IObjectSetEventsMap> map;
    std::unordered_map<IPropertyObject*, const TEventsMask*> by_object;
  };
  bool ShouldStop();
  // The class walks (and, in a change file, the deletions): false when the
  // stop callback asked to stop.
  bool ExportAll();
  // How a coordinate system is named in "System", and whether it counts as
  // ground; asked once per system and document (every point names one of
  // a few). The system is held, so that its address names it alone.
  struct SystemWriting {
    ComPtr<IGeoCoordSystem> system;
    YString text;
    bool ground = false;
  };
  const SystemWriting& SystemOf(IGeoCoordSystem* system);
  void WriteCoordinates(TExchangeXMLElement& element, IPropertyObject* point, const TEventsMask* mask);
  // The objects that pictures are written under: their elements wait for
  // the pictures, which come last.
  void CollectPictureParents();
  // Writes the elements the root has taken since the last call; in an
  // export those that can take no more children, in a change file none
  // until `all` (its parents take children in any order).
  void WriteFinished(bool all);
  // The change mask of the object in its class's events map (null in an
  // export, or when the context did not touch it).
  const TEventsMask* MaskOf(IPropertyObject* object, const CLSID& clsid);
  // What the object's property `code` named before the context changed it.
  IPropertyObject* OldObjectOf(IPropertyObject* object, const CLSID& clsid, int32_t code);
  ComPtr<IPropertyObject> PointOfPointCode(IPropertyObject* point_code);
  void ExportRemovedChildren();

  // An element that waits for children, and the text of the elements that
  // came after it.
  struct Waiting {
    std::unique_ptr<TExchangeXMLElement> element;
    YString after;
  };

  // Counts what the export did not write into left_out_.
  void CountLeftOut();

  std::map<CLSID, ClassMasks> masks_;
  std::map<std::string, int> left_out_;
  std::unordered_set<IPropertyObject*> written_with_observations_;  // occupations an observation's element holds
  YString target_path_;
  ComPtr<IPropertyObject> source_;
  ComPtr<IObjectHandleMap> handles_;
  IUnknown* environment_ = nullptr;
  TParserCallBack* stop_ = nullptr;
  IObjectFilter* filter_ = nullptr;
  bool change_file_ = false;
  std::unique_ptr<TExchangeXMLElement> root_;
  TExportedObjects exported_;
  // The elements the root took since the last write with their objects, in
  // the order it took them (an element appended without its object, as a
  // deletion, has none).
  std::vector<std::pair<const TExchangeXMLElement*, IPropertyObject*>> root_objects_;
  std::unordered_set<IPropertyObject*> picture_parents_;
  std::unordered_map<IGeoCoordSystem*, SystemWriting> systems_;
  std::vector<Waiting> waiting_;
  ExchangeXMLStreamWriter writer_;
};

// Change-mask tests shared by the element exporters.
bool IsInsertEvent(const TEventsMask* mask);
bool IsDeleteEvent(const TEventsMask* mask);
bool HasEvent(const TEventsMask* mask, int32_t code);
