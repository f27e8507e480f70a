// Names of backup files and folders. Every flow builds a prefix ending in a full stop, to which
// the writer adds "avi" and "smi". Times are seconds since 1970 read as wall-clock fields.
// Names hold at most 259 characters (the Windows path limit); one that would not fit is refused
// (false, empty output) rather than cut, and so is a channel outside 0..15.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira {

constexpr size_t kBackupNameChars = 260;  // 259 characters and the terminator
constexpr int32_t kBackupChannels = 16;

// The hour written in a file name for a daylight-saving type: 1, 3 and 5 one hour later (23
// becomes 24), 2 the hour with a prime mark, others the hour itself.
struct BackupNameHour {
  int hour;
  bool primed;
};
BackupNameHour BackupHourForDst(int32_t dst_type, int hour);

// Live backup: folder <path><yyyymmdd>\ (path ends with a separator), prefix
// <folder>[CHnn]hh_mm_ss.
bool LiveBackupFolder(const wchar_t* path, uint32_t begin, wchar_t out[kBackupNameChars]);
bool LiveBackupPrefix(const wchar_t* folder, uint32_t begin, int32_t channel,
                      wchar_t out[kBackupNameChars]);

// Time-range backup of network playback: folder <path>\, prefix <path>\[CHn]hh_mm_ss. with
// the hour by the low four bits of dls_type.
bool NetworkPbBackupFolder(const wchar_t* path, wchar_t out[kBackupNameChars]);
bool NetworkPbBackupPrefix(const wchar_t* path, uint32_t start_time, int32_t channel,
                           int32_t dls_type, wchar_t out[kBackupNameChars]);

// One-channel time-range backup into the folder of fname (the text before its last
// backslash; a name without one is refused); the rest of fname is not used.
bool BackupToAviFolder(const wchar_t* fname, wchar_t out[kBackupNameChars]);
bool BackupToAviPrefix(const wchar_t* fname, uint32_t start_time, int32_t channel,
                       wchar_t out[kBackupNameChars]);

// Search backup: the folder is path itself; prefix <path>\[CHnn]hh_mm_ss. with the hour by dls.
bool SearchBackupPrefix(const wchar_t* path, uint32_t start_time, int32_t channel, int32_t dls,
                        wchar_t out[kBackupNameChars]);

// The two file names of a prefix: prefix + "avi" and prefix + "smi".
bool BackupFileNames(const wchar_t* prefix, wchar_t avi[kBackupNameChars],
                     wchar_t smi[kBackupNameChars]);

}  // namespace vesmira
