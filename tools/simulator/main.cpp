// vesmira-sim: a recorder on 127.0.0.1 for the control's tests (see README.md).
#include <cstdio>
#include <string>

#include "tools/simulator/media_fixture.h"
#include "tools/simulator/media_stream.h"
#include "tools/simulator/sim_options.h"
#include "tools/simulator/sim_server.h"

using namespace vsim;

static bool load_video(const std::string& path, VideoCodec codec, bool keep_start_codes, VideoFixture& fx,
                       std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  fx.codec = codec;
  fx.frames = codec == VideoCodec::kH264 ? split_h264(bytes, keep_start_codes) : split_mpeg4(bytes);
  size_t keys = 0;
  for (const VideoFrame& f : fx.frames) keys += f.key;
  if (fx.frames.empty() || keys == 0) {
    error = path + ": no frames with a key frame found";
    return false;
  }
  return true;
}

// The frame rate that a fixture's side file FILE.info names ("fps 25"), or 0.
static double info_fps(const std::string& video_path) {
  if (video_path.empty()) return 0;
  FILE* f = std::fopen((video_path + ".info").c_str(), "r");
  if (!f) return 0;
  char key[32];
  double value = 0, fps = 0;
  // Reads name and number pairs up to the first that does not parse. The last fps in range wins,
  // and the width 31 leaves room for the terminator in key.
  while (std::fscanf(f, "%31s %lf", key, &value) == 2)
    if (std::string(key) == "fps" && value > 0 && value <= 240) fps = value;
  std::fclose(f);
  return fps;
}

int main(int argc, char** argv) {
  SimOptions opts;
  std::string error;
  if (!parse_options(argc, argv, opts, error)) {
    if (!error.empty()) std::fprintf(stderr, "vesmira-sim: %s\n", error.c_str());
    std::fputs(kUsage, error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  MediaSources src;
  src.mpeg4_mask = opts.mpeg4_mask;
  if (!opts.h264_file.empty() && !load_video(opts.h264_file, VideoCodec::kH264, opts.keep_start_codes, src.h264, error)) {
    std::fprintf(stderr, "vesmira-sim: %s\n", error.c_str());
    return 2;
  }
  if (!opts.mpeg4_file.empty() && !load_video(opts.mpeg4_file, VideoCodec::kMpeg4, false, src.mpeg4, error)) {
    std::fprintf(stderr, "vesmira-sim: %s\n", error.c_str());
    return 2;
  }
  if (src.h264.frames.empty() && src.mpeg4.frames.empty()) src.h264 = synthetic_h264();
  if (!opts.fps_given) {
    double fps = info_fps(!opts.h264_file.empty() ? opts.h264_file : opts.mpeg4_file);
    if (fps > 0) opts.fps = fps;
  }
  if (!opts.audio_file.empty()) {
    if (!read_file(opts.audio_file, src.audio, error) || src.audio.empty()) {
      std::fprintf(stderr, "vesmira-sim: %s\n", error.empty() ? "empty audio file" : error.c_str());
      return 2;
    }
  } else {
    src.audio = synthetic_mulaw(8000);
  }
  SimServer server(opts, std::move(src));
  if (!server.start(error)) {
    std::fprintf(stderr, "vesmira-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening %d\n", server.port());
  std::fflush(stdout);
  return server.run();
}
