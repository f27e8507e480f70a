// The control's links to the objects of the presentation and network layers. Each function is
// the single place where the control reaches into that object; while the object does not
// exist (before the window, or in a build without that layer) it answers with the
// do-nothing form.
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

uint32_t CVesmira_Ctrl_Hdd::RendererSplit() const { return 1; }
void CVesmira_Ctrl_Hdd::SetRendererSplit(uint32_t) {}
uint32_t CVesmira_Ctrl_Hdd::RendererPreviousSplit() const { return 1; }
void CVesmira_Ctrl_Hdd::SetRendererPreviousSplit(uint32_t) {}
int32_t CVesmira_Ctrl_Hdd::RendererSelectedChannel() const { return 0; }
void CVesmira_Ctrl_Hdd::SetRendererSelectedChannel(int32_t) {}
uint32_t CVesmira_Ctrl_Hdd::RendererSizeMode() const { return 0; }
void CVesmira_Ctrl_Hdd::SetRendererSizeMode(uint32_t) {}
bool CVesmira_Ctrl_Hdd::RendererHasFrameSurface() const { return false; }
void CVesmira_Ctrl_Hdd::RendererPresent(bool) {}
void CVesmira_Ctrl_Hdd::RendererUpdateWindowRect() {}
void CVesmira_Ctrl_Hdd::RendererRefresh() {}
void CVesmira_Ctrl_Hdd::RendererRepaint() {}
void CVesmira_Ctrl_Hdd::RendererClearAndRelease() {}
void CVesmira_Ctrl_Hdd::SetRendererPresentMask(uint32_t) {}
void CVesmira_Ctrl_Hdd::SetRendererLogoMask(uint32_t) {}
void CVesmira_Ctrl_Hdd::SetRendererOperationMode(uint32_t, uint32_t) {}

bool CVesmira_Ctrl_Hdd::CommandSocketOpen() const { return false; }
int32_t CVesmira_Ctrl_Hdd::DvrVideoChannels() const { return 0; }
int32_t CVesmira_Ctrl_Hdd::DvrAudioChannels() const { return 0; }
bool CVesmira_Ctrl_Hdd::DataSocketOpen() const { return false; }

// The status letters live in the renderer; nothing to rebuild without one.
void CVesmira_Ctrl_Hdd::RebuildOsdFlagLetters() {}

}  // namespace vesmira
