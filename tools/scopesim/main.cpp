// qvscopesim: the simulated oscilloscope as a program, for the demo and for tests that run it
// as a child process. Prints "PORT <n>" (and "PTY <path>" with --pty) and serves until
// SIGINT, SIGTERM or SIGHUP.
#include "ScopeSim.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A printf format: %s takes the default model and %% prints a percent sign, so it must go through
// fprintf with exactly one string argument.
constexpr const char* kUsage =
    "usage: qvscopesim [OPTION]...\n"
    "  --port N            TCP port on 127.0.0.1 (default 0: any free port)\n"
    "  --model MODEL       model reported by *IDN? (default %s); its channel counts and\n"
    "                      features follow the model number: QT S BBBB C [V] with C analog\n"
    "                      channels (2 or 4) and variant D (16 digital channels DIG0..DIG15)\n"
    "                      or N (digital channels with the DIG16 option)\n"
    "  --serial SERIAL     serial number reported by *IDN?\n"
    "  --option NAME       an installed option (repeatable), e.g. DIG16; *OPT? lists the\n"
    "                      options separated by commas, or answers 0 for none\n"
    "  --signal N=SPEC     the signal at analog input N (repeatable); SPEC is\n"
    "                      SHAPE[,KEY=VALUE]... with SHAPE sine, square, triangle or dc and\n"
    "                      KEY freq (Hz), amp (peak V), offset (V), phase (degrees), duty (%%),\n"
    "                      rise (s) or overshoot (%%). Defaults: 1 sine,freq=1e3,amp=1;\n"
    "                      2 square,freq=1e3,amp=0.5,offset=0.5; 3 triangle,freq=2e3,amp=0.8;\n"
    "                      4 square,freq=5e3,amp=1,offset=1,duty=25\n"
    "  --acquire-time MS   each acquisition takes MS milliseconds (default 0)\n"
    "  --pty               also serve on a pseudo-terminal\n"
    "  --log FILE          append every message received to FILE\n";

void Usage(FILE* out) {
    std::fprintf(out, kUsage, qv::sim::kDefaultModel.data());
}

// from_chars must consume the whole text, so "80x", an empty string and signed forms such as "-1"
// or "+1" all fail, as does overflow. The bound max is inclusive.
bool ParseUnsigned(std::string_view v, unsigned long max, unsigned long& out) {
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size() && out <= max;
}

} // namespace

int main(int argc, char** argv) {
    qv::sim::SimOptions options;
    std::vector<std::pair<int, qv::sim::SignalSpec>> signals;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but comes last lacks one and falls through to the
        // unknown-or-incomplete error.
        const bool hasValue = i + 1 < argc;
        // Help is handled where it appears, so errors in later arguments are never reported.
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--pty") {
            options.pty = true;
        } else if (arg == "--port" && hasValue) {
            // Port 0 is accepted; the usage text gives it as any free port.
            unsigned long port = 0;
            if (!ParseUnsigned(argv[++i], 65535, port)) {
                std::fprintf(stderr, "qvscopesim: bad port '%s'\n", argv[i]);
                return 2;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--model" && hasValue) {
            options.model = argv[++i];
        } else if (arg == "--serial" && hasValue) {
            options.serial = argv[++i];
        } else if (arg == "--option" && hasValue) {
            options.options.emplace_back(argv[++i]);
        } else if (arg == "--signal" && hasValue) {
            // Example: "2=square,freq=1e3" gives channel 2 and the spec after '='. Zero is
            // rejected separately because ParseUnsigned allows it. ParseSignal may replace why
            // with its own reason.
            const std::string_view v = argv[++i];
            const std::size_t eq = v.find('=');
            unsigned long channel = 0;
            qv::sim::SignalSpec spec;
            std::string why = "expected N=SPEC";
            if (eq == std::string_view::npos || !ParseUnsigned(v.substr(0, eq), 4, channel) ||
                channel == 0 || !qv::sim::ParseSignal(v.substr(eq + 1), spec, &why)) {
                std::fprintf(stderr, "qvscopesim: bad signal '%s': %s\n", argv[i], why.c_str());
                return 2;
            }
            // Signals are applied only after the simulator is built from the options, since the
            // model decides which channels exist.
            signals.emplace_back(static_cast<int>(channel), spec);
        } else if (arg == "--acquire-time" && hasValue) {
            unsigned long ms = 0;
            // The acquisition time is capped at 3600000 ms, one hour.
            if (!ParseUnsigned(argv[++i], 3600000, ms)) {
                std::fprintf(stderr, "qvscopesim: bad acquisition time '%s'\n", argv[i]);
                return 2;
            }
            options.acquisitionTime = std::chrono::milliseconds(ms);
        } else if (arg == "--log" && hasValue) {
            options.logFile = argv[++i];
        } else {
            // For a known option missing its value, i was not advanced, so the message names that
            // option.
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
    // Threads created after this call inherit the blocked mask, so the signals stay pending until
    // sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qv::sim::CScopeSim sim(options);
    for (const auto& [channel, spec] : signals) {
        if (!sim.SetSignal(channel, spec)) {
            std::fprintf(stderr, "qvscopesim: model %s has no channel %d\n", options.model.c_str(),
                         channel);
            return 2;
        }
    }
    try {
        // A failed start exits with 1, while bad arguments exit with 2.
        sim.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvscopesim: %s\n", e.what());
        return 1;
    }
    std::printf("PORT %u\n", static_cast<unsigned>(sim.Port()));
    if (options.pty) {
        std::printf("PTY %s\n", sim.PtyPath().c_str());
    }
    // stdout to a pipe is fully buffered, so without this flush a parent process reading these
    // lines would not see them while the simulator runs.
    std::fflush(stdout);

    int sig = 0;
    // Blocks until one of the three signals arrives, then stops the simulator and exits with 0.
    sigwait(&stopSignals, &sig);
    sim.Stop();
    return 0;
}
