/*
 * Feeds hand-built media packets through the stream cutter and checks the events it reports. The
 * packet helpers build byte streams; Harness appends them to a receive buffer in reads of a chosen
 * size, compacts and parses; RecordingSink turns the callbacks into text lines, so a test can
 * compare a whole log. A frame is complete only when the next frame of its channel starts, so the
 * last one stays in its slot and the expected logs end before it. The slots belong to the harness,
 * and tests read them after feeding to see what is still held.
 */
#include "net/core/media_stream_cutter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesmira;
using Bytes = std::vector<uint8_t>;
using Log = std::vector<std::string>;

// Lowest byte first: 0x01020304 goes out as 04 03 02 01.
void Put32(Bytes* b, uint32_t v) {
  for (int j = 0; j < 4; ++j) b->push_back(uint8_t(v >> (8 * j)));
}

// One media packet as the recorder sends it. size_field 0 means "the real size".
Bytes Packet(int32_t channel, uint32_t ext_len, const Bytes& payload, uint32_t time = 0,
             uint16_t ms = 0, uint32_t total = 0, uint32_t size_field = 0) {
  // The header is five 32-bit words, 20 bytes: channel, zero, size, zero and extension length. The
  // size counts the extension and the payload but not the header.
  Bytes b;
  Put32(&b, static_cast<uint32_t>(channel));
  Put32(&b, 0);
  // Because 0 selects the real size, a packet announcing size 0 can be made only with no extension
  // and no payload.
  Put32(&b, size_field ? size_field : ext_len + static_cast<uint32_t>(payload.size()));
  Put32(&b, 0);
  Put32(&b, ext_len);
  // Built at its full 12 bytes and then cut to ext_len: 4 bytes carry the time, 8 add the
  // milliseconds, 12 add the announced total. ext_len must not exceed 12, or the insert would read
  // past the end.
  Bytes ext;
  Put32(&ext, time);
  ext.push_back(uint8_t(ms));
  ext.push_back(uint8_t(ms >> 8));
  ext.push_back(0);
  ext.push_back(0);
  Put32(&ext, total);
  b.insert(b.end(), ext.begin(), ext.begin() + ext_len);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// n is the final size including the start bytes, so it must be at least as long as they are; a
// smaller n would cut the start code.
Bytes Payload(std::initializer_list<uint8_t> start, size_t n, uint8_t fill = 0xA5) {
  Bytes p(start);
  p.resize(n, fill);
  return p;
}
// The low five bits of the byte after the H.264 start code give the unit type: 0x67 is type 7, a
// sequence parameter set, and 0x41 is type 1, a slice of a non-IDR picture.
Bytes H264Key(size_t n) { return Payload({0, 0, 0, 1, 0x67}, n); }
Bytes H264Inter(size_t n) { return Payload({0, 0, 0, 1, 0x41}, n); }
// MPEG-4 start codes have two zero bytes before the 01: B0 starts a visual object sequence and B6
// a single picture.
Bytes Mpeg4Key(size_t n) { return Payload({0, 0, 1, 0xB0}, n); }
Bytes Mpeg4Inter(size_t n) { return Payload({0, 0, 1, 0xB6}, n); }
// Holds no start code, so it serves as the rest of a frame, as audio or as stray bytes.
Bytes Cont(size_t n, uint8_t fill = 0x5A) { return Bytes(n, fill); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The attribute makes the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it on the definition.
std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Writes one line per callback in the order of the calls, so comparing logs checks the order as
// well as the values.
class RecordingSink : public MediaStreamSink {
 public:
  Log log;
  bool texts = false;  // channel texts come with every packet; logged only when asked for
  void OnStreamReset() override { log.push_back("reset"); }
  void OnChannelReset(int ch) override { log.push_back(Fmt("chreset %d", ch)); }
  void OnViewSwitch(int pb) override { log.push_back(Fmt("view %d", pb)); }
  void OnChannelText(int ch, int pb) override {
    if (texts) log.push_back(Fmt("text %d %s", ch, pb ? "SEARCH" : "LIVE"));
  }
  void OnStreamTime(int pb, uint32_t t) override { log.push_back(Fmt("time %d %u", pb, t)); }
  void OnCodecSeen(int codec) override { log.push_back(Fmt("codec %d", codec)); }
  void OnAudio(FrameRecord& slot, const uint8_t* p, uint32_t n, int pb) override {
    // The first byte is read only when there is one; an empty packet logs 00.
    log.push_back(Fmt("audio %u len %u first %02x pb %d t %u", slot.channel, n, n ? p[0] : 0, pb,
                      slot.time));
  }
  bool OnFrameComplete(FrameRecord& s, int codec, int pb, bool match) override {
    // Multiplying by 31 at each step makes the sum depend on the order of the bytes as well as
    // their values. It must stay the same as Sum(), which computes the expected number.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < s.length; ++i) sum = sum * 31 + s.data[i];
    log.push_back(Fmt("frame %u len %u key %u t %u ms %u codec %d pb %d match %d sum %08x",
                      s.channel, s.length, s.key, s.time, s.recording_time.milliseconds, codec, pb,
                      match, sum));
    return !match;  // a host delivering frames resets on a length mismatch
  }
};

// Everything one cutter needs, set up and started. The cutter works on the slots array of this
// object, so a harness has to stay where it was built.
struct Harness {
  Harness() : buffer(kStreamReceiveBufferSize) {
    for (int i = 0; i < kFrameSlotCount; ++i) {
      // The 64 extra bytes lie outside what the cutter may use. ExpectGuardsIntact finds a write
      // past the end of a slot by looking for a changed 0xEE.
      storage[i].reset(new uint8_t[kFrameSlotSize + 64]);
      std::memset(storage[i].get(), 0xEE, kFrameSlotSize + 64);  // guard past each slot
      slots[i].data = storage[i].get();
    }
    EXPECT_TRUE(cutter.Start(slots));
  }

  // Feeds the stream as reads of `chunk` bytes (0: one read), like the media-stream thread.
  void Feed(const Bytes& stream, size_t chunk = 0, uint32_t v = 4, uint32_t a = 4,
            uint32_t tick_step = 0) {
    size_t off = 0;
    while (off < stream.size()) {
      size_t n = chunk == 0 ? stream.size() - off : std::min(chunk, stream.size() - off);
      // Never more than the free room, or the copy would run past the buffer. A read may therefore
      // be shorter than chunk when the buffer is nearly full.
      n = std::min<size_t>(n, kStreamReceiveBufferSize - fill);
      std::memcpy(buffer.data() + fill, stream.data() + off, n);
      fill += static_cast<uint32_t>(n);
      off += n;
      MediaStreamCutter::Compact(buffer.data(), &fill, &read);
      cutter.Parse(buffer.data(), fill, &read, v, a, now, &sink);
      // Moves the clock after the read, so all packets of one read see the same tick. With the
      // default step of 0 the clock stands still.
      now += tick_step;
    }
  }

  void ExpectGuardsIntact() {
    for (int i = 0; i < kFrameSlotCount; ++i)
      for (int j = 0; j < 64; ++j) ASSERT_EQ(storage[i][kFrameSlotSize + j], 0xEE) << i;
  }

  std::vector<uint8_t> buffer;
  uint32_t fill = 0, read = 0, now = 100000;
  std::unique_ptr<uint8_t[]> storage[kFrameSlotCount];
  FrameRecord slots[kFrameSlotCount] = {};
  MediaStreamCutter cutter;
  RecordingSink sink;
};

uint32_t Sum(const Bytes& b) {
  uint32_t sum = 0;
  for (uint8_t x : b) sum = sum * 31 + x;
  return sum;
}

TEST(MediaStreamCutter, RefusesUnallocatedSlots) {
  MediaStreamCutter c;
  FrameRecord slots[kFrameSlotCount] = {};
  // Slots without memory are refused, as is a missing array.
  EXPECT_FALSE(c.Start(slots));
  EXPECT_FALSE(c.Start(nullptr));
  uint8_t buf[64] = {};
  uint32_t read = 0;
  RecordingSink sink;
  c.Parse(buf, sizeof buf, &read, 4, 4, 0, &sink);  // not started: nothing happens
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(sink.log.empty());
}

TEST(MediaStreamCutter, TwoLiveFramesDeliverTheFirstWithTheSecondsTime) {
  const Bytes f1 = H264Key(1000), f2 = H264Inter(1000);
  Harness h;
  // The second packet's time goes into the slot before the finished frame is handed over, so the
  // first frame is reported with 1001 s and 20 ms. The stream time appears once because both
  // packets share a tick.
  h.Feed(Cat({Packet(0, 8, f1, 1000, 10), Packet(0, 8, f2, 1001, 20)}));
  const Log expect = {
      "view 0", "time 0 1000", "codec 2",
      "codec 2", Fmt("frame 0 len 1000 key 1 t 1001 ms 20 codec 2 pb 0 match 1 sum %08x", Sum(f1))};
  EXPECT_EQ(h.sink.log, expect);
  EXPECT_EQ(h.read, h.fill);
  EXPECT_EQ(h.slots[0].length, 1000u);  // the second frame waits for the third
  EXPECT_EQ(h.slots[0].key, 0u);
}

// One stream covering starts, continuations, audio, both codecs, 12-byte extensions and several
// channels; the event log must not depend on how reads cut it.
Bytes MixedStream() {
  // Feed's default of 4 video and 4 audio channels makes stream channels 0 to 3 live video and 4
  // to 7 live audio. The first frame announces 5,000 bytes and gets them as 3,000 + 2,000.
  return Cat({
      Packet(0, 12, Mpeg4Key(3000), 500, 1, 5000),
      Packet(1, 12, H264Key(100), 500, 2, 100),
      Packet(0, 0, Cont(2000)),
      Packet(5, 4, Cont(320, 0x7F), 501),  // live audio 1
      Packet(4, 0, Cont(160, 0x11)),       // live audio 0, extension 0
      Packet(0, 12, Mpeg4Inter(700), 502, 3, 700),
      Packet(1, 12, H264Inter(60), 502, 4, 60),
      Packet(1, 8, H264Inter(50), 503, 1250),
      Packet(3, 0, Cont(10)),  // orphan continuation
      Packet(2, 8, Mpeg4Key(64), 504, 5),
  });
}

TEST(MediaStreamCutter, MixedStreamEvents) {
  Harness h;
  h.sink.texts = true;
  h.Feed(MixedStream());
  // Both audio lines show time 500, the time of the video slot with the same number: the 501 in
  // the extension of the first audio packet is not taken over. The orphan on channel 3 gives a
  // channel reset and no text line.
  const Log expect = {
      "view 0", "text 0 LIVE", "time 0 500", "codec 0",
      "text 1 LIVE", "codec 2",
      "text 0 LIVE",
      "text 1 LIVE", "audio 1 len 320 first 7f pb 0 t 500",
      "text 0 LIVE", "audio 0 len 160 first 11 pb 0 t 500",
      "text 0 LIVE", "codec 0",
      Fmt("frame 0 len 5000 key 1 t 502 ms 3 codec 0 pb 0 match 1 sum %08x",
          Sum(Cat({Mpeg4Key(3000), Cont(2000)}))),
      "text 1 LIVE", "codec 2",
      Fmt("frame 1 len 100 key 1 t 502 ms 4 codec 2 pb 0 match 1 sum %08x", Sum(H264Key(100))),
      "text 1 LIVE", "codec 2",
      Fmt("frame 1 len 60 key 0 t 503 ms 250 codec 2 pb 0 match 1 sum %08x", Sum(H264Inter(60))),
      "chreset 3",
      "text 2 LIVE", "codec 0",
  };
  EXPECT_EQ(h.sink.log, expect);
  EXPECT_EQ(h.read, h.fill);
}

TEST(MediaStreamCutter, AnyReadBoundaryGivesTheSameEvents) {
  const Bytes stream = MixedStream();
  Harness whole;
  whole.Feed(stream);
  // 19, 20 and 21 cut just before, at and just after the end of the first 20-byte header. The
  // harness clock stands still, so the number of reads cannot change how often the stream time is
  // reported.
  for (size_t chunk : {1, 3, 19, 20, 21, 64, 1000, 3019}) {
    SCOPED_TRACE(chunk);
    Harness h;
    h.Feed(stream, chunk);
    EXPECT_EQ(h.sink.log, whole.sink.log);
    EXPECT_EQ(h.read, h.fill);
  }
}

TEST(MediaStreamCutter, ViewSwitchAndTextsForLiveAndPlayback) {
  // V = 4, A = 4: stream 2 live video 2, 5 live audio 1, 8 playback video 0.
  Harness h;
  h.sink.texts = true;
  h.Feed(Cat({Packet(2, 4, H264Key(10), 7), Packet(5, 0, Cont(8)), Packet(8, 4, H264Key(10), 8)}));
  // The view line comes only when the view changes: once for the first live packet and again for
  // the playback packet. No stream time appears, as none of the extensions is longer than 4 bytes.
  const Log expect = {"view 0", "text 2 LIVE", "codec 2",
                      "text 1 LIVE", "audio 1 len 8 first 5a pb 0 t 0",
                      "view 1", "text 0 SEARCH", "codec 2"};
  EXPECT_EQ(h.sink.log, expect);
}

TEST(MediaStreamCutter, MillisecondsReducedAndStreamTimeThrottled) {
  // One timed video packet per read, 300 ms apart: reads at 0, 300, ..., 2100 ms give time
  // messages at 0 and 1200 only (2100 is 900 ms after 1200).
  Harness h;
  for (uint32_t i = 0; i < 8; ++i)
    h.Feed(Packet(0, 8, H264Inter(40), 100 + i, 1250), 0, 4, 4, 300);
  Log times;
  for (const auto& e : h.sink.log) {
    if (e.rfind("time", 0) == 0) times.push_back(e);
    if (e.rfind("frame", 0) == 0) {
      EXPECT_NE(e.find(" ms 250 "), std::string::npos) << e;
    }
  }
  // The packet with i = 4 arrives at 4 * 300 = 1200 ms and carries 104. The one with i = 7 comes
  // 900 ms later, too soon for another message.
  EXPECT_EQ(times, (Log{"time 0 100", "time 0 104"}));
  // 1,250 ms: 250 ms, the seconds unchanged.
  EXPECT_EQ(h.slots[0].recording_time.milliseconds, 250);
  EXPECT_EQ(h.slots[0].recording_time.second, 107 % 60);
  EXPECT_EQ(h.slots[0].time, 107u);

  // Audio with a timed extension and video with a 4-byte extension never report the time.
  Harness g;
  // Steps of 2000 ms are long enough for the throttle to let each read report a time, so a missing
  // line comes from the kind of packet and not from the interval.
  for (uint32_t i = 0; i < 4; ++i)
    g.Feed(Cat({Packet(4, 8, Cont(40), 900 + i), Packet(0, 4, H264Inter(40), 800 + i)}), 0, 4, 4,
           2000);
  for (const auto& e : g.sink.log) EXPECT_NE(e.rfind("time", 0), 0u) << e;
}

struct BadCase {
  const char* name;
  Bytes bad;
};

TEST(MediaStreamCutter, BadPacketsResetOnceAndTheStreamGoesOn) {
  Bytes truncated = Packet(0, 8, H264Inter(100), 1);
  // Ten bytes are half a header, so the cutter fills the rest with the start of the next packet
  // and reads nonsense fields.
  truncated.resize(10);
  // Most cases break one header rule just past its edge: 131073 is one over the largest size, 65
  // one over the largest channel, and a size of 8 cannot hold a 12-byte extension. An extension of
  // 6 is none of 0, 4, 8 or 12.
  const BadCase cases[] = {
      {"extension 6", Packet(0, 6, Cont(50))},
      {"size 0", Packet(0, 0, {}, 0, 0, 0, 0)},
      {"size 131073", Packet(0, 0, Cont(64), 0, 0, 0, 131073)},
      {"size below extension", Packet(0, 12, {}, 0, 0, 0, 8)},
      {"channel 65", Packet(65, 4, Cont(300), 1)},
      {"truncated header", truncated},
      {"garbage", Cont(333, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Small pieces make the search for the next good header run while that header is still
    // arriving.
    for (size_t chunk : {0, 1, 7, 50}) {
      SCOPED_TRACE(chunk);
      Harness h;
      const Bytes before = Cat({Packet(0, 8, H264Key(100), 1), Packet(0, 0, Cont(50))});
      const Bytes after = Cat({Packet(1, 8, H264Key(80), 2), Packet(1, 8, H264Inter(90), 3),
                               Packet(1, 8, H264Inter(70), 4)});
      h.Feed(Cat({before, c.bad, after}), chunk);
      Log frames;
      size_t resets = 0;
      for (const auto& e : h.sink.log) {
        if (e == "reset") ++resets;
        // Fourteen characters hold exactly a one-digit channel and a two-digit length, as in
        // "frame 1 len 80". A longer length would be cut and no longer match.
        if (e.rfind("frame", 0) == 0) frames.push_back(e.substr(0, 14));
      }
      // One bad stretch counts once, however many bytes are skipped and however many reads the
      // search takes.
      EXPECT_EQ(resets, 1u);
      // Channel 0's held frame went with the reset; channel 1's frames all arrive after it.
      const Log expect = {"frame 1 len 80", "frame 1 len 90"};
      EXPECT_EQ(frames, expect) << testing::PrintToString(h.sink.log);
      EXPECT_EQ(h.slots[0].length, 0u);
      EXPECT_EQ(h.slots[1].length, 70u);
      EXPECT_EQ(h.read, h.fill);
    }
  }
}

TEST(MediaStreamCutter, ResynchronisesWhateverTheUnreadWordHolds) {
  // The word at offset 12 is never read: a recorder that fills it must still be followed.
  auto marked = [](Bytes p) {
    // Packet() writes zeros here, so without this change a search that relied on a zero word would
    // still pass.
    p[12] = 0xAD;
    p[13] = 0xDE;
    return p;
  };
  Harness h;
  // The stray bytes cause the reset that drops the held 80-byte frame. The 90 and 70 are completed
  // by their successors and the 60 is still held at the end.
  h.Feed(Cat({marked(Packet(1, 8, H264Key(80), 1)), Cont(7, 0x33),  // 7 stray bytes
              marked(Packet(1, 8, H264Inter(90), 2)), marked(Packet(1, 8, H264Inter(70), 3)),
              marked(Packet(1, 8, H264Inter(60), 4))}));
  Log frames;
  for (const auto& e : h.sink.log)
    if (e.rfind("frame", 0) == 0) frames.push_back(e.substr(0, 14));
  EXPECT_EQ(frames, (Log{"frame 1 len 90", "frame 1 len 70"}));
  EXPECT_EQ(std::count(h.sink.log.begin(), h.sink.log.end(), "reset"), 1);
}

TEST(MediaStreamCutter, OrphanContinuationIsSkippedNotReparsed) {
  Harness h;
  // A packet without extension on an empty slot has no frame to join. Its 100 bytes are dropped as
  // a whole, so the key frame in the next read is found at its own header with no stream reset.
  h.Feed(Packet(2, 0, Cont(100)));
  h.Feed(Packet(2, 4, H264Key(30), 9));
  const Log expect = {"chreset 2", "view 0", "codec 2"};
  EXPECT_EQ(h.sink.log, expect);
  EXPECT_EQ(h.read, h.fill);
  EXPECT_EQ(h.slots[2].length, 30u);
}

TEST(MediaStreamCutter, AudioWithoutExtensionNeverResetsAVideoSlot) {
  Harness h;
  // With 4 video channels, stream channel 5 is live audio 1, which shares its number with video
  // slot 1. The video frame must go on growing around it: 30 + 20 = 50 bytes.
  h.Feed(Cat({Packet(1, 8, H264Key(30), 5), Packet(5, 0, Cont(16)), Packet(1, 0, Cont(20))}));
  for (const auto& e : h.sink.log) EXPECT_EQ(e.find("reset"), std::string::npos) << e;
  EXPECT_EQ(h.slots[1].length, 50u);
}

TEST(MediaStreamCutter, ChannelsWithoutASlotTouchNothing) {
  Harness h;
  h.sink.texts = true;
  // V = A = 16: stream channel 64 is playback video 32; -5 fails to map.
  h.Feed(Cat({Packet(64, 4, H264Key(10), 1), Packet(-5, 4, H264Key(10), 1),
              Packet(3, 4, H264Key(10), 1)}),
         0, 16, 16);
  // Neither packet without a slot leaves a trace: no view switch to playback, no text and no
  // reset. Both are stepped over by their size, so the packet on channel 3 is still found.
  const Log expect = {"view 0", "text 3 LIVE", "codec 2"};
  EXPECT_EQ(h.sink.log, expect);
  for (int i = 0; i < kFrameSlotCount; ++i) EXPECT_EQ(h.slots[i].length, i == 3 ? 10u : 0u);
}

TEST(MediaStreamCutter, AnnouncedLengthMismatchResetsAllChannels) {
  Harness h;
  // The 5,000 announced bytes are checked against the 1,000 + 1,500 + 1,500 received only when the
  // next frame starts. The sink then answers true, which is why a reset follows the frame line.
  h.Feed(Cat({Packet(2, 8, H264Key(40), 1), Packet(0, 12, H264Key(1000), 1, 0, 5000),
              Packet(0, 0, Cont(1500)), Packet(0, 0, Cont(1500)),  // 4,000 of 5,000
              Packet(0, 12, H264Inter(300), 2, 0, 300)}));
  ASSERT_GE(h.sink.log.size(), 2u);
  EXPECT_EQ(h.sink.log.back(), "reset");
  EXPECT_NE(h.sink.log[h.sink.log.size() - 2].find("frame 0 len 4000"), std::string::npos);
  EXPECT_NE(h.sink.log[h.sink.log.size() - 2].find("match 0"), std::string::npos);
  EXPECT_EQ(h.slots[2].length, 0u);    // every slot emptied
  EXPECT_EQ(h.slots[0].length, 300u);  // the new frame starts after the reset
  EXPECT_EQ(h.cutter.PreviousAnnounced(0), 0u);

  // A matching announcement delivers.
  Harness g;
  g.Feed(Cat({Packet(0, 12, H264Key(1000), 1, 0, 3000), Packet(0, 0, Cont(2000)),
              Packet(0, 12, H264Inter(300), 2, 0, 300)}));
  EXPECT_NE(g.sink.log.back().find("frame 0 len 3000 key 1 t 2 ms 0 codec 2 pb 0 match 1"),
            std::string::npos)
      << g.sink.log.back();
}

TEST(MediaStreamCutter, FrameLargerThanItsSlotIsDroppedWithoutOverflow) {
  Harness h;
  // A 200,000-byte frame in two packets, then a normal frame and its successor.
  h.Feed(Cat({Packet(0, 12, H264Key(100000), 1, 0, 200000), Packet(0, 0, Cont(100000)),
              Packet(0, 0, Cont(8)), Packet(0, 8, H264Key(500), 2), Packet(0, 8, H264Inter(10), 3)}));
  h.ExpectGuardsIntact();
  const Log expect = {"view 0", "time 0 1", "codec 2", "chreset 0", "chreset 0", "codec 2",
                      "codec 2",
                      Fmt("frame 0 len 500 key 1 t 3 ms 0 codec 2 pb 0 match 1 sum %08x",
                          Sum(H264Key(500)))};
  EXPECT_EQ(h.sink.log, expect);

  // Exactly 131,072 bytes fit.
  Harness f;
  // 131,068 + 4 fills the slot to the last byte. With its 4-byte extension the first packet also
  // has the largest size a header may announce, 131,072.
  f.Feed(Cat({Packet(0, 4, H264Key(131068), 1), Packet(0, 0, Cont(4)), Packet(0, 4, H264Key(5), 2)}));
  f.ExpectGuardsIntact();
  EXPECT_NE(f.sink.log.back().find("frame 0 len 131072"), std::string::npos) << f.sink.log.back();
}

TEST(MediaStreamCutter, CompactionKeepsTheUnparsedBytes) {
  std::vector<uint8_t> buf(kStreamReceiveBufferSize);
  // 13 is odd, so the pattern repeats only after 256 bytes, and a move by a wrong small distance
  // shows in the comparison.
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 13);
  uint32_t fill = kStreamCompactThreshold, read = 1000;
  MediaStreamCutter::Compact(buf.data(), &fill, &read);
  EXPECT_EQ(fill, kStreamCompactThreshold);  // not past the threshold: nothing moves
  EXPECT_EQ(read, 1000u);

  fill = kStreamCompactThreshold + 1;
  // Nearly all bytes move down by only 100, so source and destination overlap, and a copy that
  // does not allow for overlap could corrupt them.
  read = 100;  // overlapping move
  const Bytes rest(buf.begin() + 100, buf.begin() + fill);
  MediaStreamCutter::Compact(buf.data(), &fill, &read);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(fill, kStreamCompactThreshold + 1 - 100);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + fill), rest);
}

TEST(MediaStreamCutter, LongStreamThroughTheReceiveBuffer) {
  // More than the whole buffer, through compaction, in reads that cut packets anywhere.
  Harness h;
  Bytes stream;
  size_t frames = 0;
  for (int i = 0; stream.size() < 3 * kStreamReceiveBufferSize; ++i) {
    // The lengths vary between 5,000 and 5,096, with 7,000 for every tenth packet, so packet
    // starts keep shifting against the fixed read size.
    const Bytes p = Packet(i % 4, 8, i % 10 ? H264Inter(5000 + i % 97) : H264Key(7000), i, 0);
    stream.insert(stream.end(), p.begin(), p.end());
    ++frames;
  }
  // One byte more than 64 KiB per read. Compaction has to keep making room, as the stream is at
  // least three times the size of the buffer.
  h.Feed(stream, 65537);
  size_t delivered = 0;
  for (const auto& e : h.sink.log) {
    EXPECT_EQ(e.find("reset"), std::string::npos) << e;
    if (e.rfind("frame", 0) == 0) ++delivered;
  }
  EXPECT_EQ(delivered, frames - 4);  // the last frame of each channel is still held
}

}  // namespace
