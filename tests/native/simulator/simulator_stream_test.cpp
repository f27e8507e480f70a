// The data side: media packet framing of live, playback and search-backup streams, fixture
// content, the microphone upload.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>

#include "tests/native/simulator/sim_harness.h"

using namespace simtest;

namespace {

const std::string kFixtures = VESMIRA_FIXTURES_DIR;
const std::string kH264 = kFixtures + "/h264_baseline_352x288.264";
const std::string kMpeg4 = kFixtures + "/mpeg4_xvid_352x288.m4v";
const std::string kAudio = kFixtures + "/ulaw_8k_mono_tone.raw";

// A file that cannot be opened gives an empty vector and no test failure here.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// NAL units (without start codes) of an Annex B byte string.
std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  // The bound is written as i + 2 < size because size() - 2 would wrap for inputs under two bytes.
  // Each entry is the offset just after the 01.
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The end is first put before the next 00 00 01, then moved back over zeros, so long and short
    // start codes give the same unit. In 00 00 00 01 67 42 00 00 00 01 68 the starts are 4 and 10;
    // the end goes from 7 to 6, leaving 67 42. The last unit keeps its trailing zeros.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (k + 1 < starts.size() && end > starts[k] && s[end - 1] == 0) --end;
    out.emplace_back(s.begin() + starts[k], s.begin() + end);
  }
  return out;
}

// The times and the announced length come from the start packet; data grows with each
// continuation.
struct Frame {
  int32_t channel;
  uint32_t time, ms, announced;
  std::vector<uint8_t> data;
};

// Frames from packets: a start packet (extension 12) and the continuations after it. Fails
// the test on any framing error.
std::vector<Frame> frames_of(const std::vector<Packet>& ps, uint32_t max_payload, std::vector<Packet>* audio,
                             int32_t first_audio_channel) {
  std::vector<Frame> out;
  // Counting begins at the first packet's own number, so the bytes need not come from the start of
  // a stream. Audio and video share the one sequence, which is why it is checked before audio is
  // set apart.
  uint32_t expect_seq = ps.empty() ? 0 : ps[0].seq;
  for (const Packet& p : ps) {
    EXPECT_EQ(p.seq, expect_seq++);
    EXPECT_EQ(p.zero, 0u);
    // The size field covers the extension and the payload, not the fixed header in front of them.
    EXPECT_EQ(p.size, p.ext + p.payload.size());
    EXPECT_LE(p.payload.size(), max_payload);
    // Audio leaves the loop here, so an audio packet between a start packet and its continuations
    // does not break the video frame. With a null audio pointer it is checked and dropped.
    if (p.channel >= first_audio_channel) {
      if (audio) audio->push_back(p);
      continue;
    }
    if (p.ext == 12) {
      EXPECT_LT(p.ms, 1000u);
      out.push_back(Frame{p.channel, p.time, p.ms, p.total, p.payload});
    } else {
      EXPECT_EQ(p.ext, 0u);
      if (out.empty()) {
        ADD_FAILURE() << "continuation before any frame";
        continue;
      }
      EXPECT_EQ(out.back().channel, p.channel) << "continuations follow their start packet";
      out.back().data.insert(out.back().data.end(), p.payload.begin(), p.payload.end());
    }
  }
  // Lengths can be compared only after the loop, since a later continuation may still add to a
  // frame.
  for (const Frame& f : out) EXPECT_EQ(f.announced, f.data.size()) << "announced total length";
  return out;
}

// The four-byte login answer has to be read here, or a later recv_n would take it for the answer
// to another request. A failed ASSERT leaves only this helper: the request is then not sent, but
// the calling test runs on.
void login_and(Client& cmd, const std::vector<uint8_t>& req) {
  cmd.send(login(0, "x"));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  cmd.send(req);
}

}  // namespace

TEST(SimulatorStream, LiveStreamCarriesTheFixtureInFramedPackets) {
  SimProcess sim({"--video-channels", "4", "--audio-channels", "2", "--h264", kH264, "--audio", kAudio,
                  "--packet-payload", "1000"});
  // No client says which connection it is, so the order of construction matters and is the same in
  // all these tests: st, cmd, data.
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  // Mask 0x5 has bits 0 and 2 set, so exactly those two video channels are expected below.
  login_and(cmd, request(0x5, 0, 15, 0));
  std::vector<uint8_t> bytes = data.recv_for(1500);
  size_t rest = 0;
  std::vector<Packet> ps = parse_packets(bytes, &rest);
  ASSERT_GT(ps.size(), 50u);
  std::vector<Packet> audio;
  // 1000 repeats the --packet-payload option, and 4 is the number of video channels, where live
  // audio numbering begins.
  std::vector<Frame> frames = frames_of(ps, 1000, &audio, 4);
  std::map<int32_t, std::vector<Frame>> by_channel;
  for (auto& f : frames) by_channel[f.channel].push_back(f);
  ASSERT_EQ(by_channel.size(), 2u);
  ASSERT_TRUE(by_channel.count(0) && by_channel.count(2));
  // About 25 frames a second (1.5 s, generous bounds for a loaded machine).
  EXPECT_GE(by_channel[0].size(), 10u);
  EXPECT_LE(by_channel[0].size(), 45u);
  // Live frames carry the wall-clock time.
  long now = long(std::time(nullptr));
  EXPECT_LE(std::labs(long(by_channel[0][0].time) - now), 5);
  // Channel 0 carries the fixture's NAL units in order, starting at a key frame with an SPS.
  ASSERT_GE(by_channel[0][0].data.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(by_channel[0][0].data.begin(), by_channel[0][0].data.begin() + 5),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x67}));
  std::vector<uint8_t> sent;
  for (size_t i = 0; i < by_channel[0].size(); ++i) {
    const Frame& f = by_channel[0][i];
    EXPECT_EQ(f.data[0] | f.data[1] | f.data[2], 0) << "each access unit starts with 00 00 00 01";
    EXPECT_EQ(f.data[3], 1);
    if (i < 10) sent.insert(sent.end(), f.data.begin(), f.data.end());  // before any catch-up
  }
  // Both sides are compared as NAL units because the stream may carry a long start code where the
  // file has a short one.
  auto want = nal_units(file_bytes(kH264));
  auto got = nal_units(sent);
  ASSERT_LE(got.size(), want.size() + 0);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "NAL unit " << i;
  // Audio only for channel 0 (channel 2 has no audio of 2), extension 8, the fixture's bytes.
  ASSERT_FALSE(audio.empty());
  std::vector<uint8_t> tone = file_bytes(kAudio), heard;
  for (auto& a : audio) {
    EXPECT_EQ(a.channel, 4) << "live audio 0 is stream channel V + 0";
    EXPECT_EQ(a.ext, 8u);
    heard.insert(heard.end(), a.payload.begin(), a.payload.end());
  }
  // The tone file must be longer than the audio received in the 1.5 s, as the comparison takes a
  // prefix of it of that length.
  EXPECT_EQ(heard, std::vector<uint8_t>(tone.begin(), tone.begin() + long(heard.size())));
  EXPECT_NE(sim.wait_log({"\"event\":\"stream_start\"", "\"stream\":\"live\"", "\"video_mask\":5", "\"audio_mask\":1"}), "");
}

TEST(SimulatorStream, MixedCodecsGiveOneVopOrAccessUnitPerFrame) {
  // Mask 2 has only bit 1 set: channel 1 sends MPEG-4 while channel 0 stays on H.264.
  SimProcess sim({"--video-channels", "2", "--audio-channels", "0", "--h264", kH264, "--mpeg4", kMpeg4,
                  "--mpeg4-mask", "2", "--fps", "50"});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  login_and(cmd, request(0x3, 0, 15, 0));
  std::vector<Frame> fr = frames_of(parse_packets(data.recv_for(1200)), 8192, nullptr, 2);
  int mpeg4 = 0, vops_ok = 0;
  for (auto& f : fr) {
    if (f.channel != 1) continue;
    ++mpeg4;
    // Counts the 00 00 01 B6 codes in the whole frame: none would mean headers without a picture,
    // two would mean that frames were joined.
    int vops = 0;
    for (size_t i = 0; i + 3 < f.data.size(); ++i)
      vops += f.data[i] == 0 && f.data[i + 1] == 0 && f.data[i + 2] == 1 && f.data[i + 3] == 0xB6;
    vops_ok += vops == 1;
    bool intra = false;
    for (size_t i = 0; i + 4 < f.data.size(); ++i)
      if (f.data[i] == 0 && f.data[i + 1] == 0 && f.data[i + 2] == 1 && f.data[i + 3] == 0xB6) {
        // The top two bits after the VOP start code are the coding type, and 0 is intra: 0x10 >> 6
        // is 0, while 0x50 >> 6 is 1, a predicted picture.
        intra = (f.data[i + 4] >> 6) == 0;
        break;
      }
    bool starts_vos = f.data[0] == 0 && f.data[1] == 0 && f.data[2] == 1 && f.data[3] == 0xB0;
    EXPECT_EQ(intra, starts_vos) << "an I-VOP, and only an I-VOP, starts with the sequence header";
  }
  EXPECT_GT(mpeg4, 20);
  EXPECT_EQ(vops_ok, mpeg4) << "one VOP per frame";
  ASSERT_FALSE(fr.empty());
  // The first frame of the whole stream begins with an SPS, so it belongs to the H.264 channel.
  EXPECT_EQ(fr[0].data[4], 0x67);

}

TEST(SimulatorStream, KeyFramesOnlySendsOnlyKeyFrames) {
  SimProcess sim({"--video-channels", "2", "--audio-channels", "0", "--h264", kH264, "--mpeg4", kMpeg4,
                  "--mpeg4-mask", "2", "--fps", "100"});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  // The key-frame request goes out before the live one on the same connection, so the filter is in
  // force from the first frame. Sent after it, ordinary frames could slip in.
  login_and(cmd, request(1, 0, 50, 0));
  cmd.send(request(0x3, 0, 15, 0));
  std::vector<Frame> fr = frames_of(parse_packets(data.recv_for(1200)), 8192, nullptr, 2);
  // With a key frame every 25 frames, 100 frames a second give about four per channel each second,
  // so four in all is a loose lower bound.
  EXPECT_GE(fr.size(), 4u);
  for (auto& f : fr) {
    bool key = f.channel == 0 ? f.data[4] == 0x67 : f.data[3] == 0xB0;
    EXPECT_TRUE(key) << "channel " << f.channel;
  }
}

TEST(SimulatorStream, PlaybackUsesPlaybackChannelsAndRecordedTimes) {
  SimProcess sim({"--video-channels", "4", "--audio-channels", "2", "--h264", kH264, "--audio", kAudio});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  // The playback time is sent before the request that starts playback, because the first frame
  // must carry exactly this time.
  login_and(cmd, request(1700000000, 0, 42, 0));
  cmd.send(request(0x1, 0, 24, 0));
  std::vector<uint8_t> r = cmd.recv_n(4);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(le32(r.data()), 0u);
  std::vector<Packet> audio;
  std::vector<uint8_t> bytes = data.recv_for(1000);
  // Playback audio begins at 2V + A, here 2 * 4 + 2 = 10; anything lower is treated as video.
  std::vector<Frame> fr = frames_of(parse_packets(bytes), 8192, &audio, 10);
  ASSERT_GT(fr.size(), 10u);
  // Recorded times from the playback time on, 40 ms a frame (frames skipped on a loaded
  // machine keep their slots).
  EXPECT_EQ(fr[0].time, 1700000000u);
  EXPECT_EQ(fr[0].ms, 0u);
  int64_t last = -1;
  for (size_t i = 0; i < fr.size(); ++i) {
    EXPECT_EQ(fr[i].channel, 6) << "playback video 0 is stream channel V + A";
    // Milliseconds since the playback time: 1700000001 s and 40 ms give 1040, a multiple of 40.
    // Skipped frames leave gaps, so the times must only rise, not follow each other by 40.
    int64_t at = int64_t(fr[i].time - 1700000000u) * 1000 + fr[i].ms;
    EXPECT_EQ(at % 40, 0);
    EXPECT_GT(at, last);
    last = at;
  }
  ASSERT_FALSE(audio.empty());
  for (auto& a : audio) EXPECT_EQ(a.channel, 10) << "playback audio 0 is stream channel 2V + A";
  // A live request ends the playback stream: a new stream, its sequence numbers from 0.
  cmd.send(request(0x2, 0, 15, 0));
  ASSERT_NE(sim.wait_log({"\"stream\":\"live\"", "\"video_mask\":2"}), "");
  std::vector<uint8_t> more = data.recv_for(500);
  // The first read may have ended inside a packet. Joining both reads before parsing makes that
  // packet whole; the second read alone could begin in the middle of one.
  bytes.insert(bytes.end(), more.begin(), more.end());
  std::vector<Packet> all = parse_packets(bytes);
  // 0 means not found. The search begins at index 1 because the playback stream's own first packet
  // may also be number 0.
  size_t restart = 0;
  for (size_t i = 1; i < all.size() && !restart; ++i)
    if (all[i].seq == 0) restart = i;
  ASSERT_GT(restart, 0u);
  // Channel 1 is live video 1, and 5 is live audio 1, V + 1. No playback packet may follow the
  // restart.
  for (size_t i = restart; i < all.size(); ++i)
    EXPECT_TRUE(all[i].channel == 1 || all[i].channel == 5) << all[i].channel;
}

TEST(SimulatorStream, SearchBackupStreamsTheRequestedSecondsOnThePortAfter) {
  // Frame 10 carries a time a day later, on every channel.
  SimProcess sim({"--video-channels", "4", "--audio-channels", "4", "--h264", kH264, "--search-seconds", "1",
                  "--search-speed", "5", "--misstamp", "10,86400"});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  cmd.send(login(0, "x"));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  cmd.send(request(0, 0, 13, 0));
  // The log line is awaited before connecting, since the next port is opened only by this request
  // and an earlier connect could be refused.
  ASSERT_NE(sim.wait_log({"\"req\":\"search_backup_open\""}), "");
  Client search(sim.port() + 1);
  cmd.send(request(0x3, 0, 61, 0));
  ASSERT_EQ(cmd.recv_n(4).size(), 4u);
  cmd.send(request(1600000000, 0, 42, 0));
  cmd.send(request(1, 0xFFFF, 62, 0));
  std::vector<Packet> audio;
  std::vector<uint8_t> bytes = search.recv_for(1500);
  // With four video and four audio channels, playback video starts at 8 and playback audio at 12.
  std::vector<Frame> fr = frames_of(parse_packets(bytes), 8192, &audio, 12);
  std::map<int32_t, int> count;
  std::map<int32_t, int> misstamped;
  for (size_t i = 0; i < fr.size(); ++i) {
    const Frame& f = fr[i];
    // The count is raised after the comparison, so this picks index 10, the eleventh frame of each
    // channel. That frame still counts towards the 25 below. Its time is 1600000000 + 86400 =
    // 1600086400.
    if (count[f.channel]++ == 10) {
      EXPECT_EQ(f.time, 1600086400u);
      ++misstamped[f.channel];
      continue;
    }
    EXPECT_GE(f.time, 1600000000u);
    EXPECT_LT(f.time, 1600000001u);
  }
  EXPECT_EQ(misstamped[8], 1);
  EXPECT_EQ(misstamped[9], 1);
  // One second at 40 ms a frame is 25 frames.
  EXPECT_EQ(count[8], 25);
  EXPECT_EQ(count[9], 25);
  // A frame on any other channel would have added a third entry to the map.
  EXPECT_EQ(count.size(), 2u);
  for (auto& a : audio) EXPECT_TRUE(a.channel == 12 || a.channel == 13) << a.channel;
  EXPECT_NE(sim.wait_log({"\"conn\":\"search\"", "\"event\":\"stream_end\""}), "");
  EXPECT_TRUE(data.recv_for(100).empty()) << "nothing on the data connection";
}

TEST(SimulatorStream, MicrophonePacketsAreParsedAndLogged) {
  SimProcess sim({});
  Client st(sim.port()), cmd(sim.port()), data(sim.port());
  // Sending starts only once the simulator has logged this connection as the data one.
  ASSERT_NE(sim.wait_log({"\"conn\":\"data\"", "\"event\":\"accept\""}), "");
  for (uint32_t seq = 0; seq < 2; ++seq) {
    std::vector<uint8_t> pkt;
    // Five little-endian 32-bit words make the 20-byte header; the second is the sequence number
    // and the third the audio size.
    for (uint32_t w : {0u, seq, 1024u, 0u, 0u})
      for (int i = 0; i < 4; ++i) pkt.push_back(uint8_t(w >> (8 * i)));
    // With a single repeated value, the logged minimum and maximum are both 127 only if no header
    // byte is taken for audio.
    pkt.insert(pkt.end(), 1024, 0x7F);
    // The first 30 bytes hold the header and 10 audio bytes; the other 1014 follow, so the
    // simulator must join the two parts.
    data.send(std::vector<uint8_t>(pkt.begin(), pkt.begin() + 30));  // split on the wire
    data.send(std::vector<uint8_t>(pkt.begin() + 30, pkt.end()));
  }
  EXPECT_NE(sim.wait_log({"\"req\":\"mic\"", "\"seq\":0", "\"size\":1024", "\"audio_bytes\":1024",
                          "\"audio_min\":127", "\"audio_max\":127"}),
            "");
  EXPECT_NE(sim.wait_log({"\"req\":\"mic\"", "\"seq\":1"}), "");
  std::vector<uint8_t> bad;
  for (uint32_t w : {0u, 2u, 200000u, 0u, 0u})
    for (int i = 0; i < 4; ++i) bad.push_back(uint8_t(w >> (8 * i)));
  // Only the header is sent, so the size of 200000 has to be rejected from the header alone,
  // without waiting for audio.
  data.send(bad);
  EXPECT_NE(sim.wait_log({"\"req\":\"mic_bad_header\"", "\"size\":200000"}), "");
}
