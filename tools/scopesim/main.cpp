// qvscopesim: the simulated oscilloscope as a program, for the demo and for tests that run it
// as a child process. Prints "PORT <n>" (and "PTY <path>" with --pty) and serves until
// SIGINT, SIGTERM or SIGHUP.
#include "ScopeSim.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: qvscopesim [--port N] [--model MODEL] [--serial SERIAL] [--pty] [--log FILE]\n"
    "  --port N        TCP port on 127.0.0.1 (default 0: any free port)\n"
    "  --model MODEL   model reported by *IDN? (default %s)\n"
    "  --serial SERIAL serial number reported by *IDN?\n"
    "  --pty           also serve on a pseudo-terminal\n"
    "  --log FILE      append every message received to FILE\n";

void Usage(FILE* out) {
    std::fprintf(out, kUsage, qv::sim::kDefaultModel.data());
}

} // namespace

int main(int argc, char** argv) {
    qv::sim::SimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--pty") {
            options.pty = true;
        } else if (arg == "--port" && hasValue) {
            const std::string_view v = argv[++i];
            unsigned port = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), port);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || port > 65535) {
                std::fprintf(stderr, "qvscopesim: bad port '%s'\n", argv[i]);
                return 2;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--model" && hasValue) {
            options.model = argv[++i];
        } else if (arg == "--serial" && hasValue) {
            options.serial = argv[++i];
        } else if (arg == "--log" && hasValue) {
            options.logFile = argv[++i];
        } else {
            std::fprintf(stderr, "qvscopesim: unknown or incomplete option '%s'\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }

    // Block the stop signals before the server thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qv::sim::CScopeSim sim(options);
    try {
        sim.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvscopesim: %s\n", e.what());
        return 1;
    }
    std::printf("PORT %u\n", static_cast<unsigned>(sim.Port()));
    if (options.pty) {
        std::printf("PTY %s\n", sim.PtyPath().c_str());
    }
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    sim.Stop();
    return 0;
}
