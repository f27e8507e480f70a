// The AVI 1.0 file layer of a backup writer: a 2048-byte header block at offset 0 (a zero
// placeholder until the file is finished), one "movi" list of "00db" video and "0Nwb" audio
// chunks behind it, and an "idx1" index appended when the file is finished.
// Used by one thread at a time: the writer thread writes chunks, CAVIFile::Close finishes.
#pragma once

#include <cstdint>

#include "backup/core/avi_file_sink.h"

namespace vesmira {

constexpr uint32_t kAviHeaderBytes = 2048;
constexpr uint32_t AVI_MAX_LEN = 0xFEFFF7FFu;  // default size limit of a backup file
constexpr int kAviMaxAudioTracks = 8;
constexpr int32_t kAviIndexGrowth = 4096;      // index entries added at a time
constexpr uint32_t kAviKeyFrameFlag = 0x10;    // AVIIF_KEYFRAME
constexpr uint32_t kAviFlagsIndexed = 0x110;   // AVIF_HASINDEX | AVIF_ISINTERLEAVED
constexpr uint32_t kAviFlagsNoIndex = 0x100;   // AVIF_ISINTERLEAVED

struct AviAudioTrack {
  int32_t format_tag;
  int32_t channels;
  int32_t samples_per_second;
  int32_t bits_per_sample;
  int32_t kilobit_rate;
  uint32_t audio_bytes;   // data bytes written to this track
  uint32_t audio_chunks;
};

// AVIINDEXENTRY: chunk id, flags, absolute offset of the chunk header, data length.
struct AviIndexEntry {
  uint32_t id;
  uint32_t flags;
  uint32_t offset;
  uint32_t length;
};
static_assert(sizeof(AviIndexEntry) == 16, "idx1 entries are 16 bytes");

struct AviFileState {
  AviFileSink* file;  // not owned; null until the file exists
  int32_t width;
  int32_t height;
  double frames_per_second;
  char video_fourcc[5];
  uint32_t video_chunks;
  AviAudioTrack tracks[kAviMaxAudioTracks];
  uint32_t file_position;  // where the next chunk goes; 2048 once the placeholder is written
  int32_t index_used;
  int32_t index_allocated;
  AviIndexEntry* index;
  int32_t track_count;
  int32_t current_track;
  int32_t position_unsure;  // a write failed: the file's own position may differ from ours
};

// A zero-filled state bound to file (nullptr when memory runs out); AviDeleteState frees it
// with its index.
AviFileState* AviCreateState(AviFileSink* file);
void AviDeleteState(AviFileState* state);

// Writes the zero-filled header placeholder at the file's start; on success the position
// becomes 2048 and the track count 0. 0 or -1 (fewer bytes written).
int AviWritePlaceholder(AviFileState* state, uint8_t header[kAviHeaderBytes]);

// Video format of the file: 1, or 0 without a state.
int AviSetVideo(AviFileState* state, int32_t width, int32_t height, double frames_per_second,
                const char fourcc[4]);
// Adds a track and makes it current: 1, or 0 without a state or with 8 tracks already.
int AviAddAudioTrack(AviFileState* state, int32_t channels, int32_t samples_per_second,
                     int32_t bits_per_sample, int32_t format_tag, int32_t kilobit_rate);

// One chunk with its index entry, refused (-1, nothing written) when the file would pass
// limit. 0 or -1.
int avi_write_data(AviFileState* state, const uint8_t* data, uint32_t length, int audio, int key,
                   uint32_t limit);
// One "00db" chunk (data may be null with length 0: a frame time without a new picture);
// 1 with the video count grown, 0 when refused or failed.
int AviWriteVideo(AviFileState* state, const uint8_t* data, uint32_t length, int key,
                  uint32_t limit);
// One audio chunk of the current track; 1 with its byte and chunk counts grown, else 0.
int AviWriteAudio(AviFileState* state, const uint8_t* data, uint32_t length, uint32_t limit);

int AviAddIndexEntry(AviFileState* state, uint32_t id, uint32_t flags, uint32_t offset,
                     uint32_t length);
int AviAddChunk(AviFileState* state, uint32_t id, const void* data, uint32_t length);
int AviSampleSize(const AviFileState* state, int track);

// Appends the index and writes the finished header over the placeholder. 0 or -1; the file
// is usable up to what was written either way.
int AviFinishFile(AviFileState* state, uint8_t header[kAviHeaderBytes]);

// Chunk ids as the little-endian u32 of their four characters.
constexpr uint32_t AviFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

}  // namespace vesmira
