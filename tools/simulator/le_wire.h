// Little-endian field access for the recorder's wire formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vsim {

// Shifts make the result independent of host byte order and of p's alignment. Each byte is widened
// to unsigned first, since a promoted int shifted by 24 could run into the sign bit.
inline uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Adds exactly four bytes, lowest first: 0x01020304 is appended as 04 03 02 01.
inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  put_u32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void append_u16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  put_u16(b, v);
  out.insert(out.end(), b, b + 2);
}

}  // namespace vsim
