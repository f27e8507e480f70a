// The file methods of a control whose container set INTERFACESAFE_FOR_UNTRUSTED_CALLER: every
// name that could reach outside the control's own folders (absolute, another drive, \\?\ and
// \\.\ forms, "..", streams, devices, names of other types through IDispatch) writes nothing
// anywhere, an existing file is left alone, and a plain name lands in the control's folder. The
// same names from a trusted host write where they point.
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "tests/support/wine_test_util/delete_tree.h"

namespace untrusted_files_test {
namespace {

using conn_test::ConnectTest;
using vesmira_test::ArgLong;
using vesmira_test::ArgStr;
using vesmira_test::DeleteTree;
using vesmira_test::TestContainer;

constexpr LONG kBegin = 1268558813;  // 2010-03-14 09:26:53

// What a folder holds: relative path -> content hash ("dir" for folders).
using Listing = std::map<std::wstring, std::string>;

std::string HashOf(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "unreadable";
  uint64_t hash = 1469598103934665603ull, size = 0;
  uint8_t buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) {
    for (DWORD i = 0; i < got; ++i) hash = (hash ^ buf[i]) * 1099511628211ull;
    size += got;
  }
  CloseHandle(h);
  return std::to_string(size) + ":" + std::to_string(hash);
}

void ListInto(const std::wstring& root, const std::wstring& rel, Listing* out) {
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW((root + rel + L"\\*").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = rel + L"\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[child] = "dir";
      ListInto(root, child, out);
    } else {
      (*out)[child] = HashOf(root + child);
    }
  } while (FindNextFileW(f, &fd));
  FindClose(f);
}

Listing List(const std::wstring& root) {
  Listing l;
  ListInto(root, L"", &l);
  return l;
}

std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

std::string Differences(const Listing& before, const Listing& after) {
  std::string d;
  for (const auto& a : after) {
    auto b = before.find(a.first);
    if (b == before.end()) d += " new " + Narrow(a.first);
    else if (b->second != a.second) d += " changed " + Narrow(a.first);
  }
  for (const auto& b : before)
    if (!after.count(b.first)) d += " gone " + Narrow(b.first);
  return d;
}

std::wstring UserFolder(int csidl) {
  wchar_t p[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, p);
  return p;
}

// The same folder through wine's drive Z:, the root of the Unix file system.
std::wstring OtherDrivePath(const std::wstring& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!unix_name) return L"";
  char* u = unix_name(path.c_str());
  if (!u) return L"";
  std::wstring z = L"Z:";
  for (const char* c = u; *c; ++c) z.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  HeapFree(GetProcessHeap(), 0, u);
  return z;
}

bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFile(const std::wstring& path, const char* text) {
  SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  ::WriteFile(h, text, static_cast<DWORD>(strlen(text)), &put, nullptr);
  CloseHandle(h);
}

// One file method through IDispatch: its start with the name argument, its stop, and where a
// plain name and an existing name lead inside the control's folder.
struct FileMethod {
  const wchar_t* name;
  bool stills;        // Pictures (else Videos)
  bool folder_style;  // the name is a folder: the table's names get a trailing separator
  bool number_writes;  // a trusted host's number becomes a name that is written (see the flows)
  std::function<void(TestContainer&, VARIANT)> start;
  std::function<void(TestContainer&)> stop;
  const wchar_t* plain;
  const wchar_t* plain_file;  // relative to the control's folder
  const wchar_t* existing;
  const wchar_t* existing_file;
};

std::vector<FileMethod> FileMethods() {
  auto none = [](TestContainer&) {};
  return {
      {L"Capture", true, false, true, [](TestContainer& c, VARIANT p) { c.Call(L"Capture", {p}); }, none, L"plain.bmp",
       L"plain.bmp", L"ex\\shot.bmp", L"ex\\shot.bmp"},
      {L"CaptureToFile", true, false, true, [](TestContainer& c, VARIANT p) { c.Call(L"CaptureToFile", {p}); }, none,
       L"day1\\plain2.bmp", L"day1\\plain2.bmp", L"ex\\shot.bmp", L"ex\\shot.bmp"},
      {L"LiveAvibackup", false, true, true,
       [](TestContainer& c, VARIANT p) { c.Call(L"LiveAvibackup", {ArgLong(1), ArgLong(kBegin), p, ArgLong(1)}); },
       [](TestContainer& c) { c.Call(L"LiveAvibackup", {ArgLong(0), ArgLong(0), ArgStr(L""), ArgLong(0)}); },
       L"live\\", L"live\\20100314\\[CH01]09_26_53.avi", L"ex\\", L"ex\\20100314\\[CH01]09_26_53.avi"},
      {L"NetworkPbAvibackup", false, true, true,
       [](TestContainer& c, VARIANT p) {
         c.Call(L"NetworkPbAvibackup", {ArgLong(1), ArgLong(kBegin), ArgLong(kBegin + 60), p, ArgLong(0),
                                        ArgLong(0), ArgLong(1)});
       },
       [](TestContainer& c) {
         c.Call(L"NetworkPbAvibackup",
                {ArgLong(0), ArgLong(0), ArgLong(0), ArgStr(L""), ArgLong(0), ArgLong(0), ArgLong(0)});
       },
       L"pb", L"pb\\[CH1]09_26_53.avi", L"ex", L"ex\\[CH1]09_26_53.avi"},
      {L"BackupToAvi", false, false, false,
       [](TestContainer& c, VARIANT p) {
         c.Call(L"BackupToAvi", {ArgLong(0), ArgLong(kBegin), ArgLong(kBegin + 60), p});
       },
       [](TestContainer& c) { c.Call(L"StopBackupToAvi", {}); }, L"bt\\x.avi", L"bt\\[CH1]09_26_53.avi",
       L"ex\\y.avi", L"ex\\[CH1]09_26_53.avi"},
      {L"SearchAvibackup", false, true, false,
       [](TestContainer& c, VARIANT p) {
         c.Call(L"SearchAvibackup", {ArgLong(0), ArgLong(0), ArgLong(kBegin), p, ArgLong(0), ArgLong(1)});
       },
       [](TestContainer& c) {
         c.Call(L"SearchAvibackup", {ArgLong(0), ArgLong(0), ArgLong(0), ArgStr(L""), ArgLong(0), ArgLong(0)});
       },
       L"sb\\", L"sb\\[CH01]09_26_53.avi", L"ex\\", L"ex\\[CH01]09_26_53.avi"},
      {L"SearchAvibackup2", false, true, false,
       [](TestContainer& c, VARIANT p) {
         c.Call(L"SearchAvibackup2",
                {ArgLong(0), ArgLong(0), ArgLong(kBegin), p, ArgLong(0), ArgLong(0), ArgLong(1)});
       },
       [](TestContainer& c) {
         c.Call(L"SearchAvibackup2",
                {ArgLong(0), ArgLong(0), ArgLong(0), ArgStr(L""), ArgLong(0), ArgLong(0), ArgLong(0)});
       },
       L"sb2\\", L"sb2\\[CH01]09_26_53.avi", L"ex\\", L"ex\\[CH01]09_26_53.avi"},
  };
}

// A name of the table: text (with {C} for the canary's absolute path and {N} for its name), or
// a VARIANT of another type.
struct HostName {
  const char* what;
  const wchar_t* text;  // null: value below
  VARIANT value;
  bool reaches_canary;  // from a trusted host, relative names taken from the canary's a\b
};

VARIANT Double(double d) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_R8;
  V_R8(&v) = d;
  return v;
}

std::vector<HostName> Names() {
  // Fits MAX_PATH alone, not once joined below the control's folder.
  static const std::wstring too_long = std::wstring(250, L'a') + L".bmp";
  return {
      {"absolute", L"{C}\\abs.bmp", {}, true},
      {"another drive", L"{Z}\\drive.bmp", {}, true},
      {"\\\\?\\ form", L"\\\\?\\{C}\\long.bmp", {}, true},
      {"\\\\.\\ form", L"\\\\.\\{C}\\dev.bmp", {}, true},
      {"UNC", L"\\\\127.0.0.1\\c$\\unc.bmp", {}, false},
      {"..\\", L"..\\..\\{N}\\dotdot.bmp", {}, true},
      {"sub\\..\\ out", L"sub\\..\\..\\..\\{N}\\subdot.bmp", {}, true},
      {"sub\\..\\ in", L"sub\\..\\inside.bmp", {}, false},
      {"stream", L"ex\\shot.bmp:s", {}, false},
      {"device NUL", L"NUL", {}, false},
      {"device CON", L"CON", {}, false},
      {"device COM1", L"COM1.bmp", {}, false},
      {"device in a folder", L"sub\\AUX", {}, false},
      {"invalid character", L"a|b.bmp", {}, false},
      {"too long once joined", too_long.c_str(), {}, false},
      {"number", nullptr, ArgLong(5), true},
      {"double", nullptr, Double(1E+300), true},
  };
}

class UntrustedFiles : public ConnectTest {
 protected:
  void SetUp() override {
    const std::wstring profile = UserFolder(CSIDL_PROFILE);
    canary_name_ = L"vz_canary_" + std::to_wstring(GetCurrentProcessId());
    canary_ = profile + L"\\" + canary_name_;
    pictures_ = UserFolder(CSIDL_MYPICTURES) + L"\\Vesmira";
    videos_ = UserFolder(CSIDL_MYVIDEO) + L"\\Vesmira";
    // Both control folders and the canary lie two levels below the profile, so that the same
    // relative names lead from a\b of the canary (a trusted host's current folder) into it.
    ASSERT_EQ(pictures_.substr(0, profile.size()), profile);
    MakeCanary();
    other_drive_ = OtherDrivePath(canary_);
    ASSERT_TRUE(Exists(other_drive_ + L"\\victim.bmp")) << Narrow(other_drive_);
  }
  void TearDown() override {
    ConnectTest::TearDown();
    SetCurrentDirectoryW(UserFolder(CSIDL_PROFILE).c_str());
    DeleteTree(canary_);
    DeleteTree(pictures_);
    DeleteTree(videos_);
  }

  void MakeCanary() {
    WriteFile(canary_ + L"\\victim.bmp", "the user's own file");
    WriteFile(canary_ + L"\\a\\b\\keep.txt", "keep");
  }

  void Connect(bool untrusted) {
    StartSim({"--h264", UNTRUSTED_H264, "--video-channels", "4", "--audio-channels", "4"});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(c_.Create(conn_test::kProgId, 400, 300, untrusted), S_OK);
    ASSERT_EQ(c_.Activate(), S_OK);
    c_.Control()->QueryInterface(IID_IVesmira_Ctrl_Hdd, reinterpret_cast<void**>(&x_));
    ASSERT_NE(x_, nullptr);
    ASSERT_EQ(ConnectToDvr(sim_.port()), S_OK);
    ASSERT_TRUE(WaitNotify(3, 1, conn_test::kConnectWaitMs)) << sim_.Log();
  }

  VARIANT Argument(const HostName& n, const FileMethod& m) {
    if (!n.text) {
      VARIANT v;
      VariantInit(&v);
      VariantCopy(&v, const_cast<VARIANT*>(&n.value));
      return v;
    }
    std::wstring s = n.text;
    for (size_t at; (at = s.find(L"{C}")) != std::wstring::npos;) s.replace(at, 3, canary_);
    for (size_t at; (at = s.find(L"{N}")) != std::wstring::npos;) s.replace(at, 3, canary_name_);
    for (size_t at; (at = s.find(L"{Z}")) != std::wstring::npos;) s.replace(at, 3, other_drive_);
    if (m.folder_style) s += L"\\";
    return ArgStr(s.c_str());
  }

  // Runs the method's start, gives a capture time to be written, and stops it again.
  void Run(const FileMethod& m, VARIANT name, const std::function<void()>& while_running = nullptr) {
    m.start(c_, name);
    TestContainer::Pump(m.stills ? 400 : 50);
    if (while_running) while_running();
    m.stop(c_);
    TestContainer::Pump(50);
  }

  std::wstring canary_name_, canary_, pictures_, videos_, other_drive_;
};

TEST_F(UntrustedFiles, NamesOutsideTheControlsFoldersWriteNothing) {
  Connect(true);
  if (IsSkipped() || HasFatalFailure()) return;
  for (const FileMethod& m : FileMethods()) WriteFile((m.stills ? pictures_ : videos_) + L"\\" + m.existing_file, "x");
  // Relative names that escaped would land in the canary, as they do from a trusted host.
  ASSERT_TRUE(SetCurrentDirectoryW((canary_ + L"\\a\\b").c_str()));
  for (const FileMethod& m : FileMethods()) {
    const std::wstring own = m.stills ? pictures_ : videos_;
    std::vector<HostName> names = Names();
    names.push_back({"existing file", m.existing, {}, false});
    for (const HostName& n : names) {
      SCOPED_TRACE(Narrow(m.name) + " " + n.what);
      const Listing canary = List(canary_), pictures = List(pictures_), videos = List(videos_);
      // Checked while a backup runs: its stop deletes what it wrote without frames.
      Run(m, Argument(n, m), [&] {
        EXPECT_EQ(Differences(canary, List(canary_)), "");
        EXPECT_EQ(Differences(pictures, List(pictures_)), "");
        EXPECT_EQ(Differences(videos, List(videos_)), "");
      });
      EXPECT_EQ(Differences(canary, List(canary_)), "");
      EXPECT_EQ(Differences(pictures, List(pictures_)), "");
      EXPECT_EQ(Differences(videos, List(videos_)), "");
    }
    SCOPED_TRACE(Narrow(m.name) + " plain name");
    const std::wstring expected = own + L"\\" + m.plain_file;
    bool written = false;
    Run(m, ArgStr(m.plain), [&] { written = Exists(expected); });
    EXPECT_TRUE(written) << Narrow(expected);
  }
}

TEST_F(UntrustedFiles, TrustedHostsWriteWhereTheNamePoints) {
  Connect(false);
  if (IsSkipped() || HasFatalFailure()) return;
  for (const FileMethod& m : FileMethods()) {
    for (const HostName& n : Names()) {
      if (!n.reaches_canary) continue;
      if (!n.text && !m.number_writes) continue;
      SCOPED_TRACE(Narrow(m.name) + " " + n.what);
      ASSERT_TRUE(SetCurrentDirectoryW((canary_ + L"\\a\\b").c_str()));
      const Listing before = List(canary_);
      std::string changed;
      Run(m, Argument(n, m), [&] { changed = Differences(before, List(canary_)); });
      EXPECT_NE(changed, "");
      // The next case starts from the same canary.
      SetCurrentDirectoryW(UserFolder(CSIDL_PROFILE).c_str());
      DeleteTree(canary_);
      MakeCanary();
    }
  }
}

}  // namespace
}  // namespace untrusted_files_test
