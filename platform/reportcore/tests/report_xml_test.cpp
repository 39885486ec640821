// The report XML: headings, element names, cell texts and statuses as the
// style sheets read them, every text escaped, judged by xmllint.
#include <gtest/gtest.h>

#include "platform/framework/tests/test_classes.h"
#include "platform/reportcore/report_xml.h"
#include "platform/reportcore/tests/report_test_support.h"
#include "platform/reportcore/xml_text.h"

namespace {

using namespace kv::report::testing;

// The unit that stands behind "(Meters)" in the heading expected for the Count column.
struct Metres : TComObjectRoot, TScalePropertyMeasUnitImpl {
  Metres() : TScalePropertyMeasUnitImpl("Meters", 1.0) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IMeasureUnit>(this, iid, ppv); }
};

// Gives the test item's "Count" a sheet caption and a class with a unit,
// as the host's classes give their coordinates.
void GiveCountASheetEntry() {
  // SetUp calls this for each test, but the factory outlives them, so the static initializer
  // inserts the property just once per process.
  static const bool given = [] {
    TComObject<Metres>* unit = nullptr;
    TComObject<Metres>::Create(&unit);
    ComPtr<IMeasureUnit> hold = ComPtr<IMeasureUnit>::Adopt(unit);
    TComObject<TPropertyClass>* made = nullptr;
    TComObject<TPropertyClass>::Create(&made, unit, nullptr);
    ComPtr<TPropertyClass> property_class = ComPtr<TPropertyClass>::Adopt(made);
    auto* factory = dynamic_cast<TMapPropertyObjectFactory*>(TestItem::Factory());
    // Id 2 is the property the fixture sets to 7 and lists as its second column.
    factory->InsertProperty(new TIfacePropertyProxy(2, "Shots counted", 0,
                                                    static_cast<IPropertyClass*>(property_class.Get()), "General", 1102));
    return true;
  }();
  (void)given;
}

// Rejects one name only, so that the four items of the fixture give three rows.
struct NameFilter : TComObjectRoot, IObjectFilter {
  virtual ~NameFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject* object) override { return NameOf(object) == "left out" ? kFilterRejects : kFilterAccepts; }
};

// A module's writer: one column of its own, a status on some names.
class StakeXML : public CReportXML {
 public:
  using CReportXML::CReportXML;

 protected:
  // Only the key column, id 1, can get a status, and only for a name containing "minus". The empty
  // string stands for no status, for which the cell must carry no attribute.
  YString GetItemStatus(IPropertyObject* object, int32_t id, uint32_t) override {
    return id == 1 && NameOf(object).find("minus") != YString::npos ? "fail" : "";
  }
  // Answers for column 2001 alone; an empty name for other ids leaves 2002 without a heading.
  // Without the heading flag the text is the raw material of the element name: "Offset Direction!"
  // becomes Offset_Direction_, its space and its exclamation mark each turned into an underscore.
  // With the flag it is the heading, which carries the unit only when that is asked for too.
  YString GetAdditionalItemName(IPropertyObjectFactory*, int32_t id, uint32_t flags) override {
    if (id != 2001) return {};
    if ((flags & kItemNameHeading) == 0) return "Offset Direction!";
    return (flags & kItemNameWithUnit) ? "Offset <dir> (Meters)" : "Offset <dir>";
  }
  // The ampersand and the item's name put characters that need escaping, or that XML cannot hold,
  // into a column of the writer's own.
  YString GetAdditionalItemText(IPropertyObject* object, int32_t id, uint32_t) override {
    return id == 2001 ? "1.5 & " + NameOf(object) : "";
  }
};

// Four items with awkward names, two of them with further values, and the columns the writer is
// asked for. The tests write XML into folder_ and read it back through xmllint.
class ReportXml : public ::testing::Test {
 protected:
  void SetUp() override {
    GiveCountASheetEntry();
    set_ = TComPropertyObjectSet::NewObj(1, false);
    // In turn: a text that looks like an entity, letters beyond ASCII with angle brackets, the
    // name the filter rejects, and a control character with a byte that is no UTF-8. The literals
    // are split because a hex escape takes every hex digit after it: "\x9F" followed directly by
    // "e" would be read as one longer escape.
    for (const char* name : {"A&minus;1", "Gr\xC3\xBC\xC3\x9F" "e <2>", "left out", "ctl\x01" "bad\xFF"}) {
      TComPropertyObject item = NewItem(name);
      items_.push_back(item);
      set_.insert(item.get(), false);
    }
    // The first item gets the count 7, and the second refers to the first, so its Ref cell has to
    // show the first item's name.
    items_[0].get()->set_Value(2, U32(7), 0, 0, nullptr);
    items_[1].get()->set_Object(3, items_[0].get(), 0, nullptr, 0);
  }

  // Gives xmllint's answer to one query. Only a single line feed is taken off the end, so one that
  // belongs to the text itself survives. A failed query marks the test as failed but still returns
  // the output, and the caller goes on.
  std::string XPath(const std::string& file, const std::string& query) {
    const ToolRun run = RunTool({"xmllint", "--xpath", query, file});
    EXPECT_EQ(run.exit_code, 0) << query << ": " << run.output;
    std::string answer = run.output;
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();  // xmllint ends its answer with one
    return answer;
  }

  TempFolder folder_;
  TComPropertyObjectSet set_;
  std::vector<TComPropertyObject> items_;
  // 1, 2 and 3 are properties of the test item and 2001 is the writer's own column. 99 and 2002
  // have no name anywhere, so they check that an unknown column still keeps its place.
  const std::vector<uint16_t> columns_{1, 2, 2001, 3, 99, 2002};
};

// RPTXML writes the head alone and must come first; Unload then writes a whole document, with the
// same title and columns followed by the rows. Both files have to be well-formed before their
// contents are queried.
TEST_F(ReportXml, HeadAndRowsReachTheSheetAsTheyAre) {
  REQUIRE_TOOL("xmllint", "libxml2-utils");
  ComPtr<TComObject<NameFilter>> filter(new TComObject<NameFilter>());
  StakeXML writer(nullptr);
  writer.SetFilter(filter.Get());
  const std::string head = folder_.Path("head.xml");
  const std::string whole = folder_.Path("whole.xml");
  ASSERT_EQ(writer.RPTXML("Stakes <&> \"report\"", columns_, CLSID_TestItem, head), S_OK);
  ASSERT_EQ(writer.Unload(columns_, "Point", set_.get(), whole), S_OK);

  for (const std::string& file : {head, whole}) {
    const ToolRun lint = RunTool({"xmllint", "--noout", file});
    EXPECT_EQ(lint.exit_code, 0) << lint.output;
  }
  EXPECT_EQ(XPath(head, "count(/report/rows)"), "0");
  EXPECT_EQ(XPath(whole, "string(/report/@title)"), "Stakes <&> \"report\"");

  struct Column {
    const char* heading;
    const char* name;
  };
  const Column expected[] = {{"Name", "Name"},
                             {"Shots counted (Meters)", "Count"},
                             {"Offset <dir> (Meters)", "Offset_Direction_"},
                             {"Ref", "Ref"},
                             {"", "_"},
                             {"", "_"}};
  // XPath counts from 1 while the nr attribute counts from 0: column[3] has nr 2 and id 2001.
  for (size_t nr = 0; nr < std::size(expected); ++nr) {
    const std::string at = "/report/columns/column[" + std::to_string(nr + 1) + "]";
    SCOPED_TRACE(at);
    EXPECT_EQ(XPath(whole, "string(" + at + ")"), expected[nr].heading);
    EXPECT_EQ(XPath(whole, "string(" + at + "/@name)"), expected[nr].name);
    EXPECT_EQ(XPath(whole, "string(" + at + "/@nr)"), std::to_string(nr));
    EXPECT_EQ(XPath(whole, "string(" + at + "/@id)"), std::to_string(columns_[nr]));
  }

  EXPECT_EQ(XPath(whole, "count(/report/rows/Point)"), "3") << "the filtered object has no row";
  EXPECT_EQ(XPath(whole, "count(/report/rows/Point[1]/*)"), "6") << "one cell per column, in order";
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[1]/Name)"), "A&minus;1");
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[1]/Name/@status)"), "fail");
  EXPECT_EQ(XPath(whole, "count(/report/rows/Point[2]/Name/@status)"), "0") << "no attribute for no status";
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[1]/Count)"), "7");
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[2]/Name)"), "Gr\xC3\xBC\xC3\x9F" "e <2>");
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[2]/Offset_Direction_)"), "1.5 & Gr\xC3\xBC\xC3\x9F" "e <2>");
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[2]/Ref)"), "A&minus;1") << "a reference shows its target's key";
  // A control character and a byte that is no UTF-8 are left out, and the
  // texts that lost them noted under the item's title and the column.
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[3]/Name)"), "ctlbad");
  // Each note is filed under the report's title, a space and the column's heading. The third item
  // is noted twice because its name appears in two columns: as the key, and again inside the text
  // of column 2001.
  const std::vector<kv::xml::XmlLostText> lost = {
      {"Stakes <&> \"report\" Name", "ctlbad", "U+0001, the byte 0xFF"},
      {"Stakes <&> \"report\" Offset <dir> (Meters)", "1.5 & ctlbad", "U+0001, the byte 0xFF"}};
  EXPECT_EQ(writer.Lost().Texts(), lost);
  // Columns 99 and 2002 both give an element called "_", so the cell is picked by position: the
  // fifth column is 99.
  EXPECT_EQ(XPath(whole, "string(/report/rows/Point[1]/*[5])"), "") << "a missing property is an empty cell";
  // "&minus;" stays seven characters: the sheet, not the writer, shows it.
  EXPECT_NE(ReadBytes(whole).find(">A&amp;minus;1</Name>"), std::string::npos);
}

// Unload before any RPTXML is refused with E_UNEXPECTED. After a head, a null set and an empty
// column list are both valid and leave an empty rows element. A head that cannot be written, here
// for want of its folder, is a failure.
TEST_F(ReportXml, RowsNeedAHeadAndANullSetHasNone) {
  StakeXML writer(nullptr);
  EXPECT_EQ(writer.Unload(columns_, "Point", set_.get(), folder_.Path("early.xml")), E_UNEXPECTED);
  ASSERT_EQ(writer.RPTXML("Empty", {}, CLSID_TestItem, folder_.Path("head.xml")), S_OK);
  ASSERT_EQ(writer.Unload({}, "Point", nullptr, folder_.Path("whole.xml")), S_OK);
  const std::string text = ReadBytes(folder_.Path("whole.xml"));
  EXPECT_NE(text.find("<rows/>"), std::string::npos) << text;
  EXPECT_TRUE(FAILED(writer.RPTXML("x", {}, CLSID_TestItem, folder_.Path("no/such/folder.xml"))));
}

TEST(ReportXmlNames, ElementNamesAreMadeXmlSafe) {
  // A character outside the accepted set becomes one underscore however many bytes it has: the
  // two-byte letter in "H\xC3\xB6he" gives H_he, and the three-byte minus sign gives a_b. A digit,
  // dot or hyphen is kept but may not come first, so an underscore goes before it. The empty name
  // becomes "_", since an element needs a name.
  const std::pair<const char*, const char*> cases[] = {
      {"Coordinate1", "Coordinate1"}, {"Offset Direction", "Offset_Direction"},
      {"dN(m)", "dN_m_"},             {"1st", "_1st"},
      {"", "_"},                      {".hidden", "_.hidden"},
      {"-x", "_-x"},                  {"H\xC3\xB6he", "H_he"},
      {"a:b", "a_b"},                 {"a\xE2\x88\x92" "b", "a_b"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(CReportXML::SafeElementName(name), safe) << name;
}

TEST(ReportXmlNames, TextsKeepOnlyWhatXmlCarries) {
  // The text with a NUL is built with its length of 5, as it would otherwise end at "nul". A lone
  // 0xC3 is the start of a sequence that never continues, so it is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("nul\0x", 5), "nulx"},
      {"\x01\x1F", ""},
      {"\xC3\xBC", "\xC3\xBC"},
      {"\xC3", ""},
      {"\xC0\xAF", ""},          // overlong
      {"\xED\xA0\x80", ""},      // a surrogate
      {"\u202Eab\u202C", "\u202Eab\u202C"},  // directional controls are letters XML holds
      {"\xEF\xBF\xBE", ""},                          // U+FFFE
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(kv::report::XmlSafeText(text), safe);
}

// The Greek text passes unchanged and leaves no note. From the second text only the escape
// character U+001B goes; the "[31m" after it is ordinary text and stays, both in the result and in
// the warning.
TEST(ReportXmlNames, OnlyTextsThatLoseSomethingAreNoted) {
  kv::report::LostTexts lost;
  const std::string greek = "\xCE\xA3\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xAF\xCE\xBF";
  EXPECT_EQ(lost.Kept("Name", greek), greek);
  EXPECT_TRUE(lost.Empty());
  EXPECT_EQ(lost.Warning(), "");
  EXPECT_EQ(lost.Kept("Name", "Q\x1B[31m2"), "Q[31m2");
  EXPECT_EQ(lost.Warning(), "characters a report cannot hold were left out of 1 text: Name 'Q[31m2' (without U+001B)");
}

}  // namespace
