// Test double of the directory-service library: DIR_getIPbyID answers with the server text as the
// address and the domain text as the port (an empty domain gives an empty port); DIR_getLastMsg
// gives kLastMessage. Both use the C calling convention and fill the caller's zeroed buffers.
#include <windows.h>

#include <cstring>

namespace {
constexpr char kLastMessage[] = "lookup 100% done";
constexpr int kFieldBytes = 80;
constexpr int kMessageBytes = 260;

void Narrow(const wchar_t* text, char* out, int capacity) {
  if (!text || !out) return;
  WideCharToMultiByte(CP_ACP, 0, text, -1, out, capacity - 1, nullptr, nullptr);
  out[capacity - 1] = '\0';
}
}  // namespace

extern "C" __declspec(dllexport) int __cdecl DIR_getIPbyID(const wchar_t* server, const wchar_t* domain,
                                                           char* address, char* port) {
  Narrow(server, address, kFieldBytes);
  Narrow(domain, port, kFieldBytes);
  return 0;
}

extern "C" __declspec(dllexport) int __cdecl DIR_getLastMsg(char* message) {
  if (message) std::strncpy(message, kLastMessage, kMessageBytes - 1);
  return 0;
}
