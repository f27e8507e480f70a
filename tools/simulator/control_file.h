// Test commands as lines appended to a plain file (easy to write from a Windows program under
// wine through the Z: drive). The file may appear late and may be truncated to start over.
#pragma once
#include <string>
#include <vector>

namespace vsim {

class ControlFile {
 public:
  explicit ControlFile(std::string path) : path_(std::move(path)) {}
  // Complete new lines since the last call (without their line ends; blank lines dropped).
  std::vector<std::string> poll();

 private:
  std::string path_;
  long long offset_ = 0;
  std::string partial_;
};

}  // namespace vsim
