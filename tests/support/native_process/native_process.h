// Starts a native Linux program (for example the recorder simulator) from a Windows test program
// running under Wine, and ends it when the object goes away.
//
// Wine runs an ELF file given to CreateProcess as a plain Unix process but hands back no process
// handle, so the program is started through /bin/sh, which records its pid, its exit status and
// its output in a private folder; waiting and stopping work on those files. A lifetime limit
// (`timeout`) ends the program even if the test process dies without cleaning up.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vz_test {

class NativeProcess {
public:
    NativeProcess();
    ~NativeProcess();  // stops the program and removes WorkDir()
    NativeProcess(const NativeProcess &) = delete;
    NativeProcess &operator=(const NativeProcess &) = delete;

    // Starts `program` (a Linux path) with `args`; its stdout and stderr go to Log(). The program
    // runs in WorkDir(). Returns false (see Error()) if it could not be started.
    bool Start(const std::string &program, const std::vector<std::string> &args = {},
               unsigned lifetime_seconds = 600);

    // Waits until the program's output holds a line starting with `prefix`; gives that line.
    bool WaitForLine(const std::string &prefix, DWORD timeout_ms, std::string *line = nullptr);
    // Waits until the Linux file `path` exists and ends with a newline; gives its contents.
    bool WaitForFile(const std::string &path, DWORD timeout_ms, std::string *contents = nullptr);
    // Waits for the program to end by itself.
    bool WaitForExit(DWORD timeout_ms);

    bool Running() const;
    // Exit status once it has ended (128 + signal when killed), otherwise -1.
    int ExitCode() const;
    // SIGTERM, then SIGKILL if it is still there after `grace_ms`. Waits until it has ended.
    void Stop(DWORD grace_ms = 3000);

    int Pid() const { return pid_; }
    const std::string &WorkDir() const { return work_dir_; }  // Linux path
    std::string Log() const;
    const std::string &Error() const { return error_; }

    // The native build tree the wine tests were configured with ("" if none), as a Linux path.
    static std::string NativeDir();
    // Path conversion through Wine; "" when not running under Wine.
    static std::string ToUnixPath(const std::wstring &windows_path);
    static std::wstring ToWindowsPath(const std::string &unix_path);
    // Reads a Linux file whole; false if it cannot be opened.
    static bool ReadUnixFile(const std::string &path, std::string *contents);

private:
    bool RunDetached(const std::vector<std::string> &argv);
    bool Exists(const std::string &file) const;
    void Signal(const char *name, bool whole_group);
    void RemoveWorkDir();

    std::string work_dir_;
    int pid_ = 0;
    std::string error_;
};

}  // namespace vz_test
