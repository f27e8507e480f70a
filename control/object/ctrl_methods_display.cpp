// Display, on-screen text, audio and settings methods.
#include "control/core/private_messages.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "media/win/wave_in.h"
#include "media/win/wave_out.h"

namespace vesmira {

// S_FALSE tells the host that there is no renderer yet and nothing was drawn.
STDMETHODIMP CVesmira_Ctrl_Hdd::Paint() {
  VZ_METHOD_BEGIN
  if (!RendererExists()) return S_FALSE;
  RendererRepaint();
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::Move() {
  VZ_METHOD_BEGIN
  if (!RendererExists()) return S_FALSE;
  RendererUpdateWindowRect();
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

// The two numbers are only tested, never used as a size: 4 in the first or 1 in the second makes
// the call do nothing and return S_FALSE.
STDMETHODIMP CVesmira_Ctrl_Hdd::CtrlSize(LONG xpos, LONG ypos) {
  VZ_METHOD_BEGIN
  if (xpos == 4 || ypos == 1 || !RendererExists()) return S_FALSE;
  RendererUpdateWindowRect();
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetSelectChannel(INT nCh, INT nSplit) {
  VZ_METHOD_BEGIN
  if (!RendererExists()) return S_FALSE;
  // The unsigned cast also rejects negatives: -1 becomes 4294967295. A channel outside 0 to 15
  // keeps the current selection, but the split below is still applied.
  if (static_cast<unsigned>(nCh) <= 15) SetRendererSelectedChannel(nCh);
  // The previous split changes only on a real change. Going from 16 to 1 stores 16 as previous; a
  // second call with 1 leaves that 16 in place, where an unconditional copy would overwrite it
  // with 1.
  if (static_cast<uint32_t>(nSplit) != RendererSplit()) {
    SetRendererPreviousSplit(RendererSplit());
    SetRendererSplit(static_cast<uint32_t>(nSplit));
  }
  // Posted even when the split did not change, so a call that only selects another channel reaches
  // the window too.
  if (m_hWnd) PostMessageW(m_hWnd, WM_SET_SPLIT, RendererSplit(), 0);
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

// Without a renderer the host's variable is left as it was and the call still gives S_OK, so the
// host cannot tell this from the return value.
STDMETHODIMP CVesmira_Ctrl_Hdd::get_SelectChannel(LONG* pVal) {
  VZ_METHOD_BEGIN
  if (pVal && RendererExists()) *pVal = RendererSelectedChannel();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Follows the same rule as get_SelectChannel: no renderer means no write, but S_OK.
STDMETHODIMP CVesmira_Ctrl_Hdd::get_SplitMode(LONG* pVal) {
  VZ_METHOD_BEGIN
  if (pVal && RendererExists()) *pVal = static_cast<LONG>(RendererSplit());
  return S_OK;
  VZ_METHOD_END(S_OK)
}

namespace {
// Shared by the four size methods, which pass 1 for half, 2 for original, 3 for double and 4 for
// full. Without a renderer the mode is not kept for later, yet the result is S_OK.
HRESULT SetSizeMode(CVesmira_Ctrl_Hdd& c, uint32_t mode) {
  if (!c.RendererExists()) return S_OK;
  c.SetRendererSizeMode(mode);
  // The picture is recomposed at once so that the new size shows without waiting for another
  // frame.
  if (c.m_hWnd) c.RendererPresent(true);
  return S_OK;
}
}  // namespace

STDMETHODIMP CVesmira_Ctrl_Hdd::VideoSizeHalf() {
  VZ_METHOD_BEGIN
  return SetSizeMode(*this, 1);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VideoSizeOriginal() {
  VZ_METHOD_BEGIN
  return SetSizeMode(*this, 2);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VideoSizeDouble() {
  VZ_METHOD_BEGIN
  return SetSizeMode(*this, 3);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::VideoSizeFull() {
  VZ_METHOD_BEGIN
  return SetSizeMode(*this, 4);
  VZ_METHOD_END(S_OK)
}

// name is the address of a wide text in the host's process.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetChannelName(LONG ch, LONG name) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(41)) return S_FALSE;
  if (static_cast<uint32_t>(ch) > 15 || name == 0) return S_FALSE;
  // The value goes through an unsigned 32-bit type first, so an address with the top bit set is
  // zero-extended and not sign-extended where pointers are 64 bits wide.
  const wchar_t* text = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(name)));
  // Eight places hold the six characters of "(null)", one more character and the terminator. The
  // extra place matters: with seven, "(null)x" would be cut to "(null)" and refused as well.
  wchar_t probe[8];
  CopyBounded(probe, 8, text);
  if (wcscmp(probe, L"(null)") == 0) return S_FALSE;
  // Stored in the renderer, cut to 19 characters; the text is used as plain text.
  if (RendererExists()) {
    // The title is handed to the renderer alone. Without one, the name is dropped and the host has
    // to send it again later, although the call returns S_OK.
    wchar_t title[20];
    CopyBounded(title, 20, text);
    SetRendererChannelTitle(ch, title);
  }
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

// Only the control's own window is repainted, and only while it exists.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetControlTitle(BSTR title, LONG* pRetval) {
  VZ_METHOD_BEGIN
  CopyBounded(m_szTitle, kTextChars, BstrText(title));
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  if (pRetval) *pRetval = 1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// The text is kept even before the window exists; only the repaint depends on the window.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetControlVersion(BSTR ver, LONG* pRetval) {
  VZ_METHOD_BEGIN
  CopyBounded(m_szHostVersion, kTextChars, BstrText(ver));
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  if (pRetval) *pRetval = 1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Posting lets the call return before the window handles the switch. The argument is not written.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetFullScreen(LONG*) {
  VZ_METHOD_BEGIN
  if (m_hWnd) PostMessageW(m_hWnd, WM_FULLSCREEN, 0, 0);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

namespace {
// Index 0 is record, 1 sensor, 2 motion, 3 alarm and 4 video loss. This order differs from that of
// the status masks, so the two must not be indexed alike.
HRESULT SetOsdSwitch(CVesmira_Ctrl_Hdd& c, int index, LONG onoff) {
  c.m_OsdSwitches[index] = static_cast<uint32_t>(onoff);
  // Comes after the store, because the rebuild reads m_OsdSwitches. Without a renderer it returns
  // early, but the switch itself stays stored.
  c.RebuildOsdFlagLetters();
  if (c.RendererExists()) c.RendererPresent(false);
  return S_OK;
}
}  // namespace

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOSD_Record(LONG onoff) {
  VZ_METHOD_BEGIN
  return SetOsdSwitch(*this, 0, onoff);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOSD_Sensor(LONG onoff) {
  VZ_METHOD_BEGIN
  return SetOsdSwitch(*this, 1, onoff);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOSD_Motion(LONG onoff) {
  VZ_METHOD_BEGIN
  return SetOsdSwitch(*this, 2, onoff);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOSD_Alarm(LONG onoff) {
  VZ_METHOD_BEGIN
  return SetOsdSwitch(*this, 3, onoff);
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOSD_VideoLoss(LONG onoff) {
  VZ_METHOD_BEGIN
  return SetOsdSwitch(*this, 4, onoff);
  VZ_METHOD_END(S_OK)
}

// Levels above 15 play as 15 (a negative value counts as above 15).
STDMETHODIMP CVesmira_Ctrl_Hdd::SetVolume(LONG vol) {
  VZ_METHOD_BEGIN
  CCritSecLock guard(m_WaveOutLock);
  // The lock is held across the test and the call, so the output object cannot be swapped by
  // another holder of the lock in between. With no output, the level is dropped and not
  // remembered.
  if (m_pWaveOut) m_pWaveOut->SetVolume(static_cast<uint32_t>(vol));
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// vol is the address of a u32 in the host's process.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetVolume(LONG vol) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(25)) return S_FALSE;
  uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(vol)));
  CCritSecLock guard(m_WaveOutLock);
  // Without an output or with a zero address nothing is written, and the host's value stays as it
  // was.
  if (m_pWaveOut && out) m_pWaveOut->GetVolume(out);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// The recorder starts at once and sends its blocks to this window (WM_AUDIO_UPLOAD).
STDMETHODIMP CVesmira_Ctrl_Hdd::SetAudioUpload(LONG up) {
  VZ_METHOD_BEGIN
  if (up && !m_pWaveIn) {
    // Reached only when no recorder exists, so repeated start calls keep the running one and do
    // not open a second.
    m_pWaveIn = new CWaveIn(m_hWnd);
  } else if (!up && m_pWaveIn) {
    CWaveIn* mic = m_pWaveIn;
    // The member is cleared before the delete, so code that tests m_pWaveIn while the destructor
    // runs finds no recorder instead of one being torn down.
    m_pWaveIn = nullptr;
    delete mic;
  }
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// The level is not used; the result only tells whether a recorder exists, that is, whether
// SetAudioUpload has started one.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetMicVolume(LONG) {
  VZ_METHOD_BEGIN
  return m_pWaveIn ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

// Answers like SetMicVolume and writes nothing through the pointer.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetMicVolume(LONG*) {
  VZ_METHOD_BEGIN
  return m_pWaveIn ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::Set_Owner(LONG owner) {
  VZ_METHOD_BEGIN
  m_hOwner = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(owner)));
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::LivePause(LONG pause) {
  VZ_METHOD_BEGIN
  m_LivePause = static_cast<uint32_t>(pause);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetBandwidthSaving(LONG nFlag) {
  VZ_METHOD_BEGIN
  m_bBandwidthSaving = static_cast<uint32_t>(nFlag);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetDlsInfo(LONG zone, LONG startday, LONG endday, LONG starthour, LONG endhour) {
  VZ_METHOD_BEGIN
  ZeroMemory(&m_DlsInfo, sizeof m_DlsInfo);
  // Zone and days keep only their low eight bits, so 256 is stored as 0, while the hours keep all
  // 32. No range is checked here.
  m_DlsInfo.zone = static_cast<uint8_t>(zone);
  m_DlsInfo.startDay = static_cast<uint8_t>(startday);
  m_DlsInfo.endDay = static_cast<uint8_t>(endday);
  m_DlsInfo.startHour = static_cast<uint32_t>(starthour);
  m_DlsInfo.endHour = static_cast<uint32_t>(endhour);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Only stores the window and message number; nothing is sent from here. The handle arrives as a
// 32-bit number and is zero-extended, as in Set_Owner.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetLiveCallback(LONG hwnd, LONG msg) {
  VZ_METHOD_BEGIN
  m_hLiveCallbackWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(hwnd)));
  m_nLiveCallbackMsg = static_cast<uint32_t>(msg);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::InitDecoder(INT max_ch, INT codec) {
  VZ_METHOD_BEGIN
  RecreateDecoder(max_ch, static_cast<uint32_t>(codec));
  // The new decoders know no sequence yet: their thread goes on at each channel's next key frame.
  QueueOfCodec(static_cast<uint32_t>(codec), 0).SetAllKeyFrameWait();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::ClearLocalbackupBuffer() {
  VZ_METHOD_BEGIN
  ResetFrameQueue();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Passes the name on to Capture and drops its result, so 0 and S_OK do not tell whether a picture
// was written.
STDMETHODIMP CVesmira_Ctrl_Hdd::CaptureToFile(BSTR bsName, LONG* pRetval) {
  VZ_METHOD_BEGIN
  static_cast<IVesmira_Ctrl_Hdd*>(this)->Capture(bsName);
  if (pRetval) *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Stopping has no code of its own: it is a call of NetworkPbAvibackup with zeros and no name.
STDMETHODIMP CVesmira_Ctrl_Hdd::StopBackupToAvi() {
  VZ_METHOD_BEGIN
  static_cast<IVesmira_Ctrl_Hdd*>(this)->NetworkPbAvibackup(0, 0, 0, nullptr, 0, 0, 0);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Methods whose bodies are the common frame alone.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetLiveChannel(LONG) { VZ_METHOD_BEGIN return S_OK; VZ_METHOD_END(S_OK) }
STDMETHODIMP CVesmira_Ctrl_Hdd::SetPauseRender(LONG) { VZ_METHOD_BEGIN return S_OK; VZ_METHOD_END(S_OK) }
// Even with nothing to do, the restricted mode check still decides between S_FALSE and S_OK.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetLiveCallbackFunc(LONG) {
  VZ_METHOD_BEGIN
  return RefusesAddressMethod(30) ? S_FALSE : S_OK;
  VZ_METHOD_END(S_OK)
}
STDMETHODIMP CVesmira_Ctrl_Hdd::Disconnect() { VZ_METHOD_BEGIN return S_OK; VZ_METHOD_END(S_OK) }
STDMETHODIMP CVesmira_Ctrl_Hdd::TestMethod(BSTR, LONG, LONG*) { VZ_METHOD_BEGIN return S_OK; VZ_METHOD_END(S_OK) }

// Reports 1 without looking at the other arguments.
STDMETHODIMP CVesmira_Ctrl_Hdd::RealMethod(BSTR, LONG, LONG* lReturn) {
  VZ_METHOD_BEGIN
  if (lReturn) *lReturn = 1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// None of the host's buffers or counters is written, so S_OK does not mean that stream data was
// delivered.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetLiveStream(BYTE*, LONG*, LONG*, LONG*, LONG*) {
  VZ_METHOD_BEGIN
  return RefusesAddressMethod(35) ? S_FALSE : S_OK;
  VZ_METHOD_END(S_OK)
}

// The rate is not written; the host's variable keeps its value.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetStatisticsBR(LONG, FLOAT*) { VZ_METHOD_BEGIN return S_OK; VZ_METHOD_END(S_OK) }

// The bytes and their length are not read. A refusal in restricted mode comes before the result is
// set, so the host's variable is then untouched; otherwise it gets 1.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetHDDPlaybackData(BYTE*, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(79)) return S_FALSE;
  if (pRetval) *pRetval = 1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
