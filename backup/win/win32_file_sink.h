// The AVI file layer's sink over a Win32 file handle.
#pragma once

#include <windows.h>

#include "backup/core/avi_file_sink.h"

namespace vesmira {

class Win32FileSink : public AviFileSink {
 public:
  // Not owned: the backup writer creates and closes the file.
  HANDLE handle = INVALID_HANDLE_VALUE;

  uint32_t Write(const void* data, uint32_t length) override;
  bool Seek(uint32_t offset) override;
};

}  // namespace vesmira
