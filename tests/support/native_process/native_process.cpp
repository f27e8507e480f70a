/*
 * Runs a Linux program from Windows code under Wine and follows it through files, since Wine gives
 * no usable process handle for it. Start makes a private folder and launches a shell wrapper that
 * writes the pid, the log and at last the exit status there. Running, ExitCode, Log and the Wait
 * methods poll those files, with paths translated by Wine's own exports. Stop asks the program to
 * end and then forces it, and it must come before the folder is removed, because the exit file is
 * how the end is noticed.
 */
#include "native_process.h"

#include <cstdio>
#include <cstdlib>

namespace vz_test {
namespace {

// Both exports return a string from the process heap, which the caller must release with HeapFree.
typedef char *(CDECL *UnixNameFn)(const WCHAR *);
typedef WCHAR *(CDECL *DosNameFn)(const char *);

// Gives null where kernel32 has no such export, as on real Windows. The path helpers turn that
// into an empty string, which their callers take as failure.
template <typename Fn>
Fn WineExport(const char *name)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(kernel, name))) : nullptr;
}

// Quotes one argument so that the command-line splitter gives it back unchanged.
std::wstring Quote(const std::wstring &arg)
{
    std::wstring out = L"\"";
    size_t slashes = 0;
    // Backslashes count only before a quote, so they are held back until the next character is
    // known. In a\"b the one backslash becomes three before the quote, giving a\\\"b, while in a\b
    // it stays single.
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"')
            out.append(slashes * 2 + 1, L'\\');
        else
            out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Backslashes at the end are doubled, or the last one would escape the closing quote.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

std::wstring Widen(const std::string &s)
{
    if (s.empty())
        return std::wstring();
    // With an explicit length no terminator is counted, so n is exactly the size of the result.
    // Zero is not a valid length for this call, hence the early return above.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

// sh -c SCRIPT sh DIR LIFETIME PROGRAM ARGS...: records the pid of the program (timeout in front of
// it), its output and then its exit status, each file appearing whole. The shell lets go of the
// test's own output first, so that nothing left running holds ctest's pipe open.
const char kWrapper[] =
    "exec >\"$1/wrapper.log\" 2>&1 </dev/null; cd \"$1\" || exit 1; d=$1; t=$2; shift 2; "
    "timeout -k 5 \"$t\" \"$@\" >\"$d/log\" 2>&1 </dev/null & c=$!; "
    "echo $c >\"$d/pid.new\" && mv \"$d/pid.new\" \"$d/pid\"; "
    "wait $c 2>/dev/null; echo $? >\"$d/exit.new\" && mv \"$d/exit.new\" \"$d/exit\"";

}  // namespace

NativeProcess::NativeProcess() = default;

NativeProcess::~NativeProcess()
{
    Stop();
    RemoveWorkDir();
}

// Deletes the files directly inside the folder and then the folder, which RemoveDirectoryW takes
// only when it is empty. The member is cleared first, so a second call does nothing.
void NativeProcess::RemoveWorkDir()
{
    std::wstring dir = work_dir_.empty() ? std::wstring() : ToWindowsPath(work_dir_);
    work_dir_.clear();
    if (dir.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((dir + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

std::string NativeProcess::ToUnixPath(const std::wstring &windows_path)
{
    auto fn = WineExport<UnixNameFn>("wine_get_unix_file_name");
    if (!fn)
        return std::string();
    char *name = fn(windows_path.c_str());
    if (!name)
        return std::string();
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

std::wstring NativeProcess::ToWindowsPath(const std::string &unix_path)
{
    auto fn = WineExport<DosNameFn>("wine_get_dos_file_name");
    if (!fn)
        return std::wstring();
    WCHAR *name = fn(unix_path.c_str());
    if (!name)
        return std::wstring();
    std::wstring out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// The environment variable wins over the path built in at compile time. Something like Z:\build is
// converted, and a path that starts with a slash is returned as it is.
std::string NativeProcess::NativeDir()
{
    std::string dir;
    if (const char *env = std::getenv("VESMIRA_NATIVE_DIR"))
        dir = env;
#ifdef VESMIRA_NATIVE_DIR
    if (dir.empty())
        dir = VESMIRA_NATIVE_DIR;
#endif
    // The build passes the tree as a Z: path for Windows code; hand back the Linux form.
    if (dir.size() > 2 && dir[1] == ':')
        dir = ToUnixPath(Widen(dir));
    return dir;
}

bool NativeProcess::ReadUnixFile(const std::string &path, std::string *contents)
{
    std::wstring name = ToWindowsPath(path);
    if (name.empty())
        return false;
    // The program may still be writing the file or renaming it, so all kinds of sharing are
    // allowed; otherwise the open could fail while a writer has it.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    contents->clear();
    char buf[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, which ends the loop. An empty file
    // therefore gives true with empty contents, and callers test for that themselves.
    while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got)
        contents->append(buf, got);
    CloseHandle(file);
    return true;
}

// Success means only that the launch worked; nothing about the program's fate comes back. argv
// must hold at least the program's Unix path.
bool NativeProcess::RunDetached(const std::vector<std::string> &argv)
{
    std::wstring exe = ToWindowsPath(argv[0]);
    if (exe.empty()) {
        error_ = "not running under Wine (no wine_get_dos_file_name)";
        return false;
    }
    std::wstring cmd = Quote(exe);
    for (size_t i = 1; i < argv.size(); ++i)
        cmd += L" " + Quote(Widen(argv[i]));
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        error_ = "CreateProcess failed, error " + std::to_string(GetLastError());
        return false;
    }
    // For a Unix program Wine gives no handles; close whatever came back.
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    return true;
}

bool NativeProcess::Exists(const std::string &file) const
{
    std::wstring name = ToWindowsPath(work_dir_ + "/" + file);
    return !name.empty() && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool NativeProcess::Start(const std::string &program, const std::vector<std::string> &args,
                          unsigned lifetime_seconds)
{
    // Stopping needs the old pid and folder, so it comes before both are reset. This lets one
    // object start several programs in turn.
    Stop();
    RemoveWorkDir();
    pid_ = 0;
    error_.clear();
    WCHAR temp[MAX_PATH];
    WCHAR dir[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp) || !GetTempFileNameW(temp, L"vnp", 0, dir)) {
        error_ = "no temporary folder";
        return false;
    }
    // GetTempFileName made a file of that name; turn it into the private folder.
    DeleteFileW(dir);
    if (!CreateDirectoryW(dir, nullptr)) {
        error_ = "cannot create a private folder";
        return false;
    }
    work_dir_ = ToUnixPath(dir);
    if (work_dir_.empty()) {
        error_ = "not running under Wine (no wine_get_unix_file_name)";
        return false;
    }
    // The shell takes the word after the script as $0, so the folder is $1 and the lifetime $2.
    // After shift 2 the rest is the program with its arguments. A lifetime of 0 means 600 seconds.
    std::vector<std::string> argv = {"/bin/sh", "-c", kWrapper, "sh", work_dir_,
                                     std::to_string(lifetime_seconds ? lifetime_seconds : 600), program};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!RunDetached(argv))
        return false;
    std::string pid_text;
    DWORD start = GetTickCount();
    // The pid file is renamed into place when complete, so once it can be read it holds the whole
    // number.
    while (!(Exists("pid") && ReadUnixFile(work_dir_ + "/pid", &pid_text) && !pid_text.empty())) {
        if (GetTickCount() - start > 10000) {
            error_ = "the program did not start (no pid file in " + work_dir_ + ")";
            return false;
        }
        Sleep(10);
    }
    pid_ = std::atoi(pid_text.c_str());
    // kill reads zero and negative numbers as process groups, so only a positive pid is accepted.
    if (pid_ <= 0) {
        error_ = "bad pid file";
        return false;
    }
    return true;
}

bool NativeProcess::Running() const
{
    return pid_ > 0 && !Exists("exit");
}

// -1 stands for a program that was not started or has not finished. Otherwise it is the status
// reported by timeout, which is 124 when the lifetime ran out and TERM ended the program.
int NativeProcess::ExitCode() const
{
    std::string text;
    if (pid_ <= 0 || !ReadUnixFile(work_dir_ + "/exit", &text) || text.empty())
        return -1;
    return std::atoi(text.c_str());
}

std::string NativeProcess::Log() const
{
    std::string text;
    if (!work_dir_.empty())
        ReadUnixFile(work_dir_ + "/log", &text);
    return text;
}

// Reads the log from its start in each round, so a line printed before the call matches too. The
// line is handed back without its newline.
bool NativeProcess::WaitForLine(const std::string &prefix, DWORD timeout_ms, std::string *line)
{
    DWORD start = GetTickCount();
    for (;;) {
        std::string log = Log();
        size_t pos = 0;
        while (pos < log.size()) {
            size_t end = log.find('\n', pos);
            if (end == std::string::npos)
                break;  // an unfinished line may still grow
            // The length test keeps a match inside one line, even for a prefix that contains a
            // newline.
            if (log.compare(pos, prefix.size(), prefix) == 0 && end - pos >= prefix.size()) {
                if (line)
                    *line = log.substr(pos, end - pos);
                return true;
            }
            pos = end + 1;
        }
        if (!Running() || GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
}

// Takes a full Unix path, not a name in the private folder. The closing newline is the sign that
// the writer has finished, and contents is left alone until then.
bool NativeProcess::WaitForFile(const std::string &path, DWORD timeout_ms, std::string *contents)
{
    DWORD start = GetTickCount();
    std::string text;
    for (;;) {
        if (ReadUnixFile(path, &text) && !text.empty() && text.back() == '\n') {
            if (contents)
                *contents = text;
            return true;
        }
        if (!Running() || GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
}

bool NativeProcess::WaitForExit(DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (Running()) {
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
    // A program that never started is not running either, and this makes the wait return false for
    // it.
    return pid_ > 0;
}

void NativeProcess::Signal(const char *name, bool whole_group)
{
    // `timeout` leads its own process group, so the group id is its pid.
    std::string target = whole_group ? "-" + std::to_string(pid_) : std::to_string(pid_);
    // The -- keeps a group target such as -4321 from being read as an option. kill runs as a
    // separate process, so the caller has to wait for the effect.
    RunDetached({"/bin/kill", "-s", name, "--", target});
}

void NativeProcess::Stop(DWORD grace_ms)
{
    if (!Running())
        return;
    // TERM goes to `timeout`, which passes it on; KILL cannot be passed on, so it goes to the group.
    Signal("TERM", false);
    if (WaitForExit(grace_ms))
        return;
    Signal("KILL", true);
    // The wrapper shell is outside the group and survives the KILL, so it can still write the exit
    // file this waits for. pid_ is kept, and ExitCode works after Stop.
    WaitForExit(10000);
}

}  // namespace vz_test
