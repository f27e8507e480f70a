// Command-line options of vesmira-sim.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

struct ScheduledCommand {
  bool after_login = false;  // relative to the first successful login, else to the start
  uint64_t at_ms = 0;
  std::string command;       // a control line, e.g. "drop" or "status9 video=0xF"
};

struct SimOptions {
  int port = 0;
  std::string port_file;
  std::string log_file;
  std::string control_file;
  double time_limit_s = 120;

  uint32_t video_channels = 16;
  uint32_t audio_channels = 4;
  std::string password;      // empty: every password is accepted
  std::string version = "v5.0";
  std::string model = "VSM-1600";
  uint32_t sensors = 16;
  uint32_t relays = 4;

  uint32_t login_reply = 0;            // reply to an accepted login
  bool refuse_login = false;
  uint32_t refuse_login_code = 102;    // reply to every login while refusing
  uint32_t wrong_password_reply = 102; // reply to a login with a wrong password
  uint32_t playback_reply = 0;
  uint32_t pan_tilt_reply = 0;
  uint32_t backup_channels_reply = 0;
  uint32_t record_date_reply = 0x7FFFFFFF;
  uint32_t storage_limits[2] = {1000, 250};
  uint32_t dls_values[2] = {0, 0};

  bool stall = false;
  uint32_t refuse_after = 0;         // connections of a set accepted before the port refuses
  double refuse_for_s = 2;           // how long it then refuses
  bool bad_packets = false;
  double bad_first_s = 2;
  double bad_every_s = 5;

  std::string h264_file;
  bool keep_start_codes = false;     // H.264 units after the first of a frame keep the file's start codes
  std::string mpeg4_file;
  std::string audio_file;
  uint32_t mpeg4_mask = 0xAAAAAAAA;  // channels that carry MPEG-4 when both fixtures are given
  double fps = 25;
  bool fps_given = false;             // else taken from FILE.info ("fps N") when there is one
  uint32_t packet_payload = 8192;    // payload bytes per media packet
  uint32_t audio_chunk = 512;        // µ-law bytes per audio packet
  uint32_t audio_ext = 8;            // extension length of audio packets
  double search_seconds = 10;        // recorded seconds a search backup delivers
  double search_speed = 4;           // search-backup pace, in multiples of real time
  bool search_audio_bits = false;    // search-backup audio from the mask's bits V + k, not the video bits
  bool misstamp = false;             // one frame of a search backup stamped far away:
  uint32_t misstamp_frame = 0;       //   its frame number (from 0)
  uint32_t misstamp_seconds = 0;     //   added to its time (negative as the 32-bit pattern)

  std::vector<ScheduledCommand> schedule;
};

// Parses argv into opts; on failure returns false with a message in error.
bool parse_options(int argc, char** argv, SimOptions& opts, std::string& error);

// "3s", "2500ms", "1.5", "login+2s" -> when. False for anything else.
bool parse_when(const std::string& text, ScheduledCommand& when);

// Decimal, 0x-hex, or negative (-1 = 0xFFFFFFFF) 32-bit value.
bool parse_u32(const std::string& text, uint32_t& value);

extern const char* const kUsage;

}  // namespace vsim
