// What is left of a password in the host's process: the committed readable memory is searched
// for it, as UTF-16 and as 8-bit text, while connected, after the disconnect and after the
// control is released. The control keeps one copy for reconnecting while it lives, and none
// once it is gone. The password is known to the test only in a masked form, so that the test's
// own memory holds no plain copy.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "connect_fixture.h"

namespace untrusted_password_test {
namespace {

using conn_test::ConnectTest;
using vesmira_test::TestContainer;

constexpr uint8_t kMask = 0x5A;

// The password, masked: each character XOR kMask. Made per run so that it is in no image.
class MaskedPassword {
 public:
  MaskedPassword() {
    const std::string plain_shape = "Vz#" + std::to_string(GetCurrentProcessId() * 7919u + GetTickCount() % 100000u) + "q!";
    for (char c : plain_shape) masked_.push_back(static_cast<char>(c ^ kMask));
  }
  // The same password from its n-th character on.
  MaskedPassword Tail(size_t n) const { return MaskedPassword(masked_.substr(n)); }
  size_t size() const { return masked_.size(); }
  wchar_t At(size_t i) const { return static_cast<wchar_t>(static_cast<uint8_t>(masked_[i]) ^ kMask); }

  // A BSTR of the password; the caller wipes and frees it with Wipe.
  BSTR NewBstr() const {
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(size()));
    for (size_t i = 0; i < size(); ++i) b[i] = At(i);
    return b;
  }
  static void Wipe(BSTR b) {
    if (!b) return;
    SecureZeroMemory(b, SysStringByteLen(b));
    SysFreeString(b);
  }

  // Places where the password stands in memory, in each encoding.
  struct Found {
    int utf16 = 0;
    int ansi = 0;
  };
  Found Scan() const {
    Found f;
    const size_t chunk = 1 << 20;
    // The reading buffer is a region of its own, left out of the search and wiped after each use.
    uint8_t* buf = static_cast<uint8_t*>(VirtualAlloc(nullptr, chunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buf) return {-1, -1};
    const size_t overlap = 2 * size();
    uint8_t* at = reinterpret_cast<uint8_t*>(0x10000);
    MEMORY_BASIC_INFORMATION mbi;
    while (VirtualQuery(at, &mbi, sizeof mbi) == sizeof mbi) {
      uint8_t* base = static_cast<uint8_t*>(mbi.BaseAddress);
      uint8_t* end = base + mbi.RegionSize;
      if (mbi.State == MEM_COMMIT && Readable(mbi.Protect) && base != buf) {
        for (uint8_t* p = base; p < end;) {
          const size_t want = std::min<size_t>(chunk, static_cast<size_t>(end - p));
          SIZE_T got = 0;
          if (ReadProcessMemory(GetCurrentProcess(), p, buf, want, &got) && got) {
            Count(buf, got, &f);
            SecureZeroMemory(buf, got);
          }
          // Overlapping steps: a copy across a step boundary is found once, in the next step.
          p += want < chunk || want <= overlap ? want : want - overlap;
        }
      }
      if (end <= at) break;
      at = end;
    }
    VirtualFree(buf, 0, MEM_RELEASE);
    return f;
  }

 private:
  static bool Readable(DWORD protect) {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                       PAGE_EXECUTE_WRITECOPY)) != 0;
  }
  // Compares against the masked form, one character at a time, so no plain copy is built.
  void Count(const uint8_t* data, size_t n, Found* f) const {
    const size_t len = size();
    const size_t overlap = 2 * len;
    // A match that starts in the overlapping tail is counted by the next step.
    const size_t starts = n == (1u << 20) ? n - overlap : n;
    for (size_t i = 0; i < starts; ++i) {
      if (data[i] != static_cast<uint8_t>(At(0))) continue;
      bool ansi = i + len <= n, utf16 = i + 2 * len <= n;
      for (size_t k = 0; k < len && (ansi || utf16); ++k) {
        const uint8_t c = static_cast<uint8_t>(At(k));
        if (ansi && data[i + k] != c) ansi = false;
        if (utf16 && (data[i + 2 * k] != c || data[i + 2 * k + 1] != 0)) utf16 = false;
      }
      f->ansi += ansi;
      f->utf16 += utf16;
    }
  }

  explicit MaskedPassword(std::string masked) : masked_(std::move(masked)) {}
  std::string masked_;
};

class PasswordInMemory : public ConnectTest {
 protected:
  void CreateUntrusted() {
    ASSERT_EQ(c_.Create(conn_test::kProgId, 400, 300, true), S_OK);
    ASSERT_EQ(c_.Activate(), S_OK);
    c_.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x_));
    ASSERT_NE(x_, nullptr);
  }

  // Connects with the password through the interface (vtable) or through IDispatch, as a
  // page's script would; the test's own BSTR and VARIANT are wiped before they are freed.
  void ConnectWith(const MaskedPassword& pw, bool dispatch) {
    BSTR address = SysAllocString(L"127.0.0.1");
    BSTR p = pw.NewBstr();
    if (!dispatch) {
      EXPECT_EQ(x_->ConnectToDvr(address, sim_.port(), 0, p), S_OK);
    } else {
      VARIANT args[5];  // Connect(addr, port, user_account, pwd): reversed
      for (VARIANT& v : args) VariantInit(&v);
      V_VT(&args[3]) = VT_BSTR;
      V_BSTR(&args[3]) = address;
      V_VT(&args[2]) = VT_I4;
      V_I4(&args[2]) = sim_.port();
      V_VT(&args[1]) = VT_I4;
      V_I4(&args[1]) = 1;
      V_VT(&args[0]) = VT_BSTR;
      V_BSTR(&args[0]) = p;
      DISPID id = 0;
      LPOLESTR name = const_cast<LPOLESTR>(L"Connect");
      ASSERT_EQ(c_.Dispatch()->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
      DISPPARAMS dp = {args, nullptr, 4, 0};
      VARIANT result;
      VariantInit(&result);
      EXPECT_EQ(c_.Dispatch()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr,
                                      nullptr),
                S_OK);
      VariantClear(&result);
    }
    MaskedPassword::Wipe(p);
    SysFreeString(address);
  }

  void Run(bool dispatch, bool disconnect_first = true) {
    StartSim({"--video-channels", "4"});
    if (IsSkipped() || HasFatalFailure()) return;
    const MaskedPassword pw;
    CreateUntrusted();
    ASSERT_EQ(pw.Scan().utf16, 0);
    ConnectWith(pw, dispatch);
    // Logged in: 3 for the plain login, 26 for the login with an account (IDispatch's Connect).
    ASSERT_TRUE(WaitNotify(dispatch ? 26 : 3, 1, conn_test::kConnectWaitMs)) << sim_.Log();
    TestContainer::Pump(300);
    MaskedPassword::Found f = pw.Scan();
    // The one copy kept for reconnecting: also the proof that the search finds a copy.
    EXPECT_EQ(f.utf16, 1) << "connected";
    EXPECT_EQ(f.ansi, 0) << "connected";

    if (disconnect_first) {
      ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
      ASSERT_TRUE(TestContainer::PumpUntil([&] { return Connected() == 0; }, 10000));
      TestContainer::Pump(300);
      f = pw.Scan();
      EXPECT_EQ(f.utf16, 1) << "disconnected";
      EXPECT_EQ(f.ansi, 0) << "disconnected";
    }

    x_->Release();
    x_ = nullptr;
    c_.Destroy();
    TestContainer::Pump(300);
    f = pw.Scan();
    EXPECT_EQ(f.utf16, 0) << "released";
    EXPECT_EQ(f.ansi, 0) << "released";
  }
};

TEST_F(PasswordInMemory, NoCopyOutlivesTheControlThroughTheInterface) { Run(false); }

// A shorter new password leaves nothing of the longer one it replaces.
TEST_F(PasswordInMemory, ANewPasswordLeavesNoTailOfTheOldOne) {
  StartSim({"--video-channels", "4"});
  if (IsSkipped() || HasFatalFailure()) return;
  const MaskedPassword old_password;
  CreateUntrusted();
  ConnectWith(old_password, false);
  ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << sim_.Log();
  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return Connected() == 0; }, 10000));
  // Two characters and the terminator cover the old password's first three.
  const MaskedPassword rest = old_password.Tail(3);
  ASSERT_EQ(rest.Scan().utf16, 1);
  BSTR address = SysAllocString(L"127.0.0.1");
  BSTR short_password = SysAllocString(L"k9");
  x_->ConnectToDvr(address, sim_.port(), 0, short_password);
  SysFreeString(short_password);
  SysFreeString(address);
  EXPECT_EQ(rest.Scan().utf16, 0);
}

TEST_F(PasswordInMemory, NoCopyOutlivesTheControlThroughIDispatch) { Run(true); }

// Released while connected: the teardown of the connection wipes what it held.
TEST_F(PasswordInMemory, NoCopyOutlivesAControlReleasedWhileConnected) { Run(false, false); }

// The search finds a copy on the heap in either encoding, so a clean result above means
// something; and a wiped copy is gone.
TEST(PasswordScan, FindsAHeapCopyInEachEncodingUntilItIsWiped) {
  const MaskedPassword pw;
  ASSERT_EQ(pw.Scan().utf16, 0);
  HANDLE heap = GetProcessHeap();
  auto* wide = static_cast<wchar_t*>(HeapAlloc(heap, 0, (pw.size() + 1) * sizeof(wchar_t)));
  auto* narrow = static_cast<char*>(HeapAlloc(heap, 0, pw.size() + 1));
  for (size_t i = 0; i < pw.size(); ++i) {
    wide[i] = pw.At(i);
    narrow[i] = static_cast<char>(pw.At(i));
  }
  MaskedPassword::Found f = pw.Scan();
  EXPECT_EQ(f.utf16, 1);
  EXPECT_EQ(f.ansi, 1);
  SecureZeroMemory(wide, (pw.size() + 1) * sizeof(wchar_t));
  SecureZeroMemory(narrow, pw.size() + 1);
  HeapFree(heap, 0, wide);
  HeapFree(heap, 0, narrow);
  f = pw.Scan();
  EXPECT_EQ(f.utf16, 0);
  EXPECT_EQ(f.ansi, 0);
}

}  // namespace
}  // namespace untrusted_password_test
