// Directory-service lookups through the double of ozm_dir.dll: the address, port and message
// texts are kept across calls, an empty text leaves the kept one, and texts pass unchanged.
#include "tests/wine/control_connect/connect_fixture.h"

#include <string>

namespace {

class Ddns : public conn_test::ConnectTest {
 protected:
  std::wstring Lookup(const wchar_t* server, const wchar_t* domain) {
    BSTR s = SysAllocString(server), d = SysAllocString(domain), out = nullptr;
    EXPECT_EQ(x_->GetIPbyID_IP(s, d, &out), S_OK);
    SysFreeString(s);
    SysFreeString(d);
    return Take(out);
  }
  std::wstring Port() {
    BSTR out = nullptr;
    EXPECT_EQ(x_->GetIPbyID_PORT(&out), S_OK);
    return Take(out);
  }
  std::wstring Message() {
    BSTR out = nullptr;
    EXPECT_EQ(x_->GetLastMsg_DDNS(&out), S_OK);
    return Take(out);
  }
  static std::wstring Take(BSTR b) {
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : L"<null>";
    SysFreeString(b);
    return s;
  }
};

TEST_F(Ddns, AnswersAreKeptAndEmptyTextsLeaveTheKeptOne) {
  CreateControl();
  ASSERT_FALSE(HasFatalFailure());
  // Before any lookup the kept texts are empty.
  EXPECT_EQ(Port(), L"");
  EXPECT_EQ(Message(), L"");

  EXPECT_EQ(Lookup(L"10.0.0.5", L"8000"), L"10.0.0.5");
  EXPECT_EQ(Port(), L"8000");
  EXPECT_EQ(Message(), L"lookup 100% done");

  // An empty port text keeps the earlier port; the new address and message replace theirs.
  EXPECT_EQ(Lookup(L"10.0.0.6", L""), L"10.0.0.6");
  EXPECT_EQ(Port(), L"8000");
  EXPECT_EQ(Message(), L"lookup 100% done");

  // Percent signs and long texts pass unchanged, cut to what the library's buffers hold.
  EXPECT_EQ(Lookup(L"%s%n%d", L"80%d"), L"%s%n%d");
  EXPECT_EQ(Port(), L"80%d");
  const std::wstring longServer(200, L'a');
  EXPECT_EQ(Lookup(longServer.c_str(), L"1"), std::wstring(79, L'a'));
}

}  // namespace
