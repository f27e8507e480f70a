/*
 * Turns a notice number and its value into a record of effects without performing any of them. Two
 * switches cover the two notice sources; small builders fill in the event and the login state, and
 * single branches add further effects. A notice with no matching branch yields a default record,
 * which fires nothing and keeps the logged-in flag.
 */
#include "control/core/notice_translate.h"

#include "control/core/notify_codes.h"

namespace vesmira {

namespace {

// Sets the event fields alone; the logged-in flag stays at kKeep and the other effects stay off
// unless the caller turns them on.
NoticeEffect Fire(int32_t code, int32_t p1 = 0, int32_t p2 = 0) {
  NoticeEffect e;
  e.fire = true;
  e.code = code;
  e.param1 = p1;
  e.param2 = p2;
  return e;
}

NoticeEffect LoggedIn(int32_t code, int32_t videos, int32_t audios) {
  NoticeEffect e = Fire(code, videos, audios);
  e.loggedInFlag = 1;
  e.loginSucceeded = true;
  return e;
}

// A login that did not succeed: no reconnection until the next login, teardown first.
NoticeEffect LoginFailed(int32_t code) {
  NoticeEffect e = Fire(code);
  e.loggedInFlag = 0;
  e.disconnectBefore = true;
  return e;
}

}  // namespace

NoticeEffect TranslateCmdSockNotify(uint32_t notice, int32_t value, int32_t videos, int32_t audios) {
  switch (notice) {
    case kCmdLogin:
      if (value == 0) return LoggedIn(kNotifyLoggedIn, videos, audios);
      // A socket failure in the plain login (-2) ends it like a refusal, so the host is
      // never left waiting for a login result that never comes.
      if (value == -1 || value == -2) return LoginFailed(kNotifyLoginFailed);
      return NoticeEffect();
    case kCmdLiveSent: {
      NoticeEffect e = Fire(kNotifyLiveSent);
      e.resetVideo = true;
      return e;
    }
    case kCmdPlayback:
      if (value == 2) return Fire(kNotifyPlaybackRefused);
      if (value == 3) return Fire(kNotifyPlaybackRefused2);
      // Values other than 2 and 3 count as an answer, 0 included.
      return Fire(kNotifyPlaybackAnswered);
    case kCmdRecordDate:
      return Fire(kNotifyRecordDate, 0, value);
    case kCmdRecordMap: {
      NoticeEffect e = Fire(kNotifyRecordMapReady);
      e.copyRecordReply = true;
      e.releaseSurfacesAfter = true;
      return e;
    }
    case kCmdPasswordRefused: {
      NoticeEffect e = Fire(kNotifyPasswordRefused);
      e.disconnectBefore = true;
      return e;
    }
    case kCmdAccountLogin:
      if (value == 0) return LoggedIn(kNotifyLoggedInAccount, videos, audios);
      if (value == -1) return LoginFailed(kNotifyLoginFailed);
      // Unlike the plain login, -2 has its own event code here, though the teardown and the
      // cleared flag are the same as for -1.
      if (value == -2) return LoginFailed(kNotifyAccountRefused);
      return NoticeEffect();
    case kCmdAccountPanTilt:
      if (value == -1) return Fire(kNotifyPtzAccountRefused);
      if (value == -2) return Fire(kNotifyPtzAccountFailed);
      // Success is silent: a value other than -1 or -2 fires no event.
      return NoticeEffect();
    case kCmdAccountRefused:
      return LoginFailed(kNotifyLoginFailed);
    default:
      return NoticeEffect();
  }
}

NoticeEffect TranslateCtlSockNotify(uint32_t notice, int32_t value, uint32_t operationMode) {
  switch (notice) {
    case kCtlVideoPresent: {
      NoticeEffect e = Fire(kNotifyVideoPresentMask, 0, value);
      e.setPresentMask = true;
      return e;
    }
    case kCtlSensor:
      return Fire(kNotifySensorMask, 0, value);
    case kCtlAlarm:
      return Fire(kNotifyAlarmMask, 0, value);
    case kCtlRecording:
      return Fire(kNotifyRecordingMask, 0, value);
    case kCtlStatusValue:
      return Fire(kNotifyStatusValue, 0, value);
    case kCtlMotion:
      return Fire(kNotifyMotionMask, 0, value);
    case kCtlPlaybackEnd:
      // In mode 2 this shares its event code with a playback reply of 2; in other modes the notice
      // has no effect.
      return operationMode == 2 ? Fire(kNotifyPlaybackRefused) : NoticeEffect();
    case kCtlRecorderBye: {
      NoticeEffect e = Fire(kNotifyRecorderDisconnect);
      // The event goes out before the teardown, the reverse of the refused password, where the
      // teardown comes first.
      e.disconnectAfter = true;
      return e;
    }
    case kCtlRecordDone: {
      // Starts from an empty record, not from Fire, so the letters are rebuilt without an event to
      // the host.
      NoticeEffect e;
      e.rebuildOsdLetters = true;
      return e;
    }
    case kCtlLogoMask: {
      NoticeEffect e = Fire(kNotifyLogoMask, 0, value);
      e.setLogoMask = true;
      return e;
    }
    default:
      return NoticeEffect();
  }
}

}  // namespace vesmira
