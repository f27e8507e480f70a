// Starts vesmira-sim and talks to it over loopback. The wire helpers here are written for the
// tests alone, so that the simulator's encoders are checked against a second reading.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

uint32_t le32(const uint8_t* p);
uint16_t le16(const uint8_t* p);
std::vector<uint8_t> request(uint32_t p0, uint16_t p1, uint16_t code, uint32_t p2);
std::vector<uint8_t> login(uint16_t p1, const std::string& password_field_text);

class SimProcess {
 public:
  // Starts the simulator with a port file and a log in a fresh temporary folder.
  explicit SimProcess(std::vector<std::string> args);
  ~SimProcess();
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string log_path() const { return dir_ + "/sim.log"; }
  std::vector<std::string> log_lines() const;
  // Waits up to timeout_ms for a log line containing every needle; returns it or "".
  std::string wait_log(const std::vector<std::string>& needles, int timeout_ms = 3000) const;
  void terminate();
  // Waits for the process to end by itself; its exit status, or -1 on time-out.
  int wait_exit(int timeout_ms);
  bool running();

 private:
  std::string dir_;
  int pid_ = -1;
  int port_ = 0;
};

class Client {
 public:
  explicit Client(int port);  // connects to 127.0.0.1:port, fails the test when it cannot
  ~Client();
  bool ok() const { return fd_ >= 0; }
  void send(const std::vector<uint8_t>& bytes);
  void send(const std::string& text);
  // Exactly n bytes within timeout_ms, or fewer (what came before the time-out or the close).
  std::vector<uint8_t> recv_n(size_t n, int timeout_ms = 2000);
  // Everything that arrives within ms.
  std::vector<uint8_t> recv_for(int ms);
  // True when the peer closes the connection within timeout_ms.
  bool wait_closed(int timeout_ms);
  // The control's close: "BYE", shutdown of sending, linger 0.
  void close_like_control();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Packet {
  int32_t channel;
  uint32_t seq, size, zero, ext;
  uint32_t time = 0, ms = 0, total = 0;
  std::vector<uint8_t> payload;
};

// Cuts a byte stream into packets; stops at the first incomplete one (rest returned in *rest).
std::vector<Packet> parse_packets(const std::vector<uint8_t>& bytes, size_t* rest = nullptr);

// The value of "key": in a JSON line (number or string, without quotes); "" when absent.
std::string field(const std::string& line, const std::string& key);

}  // namespace simtest
