// Where an AVI file's bytes go: a Win32 file in the control, memory or stdio in tests and tools.
#pragma once

#include <cstdint>

namespace vesmira {

class AviFileSink {
 public:
  virtual ~AviFileSink() = default;
  // Writes length bytes at the current position; returns how many were written.
  virtual uint32_t Write(const void* data, uint32_t length) = 0;
  // Moves the position to an absolute offset; false when that fails.
  virtual bool Seek(uint32_t offset) = 0;
};

}  // namespace vesmira
