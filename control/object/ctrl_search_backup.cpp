// The search-backup stream: a second connection to the recorder's port + 1 that carries the
// recorded frames of a search backup. The link thread owns the connection and wakes the receive
// thread, which cuts the packets, assembles frames per channel and feeds the writers whose
// backup is a search backup.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "backup/win/cavi_file.h"
#include "control/core/aligned_alloc.h"
#include "control/core/private_messages.h"
#include "control/core/stream_classify.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "control/win/time_win.h"
#include "net/core/stream_packet.h"

namespace vesmira {

namespace {

// Moves a search backup from the recorder's second port into the channels' AVI writers. Opening
// starts two threads: the link thread connects, publishes the socket in m_SearchBackupSocket and
// turns Winsock's read notices into the receive thread's wake event. The receive thread reads the
// bytes, cuts them into packets and joins video payloads in one slot per channel, where a frame
// counts as complete when the next one starts. The slots belong to the receive thread alone; calls
// on the writers are made under m_BackupLock.
constexpr int kEventWake = 1;
constexpr uint32_t kReceiveBufferBytes = 1048576;
constexpr uint32_t kCompactAbove = 524288;
constexpr uint32_t kHeaderBytes = 20;
// Limit for the size field, which includes the extension. With its header a packet takes at most
// 131092 bytes, about an eighth of the receive buffer; a raised limit must still fit there.
constexpr uint32_t kMaxPacketSize = 131072;
constexpr long kConnectTimeoutSeconds = 2;

// Copied byte by byte because a packet can begin at any offset in the buffer, so its fields need
// not be aligned. The value keeps the machine's byte order.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Tries the text as a numeric address first and asks the name service only if that fails, taking
// the first IPv4 address found. False when the text does not fit the buffer or the name has no
// such address.
bool ResolveAddress(const wchar_t* text, in_addr* out) {
  char ansi[kTextChars] = {};
  if (!WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, ansi, sizeof ansi - 1, nullptr, nullptr)) return false;
  const unsigned long dotted = inet_addr(ansi);
  if (dotted != INADDR_NONE) {
    out->s_addr = dotted;
    return true;
  }
  const hostent* h = gethostbyname(ansi);
  if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) return false;
  std::memcpy(out, h->h_addr_list[0], sizeof *out);
  return true;
}

// The receive thread's own state; the frame slots are laid out like the media stream's.
struct SearchReceiveState {
  uint8_t* buffer = nullptr;
  // Bytes from read up to fill are received but not yet parsed; read never passes fill.
  uint32_t read = 0;
  uint32_t fill = 0;
  FrameRecord slots[kChannels] = {};
  bool overflowed[kChannels] = {};  // the frame grew past its slot: dropped up to the next start
  bool gate = false;
  uint32_t last_time = 0;

  // After a failure Free is still due: what was allocated so far stays in the state, and the
  // remaining pointers are null.
  bool Allocate() {
    buffer = static_cast<uint8_t*>(std::malloc(kReceiveBufferBytes));
    if (!buffer) return false;
    for (int i = 0; i < kChannels; ++i) {
      slots[i].data = static_cast<uint8_t*>(AlignedMalloc(kFrameSlotSize));
      if (!slots[i].data) return false;
      std::memset(slots[i].data, 0, kFrameSlotSize);
      slots[i].channel = static_cast<uint32_t>(i);
    }
    return true;
  }
  void Free() {
    std::free(buffer);
    buffer = nullptr;
    for (auto& s : slots) {
      AlignedFree(s.data);
      s.data = nullptr;
    }
  }
  // Bytes beyond length are zero at all times, so clearing the used part is enough. Length must
  // therefore still be the old one when the memset runs.
  void EmptySlot(int ch) {
    std::memset(slots[ch].data, 0, slots[ch].length);
    slots[ch].length = 0;
  }
  void DropAll() {
    read = fill = 0;
    for (int i = 0; i < kChannels; ++i) {
      EmptySlot(i);
      overflowed[i] = false;
    }
  }
};

}  // namespace

LRESULT CVesmira_Ctrl_Hdd::OnSearchBackupOpen(UINT, WPARAM, LPARAM, BOOL& handled) {
  OnSearchBackupClose(WM_SEARCH_BACKUP_CLOSE, 0, 0, handled);
  // The receive thread comes first because the link thread duplicates its wake event on starting.
  // Without a receiver no connection is made.
  if (!StartWorker(m_tbSearchBackupReceive, 1, &CVesmira_Ctrl_Hdd::SearchBackupReceiveThreadProc, this, false))
    return 0;
  StartWorker(m_tbSearchBackupLink, 0, &CVesmira_Ctrl_Hdd::SearchBackupLinkThreadProc, this, false);
  return 0;
}

// The receive thread goes first: it reads the socket that the link thread closes as it ends.
LRESULT CVesmira_Ctrl_Hdd::OnSearchBackupClose(UINT, WPARAM, LPARAM, BOOL&) {
  StopWorkerWaited(m_tbSearchBackupReceive, true);
  StopWorkerWaited(m_tbSearchBackupLink, true);
  return 0;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::SearchBackupLinkThreadProc(void* owner) {
  static_cast<CVesmira_Ctrl_Hdd*>(owner)->SearchBackupLinkThread();
  return 0;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::SearchBackupReceiveThreadProc(void* owner) {
  static_cast<CVesmira_Ctrl_Hdd*>(owner)->SearchBackupReceiveThread();
  return 0;
}

void CVesmira_Ctrl_Hdd::SearchBackupLinkThread() {
  const HANDLE stop = m_tbSearchBackupLink.events[0];
  // Its own handle of the receive thread's wake event, so a stop of that thread cannot leave
  // this one setting a closed handle.
  HANDLE wake = nullptr;
  if (m_tbSearchBackupReceive.events[kEventWake])
    DuplicateHandle(GetCurrentProcess(), m_tbSearchBackupReceive.events[kEventWake], GetCurrentProcess(), &wake, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    if (wake) CloseHandle(wake);
    return;
  }
  m_SearchBackupSocket = s;
  const WSAEVENT net = WSACreateEvent();
  // WSAEventSelect also makes the socket non-blocking, which the connect below and the receive
  // thread's recv both depend on.
  bool linked = net != WSA_INVALID_EVENT && WSAEventSelect(s, net, FD_READ) == 0;
  if (linked) {
    wchar_t address[kTextChars];
    uint32_t port = 0;
    SnapshotConnectionSettings(address, &port);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port + 1));
    linked = ResolveAddress(address, &to.sin_addr);
    if (linked) {
      // Returns before the connection stands, so its result is not used. The select decides:
      // writable means connected, while a refusal or two seconds without an answer ends the link.
      connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval limit = {kConnectTimeoutSeconds, 0};
      linked = select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(s, &writable);
    }
  }
  while (linked) {
    const HANDLE waits[2] = {stop, net};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(s, net, &events) != 0) continue;
    // Winsock signals FD_READ again after a recv that leaves data behind, so the receiver needs
    // just one recv per wake.
    if ((events.lNetworkEvents & FD_READ) && events.iErrorCode[FD_READ_BIT] == 0 && wake) SetEvent(wake);
  }
  if (net != WSA_INVALID_EVENT) WSACloseEvent(net);
  // A linger time of zero makes closesocket drop the connection at once instead of waiting. A
  // failed connect also comes through here; the farewell send then fails, and its result is
  // ignored.
  linger off = {1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
  send(s, "BYE", 3, 0);
  shutdown(s, SD_SEND);
  CancelIo(reinterpret_cast<HANDLE>(s));
  closesocket(s);
  m_SearchBackupSocket = INVALID_SOCKET;
  if (wake) CloseHandle(wake);
}

void CVesmira_Ctrl_Hdd::SearchBackupReceiveThread() {
  ThreadBlock& tb = m_tbSearchBackupReceive;
  const HANDLE stop = tb.events[0];
  SearchReceiveState st;
  const bool ready = st.Allocate();
  const uint32_t video = static_cast<uint32_t>(std::max<int32_t>(DvrVideoChannels(), 0));
  const uint32_t audio = static_cast<uint32_t>(std::max<int32_t>(DvrAudioChannels(), 0));

  // The held frame of a channel is done: the first one sets the writer up, later ones are
  // written once a key frame has opened the gate.
  auto finish_frame = [&](int ch, int start_kind) {
    FrameRecord& slot = st.slots[ch];
    CAVIFile* w = m_pAviFiles[ch];
    bool push = false;
    {
      CCritSecLock guard(m_BackupLock);
      if (w && w->IsOpen() && !w->IsStarted() && w->PushedFrames() == 0 && w->BackupState == kBackupSearch) {
        w->SetUpAndStart(0, 704, 576, 30.0, start_kind == kCodecMpeg4 ? "XVID" : "h264");
      } else if (w && w->IsStarted() && w->BackupState == kBackupSearch && w->IsOpen()) {
        int key = 0;
        ClassifyStreamStart(slot.data, slot.length, &key);
        slot.key = key ? 1 : 0;
        if (key) st.gate = true;
        slot.entry_type = kFrameEntryVideo;
        push = st.gate;
      }
    }
    // At most one frame waits in the writer's queue; the lock is not held between the tests.
    while (push) {
      {
        CCritSecLock guard(m_BackupLock);
        if (!w->IsStarted()) break;
        if (w->PendingBytes() == 0) {
          w->PushVideoFrame(&slot);
          break;
        }
      }
      if (WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) break;
    }
    st.EmptySlot(ch);
  };

  auto parse = [&]() {
    while (st.fill - st.read > kHeaderBytes) {
      const uint8_t* p = st.buffer + st.read;
      int32_t channel = static_cast<int32_t>(ReadU32(p));
      const uint32_t size = ReadU32(p + 8);
      const uint32_t ext = ReadU32(p + 16);
      // An extension longer than the packet would make the payload length wrap.
      if (size < 1 || size > kMaxPacketSize || (ext != 0 && ext != 4 && ext != 8 && ext != 12) || ext > size ||
          channel > kMaxStreamChannel) {
        st.DropAll();
        return;
      }
      if (st.fill - st.read < kHeaderBytes + size) return;
      int is_audio = 0;
      int is_playback = 0;
      const bool mapped = SplitStreamChannel(video, audio, &channel, &is_audio, &is_playback) == 0;
      // Channels without a slot are passed over.
      if (mapped && channel >= 0 && channel < kChannels) {
        const uint8_t* payload = p + kHeaderBytes + ext;
        const uint32_t plen = size - ext;
        FrameRecord& slot = st.slots[channel];
        if (ext == 8 || ext == 12) {
          const uint32_t t = ReadU32(p + kHeaderBytes);
          uint32_t ms = ReadU16(p + kHeaderBytes + 4);
          if (ms >= 1000) ms -= 1000;
          if (ms == 0) ms = 1;
          SYSTEMTIME when = {};
          UnixTimeToSystemTime(t, &when);
          when.wMilliseconds = static_cast<WORD>(ms);
          slot.time = t;
          static_assert(sizeof slot.recording_time == sizeof when, "SYSTEMTIME layout");
          std::memcpy(&slot.recording_time, &when, sizeof when);
          if (st.last_time == 0) st.last_time = t;
          if (t != st.last_time && !is_audio)
            SendMessageW(m_hWnd, WM_SEARCH_BACKUP_TIME, static_cast<WPARAM>(t), static_cast<LPARAM>(channel));
          st.last_time = t;
        }
        if (is_audio) {
          CCritSecLock guard(m_BackupLock);
          // One file holds the backup's video and its sound, whichever channel the sound is on.
          const LONG target = m_SearchBackupWriter;
          CAVIFile* w = target >= 0 && target < kChannels ? m_pAviFiles[target] : nullptr;
          if (w && w->IsStarted() && w->BackupState == kBackupSearch && w->IsOpen() && w->PushedFrames() > 0)
            w->PushAudio(payload, plen, reinterpret_cast<const SYSTEMTIME*>(&slot.recording_time));
        } else {
          int key = 0;
          const int kind = ClassifyStreamStart(payload, plen, &key);
          if (kind != -1) {
            if (slot.length > 0) finish_frame(channel, kind);
            st.overflowed[channel] = false;
          }
          if (!st.overflowed[channel]) {
            if (slot.length + plen > kFrameSlotSize) {
              // A frame that does not fit its slot is dropped whole, not written cut short.
              st.EmptySlot(channel);
              st.overflowed[channel] = true;
            } else {
              std::memcpy(slot.data + slot.length, payload, plen);
              slot.length += plen;
            }
          }
        }
      }
      st.read += kHeaderBytes + size;
    }
  };

  for (;;) {
    if (WaitForMultipleObjects(2, tb.events, FALSE, INFINITE) != WAIT_OBJECT_0 + kEventWake) break;
    const SOCKET s = m_SearchBackupSocket;
    if (!ready || s == INVALID_SOCKET) continue;
    u_long waiting = 0;
    if (ioctlsocket(s, FIONREAD, &waiting) != 0 || waiting == 0) continue;
    const uint32_t room = kReceiveBufferBytes - st.fill;
    const int want = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(waiting), room));
    int got = want > 0 ? recv(s, reinterpret_cast<char*>(st.buffer + st.fill), want, 0) : 0;
    if (got == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) continue;
      got = 0;
    }
    st.fill += static_cast<uint32_t>(got);
    if (st.read >= st.fill) continue;
    if (st.fill > kCompactAbove) {
      std::memmove(st.buffer, st.buffer + st.read, st.fill - st.read);
      st.fill -= st.read;
      st.read = 0;
    }
    parse();
  }
  st.Free();
  CCritSecLock guard(m_BackupLock);
  CloseBackupWritersLocked();
}

}  // namespace vesmira
