// The audio feeder with its wave-out player, and the microphone blocks on their way to the
// recorder.
#include "control/core/private_messages.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "media/win/wave_in.h"
#include "media/win/wave_out.h"
#include "net/win/tcp_data_sock.h"

namespace vesmira {

// Runs on the media-stream thread (or the host's thread for host-fed audio) whenever audio
// arrives; a feeder that already runs is kept. Under the thread lock, so that a stop on the window
// thread never meets a half-started feeder; the starter never waits for a thread here (the block
// is clear when the inner stop runs).
void CVesmira_Ctrl_Hdd::StartAudioPlaybackThread() {
  CCritSecLock thread_guard(m_AudioThreadLock);
  if (m_tbAudioPlayback.thread) return;
  StopAudioPlaybackWorker();
  // The lock is held until the new player is open, so the feeder, which takes the player under
  // it, never sees a half-made one.
  CCritSecLock guard(m_WaveOutLock);
  delete m_pWaveOut;
  m_pWaveOut = nullptr;
  if (!StartWorker(m_tbAudioPlayback, 1, &CVesmira_Ctrl_Hdd::AudioPlaybackThreadProc, this, true)) return;
  m_pWaveOut = new CWaveOut;
  // Without a device the feeder still drains the jitter buffer. The box is the window's to show:
  // on this thread it would hold up the media stream, and with it backups and the disconnect.
  if (!m_pWaveOut->Open(m_tbAudioPlayback.events[1]) && m_hWnd) PostMessageW(m_hWnd, WM_AUDIO_DEVICE_ERROR, 0, 0);
}

unsigned __stdcall CVesmira_Ctrl_Hdd::AudioPlaybackThreadProc(void* owner) {
  return static_cast<CVesmira_Ctrl_Hdd*>(owner)->AudioPlaybackThread();
}

unsigned CVesmira_Ctrl_Hdd::AudioPlaybackThread() {
  CWaveOut* player;
  {
    CCritSecLock guard(m_WaveOutLock);
    player = m_pWaveOut;
  }
  RunAudioFeeder(m_tbAudioPlayback.events, player, m_AudioBuffer);
  {
    CCritSecLock guard(m_WaveOutLock);
    if (m_pWaveOut == player) m_pWaveOut = nullptr;
    delete player;
  }
  WorkerFinished(m_tbAudioPlayback);
  return 0;
}

void CVesmira_Ctrl_Hdd::DeleteAudioDevices() {
  CWaveIn* mic = m_pWaveIn;
  m_pWaveIn = nullptr;
  delete mic;
  CCritSecLock guard(m_WaveOutLock);
  delete m_pWaveOut;
  m_pWaveOut = nullptr;
}

// Once per connection (the login clears the mark), never two at a time. The box's modal loop
// serves this thread's messages, so media, backups and a disconnect go on while it is up; the
// host may even let the control go meanwhile, so the object is held until the box returns.
LRESULT CVesmira_Ctrl_Hdd::OnAudioDeviceError(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_bAudioErrorShown || m_bAudioErrorBoxUp) return 0;
  m_bAudioErrorShown = 1;
  m_bAudioErrorBoxUp = 1;
  IUnknown* self = GetControllingUnknown();
  self->AddRef();
  ShowAudioDeviceError();
  m_bAudioErrorBoxUp = 0;
  self->Release();
  return 0;
}

// The block belongs to the sender, which waits in SendMessage until this returns. The data
// socket puts the packet header with the upload sequence number in front. Blocks recorded between
// the data connection and the login are dropped: the login starts the numbering at 0.
LRESULT CVesmira_Ctrl_Hdd::OnAudioUpload(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  if (wp == 0 || lp <= 0 || static_cast<unsigned long>(lp) > kWaveInBlockBytes) return 0;
  if (!m_bLinkLoggedIn || !DataSocketOpen()) return 0;
  m_pDataSock->SendMicrophoneAudio(reinterpret_cast<const uint8_t*>(wp), static_cast<uint32_t>(lp));
  ++m_nUploadSequence;
  return 0;
}

}  // namespace vesmira
