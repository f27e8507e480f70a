// An in-process recorder for the command-socket tests: listens on 127.0.0.1, serves one
// connection after another on its own thread, answers the command requests with replies of
// the recorder's fixed sizes (written here from the protocol tables, not with the control's
// encoders), and logs every request it got.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vesmira {
namespace testing_support {

struct LoggedRequest {
  int connection;  // 1 for the first accepted connection
  uint16_t command;
  uint32_t p0;
  uint16_t p1;
  uint32_t p2;
  std::string passwordField;  // the 20 bytes after a login header
  DWORD tick;
};

class FakeRecorder {
 public:
  FakeRecorder();
  ~FakeRecorder();

  uint16_t port() const { return port_; }

  // Replies (set before the requests arrive; read under the lock).
  uint32_t loginReply = 0;
  uint32_t videoChannels = 4;
  uint32_t audioChannels = 4;
  std::string version = "v5.0";
  std::string model = "QR-1604";
  uint8_t sensors = 8;
  uint8_t relays = 2;
  uint32_t playbackReply = 0;
  uint32_t panTiltReply = 0;
  uint32_t recordDateReply = 0x20261226;
  uint32_t storageValues[5] = {0, 111, 222, 333, 444};
  uint32_t backupChannelsReply = 5;
  std::vector<uint8_t> recordMapReply;  // video x 6000 bytes; zeros when empty
  std::set<uint16_t> silent;            // commands that get no reply
  uint16_t dropOnCommand = 0;           // reset the connection when this command arrives

  void SetSilent(uint16_t command);
  std::vector<LoggedRequest> Requests();
  std::vector<uint16_t> Commands(int connection);
  // Bytes that followed the last whole request of a connection when it closed ("BYE").
  std::string Trailer(int connection);
  bool WaitForRequests(size_t count, DWORD ms);
  bool WaitForTrailer(int connection, DWORD ms);
  bool WaitForConnection(int connection, DWORD ms);

 private:
  static DWORD WINAPI ThreadProc(void* self);
  void Run();
  void Serve(SOCKET s, int connection);
  bool Answer(SOCKET s, const LoggedRequest& r);

  CRITICAL_SECTION lock_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  HANDLE thread_ = nullptr;
  volatile LONG stop_ = 0;
  int connections_ = 0;
  std::vector<LoggedRequest> requests_;
  std::vector<std::string> trailers_;
  std::vector<bool> closed_;
};

}  // namespace testing_support
}  // namespace vesmira
