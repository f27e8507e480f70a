#include "control/core/h264_units.h"

namespace vesmira {

namespace {

// Offset of the next 00 00 01 at or after from, or length when there is none.
uint32_t FindStartCode(const uint8_t* d, uint32_t length, uint32_t from) {
  for (uint32_t i = from; length >= 3 && i <= length - 3;) {
    if (d[i + 2] > 1) {
      i += 3;
    } else if (d[i + 2] == 1 && d[i] == 0 && d[i + 1] == 0) {
      return i;
    } else {
      ++i;
    }
  }
  return length;
}

}  // namespace

bool NextH264Unit(const uint8_t* data, uint32_t length, uint32_t* pos, H264Unit* unit) {
  if (data == nullptr || pos == nullptr || unit == nullptr || *pos >= length) return false;
  const uint32_t code = FindStartCode(data, length, *pos);
  if (code >= length || length - code <= 3) {
    *pos = length;
    return false;
  }
  const uint32_t start = code + 3;
  // Emulation prevention keeps 00 00 01 out of a unit's bytes, so the next code ends it; the
  // header byte always belongs to the unit.
  const uint32_t next = FindStartCode(data, length, start + 1);
  uint32_t end = next;
  while (end > start + 1 && data[end - 1] == 0) --end;
  unit->offset = start;
  unit->length = end - start;
  unit->type = data[start] & 0x1F;
  *pos = next;
  return true;
}

bool H264FrameHasUnit(const uint8_t* data, uint32_t length, uint8_t type) {
  uint32_t pos = 0;
  H264Unit unit;
  while (NextH264Unit(data, length, &pos, &unit))
    if (unit.type == type) return true;
  return false;
}

}  // namespace vesmira
