// The control in the test container, logged in to the recorder simulator, with helpers for the
// request methods: calls by name, waits for the simulator's log and for Ctrl_Notify codes.
#pragma once
#include "tests/wine/control_connect/connect_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace methods_test {

using conn_test::JsonNumber;
using conn_test::Notice;
using conn_test::SimLine;
using vesmira_test::ArgLong;
using vesmira_test::TestContainer;

// The Ctrl_Notify codes that replies of the recorder come back as.
inline bool IsReplyCode(LONG code) {
  for (LONG c : {4, 5, 6, 7, 8, 29, 30, 31, 32, 33})
    if (c == code) return true;
  return false;
}

// A host-process address as the LONG that the address parameters take.
inline LONG Addr(const void* p) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(p)); }

class MethodsTest : public conn_test::ConnectTest {
 protected:
  // Simulator with args, a control with its window, connected and logged in (code 3).
  void LoggedIn(const std::vector<std::string>& args, bool untrusted = false) {
    StartSim(args);
    if (IsSkipped() || HasFatalFailure()) return;
    if (untrusted) {
      ASSERT_EQ(c_.Create(conn_test::kProgId, 400, 300, true), S_OK);
      ASSERT_EQ(c_.Activate(), S_OK);
      c_.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x_));
      ASSERT_NE(x_, nullptr);
    } else {
      CreateControl();
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
    ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << Codes();
    // The login's own queries have gone out once code 3 is there.
    base_ = CommandRequests().size();
  }

  // The requests on the command connection, in log order.
  std::vector<SimLine> CommandRequests() const {
    std::vector<SimLine> out;
    for (const SimLine& l : sim_.Lines())
      if (l.conn == "command" && l.Has("\"req\":")) out.push_back(l);
    return out;
  }
  // The command requests since the login, after waiting until there are at least n of them.
  std::vector<SimLine> NewRequests(size_t n, DWORD timeoutMs = 3000) const {
    TestContainer::PumpUntil([&] { return CommandRequests().size() >= base_ + n; }, timeoutMs);
    std::vector<SimLine> all = CommandRequests();
    return std::vector<SimLine>(all.begin() + static_cast<long>(std::min(base_, all.size())), all.end());
  }

  std::vector<Notice> ReplyNotices() const {
    std::vector<Notice> out;
    for (const Notice& n : Notices())
      if (IsReplyCode(n.code)) out.push_back(n);
    return out;
  }

  HRESULT Call(const wchar_t* name, std::vector<VARIANT> args = {}) { return c_.Call(name, std::move(args)); }

  size_t base_ = 0;
};

}  // namespace methods_test
