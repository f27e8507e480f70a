/*
 * Plays the recorder on two neighbouring loopback ports, driven by one epoll loop in run.
 * accept_on groups connections of the main port into sets of three, and the place in the set gives
 * the role; process_input hands incoming bytes to the handler of that role. A command changes the
 * state of its set, apply_effects starts or stops media streams to match, and pump_streams sends
 * what is due. Writing can fail and close a connection, which destroys its Conn, so code that goes
 * on after queue_out must find the connection again by its id.
 */
#include "tools/simulator/sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "tools/simulator/le_wire.h"
#include "tools/simulator/status_messages.h"

namespace vsim {

namespace {

// These share epoll's user data field with the connection ids, so a connection must never get one
// of these values.
constexpr int kListenId = -1, kSearchListenId = -2, kSignalId = -3;
constexpr size_t kMaxOutQueue = 8u << 20;     // a data connection's backlog before frames drop
constexpr size_t kMaxInBuffer = 1u << 20;     // unparsed input kept per connection
constexpr uint64_t kSetAcceptGapMs = 3000;    // an incomplete set older than this is given up
// Compared only to log whether a request matches byte for byte; another GET is answered just the
// same.
const char kNvrRequest[] = "GET /video HTTP/1.0\r\n\r\n";
const char kNvrAnswer[] = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

// The monotonic clock keeps pacing, schedule and time limit unaffected when the system time is
// changed.
uint64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Port 0 lets the kernel choose, and getsockname then tells which port it was. On failure the
// descriptor is closed and bound_port is left alone. The socket must not block, since accept_on
// calls accept4 until it fails.
int listen_loopback(int port, int& bound_port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Lets resume_listening bind the same port again while connections accepted earlier on it are
  // still open or winding down.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  bound_port = ntohs(a.sin_port);
  return fd;
}

// Writes a temporary file and renames it over the target, so a process waiting for the file never
// reads half a number. The pid keeps two simulators from sharing a temporary file.
bool write_port_file(const std::string& path, int port) {
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return false;
  bool ok = std::fprintf(f, "%d\n", port) > 0;
  // Buffered output may reach the disk only at the close, so a failing fclose counts as a failed
  // write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case. A count of 4 gives 0xF and
// 0 gives 0.
uint32_t channel_bits(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

}  // namespace

// Time zero for the log, the schedule and the time limit is the construction, not the call of
// start. schedule_done_ holds one flag for each schedule entry, under the same index.
SimServer::SimServer(const SimOptions& opts, MediaSources sources)
    : opts_(opts), sources_(std::move(sources)), responder_(opts), control_(opts.control_file),
      start_ns_(mono_ns()), schedule_done_(opts.schedule.size(), false) {
  stall_ = opts.stall;
}

SimServer::~SimServer() {
  for (auto& [id, c] : conns_) close(c.fd);
  // A descriptor of -1 is not open; listen_fd_ has that value while the port refuses connections.
  for (int fd : {listen_fd_, search_fd_, signal_fd_, epoll_fd_})
    if (fd >= 0) close(fd);
}

const char* SimServer::role_name(Role r) {
  switch (r) {
    case Role::kStatus: return "status";
    case Role::kCommand: return "command";
    case Role::kData: return "data";
    case Role::kSearch: return "search";
    case Role::kNvr: return "nvr";
  }
  return "?";
}

uint64_t SimServer::now_ms() const { return (mono_ns() - start_ns_) / 1000000ull; }

void SimServer::log(const char* conn, const JsonLine& j) { log_.write(now_ms(), conn, j); }

void SimServer::log_conn(const Conn& c, JsonLine j) {
  j.num("id", c.id).num("set", c.set_id);
  log(role_name(c.role), j);
}

// The log is opened first, and the port file is written last, when both ports already listen:
// whoever waits for that file can connect at once.
bool SimServer::start(std::string& error) {
  if (!log_.open(opts_.log_file)) {
    error = "cannot open log " + opts_.log_file;
    return false;
  }
  // With port 0 the kernel picks p, but p + 1 may be taken, so the search starts over with another
  // p, up to 100 times. A fixed port gets a single try.
  for (int attempt = 0; attempt < 100 && listen_fd_ < 0; ++attempt) {
    int p = 0, q = 0;
    int fd = listen_loopback(opts_.port, p);
    if (fd < 0) break;
    int sfd = p < 65535 ? listen_loopback(p + 1, q) : -1;
    if (sfd < 0) {
      close(fd);
      if (opts_.port != 0) break;
      continue;
    }
    listen_fd_ = fd;
    search_fd_ = sfd;
    port_ = p;
  }
  if (listen_fd_ < 0) {
    error = opts_.port ? "cannot listen on 127.0.0.1:" + std::to_string(opts_.port) + " and the port after it"
                       : "cannot find two free ports in a row on 127.0.0.1";
    return false;
  }
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGHUP);
  // The signals must be blocked for signalfd to deliver them; otherwise their default action would
  // end the process before run could log the exit.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal_fd_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (signal_fd_ < 0 || epoll_fd_ < 0) {
    error = "cannot set up epoll";
    return false;
  }
  auto add = [&](int fd, int id) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Widened through int64_t so that the negative ids come back unchanged from the casts in run.
    ev.data.u64 = uint64_t(int64_t(id));
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  };
  add(listen_fd_, kListenId);
  add(search_fd_, kSearchListenId);
  add(signal_fd_, kSignalId);
  if (!opts_.port_file.empty() && !write_port_file(opts_.port_file, port_)) {
    error = "cannot write port file " + opts_.port_file;
    return false;
  }
  JsonLine j;
  j.str("event", "listening").num("port", port_).num("search_port", port_ + 1)
      .num("video", opts_.video_channels).num("audio", opts_.audio_channels)
      .str("version", opts_.version).boolean("stall", stall_);
  log("server", j);
  return true;
}

SimServer::Conn* SimServer::find_conn(int id) {
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : &it->second;
}

// Ids of closed connections stay in members, so each one is looked up and skipped when it is gone.
// Returns null when no open connection has the role.
SimServer::Conn* SimServer::member(ConnSet& set, Role r) {
  for (int id : set.members) {
    Conn* c = find_conn(id);
    if (c && c->role == r) return c;
  }
  return nullptr;
}

// Takes connections until accept4 fails, normally because none is waiting. Search connections
// belong to the set that owns the search and are not listed among its members.
void SimServer::accept_on(int lfd, bool search) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn c;
    c.id = next_conn_id_++;
    c.fd = fd;
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    c.peer = std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
    c.accepted_ms = now_ms();
    int id = c.id;
    conns_.emplace(id, std::move(c));
    // From here on the entry in the map is the one to change; the local c has been moved from.
    Conn& cr = conns_[id];
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = uint64_t(id);
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    if (search) {
      cr.role = Role::kSearch;
      cr.set_id = search_owner_;
      log_conn(cr, JsonLine().str("event", "accept").str("peer", cr.peer));
      // The search may have been started before this connection came, in which case its stream
      // begins now.
      update_search_streams();
      continue;
    }
    // The control opens status, command and data connections in this order; a connection
    // joins the current set until it holds three.
    auto cur = sets_.find(current_set_);
    ConnSet* set = cur == sets_.end() ? nullptr : &cur->second;
    // A new set starts when the current one is full, was given up or has been quiet for too long.
    // With the last accept at 1000 ms, a connection at 4500 ms opens a new set, because 3500 is
    // above 3000.
    if (!set || set->abandoned || set->members.size() >= 3 ||
        cr.accepted_ms - set->last_accept_ms > kSetAcceptGapMs) {
      int sid = next_set_id_++;
      sets_[sid].id = sid;
      current_set_ = sid;
      set = &sets_[sid];
    }
    set->members.push_back(id);
    set->last_accept_ms = cr.accepted_ms;
    cr.set_id = set->id;
    // The position is the role: 0 is status, 1 command and 2 data, so the order of the Role values
    // matters.
    cr.role = Role(set->members.size() - 1);
    log_conn(cr, JsonLine().str("event", "accept").str("peer", cr.peer));
    // The live or playback request may have arrived on the command connection before this one
    // opened.
    if (cr.role == Role::kData) update_data_stream(*set);
    if (opts_.refuse_after && set->members.size() == opts_.refuse_after) {
      stop_listening();
      // stop_listening has closed lfd, so the loop must not call accept4 on it again.
      return;
    }
  }
}

// Closing the socket makes the kernel refuse new connections; a full backlog would only leave them
// waiting. The search port stays open, and run calls resume_listening once the time is up.
void SimServer::stop_listening() {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
  close(listen_fd_);
  listen_fd_ = -1;
  listen_again_ms_ = now_ms() + uint64_t(opts_.refuse_for_s * 1000);
  log("server", JsonLine().str("event", "refusing").num("for_ms", int64_t(opts_.refuse_for_s * 1000)));
}

void SimServer::resume_listening() {
  int p = 0;
  listen_fd_ = listen_loopback(port_, p);
  if (listen_fd_ < 0) {
    // The port could not be bound again yet, so run makes another attempt in 100 ms.
    listen_again_ms_ = now_ms() + 100;
    return;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = uint64_t(int64_t(kListenId));
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  log("server", JsonLine().str("event", "listening_again").num("port", port_));
}

// Needed after an NVR connection has left the set: those behind it move up one place. If the first
// of three leaves, the former command connection becomes status and the former data connection
// becomes command.
void SimServer::assign_roles(ConnSet& set) {
  for (size_t i = 0; i < set.members.size(); ++i) {
    Conn* c = find_conn(set.members[i]);
    if (!c) continue;
    Role r = Role(i);
    if (c->role != r) {
      log_conn(*c, JsonLine().str("event", "role").str("was", role_name(c->role)).str("now", role_name(r)));
      c->role = r;
      if (r == Role::kData) update_data_stream(set);
    }
  }
}

// Counts only bytes not sent yet. The limit decides whether new media is added and does not cut
// the queue, so one pump can take the backlog past it.
bool SimServer::has_room(const Conn& c) const { return c.out.size() - c.out_off < kMaxOutQueue; }

// EPOLLOUT is requested only while output is waiting. A socket that can take data reports it on
// every wait, so leaving the flag on would keep the loop spinning.
void SimServer::update_epoll(Conn& c) {
  bool want = c.out_off < c.out.size();
  if (want == c.want_write) return;
  c.want_write = want;
  epoll_event ev{};
  ev.events = uint32_t(EPOLLIN | EPOLLRDHUP) | (want ? uint32_t(EPOLLOUT) : 0u);
  ev.data.u64 = uint64_t(c.id);
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
}

// Sends as much as the socket takes and leaves the rest for on_writable. False means a real send
// error; closing is left to the caller, because that destroys c.
bool SimServer::flush(Conn& c) {
  while (c.out_off < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.out_off, c.out.size() - c.out_off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out_off += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  if (c.out_off == c.out.size()) {
    c.out.clear();
    c.out_off = 0;
  } else if (c.out_off > (1u << 20)) {
    // Sent bytes are skipped by an offset and removed only once they exceed 1 MiB, which saves
    // moving a long backlog after every send.
    c.out.erase(c.out.begin(), c.out.begin() + long(c.out_off));
    c.out_off = 0;
  }
  update_epoll(c);
  return true;
}

// May close the connection, after which c refers to nothing. Callers keep the id and ask find_conn
// before they go on.
void SimServer::queue_out(Conn& c, const uint8_t* p, size_t n) {
  if (!n) return;
  c.out.insert(c.out.end(), p, p + n);
  if (!flush(c)) close_conn(c.id, "send_error");
}

void SimServer::on_writable(Conn& c) {
  if (!flush(c)) close_conn(c.id, "send_error");
}

void SimServer::on_readable(Conn& c) {
  // Copied because process_input can destroy c, and the check after it needs the id.
  const int id = c.id;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      if (c.in.size() + size_t(n) > kMaxInBuffer) {
        log_conn(c, JsonLine().str("event", "input_overflow").num("bytes", int64_t(c.in.size() + size_t(n))));
        // Everything buffered so far is thrown away but the bytes just read are kept, and the
        // connection stays open.
        c.in.clear();
      }
      c.in.insert(c.in.end(), buf, buf + n);
      process_input(c);
      if (!find_conn(id)) return;
      continue;
    }
    if (n == 0) {
      close_conn(id, "eof");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    close_conn(id, errno == ECONNRESET ? "reset" : "recv_error");
    return;
  }
}

void SimServer::process_input(Conn& c) {
  if (!c.got_bytes && c.role != Role::kSearch) {
    // An NVR request comes to the same port; it is known by its first bytes.
    size_t k = c.in.size() < 4 ? c.in.size() : 4;
    // Compares as many bytes as have arrived, up to four. "GE" could still become a GET and waits;
    // a first byte other than G settles it at once.
    bool prefix = std::memcmp(c.in.data(), "GET ", k) == 0;
    if (prefix && k < 4) return;  // wait for the rest of the verb
    c.got_bytes = true;
    if (prefix) {
      Role was = c.role;
      c.role = Role::kNvr;
      auto sit = sets_.find(c.set_id);
      if (sit != sets_.end()) {
        auto& m = sit->second.members;
        for (size_t i = 0; i < m.size(); ++i)
          if (m[i] == c.id) {
            m.erase(m.begin() + long(i));
            break;
          }
        // The request had taken a place in a set, and with it a role that belongs to the control's
        // own connection.
        assign_roles(sit->second);
      }
      // With no set, close_conn will not mark one as abandoned on behalf of this connection.
      c.set_id = -1;
      log_conn(c, JsonLine().str("event", "role").str("was", role_name(was)).str("now", "nvr"));
    }
  }
  switch (c.role) {
    case Role::kStatus: process_status(c); break;
    case Role::kCommand: process_command(c); break;
    case Role::kData: process_data(c); break;
    case Role::kNvr: process_nvr(c); break;
    case Role::kSearch:
      // One or two bytes may be the start of "BYE", and a complete "BYE" stays in the buffer for
      // close_conn to report.
      if (c.in.size() > 3 || (c.in.size() == 3 && std::memcmp(c.in.data(), "BYE", 3) != 0)) {
        log_conn(c, JsonLine().str("req", "unexpected").num("bytes", int64_t(c.in.size())));
        c.in.clear();
      }
      break;
  }
}

// Status input comes in headers of a fixed size. One made of zeros only is a keepalive, logged
// with the time since the one before, or since the accept for the first; no header gets an answer
// here.
void SimServer::process_status(Conn& c) {
  while (c.in.size() >= kStatusHeaderSize) {
    const uint8_t* p = c.in.data();
    bool zero = true;
    for (size_t i = 0; i < kStatusHeaderSize; ++i) zero &= p[i] == 0;
    uint64_t t = now_ms();
    if (zero) {
      ++c.keepalives;
      JsonLine j;
      j.str("req", "keepalive").num("n", int64_t(c.keepalives));
      if (c.keepalives == 1) j.num("since_accept_ms", int64_t(t - c.accepted_ms));
      else j.num("gap_ms", int64_t(t - c.last_keepalive_ms));
      c.last_keepalive_ms = t;
      log_conn(c, j);
    } else {
      log_conn(c, JsonLine().str("req", "unknown").num("w0", get_u32(p)).num("w1", get_u32(p + 4))
                      .num("w2", get_u32(p + 8)));
    }
    c.in.erase(c.in.begin(), c.in.begin() + kStatusHeaderSize);
  }
}

void SimServer::process_command(Conn& c) {
  const int id = c.id;
  size_t need;
  // A request is handled only when all its bytes are there. A size of 0 ends the loop and leaves
  // the input for the next read.
  while ((need = CommandResponder::request_size(c.in.data(), c.in.size())) && c.in.size() >= need) {
    auto sit = sets_.find(c.set_id);
    if (sit == sets_.end()) return;
    ConnSet& set = sit->second;
    CommandOutcome r = responder_.handle(c.in.data(), set.st);
    // Removed before the reply goes out: if sending fails, close_conn would otherwise log the
    // handled request as a partial one.
    c.in.erase(c.in.begin(), c.in.begin() + long(need));
    if (stall_) r.log.boolean("stalled", true);
    else if (!r.reply.empty()) r.log.num("reply_size", int64_t(r.reply.size()));
    log_conn(c, r.log);
    // While stalled the request is still handled and logged, but no reply is sent and no stream is
    // started or stopped.
    if (stall_) continue;
    queue_out(c, r.reply);
    // Once c is closed its set may have been erased as well, so the reference set must not be used
    // either.
    if (!find_conn(id)) return;
    if ((r.effects & kEffectLogin) && !logged_in_once_) {
      // Only the first login counts; it is the zero point for the schedule's "login+" times.
      logged_in_once_ = true;
      first_login_ms_ = now_ms();
    }
    apply_effects(set, r.effects);
    if (!find_conn(id)) return;
  }
}

void SimServer::process_data(Conn& c) {
  // The control's microphone upload: header with extension 0, then the µ-law bytes.
  while (c.in.size() >= kPacketHeaderSize) {
    StreamPacketHeaderView h = read_packet_header(c.in.data());
    bool ext_ok = h.ext_len == 0 || h.ext_len == 4 || h.ext_len == 8 || h.ext_len == 12;
    // Checked before waiting for the payload, as a wrong size could keep the loop waiting for
    // bytes that never come. Nothing marks where the next packet begins, so all buffered input is
    // dropped.
    if (!ext_ok || h.size > kMaxPacketSize || h.size < h.ext_len) {
      log_conn(c, JsonLine().str("req", "mic_bad_header").num("channel", h.channel).num("seq", h.sequence)
                      .num("size", h.size).num("ext", h.ext_len).num("dropped", int64_t(c.in.size())));
      c.in.clear();
      return;
    }
    if (c.in.size() < kPacketHeaderSize + h.size) return;
    // The smallest and largest audio byte: enough to tell mu-law silence (0xFF or 0x7F) from raw PCM.
    int64_t lo = -1, hi = -1;
    // With an extension of 8 and a size of 520, the audio lies at bytes 28..539, which is 512
    // bytes. Without audio both values stay -1.
    for (size_t i = kPacketHeaderSize + h.ext_len; i < kPacketHeaderSize + h.size; ++i) {
      if (lo < 0 || c.in[i] < lo) lo = c.in[i];
      if (c.in[i] > hi) hi = c.in[i];
    }
    log_conn(c, JsonLine().str("req", "mic").num("channel", h.channel).num("seq", h.sequence)
                    .num("size", h.size).num("zero", h.zero).num("ext", h.ext_len)
                    .num("audio_bytes", int64_t(h.size - h.ext_len)).num("audio_min", lo).num("audio_max", hi));
    c.in.erase(c.in.begin(), c.in.begin() + long(kPacketHeaderSize + h.size));
  }
}

// Collects input until the empty line that ends an HTTP request, sends the fixed answer and then
// starts the stream on the same connection. Any path is accepted.
void SimServer::process_nvr(Conn& c) {
  if (c.stream) {  // after the request nothing more is expected but the close
    if (c.in.size() > 3 || (c.in.size() == 3 && std::memcmp(c.in.data(), "BYE", 3) != 0)) {
      log_conn(c, JsonLine().str("req", "unexpected").num("bytes", int64_t(c.in.size())));
      c.in.clear();
    }
    return;
  }
  std::string text(c.in.begin(), c.in.end());
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) {
    // Input that still has no end after 4096 bytes closes the connection.
    if (text.size() > 4096) {
      log_conn(c, JsonLine().str("req", "get_too_long").num("bytes", int64_t(text.size())));
      close_conn(c.id, "bad_request");
    }
    return;
  }
  if (stall_) {
    log_conn(c, JsonLine().str("req", "get").boolean("stalled", true));
    c.in.clear();
    return;
  }
  std::string request = text.substr(0, end + 4);
  std::string line = request.substr(0, request.find("\r\n"));
  std::istringstream words(line);
  std::string verb, path, proto;
  words >> verb >> path >> proto;
  log_conn(c, JsonLine().str("req", "get").str("path", path).str("protocol", proto)
                  .num("bytes", int64_t(request.size())).boolean("exact", request == kNvrRequest));
  c.in.erase(c.in.begin(), c.in.begin() + long(request.size()));
  const int id = c.id;
  // sizeof counts the terminating zero of the string, which must not go out ahead of the media.
  queue_out(c, reinterpret_cast<const uint8_t*>(kNvrAnswer), sizeof kNvrAnswer - 1);
  if (Conn* still = find_conn(id)) {
    // Mask 1 selects channel 0 only.
    StreamSpec spec = channel_spec(StreamKind::kNvr, 1);
    start_stream(*still, spec);
  }
}

// The one place that removes a connection. An unknown id is ignored, so closing twice does
// nothing. What is left in the buffer is logged first: a farewell "BYE" or an unfinished request.
void SimServer::close_conn(int id, const char* reason, bool reset) {
  Conn* c = find_conn(id);
  if (!c) return;
  if (c->in.size() == 3 && std::memcmp(c->in.data(), "BYE", 3) == 0) log_conn(*c, JsonLine().str("req", "bye"));
  else if (!c->in.empty())
    log_conn(*c, JsonLine().str("req", "partial").num("bytes", int64_t(c->in.size())));
  JsonLine j;
  j.str("event", "close").str("reason", reason);
  if (c->role == Role::kStatus) j.num("keepalives", int64_t(c->keepalives));
  if (c->stream) j.num("frames", int64_t(c->stream->frames_sent()));
  log_conn(*c, j);
  if (reset) {
    // Lingering for zero seconds makes close send a reset instead of an orderly end, and unsent
    // data is discarded.
    linger l{1, 0};
    setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
  close(c->fd);
  auto sit = sets_.find(c->set_id);
  if (sit != sets_.end() && c->role != Role::kSearch && c->role != Role::kNvr) {
    ConnSet& set = sit->second;
    auto& m = set.members;
    bool listed = false;
    for (int mid : m) listed |= mid == id;
    // The next connection then starts a set of its own and does not become the missing member of
    // this one.
    if (listed && m.size() < 3) set.abandoned = true;  // the control gave this attempt up
    // Erased before the search for open members, so that this connection is not counted; c must
    // not be used after this.
    conns_.erase(id);
    bool any_open = false;
    for (int mid : m) any_open |= find_conn(mid) != nullptr;
    // The current set is kept even when nothing in it is open, since accept_on still looks at it
    // for the next connection.
    if (!any_open && current_set_ != set.id) sets_.erase(sit);
    return;
  }
  conns_.erase(id);
}

void SimServer::apply_effects(ConnSet& set, uint32_t effects) {
  if (effects & (kEffectLive | kEffectPlayback | kEffectKeyOnly)) update_data_stream(set);
  if (effects & kEffectSearch) {
    // The set that has a search open takes over the search connections. When it closes the search
    // it remains the owner, and the update below stops its streams.
    if (set.st.search_open) search_owner_ = set.id;
    update_search_streams();
  }
}

StreamSpec SimServer::channel_spec(StreamKind kind, uint32_t mask) const {
  const uint32_t v = opts_.video_channels, a = opts_.audio_channels;
  StreamSpec s;
  s.kind = kind;
  s.video_mask = mask & channel_bits(v);
  // Audio channel k goes with video bit k, so with 16 video and 4 audio channels a mask of 0xFF
  // gives video 0xFF and audio 0xF.
  s.audio_mask = mask & channel_bits(v) & channel_bits(a);
  bool live = kind == StreamKind::kLive || kind == StreamKind::kNvr;
  // Stream channels: live video 0..V-1, live audio V..V+A-1, playback video V+A..2V+A-1,
  // playback audio 2V+A..2V+2A-1.
  s.video_base = live ? 0 : v + a;
  // With 16 video and 4 audio channels, live audio is 16..19, playback video 20..35 and playback
  // audio 36..39.
  s.audio_base = live ? v : 2 * v + a;
  s.wall_clock = live;
  s.bad_packets = opts_.bad_packets && kind != StreamKind::kNvr;
  return s;
}

// Replaces a stream that is already running. The new one begins again at frame 0 and packet
// sequence 0, and next_due 0 makes the next pump_streams serve it at once.
void SimServer::start_stream(Conn& c, const StreamSpec& spec) {
  c.stream = std::make_unique<MediaStream>(spec, sources_, opts_, now_ms());
  c.next_due = 0;
  log_conn(c, JsonLine().str("event", "stream_start").str("stream", stream_kind_name(spec.kind))
                  .num("video_mask", spec.video_mask).num("audio_mask", spec.audio_mask)
                  .num("start_time", spec.start_time));
}

// Makes the data connection match what the set asked for; live wins over playback when both masks
// are set. Each call with a mask starts the stream afresh. Without a data connection nothing
// happens, and accept_on calls again when one joins.
void SimServer::update_data_stream(ConnSet& set) {
  Conn* data = member(set, Role::kData);
  if (!data) return;
  const SetState& st = set.st;
  StreamSpec spec;
  if (st.live_mask) {
    spec = channel_spec(StreamKind::kLive, st.live_mask);
  } else if (st.playback_mask) {
    spec = channel_spec(StreamKind::kPlayback, st.playback_mask);
    // Without a requested time the playback starts one hour before now.
    spec.start_time = st.playback_time ? st.playback_time : uint32_t(time(nullptr)) - 3600;
  } else {
    if (data->stream) {
      log_conn(*data, JsonLine().str("event", "stream_stop").str("stream", stream_kind_name(data->stream->spec().kind)));
      data->stream.reset();
      data->next_due = UINT64_MAX;
    }
    return;
  }
  spec.key_only = st.key_frames_only;
  start_stream(*data, spec);
}

void SimServer::update_search_streams() {
  auto sit = sets_.find(search_owner_);
  const SetState* st = sit == sets_.end() ? nullptr : &sit->second.st;
  for (auto& [id, c] : conns_) {
    if (c.role != Role::kSearch) continue;
    // A search connection accepted before any set owned the search joins the owner here.
    if (c.set_id < 0) c.set_id = search_owner_;
    bool want = st && c.set_id == search_owner_ && st->search_on && st->search_mask;
    if (want) {
      // An unchanged request keeps its stream, also one that has already finished, so repeated
      // commands do not start the delivery over. The mask is limited in the same way as the one
      // stored in the spec.
      if (c.stream && c.stream->spec().start_time == st->search_time &&
          c.stream->spec().video_mask == (st->search_mask & channel_bits(opts_.video_channels)))
        continue;
      StreamSpec spec = channel_spec(StreamKind::kSearch, st->search_mask);
      // The control asks for audio channel k with bit V + k of the mask.
      if (opts_.search_audio_bits && opts_.video_channels < 32)
        spec.audio_mask = (st->search_mask >> opts_.video_channels) & channel_bits(opts_.audio_channels);
      spec.start_time = st->search_time;
      // At speed 4, ten recorded seconds are delivered in 2.5 seconds.
      spec.rate = opts_.search_speed;
      spec.duration_s = opts_.search_seconds;
      spec.bad_packets = false;
      start_stream(c, spec);
    } else if (c.stream) {
      log_conn(c, JsonLine().str("event", "stream_stop").str("stream", "search"));
      c.stream.reset();
      c.next_due = UINT64_MAX;
    }
  }
}

// Collects the ids first, because queue_out can remove a connection from conns_ while a loop over
// it would still be running. During a stall the streams do not advance; afterwards pump skips what
// was missed if it is late by more than a second.
void SimServer::pump_streams() {
  if (stall_) return;
  uint64_t now = now_ms();
  std::vector<int> due;
  for (auto& [id, c] : conns_)
    if (c.stream && c.next_due <= now) due.push_back(id);
  for (int id : due) {
    Conn* c = find_conn(id);
    if (!c || !c->stream) continue;
    std::vector<uint8_t> bytes;
    MediaStream::Notify notify = [&](const JsonLine& j) { log_conn(*c, j); };
    // Stored before queue_out, which may destroy the connection.
    c->next_due = c->stream->pump(now, bytes, has_room(*c), notify);
    queue_out(*c, bytes);
  }
}

// Ends all connections and forgets every set, logins and requests included; the listening ports
// stay as they are. Callers must hold no reference to a Conn or ConnSet across this call.
void SimServer::drop_all(bool reset) {
  JsonLine j;
  j.str("event", "drop").num("connections", int64_t(conns_.size())).boolean("reset", reset);
  log("server", j);
  std::vector<int> ids;
  for (auto& [id, c] : conns_) ids.push_back(id);
  // With no current set, close_conn can erase each set as its last member goes.
  current_set_ = -1;
  for (int id : ids) close_conn(id, "drop", reset);
  sets_.clear();
  search_owner_ = -1;
}

// Runs one line from the schedule or the control file. Status messages go to every open status
// connection, whether or not its set has logged in, and sent_to stays 0 during a stall.
void SimServer::execute(const std::string& line, const char* source) {
  std::istringstream in(line);
  std::string verb, arg;
  in >> verb >> arg;
  JsonLine j;
  j.str("event", "command").str("source", source).str("line", line);
  std::string error;
  if (verb == "status9" || verb == "msg6" || verb == "msg8" || verb == "msg79" || verb == "msg") {
    std::vector<uint8_t> bytes;
    if (!build_status_message(line, bytes, error)) {
      log("server", j.str("error", error));
      return;
    }
    int sent = 0;
    std::vector<int> targets;
    for (auto& [id, c] : conns_)
      if (c.role == Role::kStatus) targets.push_back(id);
    if (!stall_)
      for (int id : targets)
        if (Conn* c = find_conn(id)) {
          queue_out(*c, bytes);
          ++sent;
        }
    log("server", j.num("sent_to", sent).num("bytes", int64_t(bytes.size())));
  } else if (verb == "drop") {
    // Logged first, so that the command stands before the closes it causes.
    log("server", j);
    drop_all(arg == "rst");
  } else if (verb == "bad") {
    // Works without --bad-packets and does not ask whether the connection has room.
    std::vector<int> ids;
    for (auto& [id, c] : conns_)
      if (c.role == Role::kData && c.stream) ids.push_back(id);
    for (int id : ids) {
      Conn* c = find_conn(id);
      if (!c) continue;
      std::vector<uint8_t> bytes;
      c->stream->inject_bad(now_ms(), bytes, [&](const JsonLine& e) { log_conn(*c, e); });
      queue_out(*c, bytes);
    }
    log("server", j.num("streams", int64_t(ids.size())));
  } else if (verb == "stall") {
    // Any argument other than "off", or none at all, turns the stall on.
    stall_ = arg != "off";
    log("server", j.boolean("stall", stall_));
  } else if (verb == "quit") {
    log("server", j);
    quit_ = true;
    exit_reason_ = "quit";
  } else {
    log("server", j.str("error", "unknown command"));
  }
}

// Runs each entry once. With the first login at 5000 ms, "login+2s" is due at 7000 ms. Entries
// that are due in the same pass run in the order given, not by their times.
void SimServer::run_schedule() {
  uint64_t now = now_ms();
  for (size_t i = 0; i < opts_.schedule.size(); ++i) {
    if (schedule_done_[i]) continue;
    const ScheduledCommand& s = opts_.schedule[i];
    if (s.after_login && !logged_in_once_) continue;
    uint64_t at = s.after_login ? first_login_ms_ + s.at_ms : s.at_ms;
    if (now < at) continue;
    schedule_done_[i] = true;
    execute(s.command, "schedule");
  }
}

int SimServer::run() {
  // A limit of 0 lets the server run until a signal, a quit command or an epoll error ends it.
  const uint64_t limit_ms = uint64_t(opts_.time_limit_s * 1000);
  epoll_event events[64];
  while (!quit_) {
    uint64_t now = now_ms();
    if (limit_ms && now >= limit_ms) {
      exit_reason_ = "time_limit";
      break;
    }
    // Epoll reports nothing for the control file, the schedule or the end of a refusal, so the
    // wait never exceeds 20 ms. A stream that is due earlier shortens it.
    uint64_t wake = now + 20;
    for (auto& [id, c] : conns_)
      if (c.stream && c.next_due < wake) wake = c.next_due;
    int timeout = wake > now ? int(wake - now) : 0;
    int n = epoll_wait(epoll_fd_, events, 64, timeout);
    if (n < 0 && errno != EINTR) {
      exit_reason_ = "epoll_error";
      break;
    }
    for (int i = 0; i < n; ++i) {
      int id = int(int64_t(events[i].data.u64));
      if (id == kListenId) accept_on(listen_fd_, false);
      else if (id == kSearchListenId) accept_on(search_fd_, true);
      else if (id == kSignalId) {
        signalfd_siginfo si;
        while (read(signal_fd_, &si, sizeof si) == ssize_t(sizeof si)) {
          quit_ = true;
          exit_reason_ = "signal";
        }
      } else {
        Conn* c = find_conn(id);
        // An earlier event of the same batch may have closed this connection. Events carry ids and
        // not pointers, so a late one finds nothing.
        if (!c) continue;
        if (events[i].events & EPOLLOUT) on_writable(*c);
        // Looked up again because on_writable can close the connection. Errors and hang-ups go to
        // on_readable too, where recv gives the reason.
        if ((c = find_conn(id)) && (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
          on_readable(*c);
      }
    }
    now = now_ms();
    if (now >= next_control_poll_) {
      next_control_poll_ = now + 20;
      for (const std::string& line : control_.poll()) execute(line, "control");
    }
    // Commands run before the streams are pumped, so a drop, a stall or injected faults take
    // effect in the same pass.
    run_schedule();
    pump_streams();
    if (listen_fd_ < 0 && now_ms() >= listen_again_ms_) resume_listening();
  }
  JsonLine j;
  j.str("event", "exit").str("reason", exit_reason_);
  log("server", j);
  // The result is the same for each way of ending; only the log tells the reason.
  return 0;
}

}  // namespace vsim
