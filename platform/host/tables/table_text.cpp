// The text of a table view: the reserved column section, the titles, one
// row per object.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/tables/table_views.h"

namespace kv::tables {
namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropMembers = 50;

struct Column {
  int32_t id;
  const char* title;
};

struct Table {
  const CLSID* members;
  std::initializer_list<Column> columns;
};

const Table kPoints{&CLSID_HostPoint,
                    {{1, "Name"}, {49, "Codes"}, {64, "Layer"}, {3, "Northing"}, {4, "Easting"}, {5, "Height"},
                     {16, "Note"}}};
const Table kCodes{&CLSID_HostCode,
                   {{1, "Name"}, {4, "Description"}, {64, "Layer"}, {9, "Colour"}, {16, "Comment"}}};
const Table kLayers{&CLSID_HostLayer, {{1, "Name"}, {3, "Shown"}, {9, "Colour"}, {16, "Comment"}}};

// A kind other than points and codes gets the layers table.
const Table& TableOf(TableKind kind) {
  return kind == TableKind::kPoints ? kPoints : kind == TableKind::kCodes ? kCodes : kLayers;
}

// A cell never breaks the table: tabs and line ends become blanks.
std::string CellOf(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Floats get three decimals; integers and records of up to 8 bytes are printed in decimal, a
// record as unsigned. Another type or size gives an empty cell.
std::string NumberText(const TStoredBinValue& value) {
  const _bin_value_descr d = value.GetDescr();
  const auto* bytes = static_cast<const uint8_t*>(value.GetData());
  char text[64] = {};
  if (d.type == kBinFloat && d.size == 8) {
    double v;
    // Copied rather than read through a cast pointer, as the stored bytes need not be aligned for
    // a double.
    std::memcpy(&v, bytes, 8);
    std::snprintf(text, sizeof text, "%.3f", v);
  } else if (d.type == kBinFloat && d.size == 4) {
    float v;
    std::memcpy(&v, bytes, 4);
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  } else if ((d.type == kBinSigned || d.type == kBinUnsigned || d.type == kBinRecord) && d.size >= 1 && d.size <= 8) {
    uint64_t raw = 0;
    // The lowest byte comes first: the bytes 2C 01 give 0x012C, printed as 300.
    for (uint32_t i = 0; i < d.size; ++i) raw |= uint64_t{bytes[i]} << (8 * i);
    // Extends the sign of a short signed value: FE FF gives 0xFFFE, its bit 15 is set, so the
    // upper 48 bits are filled and -2 is printed. Size 8 needs no filling and must stay out, since
    // a shift by 64 is undefined.
    if (d.type == kBinSigned && d.size < 8 && (raw >> (8 * d.size - 1)) != 0) raw |= ~uint64_t{0} << (8 * d.size);
    if (d.type == kBinSigned) std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(raw));
    else std::snprintf(text, sizeof text, "%" PRIu64, raw);
  }
  return text;
}

// Tries the plain value first and the link second. A property that is not valid for the object, or
// that yields neither, leaves the cell empty, so the row keeps its column count.
std::string CellText(IPropertyObject* object, int32_t id) {
  if (object->IsValidProperty(id) != S_OK) return {};
  TStoredBinValue value;
  if (SUCCEEDED(object->get_Value(id, &value, 0)) && value.GetData() != nullptr) {
    if (value.GetType() == kBinText) return CellOf(static_cast<const char*>(value.GetData()));
    return NumberText(value);
  }
  // A link is shown by the name of what it names.
  ComPtr<IPropertyObject> linked;
  if (SUCCEEDED(object->get_Object(id, &linked, 0)) && linked) return CellText(linked.Get(), kPropName);
  return {};
}

}  // namespace

// Builds the ids and the titles in one pass so that both have the same columns. For layers the ids
// are 1, 3, 9 and 16 and the titles Name, Shown, Colour and Comment, each list parted by tabs.
std::string TableText(IPropertyObject* job, TableKind kind) {
  const Table& table = TableOf(kind);
  std::string text = kDumpOrderOpen;
  std::string titles;
  for (const Column& column : table.columns) {
    // `titles` is empty only before the first column, because each table starts with a title that
    // has text.
    if (!titles.empty()) {
      text += '\t';
      titles += '\t';
    }
    text += std::to_string(column.id);
    titles += column.title;
  }
  text += kDumpOrderClose;
  text += "\r\n" + titles + "\r\n";
  ComPtr<IPropertyObjectSet> members;
  // Without a job or its members the answer is still a valid table with a header and no rows.
  if (job == nullptr || FAILED(job->get_Members(kPropMembers, table.members, &members)) || !members) return text;
  const uint32_t count = members->count();
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> member;
    if (FAILED(members->get_at(i, &member)) || !member) continue;
    // A flag is needed here: `text` already holds the header, and an empty first cell must still
    // be followed by its tab.
    bool first = true;
    for (const Column& column : table.columns) {
      if (!first) text += '\t';
      first = false;
      text += CellText(member.Get(), column.id);
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace kv::tables
