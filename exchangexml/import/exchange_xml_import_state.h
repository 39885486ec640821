// What every element importer of an exchange-XML import reads and binds:
// where new objects are owned, the record of the file the changes come from,
// the file's default status and coordinate system, the file ids bound so
// far, and the cameras and code attributes met earlier in the file.
//
// The import session derives from this class; each importer is a member
// defined in a file of its own (points, layers and codes, cameras, level,
// total station, GPS occupations, GPS observations).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exchangexml/exchange_xml_element.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/property_object.h"
#include "platform/framework/wrappers.h"
#include "platform/framework/ystring.h"

// A file id the element did not carry.
inline constexpr uint32_t kExchangeXMLNoId = 0x7FFFFFFF;

class TExchangeXMLImportState {
 public:
  virtual ~TExchangeXMLImportState() = default;

  // The object bound to a file id; with a class id only an object of that
  // class (is-a), else null. No reference is added.
  IPropertyObject* FindObject(uint32_t file_id, const CLSID* clsid);
  // Binds the object to the file id: in a whole file through the session's
  // id map (the object takes the id as its handle), in a change file through
  // the project's source-handle map under the file's source id. An id bound
  // already keeps its first object.
  void RegisterObject(IPropertyObject* object, uint32_t file_id);

  // Pass 1 (the element alone; the importer finds or makes its object).
  bool ImportLayer(const TExchangeXMLElement& element);
  bool ImportCode(const TExchangeXMLElement& element);
  bool ImportCamera(const TExchangeXMLElement& element);
  // Passes 2 and 3 (the object found for the element's id, and the element).
  bool ImportPoint(IPropertyObject* point, const TExchangeXMLElement& element);
  bool ImportLevelRun(IPropertyObject* run, const TExchangeXMLElement& element);
  bool ImportLevelObservation(IPropertyObject* observation, const TExchangeXMLElement& element);
  bool ImportTSStation(IPropertyObject* station, const TExchangeXMLElement& element);
  bool ImportTSObservation(IPropertyObject* observation, const TExchangeXMLElement& element);
  bool ImportGPSOccupation(IPropertyObject* occupation, const TExchangeXMLElement& element);
  bool ImportGPSObservation(IPropertyObject* observation, const TExchangeXMLElement& element);

  // The element's status, the file's status when it carries none.
  int32_t ElementStatus(const TExchangeXMLElement& element) const;
  // What a "New" point or level-run element of a change file would change in
  // the object its id is bound to already, each said with the file's names
  // ("Lat 32.9 against its 32.8", "Code 'CP' it does not hold"); none when
  // the element brings only what the object holds, as the same file
  // imported again does.
  std::vector<std::string> ChangesToBoundObject(IPropertyObject* bound, const TExchangeXMLElement& element);
  // Destroys an object this import made in its first pass and could not
  // keep; objects bound before this import are left alone.
  void DiscardIfMadeHere(IPropertyObject* object);

  // Destroys an object with the current notification and context and
  // remembers it, so that it is not handed to the selection.
  void DestroyImported(IPropertyObject* object);
  // Makes a new object of the class; records it as made by this import.
  ComPtr<IPropertyObject> NewObject(REFCLSID clsid);
  // The stop request of the session's worker; the dispatcher asks it before
  // every element.
  virtual bool StopRequested() const { return false; }

  // The host's datum and grid systems by name and its metre: looked up once
  // per import, since a file names the same few for every position. Null
  // when the host has none of the name.
  IPropertyObject* DatumSystemNamed(const YString& name);
  IPropertyObject* GridSystemNamed(const YString& name);
  IPropertyObject* Metres();

 protected:
  // The point's code of that name and code string, if it has one.
  static TComPropertyObject PointCodeOf(IPropertyObject* point, const YString& code_name, const YString& code_string);
  // The parts of a point element.
  // The system a point element's position is given in: its "System", else
  // the file's, else WGS84 (geocentric: geodetic or Cartesian) or ground.
  TComPropertyObject PointPositionSystem(const TExchangeXMLElement& element, bool geocentric);
  void ImportPointPosition(IPropertyObject* point, const TExchangeXMLElement& element);
  void ImportPointCode(IPropertyObject* point, const TExchangeXMLElement& element, int32_t point_status);
  void ImportPointImage(IPropertyObject* point, const TExchangeXMLElement& element, int32_t point_status);

  // Told of every object an importer bound or found by name, for the
  // selection at the end of the import.
  virtual void NoteImported(IPropertyObject* object);
  // Remembers that pass 1 made `object` for `file_id`.
  void NoteMadeHere(IPropertyObject* object, uint32_t file_id);

  // Whole file: the objects made for file ids (the file object owns them).
  std::map<uint32_t, ComPtr<IPropertyObject>> id_map_;
  // Cameras by name, filled by the camera importer for the total station.
  std::map<YString, ComPtr<IPropertyObject>> camera_map_;
  // Code-list attribute definitions under "code\attribute".
  std::map<YString, ComPtr<IPropertyObject>> code_attribute_map_;
  // Objects the first pass made during this import.
  std::set<IPropertyObject*> made_here_;
  // The library objects found so far by name ("" for the metre).
  std::map<YString, TComPropertyObject> datums_;
  std::map<YString, TComPropertyObject> grids_;
  std::map<YString, TComPropertyObject> units_;

  ComPtr<IPropertyObject> file_object_;
  ComPtr<IPropertyObject> container_;
  ComPtr<IPropertyObject> source_file_record_;
  int32_t file_status_ = 0;
  YString system_name_;
  bool change_file_ = false;

  // Change file: the data source's id (the file object's 55) and the
  // project's map from the source's handles to its objects.
  GUID source_id_{};
  bool has_source_id_ = false;
  ComPtr<ISrcHandle2ObjectMap> handle_map_;
  // The exchange file's path: pictures are looked for beside it.
  YString file_path_;
  // The file ids of the objects pass 1 made, and references that keep them
  // alive until the import ends.
  std::map<IPropertyObject*, uint32_t> made_here_ids_;
  std::vector<ComPtr<IPropertyObject>> made_here_refs_;
  // What this import bound, found by name or destroyed, in first-touch order.
  std::vector<ComPtr<IPropertyObject>> imported_;
  std::set<IPropertyObject*> destroyed_;
};
