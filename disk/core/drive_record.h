// DriveRecord: what identification tells about one physical drive, and the portable parts of it
// (ATA IDENTIFY strings, the storage descriptor's hexadecimal serial).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira::disk {

constexpr uint32_t kMaxDrives = 16;
constexpr uint32_t kIdentifyWords = 256;

struct DriveRecord {
  char model[50];
  char serial[50];
  char firmware[50];
  uint32_t bufferSize;
  char kind[10];
  uint64_t capacity;
  uint64_t sectors;
  char vendorId[50];
  char productId[50];
  char productRevision[50];
};

// Characters of IDENTIFY words first..last (high byte first), trailing blanks cut; the first
// character stays even when it is a blank. Writes at most out_size - 1 characters. Words beyond
// the 256 of an IDENTIFY block give an empty text.
void IdentifyString(const uint32_t* words, uint32_t first, uint32_t last, char* out, size_t out_size);

// The storage descriptor's serial: hexadecimal digits, groups of four digits giving two
// characters (last pair first); a value of 0 gives no character; only 0-9 and a-f count.
void DecodeHexSerial(const char* text, char* out, size_t out_size);

// Fills record from 256 IDENTIFY words, each widened to u32.
void FillRecordFromIdentify(DriveRecord* record, const uint32_t* words);

// Whether a serial from the storage queries may go into the record: the record's serial is empty
// and the text's first or twentieth character is a letter or a digit.
bool AcceptStorageSerial(const DriveRecord& record, const char* text);

// Copies text into a 50-byte record field, at most 49 characters.
void StoreRecordText(char* field, size_t field_size, const char* text);

}  // namespace vesmira::disk
