/*
 * Plays the recorder's side of the protocol on a loopback port, with canned answers that a test
 * can change. One thread accepts connections one after another, cuts the byte stream into
 * requests, logs each one and then answers it. Tests read the log, the closing bytes and the
 * connection state from their own thread, with a critical section guarding what both sides share.
 * Connections are numbered from 1, so their entries in the per-connection lists sit at the number
 * minus 1.
 */
#include "tests/wine/command_sock/fake_recorder.h"

#include <cstring>

#include "tests/support/wine_test_util/loopback_listener.h"

namespace vesmira {
namespace testing_support {

namespace {

// Lowest byte first, so 0x11 goes out as 11 00 00 00.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string Field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  return f;
}

// The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
// otherwise run into the sign bit of an int.
uint32_t Get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

// The lock and the listener must exist before the thread starts, because the thread uses both at
// once.
FakeRecorder::FakeRecorder() {
  InitializeCriticalSection(&lock_);
  listener_ = vesmira_test::ListenOnLoopback(&port_);
  thread_ = CreateThread(nullptr, 0, &FakeRecorder::ThreadProc, this, 0, nullptr);
}

// The thread is joined before the listener and the lock go away. Its waits last at most 20 ms
// each, so it soon notices stop_.
FakeRecorder::~FakeRecorder() {
  InterlockedExchange(&stop_, 1);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  closesocket(listener_);
  DeleteCriticalSection(&lock_);
}

void FakeRecorder::SetSilent(uint16_t command) {
  EnterCriticalSection(&lock_);
  silent.insert(command);
  LeaveCriticalSection(&lock_);
}

DWORD WINAPI FakeRecorder::ThreadProc(void* self) {
  static_cast<FakeRecorder*>(self)->Run();
  return 0;
}

void FakeRecorder::Run() {
  while (!stop_) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(listener_, &r);
    timeval tv = {0, 20000};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) continue;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    EnterCriticalSection(&lock_);
    const int connection = ++connections_;
    trailers_.push_back(std::string());
    closed_.push_back(false);
    LeaveCriticalSection(&lock_);
    Serve(s, connection);
    closesocket(s);
    EnterCriticalSection(&lock_);
    closed_[connection - 1] = true;
    LeaveCriticalSection(&lock_);
  }
}

// A request is a 12-byte header: P0 in bytes 0 to 3, P1 in 4 and 5, the command in 6 and 7, P2 in
// 8 to 11. Bytes that do not yet fill a request stay in pending and are also stored as the
// trailer, which is how a final BYE of three bytes becomes visible.
void FakeRecorder::Serve(SOCKET s, int connection) {
  std::string pending;
  while (!stop_) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv = {0, 20000};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) continue;
    char buf[4096];
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending.append(buf, n);
    for (;;) {
      if (pending.size() < 12) break;
      const unsigned char* h = reinterpret_cast<const unsigned char*>(pending.data());
      LoggedRequest req;
      req.connection = connection;
      req.p0 = Get32(h);
      req.p1 = static_cast<uint16_t>(h[4] | h[5] << 8);
      req.command = static_cast<uint16_t>(h[6] | h[7] << 8);
      req.p2 = Get32(h + 8);
      size_t used = 12;
      if (req.command == 12) {
        // The header stays in pending too, so the whole login is parsed again once its 20 password
        // bytes are there.
        if (pending.size() < 32) break;
        req.passwordField = pending.substr(12, 20);
        used = 32;
      }
      req.tick = GetTickCount();
      // The pointer h looks into pending, so every field must be read before this erase.
      pending.erase(0, used);
      EnterCriticalSection(&lock_);
      requests_.push_back(req);
      const bool drop = dropOnCommand != 0 && req.command == dropOnCommand;
      LeaveCriticalSection(&lock_);
      if (drop) {
        // With a linger time of 0, the closesocket in Run resets the connection instead of closing
        // it in order.
        linger lg = {1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
        return;
      }
      if (!Answer(s, req)) return;
    }
    EnterCriticalSection(&lock_);
    trailers_[connection - 1] = pending;
    LeaveCriticalSection(&lock_);
  }
}

// Builds the reply under the lock but sends it after leaving, so a slow send cannot block a test
// that reads the log. A silent or reply-less command returns true and keeps the connection; only a
// failed send ends it.
bool FakeRecorder::Answer(SOCKET s, const LoggedRequest& r) {
  EnterCriticalSection(&lock_);
  std::string reply;
  const bool quiet = silent.count(r.command) != 0;
  switch (r.command) {
    case 12: Put32(reply, loginReply); break;
    case 24: Put32(reply, playbackReply); break;
    case 25: reply = Field(version, 20); break;
    case 30:
      Put32(reply, 0x11);
      Put32(reply, videoChannels);
      Put32(reply, audioChannels);
      Put32(reply, 0x33);
      Put32(reply, 0x44);
      Put32(reply, 0x55);
      break;
    case 37: Put32(reply, panTiltReply); break;
    case 40: Put32(reply, recordDateReply); break;
    case 41:
      reply.assign(recordMapReply.begin(), recordMapReply.end());
      reply.resize(r.p2, '\0');  // the size the request announced
      break;
    case 60: Put32(reply, r.p1 < 5 ? storageValues[r.p1] : 0); break;
    case 61: Put32(reply, backupChannelsReply); break;
    case 70: reply = Field(model, 20); break;
    case 71: reply.push_back(static_cast<char>(sensors)); break;
    case 72: reply.push_back(static_cast<char>(relays)); break;
    default: break;  // commands without a reply
  }
  LeaveCriticalSection(&lock_);
  if (quiet || reply.empty()) return true;
  size_t sent = 0;
  while (sent < reply.size()) {
    const int n = send(s, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::vector<LoggedRequest> FakeRecorder::Requests() {
  EnterCriticalSection(&lock_);
  std::vector<LoggedRequest> copy = requests_;
  LeaveCriticalSection(&lock_);
  return copy;
}

std::vector<uint16_t> FakeRecorder::Commands(int connection) {
  std::vector<uint16_t> out;
  for (const LoggedRequest& r : Requests())
    if (r.connection == connection) out.push_back(r.command);
  return out;
}

std::string FakeRecorder::Trailer(int connection) {
  EnterCriticalSection(&lock_);
  std::string t = connection >= 1 && connection <= static_cast<int>(trailers_.size()) ? trailers_[connection - 1] : "";
  LeaveCriticalSection(&lock_);
  return t;
}

// Sleeps without pumping messages, so a worker that is sending to the calling thread's window
// stays blocked meanwhile.
bool FakeRecorder::WaitForRequests(size_t count, DWORD ms) {
  const DWORD start = GetTickCount();
  while (Requests().size() < count) {
    if (GetTickCount() - start >= ms) return false;
    Sleep(5);
  }
  return true;
}

bool FakeRecorder::WaitForTrailer(int connection, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    // Waits for the connection's end and not for the first stored bytes, since the trailer can
    // change until then.
    const bool done = connection <= static_cast<int>(closed_.size()) && closed_[connection - 1];
    LeaveCriticalSection(&lock_);
    if (done) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(5);
  }
}

bool FakeRecorder::WaitForConnection(int connection, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    const bool there = connections_ >= connection;
    LeaveCriticalSection(&lock_);
    if (there) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(5);
  }
}

}  // namespace testing_support
}  // namespace vesmira
