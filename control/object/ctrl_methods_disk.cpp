// Disk and directory-service methods. The disk methods reach the reader only while disk
// playback runs; until then (and in a build without the disk reader) they give their defaults.
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

namespace {
inline void SetOut(LONG* p, LONG v) {
  if (p) *p = v;
}
inline void SetOut(BSTR* p) {
  if (p) *p = nullptr;
}
}  // namespace

STDMETHODIMP CVesmira_Ctrl_Hdd::GetVsHddCount(LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, 0);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetVsHddModelName(LONG, BSTR* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetVsHddSessionName(LONG, BSTR* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

#define VZ_DISK_DEFAULT(decl)  \
  STDMETHODIMP decl {          \
    VZ_METHOD_BEGIN            \
    SetOut(pRetval, -1);       \
    return S_OK;               \
    VZ_METHOD_END(S_OK)        \
  }

VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::GetVsHddSessionCount(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::SetVsHddMount(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddMountSession(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddBackupOpen(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddBackupLocateIndex(LONG, LONG, LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddBackupClose(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddUnMountSession(LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddPlay(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddBackupSessionFirstTime(LONG, LONG* pRetval))
VZ_DISK_DEFAULT(CVesmira_Ctrl_Hdd::VsHddBackupSessionLastTime(LONG, LONG* pRetval))

// The three methods with a host buffer refuse in restricted mode before anything else.
STDMETHODIMP CVesmira_Ctrl_Hdd::VsHddBackupTell(LONG, BYTE*, LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, -1);
  return RefusesAddressMethod(87) ? S_FALSE : S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VsHddBackupRead(LONG, BYTE*, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, -1);
  return RefusesAddressMethod(88) ? S_FALSE : S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VsHddBackupiSeek(LONG, BYTE*, LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, -1);
  return RefusesAddressMethod(91) ? S_FALSE : S_OK;
  VZ_METHOD_END(S_OK)
}

// ---- directory service ----

namespace {
using DirGetIpById = int(__cdecl*)(const wchar_t* server, const wchar_t* domain, char* address, char* port);
using DirGetLastMsg = int(__cdecl*)(char* message);

void KeepWidened(CText& kept, const char* ansi, size_t capacity) {
  size_t n = 0;
  while (n < capacity && ansi[n]) ++n;
  if (n == 0) return;
  wchar_t wide[261];
  int w = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(n), wide, 260);
  if (w <= 0) return;
  wide[w] = L'\0';
  kept = wide;
}
}  // namespace

STDMETHODIMP CVesmira_Ctrl_Hdd::GetIPbyID_IP(BSTR server, BSTR domain, BSTR* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = nullptr;
  // One byte more than the library is told, so that its texts always end inside the buffers.
  char address[81] = {}, port[81] = {}, message[261] = {};
  HMODULE lib = LoadLibraryExW(L"ozm_dir.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!lib) {
    m_DdnsAddress = L"Not found DLL.";
  } else {
    auto getIp = reinterpret_cast<DirGetIpById>(reinterpret_cast<void*>(GetProcAddress(lib, "DIR_getIPbyID")));
    auto getMsg = reinterpret_cast<DirGetLastMsg>(reinterpret_cast<void*>(GetProcAddress(lib, "DIR_getLastMsg")));
    if (!getIp || !getMsg) {
      FreeLibrary(lib);
      m_DdnsAddress = L"Invalid function.";
    } else {
      getIp(BstrText(server), BstrText(domain), address, port);
      getMsg(message);
      FreeLibrary(lib);
      KeepWidened(m_DdnsAddress, address, 80);
      KeepWidened(m_DdnsPort, port, 80);
      KeepWidened(m_DdnsMessage, message, 260);
    }
  }
  if (pRetval) *pRetval = m_DdnsAddress.AllocSysString();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetIPbyID_PORT(BSTR* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = m_DdnsPort.AllocSysString();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetLastMsg_DDNS(BSTR* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = m_DdnsMessage.AllocSysString();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
