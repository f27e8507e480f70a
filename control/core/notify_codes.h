// Ctrl_Notify event codes (nEventType) with the meaning of param1/param2.
// Codes 1, 18, 21 and 28 are never fired.
#pragma once

#include <cstdint>

namespace vesmira {

enum NotifyCode : int32_t {
  kNotifyDisconnected = 2,            // 0, 0
  kNotifyLoggedIn = 3,                // videos, audios
  kNotifyRecordDate = 4,              // 0, reply value
  kNotifyRecordMapReady = 5,          // 0, 0
  kNotifyPlaybackRefused = 6,         // 0, 0 (answer -1, or status type 8 in playback)
  kNotifyPlaybackAnswered = 7,        // 0, 0
  kNotifyLiveSent = 8,                // 0, 0
  kNotifyStreamTime = 9,              // 0 live / 1 playback, seconds since 1970
  kNotifyBackupProgress = 10,         // 0, percent 1-100
  kNotifyBackupFinished = 11,         // 0, 0
  kNotifyVideoPresentMask = 12,       // 0, mask
  kNotifySensorMask = 13,             // 0, mask
  kNotifyAlarmMask = 14,              // 0, mask
  kNotifyRecordingMask = 15,          // 0, mask
  kNotifyStatusValue = 16,            // 0, value
  kNotifyMotionMask = 17,             // 0, mask
  kNotifyStatistics = 19,             // frames, bytes
  kNotifyBackupStopped = 20,          // 0, 0
  kNotifyLoginFailed = 22,            // 0, 0
  kNotifyConnectFailed = 23,          // 0, 0
  kNotifyRecorderDisconnect = 24,     // 0, 0 (status type 6; connection torn down)
  kNotifyPasswordRefused = 25,        // 0, 0
  kNotifyLoggedInAccount = 26,        // videos, audios
  kNotifyAccountRefused = 27,         // 0, 0
  kNotifyPlaybackRefused2 = 29,       // 0, 0 (answer -2)
  kNotifyPtzAccountRefused = 30,      // 0, 0
  kNotifyPtzAccountFailed = 31,       // 0, 0
  kNotifyStorLimits = 32,             // the two reply values
  kNotifyDlsInfo = 33,                // the two reply values
  kNotifySearchBackupStarted = 34,    // wParam, lParam (0 or -1)
  kNotifySearchBackupStopped = 35,    // wParam, lParam (recorder's answer)
  kNotifySearchBackupTime = 36,       // seconds since 1970, channel
  kNotifyLogoMask = 37,               // 0, mask
};

// Event dispids of _IVesmira_Ctrl_HddEvents (WM_FIRE_CALLBACK carries 4 or 7).
enum EventDispId : int32_t {
  kDispDvrConnect = 1,
  kDispDvrDisconnect = 2,
  kDispCtrlNotify = 3,
  kDispCtrlLiveCallback = 4,
  kDispCtrlClickIn = 5,
  kDispCtrlDbClickIn = 6,
  kDispCtrlAudioCallback = 7,
  kDispVsHddInitialized = 8,
};

}  // namespace vesmira
