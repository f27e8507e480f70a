// The control's links to the objects of the presentation and network layers. Each function is
// the single place where the control reaches into that object; while the object does not
// exist (before the window, or in a build without that layer) it answers with the
// do-nothing form.
#include "control/object/vesmira_ctrl_hdd.h"
#include "media/win/ddraw_x.h"
#include "control/object/osd_flag_letters.h"
#include "net/win/command_sock.h"
#include "net/win/control_sock.h"
#include "net/win/tcp_data_sock.h"

namespace vesmira {

uint32_t CVesmira_Ctrl_Hdd::RendererSplit() const { return m_pRenderer ? m_pRenderer->Split.load() : 1; }
void CVesmira_Ctrl_Hdd::SetRendererSplit(uint32_t split) {
  if (m_pRenderer) m_pRenderer->Split = split;
}
uint32_t CVesmira_Ctrl_Hdd::RendererPreviousSplit() const { return m_pRenderer ? m_pRenderer->PreviousSplit.load() : 1; }
void CVesmira_Ctrl_Hdd::SetRendererPreviousSplit(uint32_t split) {
  if (m_pRenderer) m_pRenderer->PreviousSplit = split;
}
int32_t CVesmira_Ctrl_Hdd::RendererSelectedChannel() const {
  return m_pRenderer ? m_pRenderer->SelectedChannel.load() : 0;
}
void CVesmira_Ctrl_Hdd::SetRendererSelectedChannel(int32_t channel) {
  if (m_pRenderer) m_pRenderer->SelectedChannel = channel;
}
uint32_t CVesmira_Ctrl_Hdd::RendererSizeMode() const { return m_pRenderer ? m_pRenderer->SizeMode.load() : 0; }
void CVesmira_Ctrl_Hdd::SetRendererSizeMode(uint32_t mode) {
  if (m_pRenderer) m_pRenderer->SizeMode = mode;
}
// The frame surfaces exist (and carry a frame size) from the first picture until released.
bool CVesmira_Ctrl_Hdd::RendererHasFrameSurface() const { return m_pRenderer && m_pRenderer->FrameWidth.load() != 0; }
void CVesmira_Ctrl_Hdd::RendererPresent(bool recompose) {
  if (m_pRenderer) m_pRenderer->Present(recompose ? TRUE : FALSE);
}
void CVesmira_Ctrl_Hdd::RendererUpdateWindowRect() {
  if (m_pRenderer) m_pRenderer->UpdateWindowRect();
}
void CVesmira_Ctrl_Hdd::RendererRefresh() {
  if (m_pRenderer) m_pRenderer->Refresh();
}
void CVesmira_Ctrl_Hdd::RendererRepaint() {
  if (m_pRenderer) m_pRenderer->Repaint();
}
void CVesmira_Ctrl_Hdd::RendererClearAndRelease() {
  if (!m_pRenderer) return;
  m_pRenderer->Clear();
  m_pRenderer->ReleaseSurfaces();
}
void CVesmira_Ctrl_Hdd::SetRendererPresentMask(uint32_t mask) {
  if (m_pRenderer) m_pRenderer->PresentChannelMask = mask;
}
void CVesmira_Ctrl_Hdd::SetRendererLogoMask(uint32_t mask) {
  if (m_pRenderer) m_pRenderer->LogoChannelMask = mask;
}
void CVesmira_Ctrl_Hdd::SetRendererOperationMode(uint32_t mode, uint32_t mosaicLayout) {
  if (!m_pRenderer) return;
  m_pRenderer->OperationMode = mode;
  m_pRenderer->MosaicLayout = mosaicLayout;
}

void CVesmira_Ctrl_Hdd::SetRendererLiveMask(uint32_t mask) {
  if (m_pRenderer) m_pRenderer->SetLiveChannelMask(mask);
}

bool CVesmira_Ctrl_Hdd::CommandSocketOpen() const { return m_pCommandSock && m_pCommandSock->IsOpen(); }
int32_t CVesmira_Ctrl_Hdd::DvrVideoChannels() const {
  return m_pCommandSock ? static_cast<int32_t>(m_pCommandSock->VideoChannels()) : 0;
}
int32_t CVesmira_Ctrl_Hdd::DvrAudioChannels() const {
  return m_pCommandSock ? static_cast<int32_t>(m_pCommandSock->AudioChannels()) : 0;
}
bool CVesmira_Ctrl_Hdd::DataSocketOpen() const { return m_pDataSock && m_pDataSock->GetSocket() != INVALID_SOCKET; }

// Each 16-bit mask is read once: the status receiver writes the record without a lock.
void CVesmira_Ctrl_Hdd::RebuildOsdFlagLetters() {
  if (!m_pRenderer) return;
  StatusMasks masks = {};
  if (m_pControlSock) {
    const volatile DvrStatusRecord& r = m_pControlSock->kept_record;
    masks = {r.sensor_mask, r.alarm_mask, r.video_present_mask, r.motion_mask, r.recording_mask};
  }
  wchar_t letters[kChannels][3];
  BuildOsdFlagLetters(masks, m_OsdSwitches, letters);
  for (int n = 0; n < kChannels; ++n) m_pRenderer->SetOsdFlagLetters(n, letters[n]);
}

void CVesmira_Ctrl_Hdd::SetRendererChannelTitle(int32_t channel, const wchar_t* title) {
  if (m_pRenderer) m_pRenderer->SetChannelTitle(channel, title);
}

int32_t CVesmira_Ctrl_Hdd::RendererDisplayDepth() const { return m_pRenderer ? static_cast<int32_t>(m_pRenderer->DisplayDepth.load()) : 32; }

}  // namespace vesmira
