// Disk and directory-service methods. The disk methods reach the reader only while disk
// playback runs and its thread has not ended; otherwise they give their defaults.
#include <cstring>

#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "disk/core/dvr_disk_reader.h"

namespace vesmira {

namespace {
inline void SetOut(LONG* p, LONG v) {
  if (p) *p = v;
}

// A name from the disk, ANSI and not necessarily terminated within its field, as a new BSTR.
BSTR WidenField(const char* ansi, size_t capacity) {
  size_t n = 0;
  while (n < capacity && ansi[n]) ++n;
  if (n == 0) return SysAllocString(L"");
  const int w = MultiByteToWideChar(CP_THREAD_ACP, 0, ansi, static_cast<int>(n), nullptr, 0);
  if (w <= 0) return SysAllocString(L"");
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(w));
  if (out) MultiByteToWideChar(CP_THREAD_ACP, 0, ansi, static_cast<int>(n), out, w);
  return out;
}
}  // namespace

// Runs use on the reader while disk playback runs and its reader exists; the lock keeps the
// thread from deleting the reader until use has returned.
template <class Use>
void WithDiskReader(CVesmira_Ctrl_Hdd& c, Use&& use) {
  CCritSecLock guard(c.m_ReaderLock);
  if (c.m_pDiskThread && c.m_pDiskReader) use(*c.m_pDiskReader);
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetVsHddCount(LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, 0);
  WithDiskReader(*this, [&](CDvrDiskReader& r) { SetOut(pRetval, r.GetDiskCount()); });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetVsHddModelName(LONG idx, BSTR* pRetval) {
  VZ_METHOD_BEGIN
  if (!pRetval) return S_OK;
  *pRetval = nullptr;
  WithDiskReader(*this, [&](CDvrDiskReader& r) {
    if (idx < 0 || idx >= r.GetDiskCount()) return;
    if (const disk::DvrDiskInfo* info = r.GetDiskInfo(idx)) *pRetval = WidenField(info->name, sizeof info->name);
  });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetVsHddSessionName(LONG idx, BSTR* pRetval) {
  VZ_METHOD_BEGIN
  if (!pRetval) return S_OK;
  *pRetval = nullptr;
  WithDiskReader(*this, [&](CDvrDiskReader& r) {
    if (const disk::DvrSession* s = r.GetSession(idx)) *pRetval = WidenField(s->name, sizeof s->name);
  });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

#define VZ_DISK_METHOD(decl, body)                               \
  STDMETHODIMP decl {                                            \
    VZ_METHOD_BEGIN                                              \
    SetOut(pRetval, -1);                                         \
    WithDiskReader(*this, [&](CDvrDiskReader& r) { (void)r; body; }); \
    return S_OK;                                                 \
    VZ_METHOD_END(S_OK)                                          \
  }

// idx of GetVsHddSessionCount is not used: the count is the selected disk's.
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::GetVsHddSessionCount(LONG, LONG* pRetval), SetOut(pRetval, r.SessionCount()))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::SetVsHddMount(LONG idx, LONG* pRetval), SetOut(pRetval, r.SelectDisk(idx)))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddMountSession(LONG idx, LONG* pRetval), SetOut(pRetval, r.MountSession(idx)))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddBackupOpen(LONG type, LONG* pRetval), SetOut(pRetval, r.OpenStream(type)))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddBackupClose(LONG bsid, LONG* pRetval), SetOut(pRetval, r.CloseStream(bsid)))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddUnMountSession(LONG* pRetval), SetOut(pRetval, r.UnmountSession()))
// The thread seeks there at its next play, or at once while playing.
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddBackupLocateIndex(LONG, LONG t, LONG, LONG* pRetval),
               m_nLocateTime = t;
               SetOut(pRetval, 0))
// Speed 1 wakes the thread; any other value is only kept (0 ends a running play).
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddPlay(LONG speed, LONG* pRetval),
               m_nPlaySpeed = speed;
               if (speed == 1) SetEvent(m_pDiskThread->events[1]);
               SetOut(pRetval, 0))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddBackupSessionFirstTime(LONG idx, LONG* pRetval),
               if (const disk::DvrSession* s = r.GetSession(idx)) SetOut(pRetval, static_cast<LONG>(s->firstTime)))
VZ_DISK_METHOD(CVesmira_Ctrl_Hdd::VsHddBackupSessionLastTime(LONG idx, LONG* pRetval),
               if (const disk::DvrSession* s = r.GetSession(idx)) SetOut(pRetval, static_cast<LONG>(s->lastTime)))

// The three methods with a host buffer refuse in restricted mode before anything else. A missing
// host buffer leaves the default.
STDMETHODIMP CVesmira_Ctrl_Hdd::VsHddBackupTell(LONG bsid, BYTE* pos, LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, -1);
  if (RefusesAddressMethod(87)) return S_FALSE;
  if (!pos) return S_OK;
  WithDiskReader(*this, [&](CDvrDiskReader& r) {
    disk::StreamPosition p = {};
    const int32_t result = r.TellStream(bsid, &p);
    if (result >= 0) std::memcpy(pos, &p, sizeof p);
    SetOut(pRetval, result);
  });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VsHddBackupRead(LONG bsid, BYTE* log, LONG size, LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, -1);
  if (RefusesAddressMethod(88)) return S_FALSE;
  if (!log && size > 0) return S_OK;
  WithDiskReader(*this, [&](CDvrDiskReader& r) { SetOut(pRetval, r.ReadStreamLocked(bsid, log, size)); });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VsHddBackupiSeek(LONG bsid, BYTE* pos, LONG* pRetval) {
  VZ_METHOD_BEGIN
  SetOut(pRetval, -1);
  if (RefusesAddressMethod(91)) return S_FALSE;
  if (!pos) return S_OK;
  WithDiskReader(*this, [&](CDvrDiskReader& r) {
    disk::StreamPosition p;
    std::memcpy(&p, pos, sizeof p);
    SetOut(pRetval, r.SeekStreamToPosition(bsid, &p));
  });
  return S_OK;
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
