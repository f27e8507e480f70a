// regsvr32 writes the registry script's keys, /u leaves only the kept ones, a second
// registration renews the renewed keys; the type library is registered alongside.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/qor_ctrl_path.h"
#include "tests/support/container/test_container.h"

namespace {

// The same class id is repeated below as text in the expected values and as a CLSID structure for
// the COM calls; the three must be changed together.
const wchar_t kClsidKey[] = L"CLSID\\{5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358}";
const GUID kLibId = {0x8E41D7B2, 0x3A95, 0x4F60, {0xB1, 0xC8, 0x72, 0xD4, 0xE9, 0xA0, 0x5F, 0x13}};

// Any failure to open the key counts as absent, not just a missing key.
bool KeyExists(const std::wstring& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// The value's text, or "<missing>".
std::wstring StringValue(const std::wstring& path, const wchar_t* name) {
  wchar_t buf[1024];
  DWORD size = sizeof buf, type = 0;
  // A null name reads the key's default value. Values of another type, or too long for the buffer,
  // fail here as well and read as missing.
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, &type, buf, &size) != ERROR_SUCCESS)
    return L"<missing>";
  return buf;
}

// A missing value or one of another type gives 0xFFFFFFFF, which cannot be mistaken for the
// expected 1.
DWORD DwordValue(const std::wstring& path, const wchar_t* name) {
  DWORD v = 0, size = sizeof v;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS)
    return 0xFFFFFFFF;
  return v;
}

std::wstring Sub(const wchar_t* rest) { return std::wstring(kClsidKey) + L"\\" + rest; }

struct KeyCase {
  std::wstring key;
  // An empty name means the key's default value, which ExpectAllRegistered turns into the null
  // name.
  const wchar_t* value;  // nullptr: the key only
  std::wstring expected;
};

// Built at run time because several values contain the path of the DLL under test, which must
// match what registration wrote character for character.
std::vector<KeyCase> RegisteredKeys() {
  const std::wstring dll = VZ_QOR_CTRL_DLL;
  const std::wstring clsid = L"{5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358}";
  const std::wstring cat = L"CLSID\\Component Categories\\";
  return {
      {L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1", L"", L"Vesmira_Ctrl_Hdd Class"},
      {L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1\\CLSID", L"", clsid},
      {L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd", L"", L"Vesmira_Ctrl_Hdd Class"},
      {L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd\\CLSID", L"", clsid},
      {L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd\\CurVer", L"", L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1"},
      {cat + L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", L"", L"0"},
      {cat + L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}\\800", L"", L"Safe for scripting"},
      {cat + L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}", L"", L"0"},
      {cat + L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}\\800", L"", L"Safe for initializing"},
      {kClsidKey, L"", L"Vesmira_Ctrl_Hdd Class"},
      {kClsidKey, L"AppID", L""},
      {kClsidKey, L"LocalizedString", L"@" + dll + L",-105"},
      {Sub(L"Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"), nullptr, L""},
      {Sub(L"Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"), nullptr, L""},
      {Sub(L"ProgID"), L"", L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1"},
      {Sub(L"VersionIndependentProgID"), L"", L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd"},
      {Sub(L"Programmable"), nullptr, L""},
      {Sub(L"InprocServer32"), L"", dll},
      {Sub(L"InprocServer32"), L"ThreadingModel", L"Apartment"},
      {Sub(L"Elevation"), nullptr, L""},
      {Sub(L"Control"), nullptr, L""},
      {Sub(L"Insertable"), nullptr, L""},
      {Sub(L"ToolboxBitmap32"), L"", dll + L", 102"},
      {Sub(L"MiscStatus"), L"", L"0"},
      {Sub(L"MiscStatus\\1"), L"", L"131473"},
      {Sub(L"TypeLib"), L"", L"{8E41D7B2-3A95-4F60-B1C8-72D4E9A05F13}"},
      {Sub(L"Version"), L"", L"1.0"},
  };
}

void ExpectAllRegistered() {
  for (const KeyCase& c : RegisteredKeys()) {
    // Names the key in a failure message. Narrowing character by character is enough because the
    // key names are plain ASCII.
    SCOPED_TRACE(testing::Message() << "key " << std::string(c.key.begin(), c.key.end()));
    EXPECT_TRUE(KeyExists(c.key));
    if (c.value) EXPECT_EQ(StringValue(c.key, *c.value ? c.value : nullptr), c.expected);
  }
  // Checked apart from the table, which holds text values only.
  EXPECT_EQ(DwordValue(Sub(L"Elevation"), L"Enabled"), 1u);
}

// Every test here changes the registry that other tests share, so TearDown registers the DLL again
// whatever the test did, including after an unregistration.
class Registration : public testing::Test {
 protected:
  void SetUp() override { OleInitialize(nullptr); }
  void TearDown() override {
    // Leave the prefix registered for the other tests.
    vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, false);
    OleUninitialize();
  }
};

TEST_F(Registration, WritesEveryKeyOfTheScript) {
  ASSERT_EQ(vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, false), 0);
  ExpectAllRegistered();
  ITypeLib* lib = nullptr;
  // Loading by id, version 1.0 and neutral language goes through the registry, so success shows
  // that the type library was registered too.
  ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, &lib), S_OK);
  lib->Release();
}

TEST_F(Registration, UnregisterLeavesOnlyTheKeptKeys) {
  ASSERT_EQ(vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, false), 0);
  ASSERT_EQ(vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, true), 0);
  EXPECT_FALSE(KeyExists(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1"));
  EXPECT_FALSE(KeyExists(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd"));
  EXPECT_FALSE(KeyExists(kClsidKey));
  EXPECT_FALSE(KeyExists(L"CLSID\\Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
  EXPECT_FALSE(KeyExists(L"CLSID\\Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
  EXPECT_TRUE(KeyExists(L"CLSID"));
  // The parent keys are shared with other components, so they must survive when the DLL's own keys
  // below them are deleted.
  EXPECT_TRUE(KeyExists(L"CLSID\\Component Categories"));
  ITypeLib* lib = nullptr;
  EXPECT_NE(LoadRegTypeLib(kLibId, 1, 0, 0, &lib), S_OK);
  // Releases the library in the case where the load wrongly succeeds.
  if (lib) lib->Release();
  // Unregistering what is not registered is not a failure.
  EXPECT_EQ(vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, true), 0);
}

// Renewed keys are removed and written anew; other keys keep what a third party added.
TEST_F(Registration, RegisteringTwiceRenewsTheRenewedKeys) {
  ASSERT_EQ(vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, false), 0);
  auto addStray = [](const std::wstring& path) {
    HKEY k = nullptr;
    // Creates the key or opens an existing one, so the same helper can add a child key and a value
    // to a key the script wrote.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const wchar_t v[] = L"stray";
    // The size is in bytes and includes the terminating null, as a text value requires.
    RegSetValueExW(k, L"Stray", 0, REG_SZ, reinterpret_cast<const BYTE*>(v), sizeof v);
    RegCloseKey(k);
  };
  addStray(Sub(L"StrayChild"));                            // below the renewed CLSID key
  addStray(Sub(L"ToolboxBitmap32"));                       // a renewed key's own value
  addStray(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd\\StrayChild");  // below a key that is not renewed
  ASSERT_EQ(vesmira_test::RunRegsvr32(VZ_QOR_CTRL_DLL, false), 0);
  EXPECT_FALSE(KeyExists(Sub(L"StrayChild")));
  EXPECT_EQ(StringValue(Sub(L"ToolboxBitmap32"), L"Stray"), L"<missing>");
  EXPECT_TRUE(KeyExists(L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd\\StrayChild"));
  ExpectAllRegistered();
  // Registration keeps this key, so the test removes it itself; otherwise it would stay for later
  // tests.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd\\StrayChild");
}

// DllCanUnloadNow follows the class factory's and the objects' module locks.
TEST_F(Registration, CanUnloadOnlyWithoutObjectsOrFactoryLocks) {
  ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
  // Loaded directly, so that the exported functions can be called without COM holding references
  // of its own.
  HMODULE dll = LoadLibraryW(VZ_QOR_CTRL_DLL);
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  auto getClass =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  ASSERT_TRUE(canUnload && getClass);
  const CLSID clsid = {0x5C2E9A41, 0x7B03, 0x4D8F, {0xA6, 0xE2, 0x19, 0xF0, 0xC4, 0xB7, 0xD3, 0x58}};
  EXPECT_EQ(canUnload(), S_OK);
  IClassFactory* cf = nullptr;
  ASSERT_EQ(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
  // The factory pointer alone is enough to keep the module in use.
  EXPECT_EQ(canUnload(), S_FALSE);
  IUnknown* obj = nullptr;
  ASSERT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
  // The lock is taken before the factory is released and must outlive it, leaving two holds: the
  // object and the lock.
  cf->LockServer(TRUE);
  cf->Release();
  EXPECT_EQ(canUnload(), S_FALSE);  // the object and the server lock
  cf = nullptr;
  ASSERT_EQ(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
  // The lock was taken through another factory pointer. It can be undone here because it belongs
  // to the module, not to the factory it was made on.
  cf->LockServer(FALSE);
  cf->Release();
  EXPECT_EQ(canUnload(), S_FALSE);  // the object alone
  obj->Release();
  EXPECT_EQ(canUnload(), S_OK);
  IUnknown* none = nullptr;
  const CLSID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(getClass(other, IID_IClassFactory, reinterpret_cast<void**>(&none)), CLASS_E_CLASSNOTAVAILABLE);
  // Comes last, after every interface pointer is released, since their code lives in the DLL.
  FreeLibrary(dll);
}

// Aggregation: the inner object answers for the outer's identity and refuses other IIDs.
TEST_F(Registration, ClassFactoryAggregates) {
  ASSERT_EQ(vesmira_test::RegisterServerDll(VZ_QOR_CTRL_DLL), S_OK);
  const CLSID clsid = {0x5C2E9A41, 0x7B03, 0x4D8F, {0xA6, 0xE2, 0x19, 0xF0, 0xC4, 0xB7, 0xD3, 0x58}};
  // A minimal outer object. It lives on the stack, so Release just counts down and deletes
  // nothing. It answers IUnknown itself and passes other requests to the inner object.
  struct Outer : IUnknown {
    IUnknown* inner = nullptr;
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = this;
        AddRef();
        return S_OK;
      }
      // The inner pointer is null until creation succeeds, so a query made during creation is
      // refused instead of followed.
      return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
  } outer;
  IDispatch* bad = nullptr;
  // COM lets an aggregated object be created through IUnknown only, because the outer needs the
  // inner's own, non-delegating IUnknown.
  EXPECT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&bad)),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  // Taken after the IDispatch query, so that just the reference from the identity query below is
  // measured.
  LONG before = outer.refs;
  IUnknown* identity = nullptr;
  disp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));  // delegates to the outer object
  EXPECT_EQ(outer.refs, before + 1);
  identity->Release();
  disp->Release();
  // This is the inner object's own IUnknown, which controls its lifetime. It goes last, after the
  // interfaces that were obtained through it.
  outer.inner->Release();
}

}  // namespace
