/*
 * Runs the simulator as a child process and speaks its byte protocol over loopback TCP for the
 * tests. SimProcess forks the program, learns its port from a file in a temporary folder, and
 * follows its log by rereading it; Client then connects to that port. Free functions build
 * requests and cut replies and packets back into fields. Waits poll against a steady-clock
 * deadline, so a silent simulator leads to a time-out and not a hang.
 */
#include "tests/native/simulator/sim_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace simtest {

// The top byte is cast before the shift because p[3] would otherwise be promoted to a signed int,
// and 0x80 or more would reach its sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

static void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Lays out 12 bytes, low byte first: p0 (4), p1 (2), code (2), p2 (4).
std::vector<uint8_t> request(uint32_t p0, uint16_t p1, uint16_t code, uint32_t p2) {
  std::vector<uint8_t> v;
  put32(v, p0);
  v.push_back(uint8_t(p1));
  v.push_back(uint8_t(p1 >> 8));
  v.push_back(uint8_t(code));
  v.push_back(uint8_t(code >> 8));
  put32(v, p2);
  return v;
}

// Appends a 20-byte field to a request with code 12, 32 bytes in all. Shorter text is padded with
// zeros; text of 20 bytes or more fills the field and leaves no NUL.
std::vector<uint8_t> login(uint16_t p1, const std::string& text) {
  std::vector<uint8_t> v = request(20, p1, 12, 0);
  std::vector<uint8_t> field(20, 0);
  std::memcpy(field.data(), text.data(), text.size() < 20 ? text.size() : 20);
  v.insert(v.end(), field.begin(), field.end());
  return v;
}

static uint64_t ms_now() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

SimProcess::SimProcess(std::vector<std::string> args) {
  char tmpl[] = "/tmp/vesmira-simtest-XXXXXX";
  const char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  dir_ = d ? d : "/tmp";
  std::string port_file = dir_ + "/port";
  std::vector<std::string> argv = {VESMIRA_SIM_PATH, "--port-file", port_file, "--log", log_path()};
  bool has_limit = false;
  // The default limit of 60 is added only when the caller gave none, so a simulator left behind by
  // a broken test still has a limit.
  for (auto& a : args) has_limit |= a == "--time-limit";
  if (!has_limit) args.insert(args.end(), {"--time-limit", "60"});
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ == 0) {
    // The kernel kills the child when the parent thread that forked it ends, so a crashed test run
    // leaves no simulator; the setting survives execv.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!freopen((dir_ + "/stdout.txt").c_str(), "w", stdout)) _exit(127);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which must not
    // run or be flushed twice.
    _exit(127);
  }
  // The file may not exist or may still be empty, so opening and reading are retried every 10 ms
  // for up to 5 seconds. port_ stays 0 if no number ever appears.
  for (uint64_t end = ms_now() + 5000; ms_now() < end;) {
    std::ifstream f(port_file);
    if (f >> port_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(port_, 0) << "the simulator wrote no port file";
}

// The process is ended before its folder is removed, since it may still be writing there. The
// prefix check keeps the fallback folder, plain /tmp, from being deleted.
SimProcess::~SimProcess() {
  terminate();
  std::string cmd = "rm -rf '" + dir_ + "'";
  if (dir_.rfind("/tmp/vesmira-simtest-", 0) == 0 && std::system(cmd.c_str()) != 0) {
  }
}

// Finding the child ended also reaps it and sets pid_ to -1, so its status is gone and a later
// wait_exit returns -1.
bool SimProcess::running() {
  if (pid_ <= 0) return false;
  int st;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void SimProcess::terminate() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // SIGTERM gets 3 seconds before SIGKILL. The blocking waitpid then reaps the child so that no
  // zombie stays.
  if (wait_exit(3000) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

int SimProcess::wait_exit(int timeout_ms) {
  for (uint64_t end = ms_now() + uint64_t(timeout_ms); pid_ > 0;) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal is reported as 128 plus its number, as shells do: SIGKILL (9) gives 137.
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (ms_now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::vector<std::string> SimProcess::log_lines() const {
  std::vector<std::string> lines;
  std::ifstream f(log_path());
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}

std::string SimProcess::wait_log(const std::vector<std::string>& needles, int timeout_ms) const {
  for (uint64_t end = ms_now() + uint64_t(timeout_ms);;) {
    for (const std::string& l : log_lines()) {
      bool all = true;
      for (const std::string& n : needles) all &= l.find(n) != std::string::npos;
      if (all) return l;
    }
    // The deadline is tested after a full scan, so even a time-out of 0 looks through the log
    // once.
    if (ms_now() >= end) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Client::Client(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port;
    close(fd_);
    fd_ = -1;
  }
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

void Client::send(const std::vector<uint8_t>& b) {
  size_t at = 0;
  while (fd_ >= 0 && at < b.size()) {
    // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return where SIGPIPE would end the test program.
    ssize_t n = ::send(fd_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "send failed";
      return;
    }
    at += size_t(n);
  }
}

void Client::send(const std::string& t) { send(std::vector<uint8_t>(t.begin(), t.end())); }

std::vector<uint8_t> Client::recv_n(size_t n, int timeout_ms) {
  std::vector<uint8_t> out;
  uint64_t end = ms_now() + uint64_t(timeout_ms);
  while (fd_ >= 0 && out.size() < n) {
    uint64_t now = ms_now();
    if (now >= end) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(end - now)) <= 0) break;
    uint8_t buf[65536];
    // Never asks for more than is still missing, so bytes after the first n stay in the socket for
    // the next call.
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    ssize_t k = recv(fd_, buf, want, 0);
    if (k <= 0) break;
    out.insert(out.end(), buf, buf + k);
  }
  return out;
}

std::vector<uint8_t> Client::recv_for(int ms) {
  std::vector<uint8_t> out;
  uint64_t end = ms_now() + uint64_t(ms);
  while (fd_ >= 0) {
    uint64_t now = ms_now();
    if (now >= end) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(end - now)) <= 0) continue;
    uint8_t buf[65536];
    ssize_t k = recv(fd_, buf, sizeof buf, 0);
    if (k <= 0) break;
    out.insert(out.end(), buf, buf + k);
  }
  return out;
}

// Throws away data that arrives while waiting. End of stream and a receive error, such as a reset,
// both count as closed; a client without a socket returns false.
bool Client::wait_closed(int timeout_ms) {
  uint64_t end = ms_now() + uint64_t(timeout_ms);
  while (fd_ >= 0) {
    uint64_t now = ms_now();
    if (now >= end) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(end - now)) <= 0) continue;
    uint8_t buf[65536];
    ssize_t k = recv(fd_, buf, sizeof buf, 0);
    if (k <= 0) return true;
  }
  return false;
}

void Client::close_like_control() {
  if (fd_ < 0) return;
  // Linger on with zero seconds makes close drop the connection at once and discard unsent data,
  // so it must be set before close.
  linger l{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::send(fd_, "BYE", 3, MSG_NOSIGNAL);
  shutdown(fd_, SHUT_WR);
  close(fd_);
  fd_ = -1;
}

std::vector<Packet> parse_packets(const std::vector<uint8_t>& b, size_t* rest) {
  std::vector<Packet> out;
  size_t at = 0;
  while (b.size() - at >= 20) {
    const uint8_t* p = b.data() + at;
    Packet k;
    k.channel = int32_t(le32(p));
    k.seq = le32(p + 4);
    k.size = le32(p + 8);
    k.zero = le32(p + 12);
    k.ext = le32(p + 16);
    // size counts the extension and the payload but not the 20 header bytes. The loop condition
    // guarantees those 20, so the subtraction can't wrap.
    if (b.size() - at - 20 < k.size) break;
    const uint8_t* e = p + 20;
    // Each extension field needs both a long enough ext and enough bytes in the packet, or the
    // read would run into the next one. With size 1012 and ext 12, 1000 bytes of payload remain;
    // if size is below ext, the payload stays empty.
    if (k.ext >= 4 && k.size >= 4) k.time = le32(e);
    if (k.ext >= 8 && k.size >= 8) k.ms = le16(e + 4);
    if (k.ext >= 12 && k.size >= 12) k.total = le32(e + 8);
    if (k.size >= k.ext) k.payload.assign(e + k.ext, e + k.size);
    out.push_back(std::move(k));
    at += 20 + out.back().size;
  }
  if (rest) *rest = b.size() - at;
  return out;
}

// A plain text search, not a JSON parser: the first match of the quoted key wins and escaped
// quotes aren't understood. In "day":4646, the value runs up to the comma and gives 4646.
std::string field(const std::string& line, const std::string& key) {
  std::string k = "\"" + key + "\":";
  size_t at = line.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  if (at < line.size() && line[at] == '"') {
    size_t end = line.find('"', at + 1);
    return line.substr(at + 1, end - at - 1);
  }
  size_t end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

}  // namespace simtest
