// Pictures under their point ("Image" kind 5) or total-station observation
// (kind 11), each picture copied beside the document under the document's
// title, and the calibration of the camera that took it.
#include "exchangexml/export/picture_file_copy.h"
#include "exchangexml/export/tests/survey_export_support.h"
#include "platform/host/objects/host_picture_data.h"

#include <filesystem>

namespace {

const char kImageJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/north.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="10"><ref id="2" h="2"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="11"><p id="73">1</p><ref id="23" h="10"/><ref id="50" h="1"/></obj>
  <obj class="InstrumentCamera" h="20">
    <p id="1">Tele 1</p><p id="30">0.05</p><p id="33">2048</p><p id="35" i="0">0.5</p><p id="35" i="1">-0.25</p>
    <p id="21">0.012</p><p id="24">0.75</p>
  </obj>
  <obj class="Image" h="12"><p id="5">2</p><p id="30">0</p><ref id="2" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Image" h="13"><p id="5">1</p><p id="30">5</p><ref id="80" h="11"/><ref id="79" h="20"/><ref id="50" h="1"/></obj>
</objects>
)";

// Picture bytes of a size that ends exactly at a buffer's end.
std::string PictureBytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

struct ImageExportTest : SurveyExportTest {
  ImageExportTest() {
    Load(kImageJob);
    point_picture = PictureBytes(8192, 'a');
    observation_picture = PictureBytes(5000, 'k');
    Obj(12)->set_Value(15, TextValue(pictures.Write("photo.jpg", point_picture).c_str()), 0, 0, nullptr);
    Obj(13)->set_Value(15, TextValue(pictures.Write("tele.raw", observation_picture).c_str()), 0, 0, nullptr);
  }
  TempFolder pictures;
  std::string point_picture, observation_picture;
};

// A picture stream that breaks after its first buffer.
class BreakingStream final : public IStream {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (reads_++ > 0) return STG_E_READFAULT;
    std::memset(data, 'x', size);
    *read = size;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT Seek(int64_t, DWORD, uint64_t*) override { return S_OK; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  int reads_ = 0;
};

}  // namespace

TEST_F(ImageExportTest, PicturesStandUnderTheirParentsAndAreCopiedBesideTheDocument) {
  const std::string text = Export(false);
  // The point's picture inside the point's element, the observation's inside its TS element.
  EXPECT_NE(text.find("<Point id='2' Name='P1'>\r\n\r\n<Image id='12' FileId='north_12.jpg' Format='jpg'/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Exclude=''>\r\n\r\n<Image id='13' FileId='north_13' Camera='Tele 1' Type='tele'/>"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadBytes(folder.File("north_12.jpg")), point_picture);
  EXPECT_EQ(ReadBytes(folder.File("north_13")), observation_picture);
  EXPECT_TRUE(OutsideToolsAccept(document));
}

TEST_F(ImageExportTest, ElementsAfterAPicturesParentKeepTheirPlaces) {
  // The point and the observation wait for their pictures, which are
  // walked last; what follows each is written in its place all the same.
  const std::string text = Export(false);
  const std::regex start_tag("<(/?[A-Za-z]+)[ />]");
  std::vector<std::string> tags;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), start_tag); it != std::sregex_iterator(); ++it)
    tags.push_back((*it)[1]);
  EXPECT_EQ(tags, (std::vector<std::string>{"RData", "Point", "Image", "/Point", "Point", "TS", "TS", "Image", "/TS",
                                            "Camera", "/RData"}))
      << text;
}

TEST_F(ImageExportTest, CameraCarriesItsCalibrationAndOffsetsInCentimetres) {
  const std::string text = Export(false);
  const std::regex camera("<Camera [^>]*>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, camera)) << text;
  EXPECT_EQ(m.str(), "<Camera Name='Tele 1' DX='1" SURVEY_SEP "2' FocalLength='0" SURVEY_SEP
                     "05' ResX='2048' Distortion_K='0.5,-0.25' RZX='0" SURVEY_SEP "75'/>");
}

TEST_F(ImageExportTest, PictureThatCannotBeWrittenLeavesNoFileIdAndNoFile) {
  // A folder where the picture file would go: the file cannot be made.
  std::filesystem::create_directory(folder.File("north_12.jpg"));
  const std::string text = Export(false);
  EXPECT_NE(text.find("<Image id='12' Format='jpg'/>"), std::string::npos) << text;

  // A stream that fails part way: the partial file is removed.
  BreakingStream breaking;
  EXPECT_FALSE(CopyStreamToFile(&breaking, folder.File("broken.jpg")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("broken.jpg")));
  // A folder that does not exist.
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateFileReadStream(pictures.File("photo.jpg"), &stream), S_OK);
  EXPECT_FALSE(CopyStreamToFile(stream.Get(), folder.File("missing/north_12.jpg")));
}

TEST_F(ImageExportTest, ChangedCameraOfAnObservationPictureIsWrittenWithoutThePicture) {
  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  Obj(13)->set_Value(79, TextValue("Wide 2"), 0, 1, &ctx);
  Obj(11)->SendEvent(80, 0, 0, nullptr, 0);  // what the host raises on the observation
  const std::string text = Export(true);
  ctx.Release(false, false);
  EXPECT_NE(text.find("<TS id='11'>\r\n\r\n<Image id='13' Camera='Wide 2' Type='tele'/>"), std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(folder.File("north_13")));
}

TEST_F(ImageExportTest, PictureMovedToAnotherPointIsDeletedAndNewUnderItsNewPoint) {
  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  Obj(12)->set_Object(2, Obj(3), 1, &ctx, -1);
  Obj(3)->SendEvent(121, 0, 0, nullptr, 0);  // the new point's pictures changed
  const std::string text = Export(true);
  ctx.Release(false, false);
  EXPECT_NE(text.find("<Point id='3'>\r\n\r\n<Image status='Deleted' id='12'/>\r\n"
                      "\r\n<Image status='New' id='12' FileId='north_12.jpg' Format='jpg'/>\r\n\r\n</Point>"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadBytes(folder.File("north_12.jpg")), point_picture);
}
