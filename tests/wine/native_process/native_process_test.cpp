// A Windows test program under Wine starts, watches and ends native Linux programs.
#include <winsock2.h>

#include "native_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using vz_test::NativeProcess;

namespace {

// True once the Linux process `pid` is gone (or only a zombie is left).
bool Gone(int pid)
{
    std::string stat;
    // A stat file that cannot be read, or reads as empty, counts as a process that has gone.
    if (!NativeProcess::ReadUnixFile("/proc/" + std::to_string(pid) + "/stat", &stat) || stat.empty())
        return true;
    // The program name may itself contain spaces or a ')', so only the last ')' marks its end. In
    // "4242 (sleep) Z 1" it is at index 11 and the state letter at 13. Text without a ')' counts
    // as still running.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool GoneWithin(int pid, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!Gone(pid)) {
        // The process is checked before the clock, so one already gone passes even with a limit of
        // 0. Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start > ms)
            return false;
        Sleep(10);
    }
    return true;
}

TEST(NativeProcess, WaitsForLineAndStops)
{
    NativeProcess p;
    // exec turns the shell into sleep under the same pid, so the shell leaves no child behind that
    // could outlive it. The line "starting" must be passed over.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "echo starting; sleep 0.2; echo ready 4242; exec sleep 60"})) << p.Error();
    std::string line;
    ASSERT_TRUE(p.WaitForLine("ready", 10000, &line)) << p.Log();
    EXPECT_EQ(line, "ready 4242");
    EXPECT_TRUE(p.Running());
    int pid = p.Pid();
    EXPECT_FALSE(Gone(pid));
    p.Stop();
    EXPECT_FALSE(p.Running());
    EXPECT_NE(p.ExitCode(), 0);
    EXPECT_TRUE(GoneWithin(pid, 5000));
}

TEST(NativeProcess, ArgumentsArriveUnchanged)
{
    const std::vector<std::string> args = {"plain", "two words", "quo\"te", "back\\slash\\", "$HOME", "", "a'b;c|d"};
    // After -c and the script, "sh" becomes $0, so the tested arguments begin at $1. The angle
    // brackets make the empty argument visible as "<>".
    std::vector<std::string> argv = {"-c", "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    NativeProcess p;
    ASSERT_TRUE(p.Start("/bin/sh", argv)) << p.Error();
    ASSERT_TRUE(p.WaitForExit(10000));
    EXPECT_EQ(p.ExitCode(), 0);
    std::string want;
    for (const auto &a : args)
        want += "<" + a + ">\n";
    EXPECT_EQ(p.Log(), want);
}

TEST(NativeProcess, StopEndsAProgramThatIgnoresTerm)
{
    NativeProcess p;
    // An ignored signal stays ignored in child programs, so the sleeps do not react to TERM
    // either. The shell records its own pid through $$.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "trap '' TERM; echo $$ > me; sleep 60; sleep 60"})) << p.Error();
    std::string me;
    ASSERT_TRUE(p.WaitForFile(p.WorkDir() + "/me", 10000, &me));
    DWORD start = GetTickCount();
    p.Stop(300);
    EXPECT_LT(GetTickCount() - start, 8000u);
    EXPECT_FALSE(p.Running());
    EXPECT_TRUE(GoneWithin(std::atoi(me.c_str()), 5000));
}

TEST(NativeProcess, WaitsForPortFileInWorkDir)
{
    NativeProcess p;
    // The text is written under another name and then renamed, so a reader sees the port file
    // complete or not at all.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "sleep 0.3; echo 5555 > port.new; mv port.new port; exec sleep 60"})) << p.Error();
    std::string port;
    ASSERT_TRUE(p.WaitForFile(p.WorkDir() + "/port", 10000, &port)) << p.Log();
    EXPECT_EQ(port, "5555\n");
}

TEST(NativeProcess, EndsWithItsOwner)
{
    int pid = 0;
    std::wstring dir;
    {
        NativeProcess p;
        ASSERT_TRUE(p.Start("/bin/sleep", {"60"})) << p.Error();
        pid = p.Pid();
        // Path and pid are saved here because p no longer exists when they are checked; leaving
        // the block without Stop is what the test is about.
        dir = NativeProcess::ToWindowsPath(p.WorkDir());
        EXPECT_NE(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_TRUE(GoneWithin(pid, 5000));
    EXPECT_EQ(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(NativeProcess, MissingProgramEndsAtOnce)
{
    NativeProcess p;
    // Start itself succeeds; the missing program shows only afterwards as exit status 127, the
    // shell's code for a command not found.
    ASSERT_TRUE(p.Start("/nonexistent/vesmira-sim")) << p.Error();
    DWORD start = GetTickCount();
    EXPECT_FALSE(p.WaitForLine("ready", 20000));
    // Well under the 20 second wait, so the wait must have ended because the program did, not by
    // running out.
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_EQ(p.ExitCode(), 127);
}

TEST(NativeProcess, LifetimeLimitEndsAForgottenProgram)
{
    NativeProcess p;
    // The third argument limits the lifetime. Sleep would run for 60 seconds, so an end within 15
    // can only come from that limit; 124 is the status timeout(1) uses.
    ASSERT_TRUE(p.Start("/bin/sleep", {"60"}, 1)) << p.Error();
    EXPECT_TRUE(p.WaitForExit(15000));
    EXPECT_EQ(p.ExitCode(), 124);
}

TEST(NativeProcess, KnowsTheNativeTree)
{
    std::string dir = NativeProcess::NativeDir();
    if (dir.empty())
        GTEST_SKIP() << "configured without VESMIRA_NATIVE_DIR";
    std::string cache;
    EXPECT_TRUE(NativeProcess::ReadUnixFile(dir + "/CMakeCache.txt", &cache)) << dir;
}

// The way wine integration tests reach the recorder simulator of the native tree.
TEST(NativeProcess, SimulatorListensOnThePortItReports)
{
    std::string sim = NativeProcess::NativeDir() + "/tools/simulator/vesmira-sim";
    std::string probe;
    if (NativeProcess::NativeDir().empty() || NativeProcess::ToWindowsPath(sim).empty() ||
        GetFileAttributesW(NativeProcess::ToWindowsPath(sim).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no simulator built at " << sim;
    NativeProcess p;
    // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide; the
    // real number comes back through the file.
    ASSERT_TRUE(p.Start(sim, {"--port", "0", "--port-file", "port"})) << p.Error();
    std::string text;
    ASSERT_TRUE(p.WaitForFile(p.WorkDir() + "/port", 10000, &text)) << p.Log();
    int port = std::atoi(text.c_str());
    ASSERT_GT(port, 0);

    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(u_short(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << WSAGetLastError();
    closesocket(s);
    WSACleanup();
    p.Stop();
    EXPECT_FALSE(p.Running());
}

}  // namespace
