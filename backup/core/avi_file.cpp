/*
 * Builds an AVI file through an AviFileSink by appending chunks, with one AviFileState tracking
 * where the next one goes. A caller creates the state, writes the placeholder, adds audio tracks
 * after that, then writes media until AviFinishFile appends the index and returns to offset 0 for
 * the real header. Media chunks pass through avi_write_data, which checks the size, records an
 * index entry and hands the bytes to AviAddChunk. Sizes and counts are collected in the state
 * because the header can state them only once they are final.
 */
#include "backup/core/avi_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vesmira {

namespace {

constexpr uint32_t kIdVideo = AviFourcc('0', '0', 'd', 'b');
constexpr uint32_t kIdIndex = AviFourcc('i', 'd', 'x', '1');
// 12 bytes of RIFF head, 12 of hdrl list head, 64 of avih chunk and 124 of video list make 212.
constexpr uint32_t kVideoListEnd = 212;   // hdrl, avih and the video stream list
// 8 bytes of list head plus the 94 that WriteAudioList stores as the list size.
constexpr uint32_t kAudioListBytes = 102; // one audio stream list
// LIST, its size and "movi" take 12 bytes, so they end at 2048, exactly where the first chunk
// goes.
constexpr uint32_t kMoviListOffset = 2036;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutId(uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

// trunc(x + 0.5) as a u32; 0 for values a u32 cannot hold below, the largest u32 above.
uint32_t RoundToU32(double x) {
  // The negated test also sends NaN to 0.
  if (!(x > 0.0)) return 0;
  const double r = std::floor(x + 0.5);
  // Converting a double outside the u32 range is undefined, so the clamp must come before the
  // cast.
  return r >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

uint32_t AudioChunkId(int track) {
  // Stream 0 is the video, so track 0 becomes "01wb" and track 7 "08wb".
  return AviFourcc('0', static_cast<char>('1' + track), 'w', 'b');
}

// Bytes a chunk of length data bytes takes in the file.
uint64_t ChunkBytes(uint32_t length) { return 8ull + length + (length & 1u); }

// After a failed write the file's own position is unknown: the next write goes back to ours,
// so a partly written chunk is overwritten instead of shifting every later offset.
bool Reposition(AviFileState* state) {
  state->position_unsure = state->file->Seek(state->file_position) ? 0 : 1;
  return state->position_unsure == 0;
}

// Fills kAudioListBytes at p. The caller has zeroed the block, so fields not set here stay 0.
void WriteAudioList(uint8_t* p, const AviFileState* state, int track) {
  const AviAudioTrack& t = state->tracks[track];
  const uint32_t sample_size = static_cast<uint32_t>(AviSampleSize(state, track));
  // 64 kbit/s gives 64 * 1000 / 8 = 8000 bytes per second; the 64-bit product cannot overflow.
  const uint32_t byte_rate =
      static_cast<uint32_t>(static_cast<int64_t>(t.kilobit_rate) * 1000 / 8);
  PutId(p + 0, "LIST");
  PutU32(p + 4, 94);
  PutId(p + 8, "strl");
  PutId(p + 12, "strh");
  PutU32(p + 16, 56);
  PutId(p + 20, "auds");
  PutU32(p + 40, sample_size / 4);  // scale
  PutU32(p + 44, byte_rate);        // rate
  // AviSampleSize returns at least 4, so the division is defined. The product needs 64 bits
  // because four times audio_bytes can pass a u32.
  PutU32(p + 52, static_cast<uint32_t>(static_cast<uint64_t>(t.audio_bytes) * 4 / sample_size));
  PutU32(p + 60, 0xFFFFFFFFu);      // quality -1
  PutU32(p + 64, sample_size / 4);  // sample size
  PutId(p + 76, "strf");
  PutU32(p + 80, 18);
  PutU16(p + 84, static_cast<uint32_t>(t.format_tag));
  PutU16(p + 86, static_cast<uint32_t>(t.channels));
  PutU32(p + 88, static_cast<uint32_t>(t.samples_per_second));
  PutU32(p + 92, byte_rate);
  PutU16(p + 96, sample_size / 4);  // block align
  PutU16(p + 98, static_cast<uint32_t>(t.bits_per_sample));
  PutU16(p + 100, 0);
}

}  // namespace

AviFileState* AviCreateState(AviFileSink* file) {
  // Zeroed memory matters: the null index lets the first realloc act as malloc, and all counters
  // start at 0.
  auto* state = static_cast<AviFileState*>(std::calloc(1, sizeof(AviFileState)));
  if (state != nullptr) state->file = file;
  return state;
}

void AviDeleteState(AviFileState* state) {
  if (state == nullptr) return;
  // The sink is not owned and stays open for the caller.
  std::free(state->index);
  std::free(state);
}

int AviWritePlaceholder(AviFileState* state, uint8_t header[kAviHeaderBytes]) {
  std::memset(header, 0, kAviHeaderBytes);
  if (state->file->Write(header, kAviHeaderBytes) != kAviHeaderBytes) return -1;
  // Set only after a full write; AviFinishFile reads a smaller position as a file without a header
  // block.
  state->file_position = kAviHeaderBytes;
  state->track_count = 0;
  return 0;
}

// Only stores the values; they reach the file when AviFinishFile builds the header.
int AviSetVideo(AviFileState* state, int32_t width, int32_t height, double frames_per_second,
                const char fourcc[4]) {
  if (state == nullptr) return 0;
  state->width = width;
  state->height = height;
  state->frames_per_second = frames_per_second;
  std::memcpy(state->video_fourcc, fourcc, 4);
  state->video_fourcc[4] = 0;
  return 1;
}

int AviAddAudioTrack(AviFileState* state, int32_t channels, int32_t samples_per_second,
                     int32_t bits_per_sample, int32_t format_tag, int32_t kilobit_rate) {
  if (state == nullptr || state->track_count >= kAviMaxAudioTracks) return 0;
  const int track = state->track_count++;
  // Audio written from here on goes to the new track.
  state->current_track = track;
  AviAudioTrack& t = state->tracks[track];
  t.format_tag = format_tag;
  t.channels = channels;
  t.samples_per_second = samples_per_second;
  t.bits_per_sample = bits_per_sample;
  t.kilobit_rate = kilobit_rate;
  return 1;
}

int AviSampleSize(const AviFileState* state, int track) {
  const AviAudioTrack& t = state->tracks[track];
  // Bits round up to whole bytes before the multiplication: 8-bit mono gives 15 / 8 * 1 = 1, which
  // the next line raises to 4.
  const int64_t size = (static_cast<int64_t>(t.bits_per_sample) + 7) / 8 * t.channels;
  return size < 4 ? 4 : size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
}

int AviAddIndexEntry(AviFileState* state, uint32_t id, uint32_t flags, uint32_t offset,
                     uint32_t length) {
  if (state->index_used >= state->index_allocated) {
    // Tested before adding, so the new count still fits an int32_t.
    if (state->index_allocated > 0x7FFFFFFF - kAviIndexGrowth) return -1;
    const size_t entries = static_cast<size_t>(state->index_allocated) + kAviIndexGrowth;
    if (entries > static_cast<size_t>(-1) / sizeof(AviIndexEntry)) return -1;
    // Kept in a separate pointer: when realloc fails, the old index is still valid and still
    // belongs to the state.
    void* grown = std::realloc(state->index, entries * sizeof(AviIndexEntry));
    if (grown == nullptr) return -1;
    state->index = static_cast<AviIndexEntry*>(grown);
    state->index_allocated = static_cast<int32_t>(entries);
  }
  state->index[state->index_used++] = AviIndexEntry{id, flags, offset, length};
  return 0;
}

int AviAddChunk(AviFileState* state, uint32_t id, const void* data, uint32_t length) {
  // The sum is 64-bit, so it cannot wrap past the check. A 5-byte chunk counts as 8 + 5 + 1 = 14.
  if (state->file_position + ChunkBytes(length) > kMaxFileBytes) return -1;
  // Retries a seek that failed after an earlier write error; nothing is written until the sink is
  // back at file_position.
  if (state->position_unsure && !Reposition(state)) return -1;
  uint8_t head[8];
  PutU32(head, id);
  PutU32(head + 4, length);
  bool ok = state->file->Write(head, 8) == 8;
  if (ok && length > 0) ok = state->file->Write(data, length) == length;
  // RIFF chunks start on even offsets. The pad byte is not part of the length stored in the head.
  if (ok && (length & 1u)) {
    const uint8_t pad = 0;
    ok = state->file->Write(&pad, 1) == 1;
  }
  if (!ok) {
    // file_position has not moved, so the next chunk starts where this one did. If the seek fails
    // too, position_unsure stays set for the next call.
    Reposition(state);
    return -1;
  }
  state->file_position += static_cast<uint32_t>(ChunkBytes(length));
  return 0;
}

int avi_write_data(AviFileState* state, const uint8_t* data, uint32_t length, int audio, int key,
                   uint32_t limit) {
  const uint64_t entries_after = static_cast<uint64_t>(state->index_used) + 1;
  // The file must stay inside the limit and inside what the 32-bit RIFF sizes can say once
  // the index is behind it.
  if ((entries_after + 1) * 16 + state->file_position + length > limit) return -1;
  // Counts the padded chunk, the 8-byte idx1 head and 16 bytes per entry. A first chunk of 1000
  // bytes at 2048 needs 2048 + 1008 + 8 + 16 = 3080.
  if (state->file_position + ChunkBytes(length) + 8 + entries_after * 16 > kMaxFileBytes) return -1;
  const uint32_t id = audio ? AudioChunkId(state->current_track) : kIdVideo;
  const uint32_t flags = (!audio && key) ? kAviKeyFrameFlag : 0;
  // The entry comes first because it can be taken back, while a chunk already in the file could
  // not be if the index then failed to grow.
  if (AviAddIndexEntry(state, id, flags, state->file_position, length) != 0) return -1;
  if (AviAddChunk(state, id, data, length) != 0) {
    // An entry for a chunk that is not in the file would point at whatever comes next.
    --state->index_used;
    return -1;
  }
  return 0;
}

int AviWriteVideo(AviFileState* state, const uint8_t* data, uint32_t length, int key,
                  uint32_t limit) {
  if (state == nullptr || (data == nullptr && length > 0)) return 0;
  if (avi_write_data(state, data, length, 0, key, limit) != 0) return 0;
  // Counted only after success, since this becomes the frame count in the header. Empty chunks
  // count too, so they hold their place in time.
  ++state->video_chunks;
  return 1;
}

int AviWriteAudio(AviFileState* state, const uint8_t* data, uint32_t length, uint32_t limit) {
  if (state == nullptr || (data == nullptr && length > 0)) return 0;
  if (avi_write_data(state, data, length, 1, 0, limit) != 0) return 0;
  AviAudioTrack& t = state->tracks[state->current_track];
  t.audio_bytes += length;
  ++t.audio_chunks;
  return 1;
}

// Meant as the last call on a state: it leaves the sink just behind the header while file_position
// still names the end of the file.
int AviFinishFile(AviFileState* state, uint8_t header[kAviHeaderBytes]) {
  // Without the placeholder there is no movi list to close.
  if (state->file_position < kAviHeaderBytes) return -1;
  // Taken before the index is appended, because idx1 lies outside the movi list. The size counts
  // the "movi" id, so a file without chunks gives 2048 - 2044 = 4.
  const uint32_t movi_size = state->file_position - (kMoviListOffset + 8);
  int result = 0;
  uint32_t flags = kAviFlagsIndexed;
  const uint64_t index_bytes = static_cast<uint64_t>(state->index_used) * sizeof(AviIndexEntry);
  if (index_bytes > 0xFFFFFFFFull ||
      AviAddChunk(state, kIdIndex, state->index, static_cast<uint32_t>(index_bytes)) != 0) {
    // Without an index the header is still written, with the index flag off, and the function
    // returns -1 at the end.
    flags = kAviFlagsNoIndex;
    result = -1;
  }

  const double fps = state->frames_per_second;
  // Guards the division below and is also false for NaN.
  const bool has_rate = fps >= 0.001;
  const uint32_t usec_per_frame = has_rate ? RoundToU32(1000000.0 / fps) : 0;
  const uint32_t rate = has_rate ? RoundToU32(fps * 1000000.0) : 0;
  const uint32_t lists_end =
      kVideoListEnd + kAudioListBytes * static_cast<uint32_t>(state->track_count);
  // The filler's 8-byte head starts at lists_end and its data must end at 2036. One track gives
  // 2028 - 314 = 1714, eight give 1000.
  const int32_t junk = 2028 - static_cast<int32_t>(lists_end);
  if (junk <= 0) return -1;

  const uint32_t width = static_cast<uint32_t>(state->width);
  const uint32_t height = static_cast<uint32_t>(state->height);
  uint8_t* h = header;
  std::memset(h, 0, kAviHeaderBytes);
  PutId(h + 0, "RIFF");
  // By now the position includes the index if it was written. The size leaves out the RIFF id and
  // the size field itself.
  PutU32(h + 4, state->file_position - 8);
  PutId(h + 8, "AVI ");
  PutId(h + 12, "LIST");
  PutU32(h + 16, lists_end - 20);
  PutId(h + 20, "hdrl");
  PutId(h + 24, "avih");
  PutU32(h + 28, 56);
  PutU32(h + 32, usec_per_frame);
  PutU32(h + 44, flags);
  PutU32(h + 48, state->video_chunks);
  // The audio tracks plus the one video stream.
  PutU32(h + 56, static_cast<uint32_t>(state->track_count) + 1);
  PutU32(h + 64, width);
  PutU32(h + 68, height);

  PutId(h + 88, "LIST");
  // 4 for "strl", 64 for the strh chunk and 48 for the strf chunk.
  PutU32(h + 92, 116);
  PutId(h + 96, "strl");
  PutId(h + 100, "strh");
  PutU32(h + 104, 56);
  PutId(h + 108, "vids");
  std::memcpy(h + 112, state->video_fourcc, 4);
  // Frames per second is rate / scale: 25 fps is stored as 25000000 / 1000000, which leaves room
  // for fractional rates.
  PutU32(h + 128, 1000000);
  PutU32(h + 132, rate);
  PutU32(h + 140, state->video_chunks);
  PutId(h + 164, "strf");
  PutU32(h + 168, 40);
  PutU32(h + 172, 40);
  PutU32(h + 176, width);
  PutU32(h + 180, height);
  PutU16(h + 184, 1);
  PutU16(h + 186, 24);
  std::memcpy(h + 188, state->video_fourcc, 4);
  // Three bytes per pixel, matching the 24 bits above: 352 x 288 gives 304128.
  PutU32(h + 192, width * height * 3);

  for (int track = 0; track < state->track_count; ++track)
    WriteAudioList(h + kVideoListEnd + kAudioListBytes * static_cast<uint32_t>(track), state, track);

  PutId(h + lists_end, "JUNK");
  PutU32(h + lists_end + 4, static_cast<uint32_t>(junk));
  PutId(h + kMoviListOffset, "LIST");
  PutU32(h + kMoviListOffset + 4, movi_size);
  PutId(h + kMoviListOffset + 8, "movi");

  if (!state->file->Seek(0)) return -1;
  if (state->file->Write(h, kAviHeaderBytes) != kAviHeaderBytes) return -1;
  return result;
}

}  // namespace vesmira
