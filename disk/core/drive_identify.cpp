/*
 * Turns the words of an ATA IDENTIFY block into the texts and sizes of a DriveRecord, and decodes
 * serials that arrive as hexadecimal text. For the block, each text is decoded into a scratch
 * buffer and then cut to its field, so the field's size limits only the last step. The hexadecimal
 * path is separate: decoding makes the text, and a second test lets it in only while the record
 * has no serial. Nothing is kept between calls.
 */
#include "disk/core/drive_record.h"

#include <cctype>
#include <cstring>

namespace vesmira::disk {

void IdentifyString(const uint32_t* words, uint32_t first, uint32_t last, char* out, size_t out_size) {
  if (out_size == 0) return;
  size_t n = 0;
  if (first <= last && last < kIdentifyWords) {
    // Each word adds two characters, so both and the terminator must fit: an out_size of 5 takes
    // two words.
    for (uint32_t w = first; w <= last && n + 2 < out_size; ++w) {
      out[n++] = static_cast<char>((words[w] >> 8) & 0xFF);
      out[n++] = static_cast<char>(words[w] & 0xFF);
    }
  }
  out[n] = 0;
  size_t len = std::strlen(out);
  while (len > 1 && out[len - 1] == ' ') out[--len] = 0;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void DecodeHexSerial(const char* text, char* out, size_t out_size) {
  if (out_size == 0) return;
  size_t n = 0;
  size_t len = std::strlen(text);
  for (size_t i = 0; i + 4 <= len && n + 1 < out_size; i += 4) {
    // The second pair of digits comes out first: "3130" gives "01". Fewer than four digits left at
    // the end are ignored.
    int values[2] = {HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]),
                     HexValue(text[i]) * 16 + HexValue(text[i + 1])};
    for (int v : values) {
      if (v != 0 && n + 1 < out_size) out[n++] = static_cast<char>(v);
    }
  }
  out[n] = 0;
}

void StoreRecordText(char* field, size_t field_size, const char* text) {
  if (field_size == 0) return;
  size_t n = 0;
  while (n + 1 < field_size && text[n]) ++n;
  std::memcpy(field, text, n);
  field[n] = 0;
}

void FillRecordFromIdentify(DriveRecord* record, const uint32_t* words) {
  char text[1024];
  IdentifyString(words, 27, 46, text, sizeof text);
  StoreRecordText(record->model, sizeof record->model, text);
  IdentifyString(words, 10, 19, text, sizeof text);
  StoreRecordText(record->serial, sizeof record->serial, text);
  IdentifyString(words, 23, 26, text, sizeof text);
  StoreRecordText(record->firmware, sizeof record->firmware, text);
  record->bufferSize = (words[21] & 0xFFFF) * 512u;
  const char* kind = (words[0] & 0x80) ? "Removable" : (words[0] & 0x40) ? "Fixed" : "Unknown";
  StoreRecordText(record->kind, sizeof record->kind, kind);
  uint64_t sectors;
  if (words[83] & (1u << 10)) {
    sectors = 0;
    // Word 100 is the lowest, so the loop runs down from 103: 0x5678 in word 100 and 0x1234 in
    // word 101 give 0x12345678.
    for (int i = 3; i >= 0; --i) sectors = (sectors << 16) | (words[100 + i] & 0xFFFF);
  } else {
    sectors = (words[60] & 0xFFFF) | (static_cast<uint64_t>(words[61] & 0xFFFF) << 16);
  }
  record->sectors = sectors;
  record->capacity = sectors * 512u;
}

static bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool AcceptStorageSerial(const DriveRecord& record, const char* text) {
  if (record.serial[0] != 0) return false;
  size_t len = std::strlen(text);
  return (len > 0 && IsAlnum(text[0])) || (len > 19 && IsAlnum(text[19]));
}

}  // namespace vesmira::disk
