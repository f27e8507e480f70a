// CVesmira_Ctrl_Hdd: the control object. Its members keep the order of the control's member
// table; objects of other subsystems are held by pointer and null-tested everywhere.
// The bodies are split by concern: ctrl_lifecycle.cpp (construction, OnCreate, OnDestroy),
// ctrl_window.cpp (message map and handlers), ctrl_events.cpp (event proxy and notice
// translators), ctrl_connection.cpp (connection thread), ctrl_methods_*.cpp (method bodies).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>

#include "com/control_base.h"
#include "com/critical_section.h"
#include "com/dispatch_impl.h"
#include "com/gdi_objects.h"
#include "com/text.h"
#include "control/core/confined_name.h"
#include "control/object/event_proxy.h"
#include "control/win/control_folders.h"
#include "control/win/thread_block.h"
#include "media/core/audio_jitter_buffer.h"
#include "media/core/frame_queue.h"
#include "media/win/still_capture.h"
#include "module/qor_ctrl_idl.h"
#include "net/core/frame_record.h"

namespace vesmira {

class CControlSock;
class CCommandSock;
class CTcpDataSock;
class CZan_Decoder;
struct DecodedPicture;
class CDDrawX;
class CWaveOut;
class CWaveIn;
class CMMTimer;
class CAVIFile;
class CFullScreenDlg;
namespace disk {
class CDvrDiskReader;
}
using disk::CDvrDiskReader;
struct CommandJob;

constexpr int kTextChars = 260;
constexpr int kChannels = 16;

// The daylight-saving setting the host gives with SetDlsInfo; kept for the host only.
struct DlsInfo {
  uint8_t zone;
  uint8_t startDay;
  uint8_t endDay;
  uint32_t startHour;
  uint32_t endHour;
};

// H.264 is decoded by this many threads, each taking a block of channels (0-3, 4-7, ...): one
// 32-bit thread decodes about 400 noisy D1 pictures a second but draws only half of them, so
// sixteen D1 channels at 25 fps need the work shared.
constexpr int kH264Workers = 4;
constexpr int kH264WorkerChannels = kChannels / kH264Workers;
inline int H264WorkerOfChannel(uint32_t channel) {
  return channel < static_cast<uint32_t>(kChannels) ? static_cast<int>(channel) / kH264WorkerChannels : 0;
}

// The frame queues: one for MPEG-4 and one per H.264 thread, so that each decode thread takes
// only frames it decodes (a recorder may mix codecs). Frames that are not H.264 go to the MPEG-4
// queue.
struct CodecFrameQueues {
  CFrameQueue mpeg4;
  CFrameQueue h264[kH264Workers];
  template <class F>
  void ForEach(F f) {
    f(mpeg4);
    for (CFrameQueue& q : h264) f(q);
  }
  bool Allocate() {
    bool ok = true;
    ForEach([&](CFrameQueue& q) { ok = q.Allocate() && ok; });
    return ok;
  }
  void Free() {
    ForEach([](CFrameQueue& q) { q.Free(); });
  }
  void Reset() {
    ForEach([](CFrameQueue& q) { q.Reset(); });
  }
  void SetKeyFrameWait(uint32_t channel) {
    ForEach([&](CFrameQueue& q) { q.SetKeyFrameWait(channel); });
  }
  void SetAllKeyFrameWait() {
    ForEach([](CFrameQueue& q) { q.SetAllKeyFrameWait(); });
  }
  void CountDropsInto(FrameQueueDrops* drops) {
    ForEach([&](CFrameQueue& q) { q.CountDropsInto(drops); });
  }
};

class CVesmira_Ctrl_Hdd;

// The argument of one H.264 decode thread.
struct H264DecodeWorker {
  CVesmira_Ctrl_Hdd* owner;
  int index;
};

extern const ControlClassInfo kVesmiraControlClass;

class CVesmira_Ctrl_Hdd : public CDispatchImpl<IVesmira_Ctrl_Hdd, &IID_IVesmira_Ctrl_Hdd>,
                          public CComControlBase,
                          public CProxy_IVesmira_Ctrl_HddEvents {
 public:
  static constexpr uint32_t kFrameQueueBytes = 0x100000;
  static constexpr uint32_t kAudioBufferBytes = 16384;
  static constexpr uint32_t kPictureBufferBytes = 0x18C000;  // 704 x 576 x 4
  static constexpr uint32_t kRecordCountEntries = 16 * 24 * 10;

  CVesmira_Ctrl_Hdd();
  ~CVesmira_Ctrl_Hdd() override;
  CVesmira_Ctrl_Hdd(const CVesmira_Ctrl_Hdd&) = delete;
  CVesmira_Ctrl_Hdd& operator=(const CVesmira_Ctrl_Hdd&) = delete;

  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  HRESULT FinalConstruct();
  void FinalRelease();
  static HRESULT UpdateRegistry(BOOL doRegister);

  // Restricted mode: a container asked for INTERFACESAFE_FOR_UNTRUSTED_CALLER, so the methods
  // that take or hand out addresses in the host's process refuse.
  bool RefusesAddressMethod(DISPID id) const;
  // Restricted mode for the file methods (ctrl_file_names.cpp): Invoke notes a file name that did
  // not arrive as text; HostFileName gives the path to write (the host's name as it is for
  // trusted hosts, else the name joined below the control's folder) or null when refused;
  // BackupNamesFree refuses a backup prefix whose files exist already.
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;
  const wchar_t* HostFileName(BSTR name, ControlFolder folder, wchar_t (&resolved)[kConfinedPathChars]);
  bool BackupNamesFree(const wchar_t* prefix) const;
  bool m_bFileNameNotText = false;

  // IVesmira_Ctrl_Hdd
  STDMETHODIMP ConnectToDvr(BSTR szAddr, LONG nPort, LONG nProtocol, BSTR szPwd) override;  // 1
  STDMETHODIMP DisconnectToDvr() override;  // 2
  STDMETHODIMP SetLiveChannel(LONG mask) override;  // 3
  STDMETHODIMP Set_Owner(LONG owner) override;  // 4
  STDMETHODIMP LivePause(LONG pause) override;  // 5
  STDMETHODIMP SetSelectChannel(INT nCh, INT nSplit) override;  // 6
  STDMETHODIMP SetPauseRender(LONG nPause) override;  // 8
  STDMETHODIMP SetBandwidthSaving(LONG nFlag) override;  // 9
  STDMETHODIMP SetOperationMode(INT nMode, LONG mask) override;  // 10
  STDMETHODIMP GetRecordDate(LONG stCur) override;  // 11
  STDMETHODIMP GetRecordTime(LONG t, INT nDls, LONG pData) override;  // 12
  STDMETHODIMP SetNetworkPlayback(LONG param1, LONG param2) override;  // 13
  STDMETHODIMP SetNetworkPlaybackTime(LONG time) override;  // 14
  STDMETHODIMP get_SelectChannel(LONG* pVal) override;  // 15
  STDMETHODIMP Paint() override;  // 16
  STDMETHODIMP Move() override;  // 17
  STDMETHODIMP CtrlSize(LONG xpos, LONG ypos) override;  // 18
  STDMETHODIMP Capture(BSTR filename) override;  // 19
  STDMETHODIMP CameraPanTilt(INT cmd) override;  // 20
  STDMETHODIMP LiveAvibackup(LONG mask, LONG begin, BSTR path, LONG start) override;  // 21
  STDMETHODIMP NetworkPbAvibackup(LONG mask, LONG start_time, LONG end_time, BSTR path, INT dls_type, LONG dls, LONG start) override;  // 22
  STDMETHODIMP SetAlarm(LONG status) override;  // 23
  STDMETHODIMP SetVolume(LONG vol) override;  // 24
  STDMETHODIMP GetVolume(LONG vol) override;  // 25
  STDMETHODIMP SetDlsInfo(LONG zone, LONG startday, LONG endday, LONG starthour, LONG endhour) override;  // 26
  STDMETHODIMP SetAutoReconnect(LONG onoff) override;  // 27
  STDMETHODIMP SetAvibackupSize(LONG size) override;  // 28
  STDMETHODIMP SetAudioUpload(LONG up) override;  // 29
  STDMETHODIMP SetLiveCallbackFunc(LONG func) override;  // 30
  STDMETHODIMP SetLiveCallback(LONG hwnd, LONG msg) override;  // 31
  STDMETHODIMP InitDecoder(INT max_ch, INT codec) override;  // 32
  STDMETHODIMP TestMethod(BSTR strTestParam, LONG lTestParam, LONG* lReturn) override;  // 33
  STDMETHODIMP RealMethod(BSTR strTestParam, LONG lTestParam, LONG* lReturn) override;  // 34
  STDMETHODIMP GetLiveStream(BYTE* stream, LONG* date, LONG* millisec, LONG* bAudio, LONG* size) override;  // 35
  STDMETHODIMP SetLocalplaybackData(LONG data, LONG date, LONG millisec, LONG bAudio, LONG size, LONG bKey, LONG ch) override;  // 36
  STDMETHODIMP Disconnect() override;  // 37
  STDMETHODIMP Connect(BSTR addr, LONG port, LONG user_account, BSTR pwd, LONG* pRetval) override;  // 38
  STDMETHODIMP GetStatisticsBR(LONG param1, FLOAT* retval) override;  // 39
  STDMETHODIMP ClearLocalbackupBuffer() override;  // 40
  STDMETHODIMP SetChannelName(LONG ch, LONG name) override;  // 41
  STDMETHODIMP StopNetworkPlayback() override;  // 42
  STDMETHODIMP StopNetworkLive() override;  // 43
  STDMETHODIMP SetOSD_Record(LONG onoff) override;  // 44
  STDMETHODIMP SetOSD_Sensor(LONG onoff) override;  // 45
  STDMETHODIMP SetOSD_Motion(LONG onoff) override;  // 46
  STDMETHODIMP SetOSD_Alarm(LONG onoff) override;  // 47
  STDMETHODIMP SetOSD_VideoLoss(LONG onoff) override;  // 48
  STDMETHODIMP get_SplitMode(LONG* pVal) override;  // 49
  STDMETHODIMP GetRecordTime2(LONG t, LONG nDls) override;  // 50
  STDMETHODIMP GetStorLog2(SAFEARRAY** psaArray) override;  // 51
  STDMETHODIMP SetPlaySpeed(LONG speed) override;  // 52
  STDMETHODIMP CaptureToFile(BSTR bsName, LONG* pRetval) override;  // 53
  STDMETHODIMP BackupToAvi(LONG ch, LONG lstart, LONG lend, BSTR fname, LONG* pRetval) override;  // 54
  STDMETHODIMP StopBackupToAvi() override;  // 55
  STDMETHODIMP IsConnected(LONG* pRetval) override;  // 56
  STDMETHODIMP VideoSizeOriginal() override;  // 57
  STDMETHODIMP VideoSizeHalf() override;  // 58
  STDMETHODIMP VideoSizeDouble() override;  // 59
  STDMETHODIMP VideoSizeFull() override;  // 60
  STDMETHODIMP SetMicVolume(LONG vol) override;  // 61
  STDMETHODIMP GetMicVolume(LONG* pvol) override;  // 62
  STDMETHODIMP SetControlTitle(BSTR title, LONG* pRetval) override;  // 63
  STDMETHODIMP SetControlVersion(BSTR ver, LONG* pRetval) override;  // 64
  STDMETHODIMP GetMaxVideo(LONG* max) override;  // 65
  STDMETHODIMP GetMaxAudio(LONG* max) override;  // 66
  STDMETHODIMP GetUserAccount(LONG* level) override;  // 67
  STDMETHODIMP CameraPanTilt_UA(LONG cmd, LONG useraccount, LONG* pRetval) override;  // 68
  STDMETHODIMP GetStorLimits(LONG* pRetval) override;  // 69
  STDMETHODIMP GetDLSInfo(LONG* pRetval) override;  // 70
  STDMETHODIMP IsConnect(LONG* pRetval) override;  // 71
  STDMETHODIMP SearchAvibackup(LONG vid_ch, LONG aud_ch, LONG start_time, BSTR path, LONG dls, LONG start, LONG* pRetval) override;  // 72
  STDMETHODIMP SetFullScreen(LONG* pRetval) override;  // 73
  STDMETHODIMP ConnectToNVR(BSTR addr, LONG port, LONG* pRetval) override;  // 74
  STDMETHODIMP GetModelName(LONG* pRetval) override;  // 75
  STDMETHODIMP GetMaxSensor(LONG* pRetval) override;  // 76
  STDMETHODIMP GetMaxRelay(LONG* pRetval) override;  // 77
  STDMETHODIMP SearchAvibackup2(LONG vid_ch, LONG aud_ch, LONG start_time, BSTR path, LONG dls, LONG dls_time, LONG start, LONG* pRetval) override;  // 78
  STDMETHODIMP SetHDDPlaybackData(BYTE* pbuffer, LONG lsize, LONG* pRetval) override;  // 79
  STDMETHODIMP GetVsHddCount(LONG* pRetval) override;  // 80
  STDMETHODIMP GetVsHddModelName(LONG idx, BSTR* pRetval) override;  // 81
  STDMETHODIMP GetVsHddSessionCount(LONG idx, LONG* pRetval) override;  // 82
  STDMETHODIMP SetVsHddMount(LONG idx, LONG* pRetval) override;  // 83
  STDMETHODIMP GetVsHddSessionName(LONG idx, BSTR* pRetval) override;  // 84
  STDMETHODIMP VsHddMountSession(LONG idx, LONG* pRetval) override;  // 85
  STDMETHODIMP VsHddBackupOpen(LONG type, LONG* pRetval) override;  // 86
  STDMETHODIMP VsHddBackupTell(LONG bsid, BYTE* pos, LONG* pRetval) override;  // 87
  STDMETHODIMP VsHddBackupRead(LONG bsid, BYTE* log, LONG size, LONG* pRetval) override;  // 88
  STDMETHODIMP VsHddBackupLocateIndex(LONG bsid, LONG t, LONG pos, LONG* pRetval) override;  // 89
  STDMETHODIMP VsHddBackupClose(LONG bsid, LONG* pRetval) override;  // 90
  STDMETHODIMP VsHddBackupiSeek(LONG bsid, BYTE* pos, LONG* pRetval) override;  // 91
  STDMETHODIMP VsHddUnMountSession(LONG* pRetval) override;  // 92
  STDMETHODIMP VsHddPlay(LONG speed, LONG* pRetval) override;  // 93
  STDMETHODIMP VsHddBackupSessionFirstTime(LONG idx, LONG* pRetval) override;  // 94
  STDMETHODIMP VsHddBackupSessionLastTime(LONG idx, LONG* pRetval) override;  // 95
  STDMETHODIMP GetIPbyID_IP(BSTR server, BSTR domain, BSTR* pRetval) override;  // 96
  STDMETHODIMP GetIPbyID_PORT(BSTR* pRetval) override;  // 97
  STDMETHODIMP GetLastMsg_DDNS(BSTR* pRetval) override;  // 98
  STDMETHODIMP SetRelay(LONG ch, LONG onoff, LONG* pRetval) override;  // 99
  STDMETHODIMP GetSnapshot(LONG ch, LONG buffer, LONG width, LONG height, LONG bpp, LONG* pRetval) override;  // 100
  STDMETHODIMP KeyFrameOnly(LONG onoff, LONG* pRetval) override;  // 101
  // Window (ctrl_window.cpp)
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  void OnDraw(HDC dc, const RECT& bounds, bool fromPaint) override;
  // Selects the channel under the point in split 4, 9 or 16; false in single view.
  BOOL HitTest(POINT pt);

  using Handler = LRESULT (CVesmira_Ctrl_Hdd::*)(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnIgnored(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClearConnected(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFireNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFireCallback(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRestartConnection(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDisconnected(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnQueueConnect(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDataConnect(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLogin(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCreateDecoder(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetSplit(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStatistics(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMenuConnect(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCmdSockNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCtlSockNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOperationMode(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCmdSockState(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCapture(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAudioUpload(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAudioDeviceError(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAviWriteError(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnQueueJob12(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnResetSockets(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDeleteSockets(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStreamTime(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnBackupProgress(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStorLimits(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDlsInfo(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSearchBackupStarted(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSearchBackupStopped(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSearchBackupOpen(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSearchBackupClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSearchBackupTime(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFullScreen(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFullScreenClick(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFullScreenDblClick(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnConnectNvr(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetLogoMask(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDiskInitialized(UINT, WPARAM, LPARAM, BOOL&);

  // The renderer's members and operations that the window and the methods use; the only
  // place that touches CDDrawX (ctrl_links.cpp). Without a renderer they do nothing.
  bool RendererExists() const { return m_pRenderer != nullptr; }
  uint32_t RendererSplit() const;
  void SetRendererSplit(uint32_t split);
  uint32_t RendererPreviousSplit() const;
  void SetRendererPreviousSplit(uint32_t split);
  int32_t RendererSelectedChannel() const;
  void SetRendererSelectedChannel(int32_t channel);
  uint32_t RendererSizeMode() const;
  void SetRendererSizeMode(uint32_t mode);
  bool RendererHasFrameSurface() const;
  void RendererPresent(bool recompose);
  void RendererUpdateWindowRect();
  void RendererRefresh();
  void RendererRepaint();
  void RendererClearAndRelease();
  void SetRendererPresentMask(uint32_t mask);
  void SetRendererLogoMask(uint32_t mask);
  void SetRendererOperationMode(uint32_t mode, uint32_t mosaicLayout);
  void SetRendererLiveMask(uint32_t mask);
  void SetRendererChannelTitle(int32_t channel, const wchar_t* title);
  int32_t RendererDisplayDepth() const;
  // Replaces the decoder wrapper (colour space 0, the renderer's depth); H.264 has one per
  // decode thread.
  void RecreateDecoder(int32_t channels, uint32_t codec, int worker = 0);
  CCriticalSection& DecoderLockOf(uint32_t codec, int worker);
  // The command socket: exists from window creation to destruction; open while its socket is.
  bool CommandSocketExists() const { return m_pCommandSock != nullptr; }
  bool CommandSocketOpen() const;
  int32_t DvrVideoChannels() const;
  int32_t DvrAudioChannels() const;
  bool DataSocketOpen() const;
  void RebuildOsdFlagLetters();

  // Lifecycle helpers (ctrl_lifecycle.cpp)
  void LoadFileVersion();
  // Connection thread (ctrl_connection.cpp)
  void StartConnectionThread();
  void StopConnectionThread();
  static unsigned __stdcall ConnectionThread(void* owner);
  // One connect request: mutex, random wait, connect sequence, then the outcome. False when the
  // stop event ended it.
  bool RunConnectAttempt(HANDLE mutex);
  // Connect sequence (ctrl_connect_sequence.cpp): 1 when all three connections stand.
  uint32_t ConnectSockets();
  // Closes the three connections (status, data, command) and clears the connected flag.
  void CloseSockets();
  // The address and port for one attempt, read together under m_SettingsLock.
  void SnapshotConnectionSettings(wchar_t* address, uint32_t* port);
  // Media-stream thread (ctrl_data_stream.cpp)
  uint32_t StartDataStreamThread();
  void StopDataStreamThread();
  static unsigned __stdcall DataStreamThreadProc(void* owner);
  void DataStreamThread();
  // Decode-and-render threads, decoder wrappers, frame queue (ctrl_decode_threads.cpp)
  void StartMpeg4DecodeThread();
  void StartH264DecodeThread();
  void StopMpeg4DecodeThread();
  void StopH264DecodeThread();
  static unsigned __stdcall Mpeg4DecodeThreadProc(void* owner);
  static unsigned __stdcall H264DecodeThreadProc(void* owner);
  void Mpeg4DecodeThread();
  void H264DecodeThread(int worker);
  int32_t DecodeChannelCount() const;
  bool H264DecodeRunning() const { return m_tbH264Decode[0].thread != nullptr; }
  // Sets the wake event of the thread that decodes the channel's frames of the codec.
  void WakeDecodeThread(int codec, uint32_t channel);
  void ShowPicture(int32_t channel, const DecodedPicture& pic, int32_t channels, const uint8_t* pixels, bool backlog,
                   bool* unpresented);
  void PresentDrawnPictures();
  // Both wrappers go (after the decode threads have stopped).
  void DeleteDecoderWrappers();
  // 1 when queued; the frame's head and data are copied.
  uint32_t PushFrame(FrameRecord* record);
  // 1 when a frame of the codec to show was copied into the record and its data buffer
  // (capacity bytes).
  uint32_t PopFrame(FrameRecord* record, uint32_t capacity, uint32_t codec, int worker = 0);
  int32_t PendingFrameBytes(uint32_t codec, int worker = 0);
  CFrameQueue& QueueOfCodec(uint32_t codec, int worker);
  uint32_t PushAudio(const uint8_t* data, uint32_t length);
  uint32_t PopAudio(uint8_t* out);
  void StopAudioPlaybackThread();
  void StopAudioPlaybackWorker();  // with m_AudioThreadLock held
  // Audio feeder and its wave-out player (ctrl_audio.cpp)
  void StartAudioPlaybackThread();
  static unsigned __stdcall AudioPlaybackThreadProc(void* owner);
  unsigned AudioPlaybackThread();
  // The microphone recorder, then the wave-out player (window destruction, feeder stopped).
  void DeleteAudioDevices();
  // NVR link and reader (ctrl_nvr.cpp)
  void StartNvrThreads();
  void StopNvrThreads();
  static unsigned __stdcall NvrLinkThreadProc(void* owner);
  static unsigned __stdcall NvrReaderThreadProc(void* owner);
  void NvrLinkThread();
  void NvrReaderThread();
  void StopDiskPlaybackThread();
  // Disk playback thread and its reader (ctrl_disk_playback.cpp)
  void StartDiskPlaybackThread();
  static unsigned __stdcall DiskPlaybackThreadProc(void* owner);
  void DiskPlaybackThread();
  // One host-fed frame or audio block (ctrl_local_playback.cpp); the disk playback thread feeds
  // its sub-frames here too.
  void FeedLocalPlayback(const uint8_t* data, uint32_t date, uint32_t millisec, bool audio, uint32_t size,
                         int32_t channel);
  // A zero-filled job of the type, filled by fill, queued on the command socket; false when
  // there is no command socket object or the queue refused it.
  bool QueueCommand(uint32_t type, const std::function<void(CommandJob&)>& fill);
  void DeliverRecordReply(LPARAM lp);
  // Empties the frame queue: offsets 0 and every channel waits for its next key frame.
  void ResetFrameQueue();
  // The idle picture: black, the title line and the version line.
  void DrawIdlePicture(HDC dc, const RECT& rc);
  // Backup writers and flows (ctrl_backup.cpp). m_BackupLock is held wherever a writer is
  // tested, set up, pushed into, opened or closed, so none is used while it is being closed.
  void CreateBackupWriters();
  void DeleteBackupWriters();
  // Closes all 16 writers and makes them idle; the caller holds m_BackupLock.
  void CloseBackupWritersLocked();
  // Stop of every backup on the window thread: writers closed, Ctrl_Notify 20.
  void StopAllBackups();
  bool TimeRangeBackupRunning();
  bool BackupWriterStarted(int channel);
  // Media-stream thread: a finished video frame of the channel (slot), and audio of a channel.
  void AviFrameWriter(CAVIFile* writer, FrameRecord* slot, int32_t channel, int32_t codec, int32_t is_playback);
  void BackupAudio(FrameRecord* slot, const uint8_t* payload, uint32_t length);
  // Search-backup stream (ctrl_search_backup.cpp)
  static unsigned __stdcall SearchBackupLinkThreadProc(void* owner);
  static unsigned __stdcall SearchBackupReceiveThreadProc(void* owner);
  void SearchBackupLinkThread();
  void SearchBackupReceiveThread();
  CCriticalSection m_BackupLock;

  // ---- members, in the order of the control's member table ----
  // connection settings
  wchar_t m_szAddress[kTextChars];
  uint32_t m_nPort;
  wchar_t m_szPassword[kTextChars];
  uint32_t m_nUserAccount;
  // viewing flags
  uint32_t m_bBandwidthSaving;
  uint32_t m_LivePause;
  // owned objects
  CControlSock* m_pControlSock;
  CCommandSock* m_pCommandSock;
  CTcpDataSock* m_pDataSock;
  CZan_Decoder* m_pDecoder;  // MPEG-4 (and the host's InitDecoder of other codecs)
  CZan_Decoder* m_pH264Decoder[kH264Workers] = {};  // H.264: each decode thread has its own wrapper
  // A wrapper's lock: held by its decode thread while it decodes through it, and by the window
  // thread while it replaces it (the host's InitDecoder comes while the thread decodes).
  CCriticalSection m_Mpeg4DecoderLock;
  CCriticalSection m_H264DecoderLock[kH264Workers];
  CDDrawX* m_pRenderer;
  // decode and audio threads
  ThreadBlock m_tbMpeg4Decode;
  ThreadBlock m_tbH264Decode[kH264Workers];
  H264DecodeWorker m_H264Workers[kH264Workers] = {};
  volatile LONG m_nH264Stop;  // u32 flag the H.264 decode threads also poll
  volatile LONG m_nLastPresentTick = 0;  // when a decode thread last brought the canvas to the window
  CCriticalSection m_DecodeThreadLock;  // starts (media-stream thread) against stops (window thread)
  ThreadBlock m_tbAudioPlayback;
  CWaveOut* m_pWaveOut;
  CWaveIn* m_pWaveIn;
  CCriticalSection m_WaveOutLock;  // m_pWaveOut: the feeder replaces it while the window thread uses it
  // m_tbAudioPlayback: starts (media-stream or host thread) against stops (window thread); taken
  // before m_WaveOutLock.
  CCriticalSection m_AudioThreadLock;
  // media stream
  ThreadBlock m_tbDataStream;
  // timer and owner
  CMMTimer* m_pTimer;
  HWND m_hOwner;
  // frame slots
  FrameRecord m_FrameSlots[kChannels];
  // frame queue and audio buffer
  // The frame-queue locks and KeyFrameWaitFlags are the queues' own; the audio lock likewise.
  CodecFrameQueues m_FrameQueue;
  CAudioJitterBuffer m_AudioBuffer;
  // connection state
  volatile uint32_t m_bConnected;
  // fonts
  CGdiFont m_SmallFont;
  CGdiFont m_LargeFont;
  CText m_FaceName;
  int32_t m_nLargeHeight;
  int32_t m_nSmallHeight;
  // mode and display switches
  uint32_t m_OperationMode;
  uint32_t m_OsdSwitches[5];  // R, S, M, A, L
  // capture: the file name between Capture and the WM_CAPTURE handler
  CStillCapture m_Stills;
  // backup
  CAVIFile* m_pAviFiles[kChannels];
  uint32_t m_BackupPercent;
  DlsInfo m_DlsInfo;
  // reconnection: [0] a connection is wanted, [1] reconnection allowed, [2] logged in since the request
  volatile uint32_t m_AutoReconnectFlags[3];
  // microphone and callbacks
  uint32_t m_nUploadSequence;
  // Logged in on the sockets that stand now (window thread): the upload waits for it, so that its
  // numbering starts at 0 with the login rather than with the data connection.
  uint32_t m_bLinkLoggedIn = 0;
  // The sound-device box (window thread): shown since the last login; on screen now.
  uint32_t m_bAudioErrorShown = 0;
  uint32_t m_bAudioErrorBoxUp = 0;
  HWND m_hLiveCallbackWnd;
  uint32_t m_nLiveCallbackMsg;
  // pictures
  uint8_t* m_pPictureBuffer;
  // version
  uint16_t m_FileVersion[4];
  CText m_FileVersionText;
  // connection thread: stop, connect, disconnect, link lost
  ThreadBlock m_tbConnection;
  // guards m_szAddress and m_nPort against the connection thread's snapshot
  CCriticalSection m_SettingsLock;
  // record counts, and the tag of the request whose reply may fill them
  uint32_t* m_pRecordCounts;
  uintptr_t m_RecordCountsRequest;
  // texts shown
  wchar_t m_szTitle[kTextChars];
  wchar_t m_szHostVersion[kTextChars];
  // search backup
  SOCKET m_SearchBackupSocket;
  // Writer of the running search backup (its video channel), -1 for none; its audio goes there
  // whichever audio channel the recorder sends it on. Under m_BackupLock.
  LONG m_SearchBackupWriter;
  ThreadBlock m_tbSearchBackupLink;
  ThreadBlock m_tbSearchBackupReceive;
  // full screen and NVR
  CFullScreenDlg* m_pFullScreen;
  SOCKET m_NvrSocket;
  // held by the NVR reader while it uses the socket and by the link while it closes it
  CCriticalSection m_NvrSocketLock;
  ThreadBlock m_tbNvrLink;
  ThreadBlock m_tbNvrReader;
  // status masks
  uint32_t m_LogoChannelMask;
  uint32_t m_PresentChannelMask;
  // disk playback
  int32_t m_nLocateTime;
  int32_t m_nPlaySpeed;
  CDvrDiskReader* m_pDiskReader;
  ThreadBlock* m_pDiskThread;
  CCriticalSection m_ReaderLock;
  // directory service
  CText m_DdnsAddress;
  CText m_DdnsPort;
  CText m_DdnsMessage;

  // Connection thread events (indexes into m_tbConnection.events).
  static constexpr int kEventStop = 0;
  static constexpr int kEventConnect = 1;
  static constexpr int kEventDisconnect = 2;
  static constexpr int kEventLinkLost = 3;

 private:
  class StreamSink;
  // Releases what OnCreate made (also after a failed OnCreate).
  void ReleaseWindowObjects();
  bool windowReady_ = false;  // OnCreate finished; OnDestroy announces the teardown once
};

}  // namespace vesmira
