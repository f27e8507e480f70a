/*
 * Turns timed frames into the four streams of a session and hands them to a DiskImageBuilder.
 * AddRecording packs the frames into records first, to learn the frame stream's length, then
 * reserves the streams, because the indexes hold cluster positions that exist only after layout.
 * One pass over the granules fills the indexes, and the bytes are supplied last. Frames must be in
 * time order: the first and last give the session's range, and the index pass moves only forward.
 */
#include "tools/diskimage/recording.h"

#include <stdexcept>

#include "disk/core/disk_frame_record.h"

namespace vesmira::diskimage {

using namespace vesmira::disk;

std::vector<uint8_t> MakeFrameRecord(const std::vector<const RecordedFrame*>& frames) {
  if (frames.size() > kMaxSubFrames) throw std::invalid_argument("too many sub-frames");
  std::vector<uint8_t> r(kFrameRecordHeadBytes, 0);
  StoreU32(&r[0], kFrameSyncWord);
  StoreU32(&r[kFrameCountOffset], static_cast<uint32_t>(frames.size()));
  for (size_t k = 0; k < frames.size(); ++k) {
    const RecordedFrame& f = *frames[k];
    // Rounds up to whole 32-bit words: 5 bytes make 2 words, with 3 zero bytes of padding. The
    // limit of 65535 words allows 262140 bytes.
    const size_t words = (f.payload.size() + 3) / 4;
    if (words > 0xFFFF) throw std::length_error("payload too long for a descriptor");
    StoreU32(&r[kFrameDescriptorsOffset + 4 * k],
             EncodeDiskFrameDescriptor(static_cast<uint32_t>(words), f.delayMs, f.key));
    r.insert(r.end(), f.payload.begin(), f.payload.end());
    r.resize(r.size() + (words * 4 - f.payload.size()), 0);
  }
  // Written last, once all payloads are in; the 4 bytes of the sync word are not counted.
  StoreU32(&r[kFrameSizeOffset], static_cast<uint32_t>(r.size() - 4));
  return r;
}

// The division truncates towards zero, so when first is not on the hour, its partial hour and the
// next clock hour both give 0. With first at 23:59:00, t = 23:59:00 gives -3540 / 3600 = 0,
// 00:00:00 gives 60 / 3600 = 0 and 01:00:00 gives 3660 / 3600 = 1.
int64_t HourIndex(uint32_t t, uint32_t first) {
  return ((static_cast<int64_t>(t) / 3600) * 3600 - first) / 3600;
}

RecordingLayout AddRecording(DiskImageBuilder* builder, uint32_t slot, const std::vector<RecordedFrame>& frames,
                             const RecordingSpec& spec) {
  if (frames.empty()) throw std::invalid_argument("a recording needs frames");
  const uint32_t g = spec.session.granule ? spec.session.granule : 1;
  const uint32_t p = spec.session.positionsPerEntry;
  // Rejects zero positions per entry as well, since no place is below 0.
  if (spec.timePlace >= p) throw std::invalid_argument("time place outside the entry");
  RecordingLayout out;
  out.firstTime = frames.front().time / g * g;
  out.lastTime = frames.back().time;

  const uint32_t per = spec.framesPerRecord ? spec.framesPerRecord : 1;
  for (size_t i = 0; i < frames.size(); i += per) {
    std::vector<const RecordedFrame*> group;
    for (size_t k = i; k < frames.size() && k < i + per; ++k) group.push_back(&frames[k]);
    out.recordOffsets.push_back(out.frameStream.size());
    out.recordTimes.push_back(frames[i].time);
    const std::vector<uint8_t> r = MakeFrameRecord(group);
    out.frameStream.insert(out.frameStream.end(), r.begin(), r.end());
  }

  // Counts both ends: first 100, last 125 and granule 10 give 25 / 10 + 1 = 3 granules, at 100,
  // 110 and 120.
  const uint64_t granules = (out.lastTime - out.firstTime) / g + 1;
  const int64_t hours = HourIndex(out.lastTime / g * g, out.firstTime) + 1;
  // A 4-byte granule number and p positions of 8 bytes each: 12 bytes for p = 1, 20 for p = 2.
  const uint64_t entry_bytes = static_cast<uint64_t>(p) * 8 + 4;
  SessionSpec session = spec.session;
  session.granule = g;
  session.firstTime = out.firstTime;
  session.lastTime = out.lastTime;
  builder->AddSession(slot, session);
  // The order of these four calls decides the stream numbers that readers of the session expect.
  const uint32_t s0 = builder->ReserveStream(slot, static_cast<uint64_t>(hours) * kHourRecordBytes);
  const uint32_t s1 = builder->ReserveStream(slot, granules * entry_bytes);
  const uint32_t s2 = builder->ReserveStream(slot, granules * kGranuleRecordBytes);
  const uint32_t s3 = builder->ReserveStream(slot, out.frameStream.size(), spec.frameStreamStart, spec.timePlace);

  std::vector<uint8_t> index(granules * entry_bytes, 0), per_granule(granules * kGranuleRecordBytes, 0);
  std::vector<uint8_t> hour_index(static_cast<size_t>(hours) * kHourRecordBytes, 0);
  std::vector<bool> hour_seen(static_cast<size_t>(hours), false);
  size_t record = 0;
  for (uint64_t k = 0; k < granules; ++k) {
    const uint32_t t = static_cast<uint32_t>(out.firstTime + k * g);
    while (record < out.recordTimes.size() && out.recordTimes[record] < t) ++record;
    // Takes the first record that starts at or after t. With records at 100 and 115, granule 120
    // has none left and gets the end of the stream.
    const uint64_t at = record < out.recordOffsets.size() ? out.recordOffsets[record] : out.frameStream.size();
    const StreamPosition pos = builder->PositionOf(slot, s3, at);
    uint8_t* e = &index[k * entry_bytes];
    StoreU32(e, static_cast<uint32_t>(k));
    StoreU32(e + 4 + 8 * spec.timePlace, pos.cluster);
    StoreU32(e + 8 + 8 * spec.timePlace, pos.offset);
    StoreU32(&per_granule[k * kGranuleRecordBytes], t);
    const int64_t h = HourIndex(t, out.firstTime);
    // Only the first granule of an hour is entered. An hour in which no granule starts, possible
    // when g exceeds 3600, keeps a zero record.
    if (h >= 0 && h < hours && !hour_seen[static_cast<size_t>(h)]) {
      hour_seen[static_cast<size_t>(h)] = true;
      uint8_t* r = &hour_index[static_cast<size_t>(h) * kHourRecordBytes];
      const StreamPosition p1 = builder->PositionOf(slot, s1, k * entry_bytes);
      const StreamPosition p2 = builder->PositionOf(slot, s2, k * kGranuleRecordBytes);
      StoreU32(r, p1.cluster);
      StoreU32(r + 4, p1.offset);
      StoreU32(r + 8, p2.cluster);
      StoreU32(r + 12, p2.offset);
      StoreU32(r + 16, t);
    }
  }
  builder->SetStreamData(slot, s0, hour_index);
  builder->SetStreamData(slot, s1, index);
  builder->SetStreamData(slot, s2, per_granule);
  builder->SetStreamData(slot, s3, out.frameStream);
  return out;
}

}  // namespace vesmira::diskimage
