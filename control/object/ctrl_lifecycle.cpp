// Construction, window creation and destruction, and the end of the control object.
#include <winsock2.h>

#include <new>

#include "com/com_module.h"
#include "control/core/aligned_alloc.h"
#include "control/core/private_messages.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/cmm_timer.h"
#include "control/win/thread_kit.h"
#include "media/win/ddraw_x.h"
#include "media/win/full_screen_dlg.h"
#include "media/win/presentation_probe.h"
#include "media/win/zan_decoder.h"
#include "net/win/command_sock.h"
#include "net/win/control_sock.h"
#include "net/win/tcp_data_sock.h"
#include "module/resource.h"

namespace vesmira {

namespace {
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;  // 131473
static_assert(kMiscStatus == 131473, "registered MiscStatus");
}  // namespace

const ControlClassInfo kVesmiraControlClass = {&CLSID_Vesmira_Ctrl_Hdd, &DIID__IVesmira_Ctrl_HddEvents,
                                               L"Vesmira_Ctrl_Hdd_Window", kMiscStatus};

CVesmira_Ctrl_Hdd::CVesmira_Ctrl_Hdd() : CComControlBase(kVesmiraControlClass) {
  BindEvents(&EventsPoint(), OwnerThreadId());
  // 1. Windows Sockets 2.2; a failure shows later when the sockets are created.
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  // 2. Always windowed.
  m_bWindowOnly = true;
  // 3.
  m_BackupPercent = 0;
  m_bConnected = 0;
  // 4. The three locks are members; the queue offsets and pointers start at 0.
  // 5.
  m_szAddress[0] = L'\0';
  m_nPort = 0;
  m_nUserAccount = 0;
  m_szPassword[0] = L'\0';
  m_pControlSock = nullptr;
  m_pCommandSock = nullptr;
  m_pDataSock = nullptr;
  m_pDecoder = nullptr;
  m_pRenderer = nullptr;
  ZeroMemory(&m_tbMpeg4Decode, sizeof(ThreadBlock));
  ZeroMemory(m_tbH264Decode, sizeof m_tbH264Decode);
  for (int w = 0; w < kH264Workers; ++w) m_H264Workers[w] = H264DecodeWorker{this, w};
  m_FrameQueue.CountDropsInto(&ThePresentationProbe().drops);
  m_nH264Stop = 0;
  ZeroMemory(&m_tbAudioPlayback, sizeof(ThreadBlock));
  ZeroMemory(&m_tbDataStream, sizeof(ThreadBlock));
  m_pTimer = nullptr;
  m_hOwner = nullptr;
  m_bBandwidthSaving = 0;
  m_LivePause = 0;
  // 6.
  ZeroMemory(m_FrameSlots, sizeof m_FrameSlots);
  // 7.
  ZeroMemory(&m_DlsInfo, sizeof m_DlsInfo);
  for (auto& f : m_AutoReconnectFlags) f = 0;
  m_pWaveOut = nullptr;
  m_pWaveIn = nullptr;
  ZeroMemory(m_OsdSwitches, sizeof m_OsdSwitches);
  m_OperationMode = 0;
  for (auto*& w : m_pAviFiles) w = nullptr;
  // 8.
  m_FaceName.Empty();
  m_nLargeHeight = 0;
  m_nSmallHeight = 0;
  m_nUploadSequence = 0;
  m_hLiveCallbackWnd = nullptr;
  m_nLiveCallbackMsg = 0;
  // 9. Not cleared; FinalConstruct fails the creation when it could not be made.
  m_pPictureBuffer = new (std::nothrow) uint8_t[kPictureBufferBytes];
  ZeroMemory(m_FileVersion, sizeof m_FileVersion);
  // 10.
  ZeroMemory(&m_tbConnection, sizeof(ThreadBlock));
  m_pRecordCounts = nullptr;
  m_RecordCountsRequest = 0;
  // 11.
  CopyBounded(m_szTitle, kTextChars, L"Web  Client");
  m_szHostVersion[0] = L'\0';
  // 12.
  ZeroMemory(&m_tbSearchBackupLink, sizeof(ThreadBlock));
  ZeroMemory(&m_tbSearchBackupReceive, sizeof(ThreadBlock));
  m_SearchBackupSocket = INVALID_SOCKET;
  m_SearchBackupWriter = -1;
  m_NvrSocket = INVALID_SOCKET;
  m_pFullScreen = nullptr;
  ZeroMemory(&m_tbNvrLink, sizeof(ThreadBlock));
  ZeroMemory(&m_tbNvrReader, sizeof(ThreadBlock));
  // 13.
  m_LogoChannelMask = 0;
  m_PresentChannelMask = 0;
  m_nLocateTime = 0;
  m_nPlaySpeed = 0;
  m_pDiskReader = nullptr;
  m_pDiskThread = nullptr;
}

HRESULT CVesmira_Ctrl_Hdd::FinalConstruct() { return m_pPictureBuffer ? S_OK : E_OUTOFMEMORY; }

void CVesmira_Ctrl_Hdd::FinalRelease() { CComControlBase::FinalRelease(); }

CVesmira_Ctrl_Hdd::~CVesmira_Ctrl_Hdd() {
  DeleteDecoderWrappers();  // InitDecoder may have made one without a window
  delete[] m_pRecordCounts;
  m_pRecordCounts = nullptr;
  m_FrameQueue.Free();
  m_AudioBuffer.Free();
  delete[] m_pPictureBuffer;
  m_pPictureBuffer = nullptr;
  SecureZeroMemory(m_szPassword, sizeof m_szPassword);
  WSACleanup();
}

HRESULT CVesmira_Ctrl_Hdd::UpdateRegistry(BOOL doRegister) {
  return _Module.UpdateRegistryFromResource(IDR_VESMIRA_CTRL_HDD, doRegister);
}

void CVesmira_Ctrl_Hdd::LoadFileVersion() {
  ZeroMemory(m_FileVersion, sizeof m_FileVersion);
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(_Module.GetModuleInstance(), path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    uint8_t* block = size ? new (std::nothrow) uint8_t[size] : nullptr;
    if (block) {
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT len = 0;
      if (GetFileVersionInfoW(path, 0, size, block) &&
          VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed &&
          len >= sizeof(VS_FIXEDFILEINFO)) {
        m_FileVersion[0] = HIWORD(fixed->dwFileVersionMS);
        m_FileVersion[1] = LOWORD(fixed->dwFileVersionMS);
        m_FileVersion[2] = HIWORD(fixed->dwFileVersionLS);
        m_FileVersion[3] = LOWORD(fixed->dwFileVersionLS);
      }
      delete[] block;
    }
  }
  m_FileVersionText.Format(L"%i.%i.%i.%i", m_FileVersion[0], m_FileVersion[1], m_FileVersion[2], m_FileVersion[3]);
}

LRESULT CVesmira_Ctrl_Hdd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  windowReady_ = false;
  // 1.-2. The window's buffers; the audio buffer starts as mu-law silence.
  if (!m_FrameQueue.Allocate() || !m_AudioBuffer.Allocate()) {
    ReleaseWindowObjects();
    return -1;
  }

  // 3. The per-second statistics timer (1 ms periodic).
  m_pTimer = new (std::nothrow) CMMTimer(0);
  if (!m_pTimer) {
    ReleaseWindowObjects();
    return -1;
  }
  m_pTimer->SetTargetWindow(m_hWnd);
  m_pTimer->Start(1, false);

  // 4. Fonts.
  m_FaceName = L"Tahoma";
  m_nLargeHeight = 24;
  m_nSmallHeight = 12;
  m_LargeFont.CreateFont(-m_nLargeHeight, 500, DEFAULT_CHARSET, m_FaceName);
  m_SmallFont.CreateFont(-m_nSmallHeight, 500, DEFAULT_CHARSET, m_FaceName);

  // 5. The renderer bound to this window; without surfaces it answers with its errors and the
  //    window shows the idle picture.
  m_pRenderer = new (std::nothrow) CDDrawX();
  if (!m_pRenderer) {
    ReleaseWindowObjects();
    return -1;
  }
  m_pRenderer->Init(m_hWnd);
  // 6.
  CreateBackupWriters();

  // 7.
  LoadFileVersion();

  // 8.-10. The socket objects, each reporting to this window (the command worker starts now).
  m_pControlSock = new (std::nothrow) CControlSock();
  m_pCommandSock = m_pControlSock ? new (std::nothrow) CCommandSock() : nullptr;
  m_pDataSock = m_pCommandSock ? new (std::nothrow) CTcpDataSock() : nullptr;
  if (!m_pDataSock) {
    ReleaseWindowObjects();
    return -1;
  }
  m_pControlSock->SetNotifyWindow(m_hWnd);
  m_pCommandSock->SetNotifyWindow(m_hWnd);
  m_pDataSock->SetNotifyWindow(m_hWnd);

  // 11.
  StartConnectionThread();
  windowReady_ = true;
  return 0;
}

void CVesmira_Ctrl_Hdd::ReleaseWindowObjects() {
  StopConnectionThread();
  DeleteBackupWriters();
  delete m_pRenderer;
  m_pRenderer = nullptr;
  delete m_pTimer;  // stops the timer: no tick arrives after this
  m_pTimer = nullptr;
  m_LargeFont.DeleteObject();
  m_SmallFont.DeleteObject();
  delete m_pControlSock;
  m_pControlSock = nullptr;
  delete m_pCommandSock;  // stops the command worker and frees its queue
  m_pCommandSock = nullptr;
  delete m_pDataSock;
  m_pDataSock = nullptr;
  m_FrameQueue.Free();
  m_AudioBuffer.Free();
}

LRESULT CVesmira_Ctrl_Hdd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  if (!windowReady_) {  // creation failed: nothing was announced, nothing is fired
    ReleaseWindowObjects();
    return 0;
  }
  windowReady_ = false;
  // The connection thread goes first: it starts the media-stream thread, uses the sockets and
  // sends to this window, so nothing it uses may go while it runs.
  StopConnectionThread();
  // 1.
  StopDiskPlaybackThread();
  // 2.
  if (m_pRenderer) m_pRenderer->ClearExternalTarget();
  // 3. Before the renderer: the window detaches itself from it while it is destroyed.
  delete m_pFullScreen;
  m_pFullScreen = nullptr;
  // 4.
  StopNvrThreads();
  // 5.
  BOOL handled = TRUE;
  OnSearchBackupClose(vesmira::WM_SEARCH_BACKUP_CLOSE, 0, 0, handled);
  // 6.
  StopDataStreamThread();
  // 7. Teardown of the connection and Ctrl_Notify 2, exactly once per window.
  OnDisconnected(vesmira::WM_DISCONNECTED, 0, 0, handled);
  // 8.-9.
  DeleteAudioDevices();
  // 10.
  delete m_pRenderer;
  m_pRenderer = nullptr;
  // 11. (done first, above)
  // 12. (with the other objects, in ReleaseWindowObjects)
  // 13.-16. Timer, fonts, the three socket objects in order, buffers.
  ReleaseWindowObjects();
  return 0;
}

}  // namespace vesmira
