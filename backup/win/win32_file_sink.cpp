/*
 * Passes writes and seeks on to a Win32 handle, answering 0 bytes or false when the handle is
 * invalid or the call fails.
 */
#include "backup/win/win32_file_sink.h"

namespace vesmira {

uint32_t Win32FileSink::Write(const void* data, uint32_t length) {
  if (handle == INVALID_HANDLE_VALUE) return 0;
  if (length == 0) return 0;
  DWORD written = 0;
  if (!WriteFile(handle, data, length, &written, nullptr)) return 0;
  // Can be less than length, so callers compare the two.
  return written;
}

bool Win32FileSink::Seek(uint32_t offset) {
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER to;
  to.QuadPart = offset;  // unsigned: offsets above 2 GB stay positive
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace vesmira
