// The parser object: opening the file, reading lines, telling the file
// kinds apart and dispatching to the datasheet or CORS reader.
#include <cstring>
#include <string_view>

#include "sidemodules/sheetparser/SheetParser.h"
#include "sidemodules/sheetparser/line_text.h"
#include "sidemodules/sheetparser/number_text.h"
#include "sidemodules/sheetparser/sheet_parser_strings.h"

using sheetparser::kStringUnexpectedEndOfFile;
using sheetparser::SheetParserString;

TCatalogHeader::TCatalogHeader() = default;
TCatalogHeader::TCatalogHeader(const TCatalogHeader& other) = default;
TCatalogHeader::~TCatalogHeader() = default;
TCatalogHeader& TCatalogHeader::operator=(const TCatalogHeader& other) = default;

TPointArrayUnit::TPointArrayUnit() : Precision{-1.0, -1.0, -1.0}, ReferenceKind(kReferenceNone) {}
TPointArrayUnit::TPointArrayUnit(const TPointArrayUnit& other) = default;
TPointArrayUnit::~TPointArrayUnit() = default;
TPointArrayUnit& TPointArrayUnit::operator=(const TPointArrayUnit& other) = default;

namespace {
constexpr int kGrowBy = 10;
// One read takes at most this many characters of the 256-character line
// buffer; a longer line arrives as several reads.
constexpr size_t kMaxLineRead = 254;
}  // namespace

TNGSFilter::TNGSFilter(const YString& path, TFileType type, TParserCallBack* callback)
    : Callback(callback), Path(path), FileType(type) {
  SetSize(0, kGrowBy);
  if (Callback != nullptr && Callback->progress_target() != nullptr) {
    *Callback->progress_target() = 0;
  }

  File = std::fopen(path.c_str(), "rb");
  if (File == nullptr) {
    if (Callback != nullptr) Callback->set_status(TParserCallBack::kStatusFailed);
    return;
  }
  AtEnd = 0;
  if (FileType == FileTypeNone) {
    if (Callback != nullptr) Callback->set_status(TParserCallBack::kStatusFailed);
    return;
  }
  if (Callback != nullptr) Callback->set_status(TParserCallBack::kStatusOk);
  if (std::fseek(File, 0, SEEK_END) == 0) {
    long size = std::ftell(File);
    FileSize = size < 0 ? 0 : static_cast<uint32_t>(size);
  }
  std::fseek(File, 0, SEEK_SET);
  Header.FileName = path;
  if (!ReadRawLine()) {
    if (Callback != nullptr) Callback->set_status(TParserCallBack::kStatusFailed);
  }
}

TNGSFilter::~TNGSFilter() {
  if (File != nullptr) std::fclose(File);
  if (Callback != nullptr && Callback->progress_target() != nullptr) {
    *Callback->progress_target() = 100;
  }
}

// Reads as the text mode of the files' home platform does: a carriage
// return directly before a line feed is dropped, any other one is kept.
bool TNGSFilter::ReadRawLine() {
  size_t length = 0;
  if (File != nullptr) {
    while (length < kMaxLineRead) {
      int c = std::getc(File);
      if (c == EOF) break;
      if (c == '\r') {
        int next = std::getc(File);
        if (next == '\n') {
          c = '\n';
        } else if (next != EOF) {
          std::ungetc(next, File);
        }
      }
      Line[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  }
  Line[length] = '\0';
  Cursor = Line;
  if (length == 0) {
    AtEnd = 1;
    return false;
  }
  ++LineCount;
  AtEnd = 0;
  return true;
}

bool TNGSFilter::ReadLine(bool end_allowed) {
  if (ReadRawLine()) return true;
  if (!end_allowed && Callback != nullptr) {
    Callback->AddMessageLog(4, SheetParserString(kStringUnexpectedEndOfFile));
    Callback->set_status(TParserCallBack::kStatusFailed);
  }
  return false;
}

// Verify and Parse need the callback to report through and the first line.
bool TNGSFilter::Usable() const { return Callback != nullptr && File != nullptr && LineCount > 0; }

bool TNGSFilter::Verify() {
  if (!Usable()) return false;
  if (FileType == FileTypeNGS) return true;
  FileType = FileTypeCORS;
  // A CORS file opens with a centred "NAME (ID)" heading.
  std::string_view line(Line);
  size_t leading = line.find_first_not_of(' ');
  if (leading == std::string_view::npos) leading = line.size();
  size_t open = line.find('(');
  size_t close = line.find(')');
  return leading >= 11 && open != std::string_view::npos && close != std::string_view::npos &&
         open > leading && close > open;
}

bool TNGSFilter::Parse() {
  if (!Usable()) return false;
  bool ok = false;
  if (FileType == FileTypeNGS) {
    ok = NGSParse();
  } else if (FileType == FileTypeCORS) {
    ok = CORSParse();
  }
  return ok && GetSize() > 0;
}

double TNGSFilter::txTOdbl(const char* text, int& decimals) {
  sheetparser::NumberText number = sheetparser::ReadPlainNumber(text);
  decimals = number.decimals;
  return number.value;
}

double TNGSFilter::txdmsTOdbl(const char* text, int& decimals) {
  sheetparser::NumberText angle = sheetparser::ReadDmsAngle(text);
  decimals = angle.decimals;
  return angle.value;
}

void TNGSFilter::Comment_Horz_Vert_Ellp(YString&) {}
