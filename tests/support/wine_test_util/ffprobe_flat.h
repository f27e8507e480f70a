// ffprobe's flat output (streams, format, counted frames) for a file that a wine test wrote, as
// key = value pairs; an empty map, and a test failure, when ffprobe cannot read it. Every file
// probed must also decode without a word from ffmpeg: a file that players cannot decode from
// its start fails the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/native_process/native_process.h"

namespace vesmira_test {

// What `ffmpeg -v error -i FILE -f null -` says about a file: empty when it decodes cleanly.
inline std::string DecodeErrors(const std::wstring& path) {
  vz_test::NativeProcess p;
  if (!p.Start("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", vz_test::NativeProcess::ToUnixPath(path), "-f",
                                   "null", "-"}) ||
      !p.WaitForExit(120000))
    return "ffmpeg did not run: " + p.Error();
  // The first complaints say what is wrong; a broken file repeats them for every frame.
  return p.Log().substr(0, 2000);
}

inline std::map<std::string, std::string> Probe(const std::wstring& path) {
  std::map<std::string, std::string> out;
  EXPECT_EQ(DecodeErrors(path), "") << vz_test::NativeProcess::ToUnixPath(path);
  vz_test::NativeProcess p;
  if (!p.Start("/usr/bin/ffprobe", {"-v", "error", "-show_streams", "-show_format", "-count_frames", "-of", "flat",
                                    vz_test::NativeProcess::ToUnixPath(path)}) ||
      !p.WaitForExit(60000) || p.ExitCode() != 0) {
    ADD_FAILURE() << "ffprobe: " << p.Error() << p.Log();
    return out;
  }
  const std::string log = p.Log();
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string l = log.substr(begin, end - begin);
    begin = end + 1;
    const size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string v = l.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    out[l.substr(0, eq)] = v;
  }
  return out;
}

}  // namespace vesmira_test
