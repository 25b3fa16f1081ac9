// Fault injection, the message log, the pseudo-terminal and the qvscopesim program.
#include "SimClient.h"

#include "ScopeSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

// Passed to `posix_spawn` so the child program inherits the test's environment.
extern char** environ;

namespace qv::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Unlike the other fixtures, this one starts the simulator in SetUp and only then creates the
// client, so the port is known. Because `client` is declared after `sim`, it is destroyed first.
class SimTransport : public ::testing::Test {
protected:
    void SetUp() override {
        sim.Start();
        client = std::make_unique<SimClient>(sim.Port());
        ASSERT_TRUE(client->Connected());
    }
    CScopeSim sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(SimTransport, ReplyDelayHoldsRepliesBack) {
    sim.SetFaults({.replyDelay = 300ms});
    const auto start = Clock::now();
    ASSERT_TRUE(client->Send("*OPC?"));
    // A 100 ms read falls inside the 300 ms delay, so it must come back empty.
    EXPECT_EQ(client->ReadAvailable(100ms), "") << "nothing before the delay";
    EXPECT_EQ(client->ReadLine(), "1");
    EXPECT_GE(Clock::now() - start, 300ms);
    // An empty `SetFaults` turns every fault off, so the next query is answered without delay.
    sim.SetFaults({});
    EXPECT_EQ(client->Query("*OPC?"), "1");
}

// `*OPC?` arrives while the `*IDN?` reply is still held back. Only the newer reply is sent, and
// the abandoned one becomes a query error.
TEST_F(SimTransport, NewMessageInterruptsHeldBackReply) {
    sim.SetFaults({.replyDelay = 400ms});
    ASSERT_TRUE(client->Send("*IDN?"));
    ASSERT_TRUE(client->Send("*OPC?"));
    EXPECT_EQ(client->ReadLine(), "1") << "the *IDN? reply was abandoned";
    sim.SetFaults({});
    // 4 is the query-error bit of the standard event status register.
    EXPECT_EQ(client->Query("*ESR?"), "4") << "query error";
    EXPECT_EQ(client->Query("SYST:ERR?"), "-410,\"Query INTERRUPTED\"");
}

TEST_F(SimTransport, NoReplyRunsQueriesSilently) {
    sim.SetFaults({.noReply = true});
    ASSERT_TRUE(client->Send("CHAN1:OFFS 0.5;OFFS?;*IDN?"));
    // Both queries ran, yet nothing is written within 300 ms.
    EXPECT_EQ(client->ReadAvailable(300ms), "");
    sim.SetFaults({});
    EXPECT_EQ(client->Query("CHAN1:OFFS?"), "0.5") << "the command part still ran";
}

// With this fault the message is logged but not run. The connection closes, and the flag clears
// itself, so the fault fires only once. A new connection then finds the offset unchanged at 0.
TEST_F(SimTransport, DropConnectionClosesOnceOnNextMessage) {
    sim.SetFaults({.dropOnNextMessage = true});
    ASSERT_TRUE(client->Send("CHAN1:OFFS 1"));
    EXPECT_TRUE(client->SeesEndOfStream());
    EXPECT_EQ(sim.Log(), std::vector<std::string>{"CHAN1:OFFS 1"}) << "logged, not executed";
    EXPECT_FALSE(sim.Faults().dropOnNextMessage);

    SimClient next(sim.Port());
    EXPECT_EQ(next.Query("CHAN1:OFFS?"), "0");
}

TEST_F(SimTransport, TruncatedBlockStopsShortOfItsLength) {
    ASSERT_TRUE(sim.Preset("WAV:POIN", "100"));
    sim.SetFaults({.truncateBlockTo = 10});
    ASSERT_TRUE(client->Send(":WAV:FORM BYTE;:WAV:DATA?;*OPC?"));
    // "#3100" announces 100 bytes, but only the first 10 data bytes, 0 to 9, follow: 5 + 10 = 15
    // bytes in all. There is no terminator and no reply to the `*OPC?` that followed in the same
    // message.
    EXPECT_EQ(client->ReadAvailable(300ms), std::string("#3100\0\1\2\3\4\5\6\7\x8\x9", 15));
    sim.SetFaults({});
    EXPECT_EQ(client->Query("*OPC?"), "1") << "the connection stays usable";
}

TEST_F(SimTransport, JunkBeforeBlock) {
    ASSERT_TRUE(sim.Preset("WAV:POIN", "2"));
    sim.SetFaults({.junkBeforeBlock = "\r\nXY"});
    ASSERT_TRUE(client->Send(":WAV:FORM BYTE;:WAV:DATA?"));
    // The junk comes before "#12", which is followed by the two data bytes 0 and 1 and a line
    // feed: 4 + 3 + 2 + 1 = 10 bytes.
    EXPECT_EQ(client->ReadBytes(10), std::string("\r\nXY#12\0\1\n", 10));
    sim.SetFaults({});
    EXPECT_EQ(client->Query(":WAV:DATA?"), std::string("#12\0\1", 5));
}

TEST_F(SimTransport, ABlockTooLongForAnyMessageIsNotWaitedFor) {
    // The announced length exceeds what a message may hold: the rest of the line goes, the
    // next message is served at once.
    ASSERT_TRUE(client->SendRaw(":SYST:SET #9999999999abc\n*IDN?\n"));
    EXPECT_EQ(client->ReadLine()->substr(0, 20), "Quorvel Technologies");
    // The discarded block leaves exactly this error in the queue.
    EXPECT_EQ(client->Query("SYST:ERR?"), "-223,\"Too much data\"");
}

TEST_F(SimTransport, HeldRepliesAndFaultsCombine) {
    // A reply waiting for an acquisition also waits out the reply delay, and the last of the
    // two decides.
    sim.SetAcquisitionTime(150ms);
    sim.SetFaults({.replyDelay = 50ms});
    const auto start = Clock::now();
    EXPECT_EQ(client->Query(":DIG;*OPC?"), "1");
    EXPECT_GE(Clock::now() - start, 140ms);
    // The `*LRN?` reply begins ":SYST:SET " (10 characters). The junk "xy" follows it, so the
    // first 12 bytes are checked.
    sim.SetFaults({.truncateBlockTo = 4, .junkBeforeBlock = "xy"});
    ASSERT_TRUE(client->Send("*LRN?"));
    EXPECT_EQ(client->ReadAvailable(200ms).substr(0, 12), ":SYST:SET xy")
        << "junk goes before the block's '#', after the text that leads it";
    sim.SetFaults({});
    EXPECT_EQ(client->Query("*OPC?"), "1");
}

TEST_F(SimTransport, ChosenErrorsReachTheQueue) {
    sim.PushError(-222);
    sim.PushError(-350);
    sim.PushError(201, "Self-calibration needed");
    // -222 sets the execution-error bit (0x10). -350 and 201 both set the device-dependent bit
    // (0x08), per IEEE 488.2.
    EXPECT_EQ(sim.EventStatus(), 0x10 | 0x08);
    // Errors come out in the order they were pushed, with the custom text kept for 201. An empty
    // queue then answers 0, "No error".
    EXPECT_EQ(client->Query("SYST:ERR?;ERR?;ERR?;ERR?"),
              "-222,\"Data out of range\";-350,\"Queue overflow\";"
              "201,\"Self-calibration needed\";0,\"No error\"");
}

TEST_F(SimTransport, LogHoldsEveryMessageVerbatimInOrder) {
    const std::string path = ::testing::TempDir() + "qvscopesim_log_test.txt";
    // Removing the file left by an earlier run means the comparison sees only this run's lines.
    std::remove(path.c_str());
    CScopeSim logged(SimOptions{.logFile = path});
    logged.Start();
    {
        SimClient a(logged.Port());
        ASSERT_TRUE(a.Send(":CHANnel1:RANGe 2.0; *CLS"));
        ASSERT_TRUE(a.Send("NOSUCH?"));
        EXPECT_EQ(a.Query("*opc?"), "1");
    }
    SimClient b(logged.Port());
    ASSERT_TRUE(b.SendRaw("  trig:lev? CHAN1\r\n"));
    // `b`'s message is handled asynchronously, so the test waits until four entries are logged
    // before comparing.
    ASSERT_TRUE(logged.WaitForLog(4, 3s));
    // Entries keep case, spacing and unknown headers. The line feed is dropped, but the carriage
    // return before it stays.
    const std::vector<std::string> expected{":CHANnel1:RANGe 2.0; *CLS", "NOSUCH?", "*opc?",
                                            "  trig:lev? CHAN1\r"};
    EXPECT_EQ(logged.Log(), expected);
    logged.Stop();

    // The file is read only after `Stop`. It must hold the same entries, one per line.
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    std::remove(path.c_str());

    logged.ClearLog();
    EXPECT_TRUE(logged.Log().empty());
    // After `ClearLog`, `WaitForLog(1, ...)` times out and returns false.
    EXPECT_FALSE(logged.WaitForLog(1, 10ms));
}

// `Stop` closes connected clients and may be called twice. After it, new connections are refused.
TEST_F(SimTransport, StopClosesClientsAndCanBeRepeated) {
    EXPECT_EQ(client->Query("*OPC?"), "1");
    sim.Stop();
    EXPECT_TRUE(client->SeesEndOfStream());
    sim.Stop();
    EXPECT_FALSE(SimClient(sim.Port()).Connected());
}

TEST_F(SimTransport, PseudoTerminalServesTheSameInstrument) {
    CScopeSim serial(SimOptions{.pty = true});
    try {
        // `Start` throws `std::system_error` when no pseudo-terminal can be made, and the test is
        // then skipped instead of failing.
        serial.Start();
    } catch (const std::system_error& e) {
        GTEST_SKIP() << "no pseudo-terminals here: " << e.what();
    }
    ASSERT_EQ(serial.PtyPath().rfind("/dev/", 0), 0u) << serial.PtyPath();
    // `O_NOCTTY` keeps the pty from becoming the test process's controlling terminal.
    const int fd = ::open(serial.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    SimClient line = SimClient::FromFd(fd);
    EXPECT_EQ(line.Query("*IDN?").substr(0, 21), "Quorvel Technologies,");
    EXPECT_EQ(line.Query("CHAN2:OFFS 0.5;OFFS?"), "0.5");

    // The offset set over the pty reads back over TCP because both reach the same instrument.
    SimClient tcp(serial.Port());
    EXPECT_EQ(tcp.Query("CHAN2:OFFS?"), "0.5") << "one instrument behind both";
}

#ifdef QV_SCOPESIM_EXE
// The program's stdout goes into a pipe. Its first line must be "PORT " followed by the listening
// port, and SIGTERM must end it with exit status 0.
TEST(SimProgram, PrintsPortServesAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and both original pipe descriptors are
    // closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The model and serial given here must appear in the `*IDN?` reply.
    const char* argv[] = {QV_SCOPESIM_EXE, "--model", "QT-4242", "--serial", "S-7", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, QV_SCOPESIM_EXE, &actions, nullptr,
                            const_cast<char* const*>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    SimClient stdoutReader = SimClient::FromFd(out[0]);
    const std::optional<std::string> first = stdoutReader.ReadLine(5s);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->rfind("PORT ", 0), 0u) << *first;
    const int port = std::stoi(first->substr(5));
    {
        SimClient c(static_cast<std::uint16_t>(port));
        EXPECT_EQ(c.Query("*IDN?"),
                  "Quorvel Technologies,QT-4242,S-7," + std::string(kDefaultFirmware));
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The options and signal given on the command line must take effect.
TEST(SimProgram, ModelOptionsAndSignalsFromTheCommandLine) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const char* argv[] = {QV_SCOPESIM_EXE,
                          "--model",
                          "QTV01004N",
                          "--option",
                          "DIG16",
                          "--signal",
                          "2=square,freq=2e3,amp=1,duty=30",
                          "--acquire-time",
                          "100",
                          nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, QV_SCOPESIM_EXE, &actions, nullptr,
                            const_cast<char* const*>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    SimClient stdoutReader = SimClient::FromFd(out[0]);
    const std::optional<std::string> first = stdoutReader.ReadLine(5s);
    ASSERT_TRUE(first.has_value());
    {
        SimClient c(static_cast<std::uint16_t>(std::stoi(first->substr(5))));
        EXPECT_EQ(c.Query("*OPT?;:DIG15:DISP?"), "DIG16;0");
        // The square wave requested on the command line measures back as 2000 Hz and 30% duty.
        EXPECT_EQ(c.Query(":CHAN2:DISP 1;:MEAS:FREQ? CHAN2;DUTY? CHAN2"), "2000;30");
        const auto start = Clock::now();
        EXPECT_EQ(c.Query(":DIG;*OPC?"), "1");
        // The 100 ms acquire time shows as a wait of at least 90 ms, leaving 10 ms of timing
        // tolerance.
        EXPECT_GE(Clock::now() - start, 90ms);
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Each row runs the program with one argument list and checks its exit code: 2 for each rejected
// argument, 0 for --help. Output goes to /dev/null so it does not mix with the test output.
TEST(SimProgram, RefusesUnknownOptions) {
    struct Row {
        std::vector<const char*> args;
        int exit;
    };
    const Row rows[] = {
        {{"--bogus"}, 2},
        {{"--signal", "1=saw"}, 2},
        {{"--signal", "5=sine"}, 2},
        {{"--model", "QTQ00502A", "--signal", "3=sine"}, 2}, // a two-channel model
        {{"--acquire-time", "soon"}, 2},
        {{"--help"}, 0},
    };
    for (const Row& r : rows) {
        // Failures are labelled with the row's first argument.
        SCOPED_TRACE(r.args.front());
        std::vector<const char*> argv{QV_SCOPESIM_EXE};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, QV_SCOPESIM_EXE, &actions, nullptr,
                                const_cast<char* const*>(argv.data()), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.exit) << status;
    }
}
#endif

} // namespace
} // namespace qv::sim::test
