// SheetParser: reads NGS station datasheets and NGS CORS coordinate files
// into point records. A client includes this header and links
// libSheetParser; the platform types it names come with it.
//
// Calling order: construct; when the callback's state is then
// TParserCallBack::kStatusFailed the file cannot be read; otherwise call
// Verify, then Parse, and read the records through the array.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/collections/carray.h"
#include "platform/framework/parser_callback.h"
#include "platform/framework/ystring.h"
#include "platform/geo/geo_coord_point.h"

#define SHEETPARSER_API __attribute__((visibility("default")))

enum TFileType : int32_t {
  FileTypeNone = 0,  // no kind; construction fails
  FileTypeNGS = 1,   // NGS datasheet
  FileTypeCORS = 2,  // NGS CORS coordinate file
};

struct SHEETPARSER_API TCatalogHeader {
  TCatalogHeader();
  TCatalogHeader(const TCatalogHeader& other);
  ~TCatalogHeader();
  TCatalogHeader& operator=(const TCatalogHeader& other);

  YString FileName;
  uint32_t Reserved = 0;
  uint8_t ReservedFlag1 = 0;
  uint8_t ReservedFlag2 = 0;
  YString ReservedText1;
  YString ReservedText2;
};

// One station position.
class SHEETPARSER_API TPointArrayUnit {
 public:
  enum : uint32_t {
    kReferenceNone = 0,
    kReferenceL1PhaseCentre = 1,
    kReferenceAntennaReferencePoint = 2,
    kReferenceMonument = 3,
  };

  TPointArrayUnit();
  TPointArrayUnit(const TPointArrayUnit& other);
  ~TPointArrayUnit();
  TPointArrayUnit& operator=(const TPointArrayUnit& other);

  YString Name;
  YString Comment;
  YString SystemName;  // "NAD83", "NAD27", "ITRF96"
  YString GeoidName;   // vertical datum of a datasheet
  YString Extra1;
  YString Extra2;
  GeoCoordPoint Point;
  double Precision[3];  // metres per direction; -1.0 when not known
  uint32_t ReferenceKind;
};

class SHEETPARSER_API TNGSFilter : public CArray<TPointArrayUnit, TPointArrayUnit> {
 public:
  TNGSFilter(const YString& path, TFileType type, TParserCallBack* callback);
  ~TNGSFilter();
  TNGSFilter(const TNGSFilter&) = delete;
  TNGSFilter& operator=(const TNGSFilter&) = delete;

  bool Verify();
  bool Parse();

 private:
  bool ReadRawLine();
  bool ReadLine(bool end_allowed);
  bool Usable() const;

  double txdmsTOdbl(const char* text, int& decimals);
  double txTOdbl(const char* text, int& decimals);

  void NGS_System_Coord(TPointArrayUnit& unit);
  void NGS_Geoid(TPointArrayUnit& unit);
  void Comment_Horz_Vert_Ellp(YString& text);
  bool NGSPoint(TPointArrayUnit& unit);
  bool NGSParse();

  bool CORS_Line(double& value, double& precision, double& geo_value, double& geo_precision,
                 int kind);
  bool CORSParse();

  TCatalogHeader Header;
  TParserCallBack* Callback = nullptr;
  char Line[256] = {};
  const char* Cursor = Line;
  YString Path;
  YString Spare;
  FILE* File = nullptr;
  uint32_t FileSize = 0;
  TFileType FileType = FileTypeNone;
  int32_t LineCount = 0;
  YString Designation;
  uint32_t AtEnd = 0;
};
