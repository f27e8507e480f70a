// The control in the test container, 800 x 640 so that the window's pixels are the canvas's,
// connected to a recorder simulator on loopback, and what its window shows read back cell by cell.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/win/presentation_probe.h"
#include "module/qor_ctrl_idl.h"
#include "live_shot.h"
#include "native_process.h"
#include "tests/support/container/test_container.h"

namespace live_test {

constexpr int kCanvasW = 800;
constexpr int kCanvasH = 640;
constexpr int kPicW = 352;
constexpr int kPicH = 288;


// The cell of a channel in a split view of the 800 x 640 canvas; false when it has none.
bool CellOf(int split, int selected, int channel, RECT* out);

// The fixture's pictures decoded natively: BGRA, 352 x 288 each.
class Reference {
 public:
  bool Load(const char* path);
  // Sample points (picture coordinates) where every picture of the fixture has the same colour,
  // away from the cell's edges and its on-screen texts.
  const std::vector<POINT>& StaticPoints() const { return points_; }
  uint32_t First(int x, int y) const { return Pixel(0, x, y); }

 private:
  uint32_t Pixel(size_t picture, int x, int y) const;
  std::string data_;
  size_t pictures_ = 0;
  std::vector<POINT> points_;
};

// Share of the static points whose colour in the cell matches the reference's first picture
// within tolerance (per component).
double MatchShare(const Shot& shot, const RECT& cell, const Reference& ref, int tolerance = 48);

// Over the sixteen cells of the 16-cell view, channels 0, step, 2 step ...: each matches the
// reference (MatchShare >= 0.8); each changed by more than 1 % from earlier.
bool CellsMatch(const Shot& shot, const Reference& ref, int step = 1);
bool CellsMoved(const Shot& later, const Shot& earlier, int step = 1);

// Every cell of the 16-cell view shows a picture (not the black of an empty cell) that changed
// since earlier.
bool CellsLiveAndMoved(const Shot& later, const Shot& earlier);

// The module's presentation counters and fault budgets; null before the control is loaded.
vesmira::PresentationProbe* Probe();

// Busy native processes beside the test, one per processor unless told, until the object goes.
class BusyLoad {
 public:
  explicit BusyLoad(int processes = 0);
  int size() const { return static_cast<int>(procs_.size()); }

 private:
  std::vector<std::unique_ptr<vz_test::NativeProcess>> procs_;
};

class Simulator {
 public:
  bool Start(std::vector<std::string> args, unsigned timeLimit = 120);
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  std::string Log() const;

 private:
  vz_test::NativeProcess proc_;
  int port_ = 0;
};

class LiveTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void TearDown() override;

  // Starts the simulator with the fixture arguments (skips without a native tree), creates and
  // activates the control, connects and waits for the login notice.
  void Connect(const std::vector<std::string>& simArgs);
  // SetOperationMode(1, mask) and waits for notice 8.
  void GoLive(LONG mask);
  void SetSelectChannel(int channel, int split);
  // Captures until pred holds for the shot or timeoutMs passes; the last shot.
  Shot CaptureUntil(const std::function<bool(const Shot&)>& pred, DWORD timeoutMs);
  // Captures every 100 ms until every cell shows a picture that moved since the shot before.
  bool WaitUntilAllCellsMove(DWORD timeoutMs);
  // Writes the shot next to the test program when the test has failed.
  void KeepOnFailure(const Shot& shot, const char* name);
  HWND Window() const { return c_.ControlWindow(); }

  Simulator sim_;
  vesmira_test::TestContainer c_;
  IVesmira_Ctrl_Hdd* x_ = nullptr;
};

}  // namespace live_test
