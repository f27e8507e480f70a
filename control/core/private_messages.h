// Private window messages of the control window. Workers post or send these to the
// window thread; the window's message map dispatches them. Plain constants so that
// portable code (translators, tests) can use them without windows.h.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr uint32_t kWmUser = 0x0400;  // WM_USER

constexpr uint32_t WM_PRIVATE_FIRST = kWmUser + 100;
constexpr uint32_t WM_PRIVATE_LAST = kWmUser + 161;

constexpr uint32_t WM_IGNORED_100 = kWmUser + 100;         // OnIgnored
constexpr uint32_t WM_CLEAR_CONNECTED = kWmUser + 101;     // 0x465
constexpr uint32_t WM_RESTART_CONNECTION = kWmUser + 120;  // 0x478
constexpr uint32_t WM_DISCONNECTED = kWmUser + 121;        // 0x479; wParam 0 fires Ctrl_Notify 2
constexpr uint32_t WM_QUEUE_CONNECT = kWmUser + 122;       // 0x47A
constexpr uint32_t WM_DATA_CONNECT = kWmUser + 123;        // 0x47B
constexpr uint32_t WM_LOGIN = kWmUser + 124;               // 0x47C
constexpr uint32_t WM_CREATE_DECODER = kWmUser + 126;      // 0x47E; wParam channels, lParam codec
constexpr uint32_t WM_SET_SPLIT = kWmUser + 128;           // 0x480; wParam split
constexpr uint32_t WM_STATISTICS = kWmUser + 129;          // 0x481; wParam frames, lParam bytes
constexpr uint32_t WM_IGNORED_131 = kWmUser + 131;
constexpr uint32_t WM_IGNORED_132 = kWmUser + 132;
constexpr uint32_t WM_IGNORED_133 = kWmUser + 133;
constexpr uint32_t WM_VIDEO_CHANNELS = kWmUser + 134;      // 0x486; wParam video channel count
constexpr uint32_t WM_CMDSOCK_NOTIFY = kWmUser + 135;      // 0x487; wParam notice, lParam value
constexpr uint32_t WM_CTLSOCK_NOTIFY = kWmUser + 136;      // 0x488; wParam notice, lParam value
constexpr uint32_t WM_OPERATION_MODE = kWmUser + 137;      // 0x489; wParam mode, lParam mask
constexpr uint32_t WM_CMDSOCK_STATE = kWmUser + 138;       // 0x48A; accepted without effect
constexpr uint32_t WM_CAPTURE = kWmUser + 139;             // 0x48B
constexpr uint32_t WM_AUDIO_UPLOAD = kWmUser + 140;        // 0x48C; wParam block, lParam length
constexpr uint32_t WM_IGNORED_141 = kWmUser + 141;
constexpr uint32_t WM_AVI_WRITE_ERROR = kWmUser + 142;     // 0x48E
constexpr uint32_t WM_QUEUE_JOB12 = kWmUser + 143;         // 0x48F
constexpr uint32_t WM_RESET_SOCKETS = kWmUser + 144;       // 0x490
constexpr uint32_t WM_DELETE_SOCKETS = kWmUser + 145;      // 0x491
constexpr uint32_t WM_STREAM_TIME = kWmUser + 146;         // 0x492; wParam 0 live/1 playback, lParam time
constexpr uint32_t WM_BACKUP_PROGRESS = kWmUser + 147;     // 0x493; lParam percent
constexpr uint32_t WM_STOR_LIMITS = kWmUser + 148;         // 0x494
constexpr uint32_t WM_DLS_INFO = kWmUser + 149;            // 0x495
constexpr uint32_t WM_SEARCH_BACKUP_STARTED = kWmUser + 150;  // 0x496
constexpr uint32_t WM_SEARCH_BACKUP_STOPPED = kWmUser + 151;  // 0x497
constexpr uint32_t WM_SEARCH_BACKUP_OPEN = kWmUser + 152;     // 0x498
constexpr uint32_t WM_SEARCH_BACKUP_CLOSE = kWmUser + 153;    // 0x499
constexpr uint32_t WM_SEARCH_BACKUP_TIME = kWmUser + 154;     // 0x49A; wParam time, lParam channel
constexpr uint32_t WM_FULLSCREEN = kWmUser + 155;             // 0x49B
constexpr uint32_t WM_IGNORED_156 = kWmUser + 156;
constexpr uint32_t WM_FULLSCREEN_CLICK = kWmUser + 157;       // 0x49D; wParam x, lParam y
constexpr uint32_t WM_FULLSCREEN_DBLCLICK = kWmUser + 158;    // 0x49E; wParam x, lParam y
constexpr uint32_t WM_CONNECT_NVR = kWmUser + 159;            // 0x49F
constexpr uint32_t WM_GET_LOGO_MASK = kWmUser + 160;          // 0x4A0
constexpr uint32_t WM_DISK_INITIALIZED = kWmUser + 161;       // 0x4A1; wParam 0 ready, -1 failed

// Hand-over of worker-thread notices to the window thread; outside +100..+161 on purpose.
constexpr uint32_t WM_FIRE_NOTIFY = kWmUser + 200;    // posted: wParam code, lParam param2 (param1 0)
constexpr uint32_t WM_FIRE_CALLBACK = kWmUser + 201;  // sent: wParam dispid 4 or 7, lParam args address
// Posted by the audio starter when the sound device cannot be opened; the window shows the box.
constexpr uint32_t WM_AUDIO_DEVICE_ERROR = kWmUser + 202;

constexpr bool IsPrivateMessage(uint32_t msg) {
  return (msg >= WM_PRIVATE_FIRST && msg <= WM_PRIVATE_LAST) || msg == WM_FIRE_NOTIFY ||
         msg == WM_FIRE_CALLBACK || msg == WM_AUDIO_DEVICE_ERROR;
}

}  // namespace vesmira
