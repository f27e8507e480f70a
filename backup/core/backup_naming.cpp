/*
 * Turns a folder, a start time and a channel into the names of backup files. Each public function
 * writes into a caller's buffer through a NameBuilder, which remembers whether anything failed to
 * fit and empties the name in Finish. The playback, AVI conversion and search prefixes share
 * TimePrefix and differ in folder, channel digits and daylight-saving type; the live ones build
 * their own text. BackupFileNames then turns a finished prefix into the two file names.
 */
#include "backup/core/backup_naming.h"

#include "control/core/time_convert.h"

namespace vesmira {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A bounded name; once anything does not fit, the whole name is refused.
class NameBuilder {
 public:
  // Clears the buffer at once, so no text added later may lie in that same buffer.
  explicit NameBuilder(wchar_t* out) : out_(out) { out_[0] = 0; }

  // A null text adds nothing.
  NameBuilder& Text(const wchar_t* s) {
    for (; s != nullptr && *s; ++s) Char(*s);
    return *this;
  }
  NameBuilder& Text(const wchar_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Char(s[i]);
    return *this;
  }
  NameBuilder& Char(wchar_t c) {
    // Keeps one place for the terminator: 259 characters fit, the 260th sets overflow_.
    if (length_ + 1 >= kBackupNameChars) {
      overflow_ = true;
    } else {
      out_[length_++] = c;
      out_[length_] = 0;
    }
    return *this;
  }
  // A number with at least `digits` digits, zeros in front.
  NameBuilder& Number(unsigned value, int digits) {
    // Room for the 10 digits of a 32-bit value; digits must not exceed 12.
    wchar_t reversed[12];
    int n = 0;
    // Runs at least once, so 0 still gives a digit. Number(7, 2) stores 7, then a filling 0, and
    // reads them back as 07.
    do {
      reversed[n++] = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n < digits) reversed[n++] = L'0';
    while (n > 0) Char(reversed[--n]);
    return *this;
  }
  // One separator between a folder and what follows, also when the folder ends with one.
  NameBuilder& Separator() {
    if (length_ == 0 || !IsSeparator(out_[length_ - 1])) Char(L'\\');
    return *this;
  }
  // Must end every build, because until then an overlong name is still there in cut form.
  bool Finish() {
    if (overflow_) out_[0] = 0;
    return !overflow_;
  }

 private:
  wchar_t* out_;
  size_t length_ = 0;
  bool overflow_ = false;
};

bool ValidChannel(int32_t channel) { return channel >= 0 && channel < kBackupChannels; }

bool Refuse(wchar_t* out) {
  out[0] = 0;
  return false;
}

// <folder>\[CH<channel+1>]hh_mm_ss. with the hour and its mark as given.
bool TimePrefix(const wchar_t* folder, size_t folder_length, uint32_t time, int32_t channel,
                int channel_digits, int32_t dst_type, wchar_t* out) {
  // Checked first, as channel + 1 is later converted to unsigned.
  if (!ValidChannel(channel)) return Refuse(out);
  CivilTime t{};
  UnixToCivil(time, &t);
  const BackupNameHour hour = BackupHourForDst(dst_type, t.hour);
  NameBuilder b(out);
  b.Text(folder, folder_length).Separator().Text(L"[CH");
  // With one digit channel 0 gives [CH1], with two [CH01]; channel 9 gives [CH10] either way.
  b.Number(static_cast<unsigned>(channel + 1), channel_digits).Char(L']');
  b.Number(static_cast<unsigned>(hour.hour), 2);
  // Type 2 at 14:05:09 reads 14'_05_09.
  if (hour.primed) b.Char(L'\'');
  b.Char(L'_').Number(t.minute, 2).Char(L'_').Number(t.second, 2).Char(L'.');
  return b.Finish();
}

size_t Length(const wchar_t* s) {
  size_t n = 0;
  while (s != nullptr && s[n]) ++n;
  return n;
}

// Length of fname's folder part (before its last backslash), or -1 without a backslash.
long FolderLength(const wchar_t* fname) {
  // -1 rather than 0 means none, since a backslash at index 0 is a valid find. C:\out\a.avi gives
  // 6.
  long last = -1;
  for (long i = 0; fname != nullptr && fname[i]; ++i)
    if (fname[i] == L'\\') last = i;
  return last;
}

}  // namespace

BackupNameHour BackupHourForDst(int32_t dst_type, int hour) {
  switch (dst_type) {
    case 1:
    case 3:
    case 5:
      return BackupNameHour{hour + 1, false};
    case 2:
      return BackupNameHour{hour, true};
    default:
      return BackupNameHour{hour, false};
  }
}

bool LiveBackupFolder(const wchar_t* path, uint32_t begin, wchar_t out[kBackupNameChars]) {
  CivilTime t{};
  UnixToCivil(begin, &t);
  NameBuilder b(out);
  // No separator is added after path, so one without its own would run into the year.
  b.Text(path).Number(t.year, 4).Number(t.month, 2).Number(t.day, 2).Char(L'\\');
  return b.Finish();
}

bool LiveBackupPrefix(const wchar_t* folder, uint32_t begin, int32_t channel,
                      wchar_t out[kBackupNameChars]) {
  if (!ValidChannel(channel)) return Refuse(out);
  CivilTime t{};
  UnixToCivil(begin, &t);
  NameBuilder b(out);
  // Expects the folder from LiveBackupFolder, which already ends with a backslash. The hour is
  // used without any daylight-saving change.
  b.Text(folder).Text(L"[CH").Number(static_cast<unsigned>(channel + 1), 2).Char(L']');
  b.Number(t.hour, 2).Char(L'_').Number(t.minute, 2).Char(L'_').Number(t.second, 2).Char(L'.');
  return b.Finish();
}

bool NetworkPbBackupFolder(const wchar_t* path, wchar_t out[kBackupNameChars]) {
  NameBuilder b(out);
  b.Text(path).Separator();
  return b.Finish();
}

bool NetworkPbBackupPrefix(const wchar_t* path, uint32_t start_time, int32_t channel,
                           int32_t dls_type, wchar_t out[kBackupNameChars]) {
  // Only the low four bits choose the hour: 0x12 counts as type 2.
  return TimePrefix(path, Length(path), start_time, channel, 1, dls_type & 15, out);
}

bool BackupToAviFolder(const wchar_t* fname, wchar_t out[kBackupNameChars]) {
  const long n = FolderLength(fname);
  if (n < 0) return Refuse(out);
  NameBuilder b(out);
  // n stops before the backslash, so it is put back here.
  b.Text(fname, static_cast<size_t>(n)).Char(L'\\');
  return b.Finish();
}

bool BackupToAviPrefix(const wchar_t* fname, uint32_t start_time, int32_t channel,
                       wchar_t out[kBackupNameChars]) {
  const long n = FolderLength(fname);
  if (n < 0) return Refuse(out);
  // TimePrefix adds the separator itself; type 0 leaves the hour unchanged.
  return TimePrefix(fname, static_cast<size_t>(n), start_time, channel, 1, 0, out);
}

bool SearchBackupPrefix(const wchar_t* path, uint32_t start_time, int32_t channel, int32_t dls,
                        wchar_t out[kBackupNameChars]) {
  // Unlike network playback, dls is passed unmasked, so higher bits make it an ordinary hour.
  return TimePrefix(path, Length(path), start_time, channel, 2, dls, out);
}

// An empty prefix is accepted and gives bare "avi" and "smi", so check the prefix call's result
// first.
bool BackupFileNames(const wchar_t* prefix, wchar_t avi[kBackupNameChars],
                     wchar_t smi[kBackupNameChars]) {
  NameBuilder a(avi);
  a.Text(prefix).Text(L"avi");
  NameBuilder s(smi);
  s.Text(prefix).Text(L"smi");
  const bool ok = a.Finish() && s.Finish();
  // Both names are cleared together, so a caller never sees just one of the pair.
  if (!ok) {
    avi[0] = 0;
    smi[0] = 0;
  }
  return ok;
}

}  // namespace vesmira
