// nqv-bench-plain: the plain client the benchmark measures the program against, what a user would
// write instead: the same protocol (the probe and reset at 1,562,500 baud, then the support image in
// 10 and the firmware file in 20 echoed chunks at 38,400 baud, each chunk's echo compared before the
// next begins), each chunk written whole with non-blocking I/O and poll(), the echo read as it comes.
// No window, no pieces, no signal handling, no log: nothing but the exchange.
//   nqv-bench-plain --port PATH [--support-size N] FIRMWARE
// Exit status 0 when the machine accepted the firmware, 1 otherwise (with a line on stderr).
#include "link/linux/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr auto kEchoSilence = std::chrono::seconds(5);
constexpr auto kReplyTime = std::chrono::seconds(10);
constexpr auto kVerdictTime = std::chrono::seconds(120);

int g_fd = -1;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "nqv-bench-plain: %s\n", what);
    std::exit(1);
}

// Waits up to `left` for the tty to be readable (and writable, when asked).
short waitFor(short events, Clock::duration left)
{
    pollfd p{g_fd, events, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    if (poll(&p, 1, int(std::max<long long>(ms, 0))) < 0)
        return 0;
    return p.revents;
}

// Reads what is waiting into `into`, at most `limit` bytes in all.
void readWaiting(Bytes& into, std::size_t limit)
{
    std::uint8_t buf[4096];
    while (into.size() < limit) {
        const ssize_t r = ::read(g_fd, buf, std::min(sizeof buf, limit - into.size()));
        if (r <= 0)
            return;
        into.insert(into.end(), buf, buf + r);
    }
}

// Reads exactly n bytes within `timeout` of the last one that came.
Bytes readReply(std::size_t n, Clock::duration timeout)
{
    Bytes got;
    auto deadline = Clock::now() + timeout;
    while (got.size() < n && Clock::now() < deadline) {
        const std::size_t before = got.size();
        waitFor(POLLIN, deadline - Clock::now());
        readWaiting(got, n);
        if (got.size() != before)
            deadline = Clock::now() + timeout;
    }
    if (got.size() < n)
        fail("the machine did not answer");
    return got;
}

void writeAll(const std::uint8_t* data, std::size_t n)
{
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(g_fd, data + done, n - done);
        if (w > 0)
            done += std::size_t(w);
        else
            waitFor(POLLOUT, std::chrono::seconds(1));
    }
}

// The block in `chunks` chunks, each written whole while its echo is read as it comes, and compared
// (the last chunk's last `tail` bytes excepted) before the next chunk goes.
void sendEchoed(const Bytes& block, int chunks, std::size_t tail)
{
    const std::size_t size = block.size() / std::size_t(chunks);
    std::size_t offset = 0;
    for (int i = 1; i <= chunks; ++i) {
        const std::size_t len = i == chunks ? block.size() - offset : size;
        const std::size_t compared = i == chunks ? len - std::min(len, tail) : len;
        Bytes echo;
        std::size_t written = 0;
        auto lastByte = Clock::now();
        while (echo.size() < len) {
            if (written < len) {
                const ssize_t w = ::write(g_fd, block.data() + offset + written, len - written);
                if (w > 0)
                    written += std::size_t(w);
            }
            const std::size_t before = echo.size();
            readWaiting(echo, written);
            if (echo.size() != before)
                lastByte = Clock::now();
            else if (Clock::now() - lastByte > kEchoSilence) {
                if (echo.size() >= compared)
                    break; // only the uncompared tail stayed away
                fail("the echo stopped");
            }
            if (echo.size() < len)
                waitFor(short(POLLIN | (written < len ? POLLOUT : 0)), kEchoSilence);
        }
        if (std::memcmp(echo.data(), block.data() + offset, compared) != 0)
            fail("the echo differs from what was sent");
        offset += len;
    }
}

void expectVerdict(char success, std::size_t tailBytes, Clock::duration timeout)
{
    const Bytes v = readReply(1, timeout);
    if (v[0] != std::uint8_t(success))
        fail("the machine refused");
    readReply(tailBytes, kReplyTime);
}

Bytes readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read the firmware file");
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv)
{
    const char* port = nullptr;
    const char* firmwarePath = nullptr;
    std::size_t supportSize = 16455;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = argv[++i];
        else if (std::strcmp(argv[i], "--support-size") == 0 && i + 1 < argc)
            supportSize = std::size_t(std::atoll(argv[++i]));
        else
            firmwarePath = argv[i];
    }
    if (!port || !firmwarePath || supportSize == 0)
        fail("usage: nqv-bench-plain --port PATH [--support-size N] FIRMWARE");
    const Bytes firmware = readFile(firmwarePath);
    // What the image holds does not matter to the loader's echo: an "A" and filler.
    Bytes support(supportSize, 0x5A);
    support[0] = 'A';

    g_fd = ::open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (g_fd < 0 || nqv::makeRawLine(g_fd) != 0 || nqv::setLineRate(g_fd, 1562500) != 0)
        fail("cannot open the port");

    const std::uint8_t probe[] = {'S', '$'};
    writeAll(probe, sizeof probe);
    const Bytes answer = readReply(4, std::chrono::seconds(1));
    if (answer[0] != 'S' || answer[3] != '\r')
        fail("no answer to the probe");
    const char reset[] = "RESET1$";
    writeAll(reinterpret_cast<const std::uint8_t*>(reset), sizeof reset - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    nqv::flushLine(g_fd);
    if (nqv::setLineRate(g_fd, 38400) != 0)
        fail("cannot set the loader's rate");

    sendEchoed(support, 10, 1);
    readReply(20, kReplyTime);
    readReply(4, kReplyTime);
    expectVerdict('>', 2, kReplyTime);
    sendEchoed(firmware, 20, 3);
    expectVerdict('R', 8, kVerdictTime);
    ::close(g_fd);
    return 0;
}
