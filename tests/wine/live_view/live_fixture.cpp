#include "live_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/qor_ctrl_path.h"

namespace live_test {

using vesmira_test::TestContainer;
using vz_test::NativeProcess;

namespace {
constexpr wchar_t kProgId[] = L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1";
// Every control of the wine session (other test programs too) waits for the one connect mutex,
// so a login may take several connect sequences' time under a parallel run.
constexpr DWORD kLoginWaitMs = 60000;
}  // namespace

bool CellOf(int split, int selected, int channel, RECT* out) {
  if (split == 1) {
    if (channel != selected) return false;
    *out = {0, 0, kCanvasW, kCanvasH};
    return true;
  }
  // Cells per side; a split other than 1, 4 or 9 counts as 16. Channel 6 in split 16 gives w =
  // 200, h = 160, row 1, column 2, so {400, 160, 600, 320}. In split 9 the division leaves the
  // last two columns and the last row of the canvas in no cell.
  const int k = split == 4 ? 2 : split == 9 ? 3 : 4;
  if (channel < 0 || channel >= k * k) return false;
  const int w = kCanvasW / k, h = kCanvasH / k;
  const int r = channel / k, c = channel % k;
  *out = {c * w, r * h, c * w + w, r * h + h};
  return true;
}

bool Reference::Load(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  data_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // One picture takes 352 * 288 * 4 = 405504 bytes; an incomplete one at the end is dropped by the
  // division.
  pictures_ = data_.size() / (kPicW * kPicH * 4);
  if (pictures_ == 0) return false;
  points_.clear();
  // Below the counter and the channel's texts; each point inside a patch of one colour, so that
  // the stretch to the cell does not matter.
  for (int y = 72; y < kPicH - 8; y += 12)
    for (int x = 12; x < kPicW - 12; x += 12) {
      // A point stays only if 25 samples up to 4 pixels around it, in every picture, are within 6
      // of this colour. The loop margins keep those samples inside the picture, because Pixel
      // checks no bounds.
      const uint32_t want = Pixel(0, x, y);
      bool same = true;
      for (size_t k = 0; k < pictures_ && same; ++k)
        for (int dy = -4; dy <= 4 && same; dy += 2)
          for (int dx = -4; dx <= 4 && same; dx += 2) same = NearColour(Pixel(k, x + dx, y + dy), want, 6);
      if (same) points_.push_back({x, y});
    }
  return !points_.empty();
}

uint32_t Reference::Pixel(size_t picture, int x, int y) const {
  const size_t at = ((picture * kPicH + y) * kPicW + x) * 4;
  uint32_t v;
  memcpy(&v, data_.data() + at, 4);
  return v & 0xFFFFFF;
}

double MatchShare(const Shot& shot, const RECT& cell, const Reference& ref, int tolerance) {
  const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
  long n = 0, ok = 0;
  for (const POINT& p : ref.StaticPoints()) {
    // Scales picture to cell: in a 200 x 160 cell, point (12, 72) lands 6 right of and 40 below
    // the corner.
    const int x = cell.left + p.x * cw / kPicW, y = cell.top + p.y * ch / kPicH;
    if (x >= shot.width || y >= shot.height) continue;
    ++n;
    if (NearColour(shot.At(x, y) & 0xFFFFFF, ref.First(p.x, p.y), tolerance)) ++ok;
  }
  // With no point inside the shot, as after a failed capture, the share is 0 and so counts as no
  // match.
  return n ? static_cast<double>(ok) / n : 0;
}

bool CellsMatch(const Shot& shot, const Reference& ref, int step) {
  for (int ch = 0; ch < 16; ch += step) {
    RECT cell;
    CellOf(16, 0, ch, &cell);
    if (MatchShare(shot, cell, ref) < 0.8) return false;
  }
  return true;
}

bool CellsMoved(const Shot& later, const Shot& earlier, int step) {
  for (int ch = 0; ch < 16; ch += step) {
    RECT cell;
    CellOf(16, 0, ch, &cell);
    if (later.ChangedShare(earlier, cell) <= 0.01) return false;
  }
  return true;
}

bool CellsLiveAndMoved(const Shot& later, const Shot& earlier) {
  for (int ch = 0; ch < 16; ++ch) {
    RECT cell;
    CellOf(16, 0, ch, &cell);
    if (later.Brightness(cell) < 60.0 || later.ChangedShare(earlier, cell) <= 0.01) return false;
  }
  return true;
}

vesmira::PresentationProbe* Probe() {
  using ProbeFn = vesmira::PresentationProbe* (*)();
  HMODULE dll = GetModuleHandleW(L"Qor_Ctrl.dll");
  if (!dll) return nullptr;
  auto fn = reinterpret_cast<ProbeFn>(reinterpret_cast<void*>(GetProcAddress(dll, "VesmiraPresentationProbe")));
  return fn ? fn() : nullptr;
}

BusyLoad::BusyLoad(int processes) {
  if (processes <= 0) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    processes = static_cast<int>(si.dwNumberOfProcessors);
  }
  for (int i = 0; i < processes; ++i) {
    auto p = std::make_unique<NativeProcess>();
    if (p->Start("/bin/sh", {"-c", "while :; do :; done"}, 300)) procs_.push_back(std::move(p));
  }
}

bool Simulator::Start(std::vector<std::string> args, unsigned timeLimit) {
  const std::string dir = NativeProcess::NativeDir();
  if (dir.empty()) return false;
  // Port 0 leaves the choice to the simulator, so the real port is known only from the port file
  // read below.
  args.insert(args.begin(), {"--port", "0", "--port-file", "port", "--log", "log", "--time-limit",
                             std::to_string(timeLimit)});
  if (!proc_.Start(dir + "/tools/simulator/vesmira-sim", args, timeLimit + 30)) return false;
  std::string text;
  if (!proc_.WaitForFile(proc_.WorkDir() + "/port", 10000, &text)) return false;
  port_ = std::atoi(text.c_str());
  // atoi gives 0 for text that is no number, which therefore fails the start.
  return port_ != 0;
}

std::string Simulator::Log() const {
  std::string log;
  NativeProcess::ReadUnixFile(proc_.WorkDir() + "/log", &log);
  return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

void LiveTest::SetUpTestSuite() {
  // DirectDraw through GDI, so that the window's pixels can be read back.
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Direct3D", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                      nullptr) == ERROR_SUCCESS) {
    const wchar_t gdi[] = L"gdi";
    // The size in bytes includes the terminating null, as REG_SZ data requires.
    RegSetValueExW(k, L"renderer", 0, REG_SZ, reinterpret_cast<const BYTE*>(gdi), sizeof gdi);
    RegCloseKey(k);
  }
  OleInitialize(nullptr);
  ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
}

void LiveTest::TearDownTestSuite() { OleUninitialize(); }

void LiveTest::TearDown() {
  // x_ is still null when Connect skipped or failed early.
  if (x_) {
    x_->DisconnectToDvr();
    x_->Release();
  }
  x_ = nullptr;
  c_.Destroy();
  sim_.Stop();
}

void LiveTest::Connect(const std::vector<std::string>& simArgs) {
  // The skip leaves only this function, so callers must test IsSkipped before they use x_.
  if (NativeProcess::NativeDir().empty()) GTEST_SKIP() << "no native build tree for the simulator";
  // A recorder reports its cameras in its status; channels without one get the no-camera picture.
  std::vector<std::string> args = simArgs;
  args.insert(args.end(), {"--at", "login+300ms:status9 video=0xFFFF"});
  ASSERT_TRUE(sim_.Start(args));
  ASSERT_EQ(c_.Create(kProgId, kCanvasW, kCanvasH), S_OK);
  ASSERT_EQ(c_.Activate(), S_OK);
  ASSERT_NE(Window(), nullptr);
  c_.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x_));
  ASSERT_NE(x_, nullptr);
  BSTR a = SysAllocString(L"127.0.0.1");
  BSTR p = SysAllocString(L"");
  // The result is kept so that both strings are freed before an assertion can return.
  const HRESULT hr = x_->ConnectToDvr(a, sim_.port(), 0, p);
  SysFreeString(a);
  SysFreeString(p);
  ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return c_.CountNotify(3) >= 1; }, kLoginWaitMs)) << sim_.Log();
}

// Returns once this request's "live request sent" notice has come (not an earlier one's).
void LiveTest::GoLive(LONG mask) {
  // Counted before the request, so a notice that arrives during the call is not missed.
  const int sent = c_.CountNotify(8);
  ASSERT_EQ(x_->SetOperationMode(1, mask), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return c_.CountNotify(8) > sent; }, 5000)) << sim_.Log();
}

void LiveTest::SetSelectChannel(int channel, int split) {
  ASSERT_EQ(x_->SetSelectChannel(channel, split), S_OK);
  TestContainer::Pump(100);
}

Shot LiveTest::CaptureUntil(const std::function<bool(const Shot&)>& pred, DWORD timeoutMs) {
  Shot s;
  // The unsigned difference stays right when the tick count wraps. At least one shot is taken even
  // with a timeout of 0, and the last one is returned whether or not pred held, so callers check
  // it again.
  const DWORD start = GetTickCount();
  do {
    TestContainer::Pump(100);
    s = Capture(Window());
    if (pred(s)) break;
  } while (GetTickCount() - start < timeoutMs);
  return s;
}

bool LiveTest::WaitUntilAllCellsMove(DWORD timeoutMs) {
  Shot last = Capture(Window());
  bool moved = false;
  CaptureUntil(
      [&](const Shot& now) {
        moved = CellsLiveAndMoved(now, last);
        last = now;
        return moved;
      },
      timeoutMs);
  return moved;
}

void LiveTest::KeepOnFailure(const Shot& shot, const char* name) {
  if (!HasFailure()) return;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  // Keeps the trailing separator; without one, npos + 1 wraps to 0 and the prefix is empty.
  p = p.substr(0, p.find_last_of(L"\\/") + 1);
  for (const char* c = name; *c; ++c) p += static_cast<wchar_t>(*c);
  p += L".bmp";
  shot.SaveBmp(p);
}

}  // namespace live_test
