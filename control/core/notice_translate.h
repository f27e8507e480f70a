// What the control window does with a notice of the command worker (WM_CMDSOCK_NOTIFY) or of
// the status connection (WM_CTLSOCK_NOTIFY): pure decisions; the window handlers carry them out.
//
// Order of the steps for the handler:
//   1. loggedInFlag (AutoReconnectFlags[2]) when not kKeep;
//   2. loginSucceeded: send WM_VIDEO_CHANNELS(videos), upload sequence number = 0;
//   3. disconnectBefore: send WM_DISCONNECTED(1);
//   4. resetVideo: renderer Clear + ReleaseSurfaces; frame-queue offsets 0, all key-frame waits 1;
//      setPresentMask / setLogoMask: the control's and the renderer's mask = value;
//      rebuildOsdLetters: RebuildOsdFlagLetters, then Present without recomposition;
//      copyRecordReply: lParam is the worker's RecordReply (net/win/command_job.h); for a
//      trusted host copy its size bytes of data to hostBuffer (the worker never writes there);
//   5. fire: Ctrl_Notify(code, param1, param2);
//   6. releaseSurfacesAfter: renderer Clear + ReleaseSurfaces;
//      disconnectAfter: send WM_DISCONNECTED(1).
#pragma once

#include <cstdint>

namespace vesmira {

struct NoticeEffect {
  static constexpr int8_t kKeep = -1;

  bool fire = false;
  int32_t code = 0;
  int32_t param1 = 0;
  int32_t param2 = 0;
  int8_t loggedInFlag = kKeep;
  bool loginSucceeded = false;
  bool disconnectBefore = false;
  bool resetVideo = false;
  bool setPresentMask = false;
  bool setLogoMask = false;
  bool rebuildOsdLetters = false;
  bool copyRecordReply = false;
  bool releaseSurfacesAfter = false;
  bool disconnectAfter = false;
};

// videos and audios: the channel counts the command socket keeps from the login.
NoticeEffect TranslateCmdSockNotify(uint32_t notice, int32_t value, int32_t videos, int32_t audios);

// operationMode: the control's OperationMode (status notice 10 counts only in mode 2).
NoticeEffect TranslateCtlSockNotify(uint32_t notice, int32_t value, uint32_t operationMode);

}  // namespace vesmira
