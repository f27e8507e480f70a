// Captures of the presented view into BMP files and snapshots of one channel into a buffer, read
// back and compared cell by cell with the pictures that were drawn.
#include "media/win/still_capture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "media/core/bmp_file.h"
#include "media/core/cell_geometry.h"
#include "media/core/osd_layout.h"
#include "stills_fixture.h"

namespace vesmira {
namespace {

std::vector<uint8_t> ReadFile(const std::wstring& path) {
  std::vector<uint8_t> data;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

// A pixel of canvas point (x, y) in a BI_RGB BMP file.
Rgb BmpPixel(const std::vector<uint8_t>& file, const BmpInfo& info, uint32_t offset, int x, int y) {
  const uint32_t stride = BmpRowBytes(info.width, info.bits_per_pixel);
  const uint8_t* p = &file[offset + (info.height - 1 - y) * stride + x * (info.bits_per_pixel / 8)];
  if (info.bits_per_pixel == 16) {
    const uint16_t v = p[0] | p[1] << 8;
    return Rgb{((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
  }
  return Rgb{p[2], p[1], p[0]};
}

class CaptureTest : public StillsTest {
 protected:
  void SetUp() override {
    StillsTest::SetUp();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root = std::wstring(temp) + L"stills_" + std::to_wstring(GetCurrentProcessId());
  }
  void TearDown() override {
    for (const std::wstring& f : made) DeleteFileW(f.c_str());
    RemoveDirectoryW((root + L"\\day1").c_str());
    RemoveDirectoryW(root.c_str());
    StillsTest::TearDown();
  }

  // Capture as the control does it: the host's name, then the window thread's handler.
  LRESULT Capture(const wchar_t* name) {
    if (!stills.SetCaptureFileName(name)) return -1;
    return stills.CaptureToBitmap(window, r);
  }

  void ExpectCells(const std::wstring& path, uint32_t split, int channels) {
    const std::vector<uint8_t> file = ReadFile(path);
    BmpInfo info;
    uint32_t offset = 0;
    ASSERT_TRUE(ReadBmpHeaders(file.data(), file.size(), &info, &offset));
    EXPECT_EQ(info.width, 800);
    EXPECT_EQ(info.height, 640);
    EXPECT_EQ(info.compression, 0u);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(info.image_size, BmpImageBytes(800, 640, info.bits_per_pixel));
    EXPECT_EQ(file.size(), 54u + info.image_size);
    if (r->DisplayDepth == 32) {
      EXPECT_EQ(info.bits_per_pixel, 32);
      EXPECT_EQ(file.size(), 54u + 2048000u);
    }
    for (int ch = 0; ch < channels; ++ch) {
      CellRect cell;
      ASSERT_TRUE(CellRectBySplit(split, 0, ch, &cell));
      // Near the cell's bottom left: clear of the title and texts at the top.
      const int x = cell.left + 30, y = cell.bottom - 30;
      const Rgb got = BmpPixel(file, info, offset, x, y), want = ChannelColour(ch);
      EXPECT_TRUE(Near(got, want)) << "channel " << ch << " at " << x << "," << y << ": " << got.r << "," << got.g
                                   << "," << got.b;
      // The title is part of the capture: some pixel of its first letters differs from the picture.
      OsdPoint title;
      ASSERT_TRUE(OsdTitlePosition(split, 0, ch, &title));
      bool drawn = false;
      for (int ty = title.y; ty < title.y + 16 && !drawn; ++ty)
        for (int tx = title.x; tx < title.x + 24 && !drawn; ++tx)
          drawn = !Near(BmpPixel(file, info, offset, tx, ty), want, 40);
      EXPECT_TRUE(drawn) << "no title over channel " << ch;
    }
  }

  CStillCapture stills;
  std::wstring root;
  std::vector<std::wstring> made;
};

TEST_F(CaptureTest, CaptureMakesTheFoldersAndWritesTheWholeViewCellByCell) {
  StartPictures(352, 288);
  r->Split = 4;
  for (int ch = 0; ch < 4; ++ch) Draw(ch, ChannelColour(ch));
  const std::wstring path = root + L"\\day1\\a.bmp";
  made.push_back(path);
  EXPECT_EQ(GetFileAttributesW(root.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(Capture(path.c_str()), 0);
  ExpectCells(path, 4, 4);

  // The same name again: replaced without asking, now with the sixteen-cell view.
  r->Split = 16;
  for (int ch = 0; ch < 16; ++ch) Draw(ch, ChannelColour(ch));
  ASSERT_EQ(Capture(path.c_str()), 0);
  ExpectCells(path, 16, 16);
  EXPECT_STREQ(stills.CaptureFileName(), path.c_str());
}

struct AskLog {
  int calls = 0;
  std::wstring preset;
  std::wstring answer;  // empty: cancel
};

bool Ask(HWND, wchar_t* name, int chars, void* context) {
  auto* log = static_cast<AskLog*>(context);
  ++log->calls;
  log->preset = name;
  if (log->answer.empty() || static_cast<int>(log->answer.size()) >= chars) return false;
  wcscpy(name, log->answer.c_str());
  return true;
}

TEST_F(CaptureTest, NullNameDoesNothingAndAnEmptyNameAsksForOne) {
  StartPictures(352, 288);
  for (int ch = 0; ch < 16; ++ch) Draw(ch, ChannelColour(ch));
  AskLog log;
  stills.SetSaveFileNameAsker(&Ask, &log);
  EXPECT_FALSE(stills.SetCaptureFileName(nullptr));

  // Cancelled: stopped early, nothing written.
  EXPECT_EQ(Capture(L""), 1);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.preset, L"*.bmp");

  CreateDirectoryW(root.c_str(), nullptr);
  log.answer = root + L"\\chosen.bmp";
  made.push_back(log.answer);
  EXPECT_EQ(Capture(L""), 0);
  EXPECT_EQ(log.calls, 2);
  ExpectCells(log.answer, 16, 16);
  // The chosen name is not kept: the next empty capture asks again.
  EXPECT_STREQ(stills.CaptureFileName(), L"");
}

TEST_F(CaptureTest, LongNamesAreCutAndUnwritableFilesAreNotReported) {
  std::wstring long_name(400, L'x');
  ASSERT_TRUE(stills.SetCaptureFileName(long_name.c_str()));
  EXPECT_EQ(std::wstring(stills.CaptureFileName()).size(), 259u);
  // Percent signs and the like are a name like any other.
  StartPictures(352, 288);
  Draw(0, ChannelColour(0));
  const std::wstring odd = root + L"\\%s%n%d.bmp";
  made.push_back(odd);
  EXPECT_EQ(Capture(odd.c_str()), 0);
  EXPECT_NE(GetFileAttributesW(odd.c_str()), INVALID_FILE_ATTRIBUTES);
  // A name that cannot be opened writes nothing and stops normally.
  EXPECT_EQ(Capture((root + L"\\bad<>|name.bmp").c_str()), 0);
}

TEST(CaptureWithoutRenderer, StopsEarlyWithoutACanvas) {
  CDDrawX bare;  // never initialised: no compose surface
  CStillCapture stills;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"stills_bare_" + std::to_wstring(GetCurrentProcessId()) + L".bmp";
  ASSERT_TRUE(stills.SetCaptureFileName(path.c_str()));
  EXPECT_EQ(stills.CaptureToBitmap(nullptr, &bare), 1);
  EXPECT_EQ(stills.CaptureToBitmap(nullptr, nullptr), 1);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CaptureTest, SnapshotCopiesOneChannelAtThePictureSizeBottomRowFirst) {
  StartPictures(352, 240);
  r->Split = 16;
  r->MosaicLayout = 8;
  const Rgb top{250, 20, 20}, bottom{20, 20, 250};
  for (int ch = 0; ch < 9; ++ch) Draw(ch, ChannelColour(ch), 352, 240);
  const auto px = Halves(352, 240, top, bottom);
  ASSERT_TRUE(SUCCEEDED(r->DrawFrame(8, 352, 240, px.data())));
  // Titles and texts are drawn on the compose surface only: the snapshot is the bare picture.
  r->SetOsdChannelText(8, L"TEXT OVER THE PICTURE");

  std::vector<uint8_t> buffer(352 * 240 * 4 + 16, 0xCC);
  int32_t w = 0, h = 0, depth = 0, result = 7;
  GetSnapshot(r, 8, buffer.data(), &w, &h, &depth, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(depth, static_cast<int32_t>(r->DisplayDepth.load()));
  const size_t row = 352 * bpp;
  // Buffer row 0 is the picture's bottom row; the stretch back from the 266 x 213 cell blurs
  // only the seam between the halves.
  for (int y : {0, 10, 100, 140, 230, 239}) {
    const Rgb want = y < 120 ? bottom : top;
    for (int x : {4, 176, 347}) {
      const Rgb got = Get(&buffer[y * row + x * bpp]);
      EXPECT_TRUE(Near(got, want, 24)) << "buffer row " << y << " x " << x << ": " << got.r << "," << got.g << ","
                                       << got.b;
    }
  }
  // Nothing is written past the picture.
  EXPECT_EQ(buffer[240 * row], 0xCC);

  GetSnapshot(r, 3, buffer.data(), &w, &h, &depth, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Near(Get(&buffer[100 * row + 100 * bpp]), ChannelColour(3)));
}

TEST_F(CaptureTest, SnapshotRefusesChannelsWithoutACellAndMissingPictures) {
  std::vector<uint8_t> buffer(352 * 288 * 4, 0xCC);
  int32_t w = 5, h = 5, depth = 5, result = 7;
  // No picture size yet: no snapshot surface.
  GetSnapshot(r, 0, buffer.data(), &w, &h, &depth, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(buffer[0], 0xCC);

  StartPictures(352, 288);
  Draw(0, ChannelColour(0));
  r->MosaicLayout = 8;
  struct Case {
    uint32_t layout;
    int32_t channel, result;
  } cases[] = {{8, 9, -1}, {8, 8, 0}, {8, -1, -1}, {4, 4, -1}, {4, 3, 0}, {16, 15, 0}, {16, 16, -1},
               {1, 0, 0},  {1, 1, -1}, {5, 0, -1}};
  for (const Case& c : cases) {
    r->MosaicLayout = c.layout;
    result = 7;
    GetSnapshot(r, c.channel, buffer.data(), &w, &h, &depth, &result);
    EXPECT_EQ(result, c.result) << "layout " << c.layout << " channel " << c.channel;
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
  }
  result = 7;
  GetSnapshot(r, 0, nullptr, &w, &h, &depth, &result);
  EXPECT_EQ(result, -1);
  GetSnapshot(nullptr, 0, buffer.data(), &w, &h, &depth, &result);
  EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace vesmira
