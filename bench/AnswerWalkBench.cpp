// What reading an answer costs beside the same bytes in another form, in the same run: the walk
// of an answer must cost no more for a long one-word text (whose first word may be a response
// header) than for a text of many short data elements, and no more for NULs behind an answer that
// is no text than for the same NULs behind a block.
//  - raw TCP on loopback, 16 MiB: "aaa...a\n" beside "1,1,...,1\n" (RawTcp RequestData);
//  - a serial line (a pseudo-terminal), 4 MiB of each the same way (Serial RequestData);
//  - 32 MiB of NULs behind "\x01abc\n" beside the same NULs behind "#14abcd\n", as VXI-11 and USBTMC
//    take the padding off a message (DropPadding), with the process's peak resident size after each.
// Best of several rounds each, the two forms alternating; prints the times and their ratios.
//
//   bench_AnswerWalkBench [rounds]
#include "sim/Loopback.h"
#include "transport/ChainedAnswers.h"
#include "transport/RawTcp.h"
#include "transport/Serial.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Bytes Word(std::size_t n) {
    Bytes b(n, 'a');
    b.back() = '\n';
    return b;
}

Bytes List(std::size_t n) {
    Bytes b(n, ',');
    for (std::size_t i = 0; i < n; i += 2) b[i] = '1';
    b.back() = '\n';
    return b;
}

// Answers each command line read from fd with the bytes named by its first character.
void Serve(int fd, const std::map<char, Bytes>& answers) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        const auto it = answers.find(line.empty() ? 0 : line[0]);
        line.clear();
        if (it == answers.end()) continue;
        for (std::size_t done = 0; done < it->second.size();) {
            const ssize_t m = write(fd, it->second.data() + done, it->second.size() - done);
            if (m <= 0) return;
            done += static_cast<std::size_t>(m);
        }
    }
}

template <class Instance, class Prepare, class Send, class Request>
double Read(Instance& instance, const char* pCommand, std::size_t iExpected, Prepare prepare, Send send,
            Request request) {
    DataBuffer answer;
    std::string sError;
    std::size_t iSent = 0;
    const auto start = Clock::now();
    if (!prepare(instance, pCommand, nullptr, 0, sError) || !send(instance, iSent, -65535, sError) ||
        !request(instance, answer, -65535, sError) || answer.size() != iExpected) {
        std::fprintf(stderr, "%s: %s (%zu bytes)\n", pCommand, sError.c_str(), answer.size());
        std::exit(1);
    }
    return Seconds(start);
}

// Best times of the two commands, alternating, over iRounds.
template <class F>
std::pair<double, double> Compare(int iRounds, F read) {
    double first = 1e9, second = 1e9;
    read("W", true);
    read("L", false);
    for (int i = 0; i < iRounds; ++i) {
        first = std::min(first, read("W", true));
        second = std::min(second, read("L", false));
    }
    return {first, second};
}

long PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    const int iRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string sError;

    // Raw TCP, 16 MiB.
    {
        const std::size_t n = std::size_t{16} << 20;
        const std::map<char, Bytes> answers{{'W', Word(n)}, {'L', List(n)}};
        Sim::LoopbackListener listener;
        std::thread server([&] {
            const int fd = accept(listener.Fd(), nullptr, nullptr);
            if (fd < 0) return;
            Serve(fd, answers);
            close(fd);
        });
        auto instance = RawTcp::NewInstance(sError);
        const uNetworkSettings settings{0, "127.0.0.1", "127.0.0.1", listener.Port(), 20000};
        if (!instance || !RawTcp::SetInstrument(*instance, settings, sError) || !RawTcp::Connect(*instance, sError)) {
            std::fprintf(stderr, "%s\n", sError.c_str());
            return 1;
        }
        RawTcp::SetEndOfMessage(*instance, "\n");
        const auto [word, list] = Compare(iRounds, [&](const char* p, bool) {
            return Read(*instance, p, n, RawTcp::PrepareData, RawTcp::SendData,
                        [](RawTcp::uRawTcpInstance& i, DataBuffer& a, int w, std::string& e) {
                            return RawTcp::RequestData(i, a, w, e);
                        });
        });
        RawTcp::DeleteInstance(*instance, sError);
        listener.Close();
        server.join();
        std::printf("raw TCP, 16 MiB, best of %d: one word %7.1f ms, \"1,\" text %7.1f ms, ratio %.2f\n", iRounds,
                    word * 1e3, list * 1e3, word / list);
    }

    // A serial line, 4 MiB.
    {
        const std::size_t n = std::size_t{4} << 20;
        const std::map<char, Bytes> answers{{'W', Word(n)}, {'L', List(n)}};
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        const std::string sPort = ptsname(master);
        std::thread server([&] { Serve(master, answers); });
        auto instance = Serial::NewInstance(sError);
        uSerialSettings settings;
        settings.sPort = sPort;
        settings.iBaudRate = 115200;
        settings.iDataBits = 8;
        settings.fStopBits = 1.0F;
        settings.iTimeout = 20000;
        if (!instance || !Serial::SetInstrument(*instance, settings, sError) || !Serial::Connect(*instance, sError)) {
            std::fprintf(stderr, "%s\n", sError.c_str());
            return 1;
        }
        Serial::SetEndOfMessage(*instance, "\n");
        const auto [word, list] = Compare(iRounds, [&](const char* p, bool) {
            return Read(*instance, p, n, Serial::PrepareData, Serial::SendData,
                        [](Serial::uSerialInstance& i, DataBuffer& a, int w, std::string& e) {
                            return Serial::RequestData(i, a, w, e);
                        });
        });
        Serial::DeleteInstance(*instance, sError);
        close(master);
        server.join();
        std::printf("serial, 4 MiB, best of %d: one word %7.1f ms, \"1,\" text %7.1f ms, ratio %.2f\n", iRounds,
                    word * 1e3, list * 1e3, word / list);
    }

    // 32 MiB of NULs behind an answer, as a message's padding is taken off.
    {
        const std::size_t n = std::size_t{32} << 20;
        const auto padded = [&](const std::string& s) {
            Bytes b(s.begin(), s.end());
            b.resize(s.size() + n, 0);
            return b;
        };
        const Bytes noText = padded("\x01" "abc\n");
        const Bytes block = padded("#14abcd\n");
        double first = 1e9, second = 1e9;
        long iAfterNoText = 0;
        for (int i = 0; i < iRounds; ++i) {
            Bytes a = noText;
            auto start = Clock::now();
            const std::size_t iA = Instrument::DropPadding(a.data(), a.size(), "\n", Instrument::eBlockUnit::Bytes);
            first = std::min(first, Seconds(start));
            iAfterNoText = PeakMiB();
            Bytes b = block;
            start = Clock::now();
            const std::size_t iB = Instrument::DropPadding(b.data(), b.size(), "\n", Instrument::eBlockUnit::Bytes);
            second = std::min(second, Seconds(start));
            if (iA == 0 || iB == 0) return 1;
        }
        std::printf("32 MiB of NULs, best of %d: behind no text %7.1f ms, behind a block %7.1f ms, ratio %.2f; "
                    "peak resident %ld MiB after the first, %ld MiB in all\n",
                    iRounds, first * 1e3, second * 1e3, first / second, iAfterNoText, PeakMiB());
    }
    return 0;
}
