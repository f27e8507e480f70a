// The recorder: one epoll loop over the listeners (port and port + 1, 127.0.0.1 only), the
// control's connections, the paced media streams, the control file and the schedule.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/simulator/command_responder.h"
#include "tools/simulator/control_file.h"
#include "tools/simulator/json_line.h"
#include "tools/simulator/media_stream.h"
#include "tools/simulator/set_state.h"
#include "tools/simulator/sim_options.h"

namespace vsim {

class SimServer {
 public:
  SimServer(const SimOptions& opts, MediaSources sources);
  ~SimServer();

  // Binds the listeners and writes the port file; false with a message on failure.
  bool start(std::string& error);
  int port() const { return port_; }
  // Runs until the time limit, a signal or "quit"; returns the exit status.
  int run();

 private:
  enum class Role { kStatus, kCommand, kData, kSearch, kNvr };

  struct Conn {
    int id = 0;
    int fd = -1;
    Role role = Role::kStatus;
    int set_id = -1;
    std::string peer;
    uint64_t accepted_ms = 0;
    bool got_bytes = false;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t out_off = 0;
    bool want_write = false;
    uint64_t keepalives = 0;
    uint64_t last_keepalive_ms = 0;
    std::unique_ptr<MediaStream> stream;
    uint64_t next_due = UINT64_MAX;
  };

  struct ConnSet {
    int id = 0;
    std::vector<int> members;  // status, command, data connections in accept order
    SetState st;
    uint64_t last_accept_ms = 0;
    bool abandoned = false;
  };

  static const char* role_name(Role r);
  uint64_t now_ms() const;
  void log(const char* conn, const JsonLine& j);
  void log_conn(const Conn& c, JsonLine j);

  void accept_on(int listen_fd, bool search);
  void assign_roles(ConnSet& set);
  void on_readable(Conn& c);
  void on_writable(Conn& c);
  void process_input(Conn& c);
  void process_status(Conn& c);
  void process_command(Conn& c);
  void process_data(Conn& c);
  void process_nvr(Conn& c);
  void close_conn(int id, const char* reason, bool reset = false);
  void queue_out(Conn& c, const uint8_t* p, size_t n);
  void queue_out(Conn& c, const std::vector<uint8_t>& v) { queue_out(c, v.data(), v.size()); }
  bool flush(Conn& c);
  void update_epoll(Conn& c);
  bool has_room(const Conn& c) const;

  Conn* find_conn(int id);
  Conn* member(ConnSet& set, Role r);
  void apply_effects(ConnSet& set, uint32_t effects);
  void update_data_stream(ConnSet& set);
  void update_search_streams();
  void start_stream(Conn& c, const StreamSpec& spec);
  void pump_streams();
  StreamSpec channel_spec(StreamKind kind, uint32_t mask) const;

  void execute(const std::string& line, const char* source);
  void run_schedule();
  void drop_all(bool reset);
  void stop_listening();
  void resume_listening();

  const SimOptions& opts_;
  MediaSources sources_;
  CommandResponder responder_;
  EventLog log_;
  ControlFile control_;
  int epoll_fd_ = -1, listen_fd_ = -1, search_fd_ = -1, signal_fd_ = -1;
  int port_ = 0;
  uint64_t start_ns_ = 0;
  int next_conn_id_ = 1, next_set_id_ = 1;
  std::map<int, Conn> conns_;
  std::map<int, ConnSet> sets_;
  int current_set_ = -1;
  int search_owner_ = -1;  // the set that last opened a search backup
  bool stall_ = false;
  bool quit_ = false;
  std::string exit_reason_;
  uint64_t first_login_ms_ = 0;
  bool logged_in_once_ = false;
  std::vector<bool> schedule_done_;
  uint64_t next_control_poll_ = 0;
  uint64_t listen_again_ms_ = 0;  // while the port refuses: when it listens again
};

}  // namespace vsim
