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

// Notices of the command worker: wParam of WM_CMDSOCK_NOTIFY (lParam the value).
enum CmdSockNotifyCode : uint32_t {
  kCmdLogin = 3,             // 0 ok (posted), -1 refused, -2 socket failure (sent)
  kCmdLiveSent = 4,          // 0
  kCmdPlayback = 5,          // recorder's reply; 2 failed or 0xFFFFFFFF; 3 for 0xFFFFFFFE
  kCmdRecordDate = 6,        // the recorder's u32
  kCmdRecordMap = 7,         // 0: record map or counts ready
  kCmdPasswordRefused = 13,  // 0 (reply 102), sent
  kCmdAccountLogin = 15,     // 0 ok, -1 refused, -2 socket failure (sent)
  kCmdAccountPanTilt = 16,   // -1 refused, -2 socket failure
  kCmdAccountRefused = 23,   // 0 (reply 2 to the account login), sent
};

// Notices of the status connection: wParam of WM_CTLSOCK_NOTIFY (lParam the value).
enum CtlSockNotifyCode : uint32_t {
  kCtlVideoPresent = 4,   // new video-present mask
  kCtlSensor = 5,         // new sensor mask
  kCtlAlarm = 6,          // new alarm mask
  kCtlRecording = 7,      // new recording mask
  kCtlStatusValue = 8,    // new status value
  kCtlMotion = 9,         // new motion mask
  kCtlPlaybackEnd = 10,   // status message type 8
  kCtlRecorderBye = 11,   // status message type 6
  kCtlRecordDone = 12,    // a status record was processed
  kCtlLogoMask = 14,      // status message type 79: the logo channel mask
};

}  // namespace vesmira
