/*
 * Follows a growing text file: each poll reads the bytes past offset_, returns the finished lines
 * and keeps an unfinished last one in partial_, so that a line written in two pieces still comes
 * out whole.
 */
#include "tools/simulator/control_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsim {

std::vector<std::string> ControlFile::poll() {
  std::vector<std::string> lines;
  struct stat st;
  if (path_.empty() || stat(path_.c_str(), &st) != 0) return lines;
  if (st.st_size < offset_) {  // truncated: read it again from the start
    offset_ = 0;
    partial_.clear();
  }
  if (st.st_size == offset_) return lines;
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lines;
  char buf[4096];
  ssize_t n;
  // offset_ moves only over bytes already stored in partial_, so after a failed read the next poll
  // resumes at the right place.
  while ((n = pread(fd, buf, sizeof buf, offset_)) > 0) {
    offset_ += n;
    partial_.append(buf, size_t(n));
  }
  close(fd);
  size_t start = 0, nl;
  while ((nl = partial_.find('\n', start)) != std::string::npos) {
    std::string line = partial_.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    start = nl + 1;
  }
  partial_.erase(0, start);
  if (partial_.size() > 65536) partial_.clear();  // a runaway line without an end
  return lines;
}

}  // namespace vsim
