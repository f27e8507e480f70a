// Recorder side of the status connection: messages with a 12-byte header, keep-alives of 12 zero bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

constexpr size_t kStatusHeaderSize = 12;

struct StatusRecordFields {
  uint16_t sensor = 0, alarm = 0, video = 0, motion = 0, record = 0;
  uint32_t value = 0;
  uint32_t len1 = 24;  // first body part; the 24-byte record is cut or zero-padded to it
  uint32_t len2 = 0;   // second body part, zero bytes
};

std::vector<uint8_t> build_status_header(uint32_t type, uint32_t len1, uint32_t len2);
std::vector<uint8_t> build_status_record(const StatusRecordFields& f);

// Parses a control line such as "status9 video=0xF alarm=1 value=7 len2=8", "msg6", "msg8",
// "msg79 0x3", "msg TYPE LEN1 LEN2" into the bytes to send. False with a message on error.
bool build_status_message(const std::string& line, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vsim
