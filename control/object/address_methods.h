// The methods that take an address in the host's process (a LONG or BYTE* used as a pointer)
// or hand one out. In restricted mode (INTERFACESAFE_FOR_UNTRUSTED_CALLER set by the
// container) each of them gives its default output and S_FALSE without touching memory, and
// the two callback events, which hand out addresses of the control, are not fired.
#pragma once
#include <cstdint>

namespace vesmira {

constexpr int32_t kAddressMethods[] = {
    12,   // GetRecordTime: pData, the buffer that receives the record map
    25,   // GetVolume: vol, the address that receives the volume
    30,   // SetLiveCallbackFunc: func, a function address
    35,   // GetLiveStream: stream and the four outputs
    36,   // SetLocalplaybackData: data, the frame's address
    41,   // SetChannelName: name, the address of a wide text
    75,   // GetModelName: hands out the address of the model-name field
    79,   // SetHDDPlaybackData: pbuffer
    87,   // VsHddBackupTell: pos, the 8-byte buffer that receives the position
    88,   // VsHddBackupRead: log, the buffer that receives the stream bytes
    91,   // VsHddBackupiSeek: pos, the 8-byte buffer holding the position
    100,  // GetSnapshot: buffer, and width, height and bpp as addresses
};

constexpr bool IsAddressMethod(int32_t dispid) {
  for (int32_t id : kAddressMethods)
    if (id == dispid) return true;
  return false;
}

}  // namespace vesmira
