// A whole update in virtual time against a converter whose every answer comes from the input: how
// many bytes are waiting, what a read returns, when a call fails, what the machine says and when.
//
// The converter carries an honest machine (echo, "S42\r" to the probe, the loader's banner, "0003",
// ">", "Ready 1\r\n") and the input bends it: a header picks the sizes of the two blocks and what the
// machine answers, then every device call takes one byte that keeps it honest or makes it fail, lie
// about the queue, inject or drop bytes, flood, pause, or be pulled out. An empty input is a good
// update. The converter logs what was written and what it handed over, and the invariants are
// checked against that log, not against what the update reports about itself.
#include "Check.h"
#include "Harnesses.h"
#include "Input.h"
#include "events/Outcome.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/Machine.h"
#include "upload/LoaderSteps.h"
#include "upload/Transfer.h"
#include "upload/UploadSequence.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string_view>

namespace nqv::fuzz {
namespace {

// What the machine is entitled to: every wait the loader protocol allows, stated here and not taken
// from the code under test. A reply may take its wait and then its read (10 s each); an echo byte
// may pause 5 s and then be read with the longest read time-out in force; the verdict may take 120 s.
constexpr Duration kReplyAllowance = 20s;
constexpr Duration kVerdictAllowance = 120s;
constexpr Duration kEchoByteAllowance = 15s;
constexpr Duration kHandshakeAllowance = 1s + 3500ms + 1s;
constexpr std::uint32_t kPiece = 4096;

Duration byteTime(std::uint32_t baud) { return fromSeconds(10.0 / std::max<std::uint32_t>(baud, 1)); }

std::string pseudoRandom(std::size_t n, std::uint32_t seed)
{
    std::string v(n, '\0');
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = char(seed >> 16);
    }
    return v;
}

// ---- the input's header: what the machine is and says ------------------------------------------------

enum class Answer { Good, ErrorDigit, OtherByte, Nothing };
enum class Probe { Good, Silent, BadLastByte, Short };

struct Config {
    std::size_t supportSize; // staged, the "A" included
    std::size_t firmwareSize;
    bool bootMode7;
    bool byButton;       // ShowErrors on (the click) or off (discovery with a named file)
    bool startsInLoader; // the machine's real state, which boot mode 7 may get wrong
    Probe probe;
    int hwKind; // 0 "0003", 1 drawn bytes, 2 "9999", 3 "0000"
    Answer verdict1, verdict2;
    Duration restartTime;
    std::string hwBytes;
    std::uint8_t verdict1Byte, verdict2Byte;
};

Config readConfig(Input& in)
{
    // Mostly small blocks, for speed; now and then one whose chunks go out in several pieces.
    static constexpr std::size_t kSupport[] = {31, 1, 2, 9, 10, 11, 12, 19, 20, 21, 100, 300, 1000, 4097, 57, 41000};
    static constexpr std::size_t kFirmware[] = {64, 0, 1, 2, 3, 4, 19, 20, 21, 22, 59, 60, 61, 300, 1001, 90000};
    Config c{};
    const std::uint8_t h0 = in.byte(), h1 = in.byte(), h2 = in.byte(), h3 = in.byte();
    c.supportSize = kSupport[h0 & 15];
    c.firmwareSize = kFirmware[h0 >> 4];
    c.hwKind = h1 & 3;
    c.verdict1 = Answer((h1 >> 2) & 3);
    c.verdict2 = Answer((h1 >> 4) & 3);
    c.probe = Probe((h1 >> 6) & 3);
    c.restartTime = h2 == 0 ? Duration(600ms) : Duration(std::chrono::milliseconds(25 * h2));
    c.bootMode7 = h3 & 2;
    c.byButton = h3 & 4;
    // h3 & 8 chose between two wait slices once; every wait has one slice now.
    c.startsInLoader = c.bootMode7 != bool(h3 & 1);
    for (int i = 0; i < 4; ++i)
        c.hwBytes.push_back(char(in.byte()));
    c.verdict1Byte = in.byte();
    c.verdict2Byte = in.byte();
    return c;
}

// ---- the converter and the machine behind it ---------------------------------------------------------

// Storage for what an input records is kept for the process and emptied for every input: under
// AddressSanitizer a new allocation is new memory (freed blocks wait in quarantine), and faulting in
// the pages for an input's records took more time than the update itself.

struct Event {
    bool write;
    Duration at; // when the call returned
    std::uint32_t baud;
    bool line8N1;
    std::size_t from, size;  // its bytes (taken by the converter, or handed to the host) in Log::bytes
    std::size_t arrivalFrom; // reads at the firmware's rate: when each byte had come, in Log::arrivals
};

class Log {
public:
    void clear()
    {
        m_events.clear();
        m_bytes.clear();
        m_arrivals.clear();
    }
    const std::vector<Event>& events() const { return m_events; }
    std::string_view bytes(const Event& e) const { return std::string_view(m_bytes).substr(e.from, e.size); }
    std::span<const Duration> arrivals(const Event& e) const
    {
        return e.write || e.baud != kFirmwareBaud ? std::span<const Duration>()
                                                  : std::span(m_arrivals).subspan(e.arrivalFrom, e.size);
    }
    void add(bool write, Duration at, std::uint32_t baud, bool line8N1, const std::uint8_t* data, std::size_t n)
    {
        // A read at the firmware's rate has just put its bytes' arrival times at the end of arrivalStore().
        const std::size_t arrivalFrom = write || baud != kFirmwareBaud ? 0 : m_arrivals.size() - n;
        m_events.push_back({write, at, baud, line8N1, m_bytes.size(), n, arrivalFrom});
        m_bytes.append(reinterpret_cast<const char*>(data), n);
    }
    // Where a read at the firmware's rate puts the arrival times of its bytes, just before add().
    std::vector<Duration>& arrivalStore() { return m_arrivals; }

private:
    std::vector<Event> m_events;
    std::string m_bytes;
    std::vector<Duration> m_arrivals;
};

// What the machine has sent and the host has not read yet, as runs of bytes evenly spaced in time
// (an echo, an answer, a flood): a flood of 300,000 bytes is one entry, and no byte costs more than
// its copy. Arrival times never decrease along the queue. Kept for the process, emptied per input.
class LineToHost {
public:
    void clear()
    {
        m_runs.clear();
        m_head = 0;
        m_bytes.clear();
        m_size = 0;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // `bytes`, the first coming at `first` and one more every `each`.
    void push(std::string_view bytes, Duration first, Duration each)
    {
        if (bytes.empty())
            return;
        m_size += bytes.size();
        if (m_head < m_runs.size()) {
            Run& last = m_runs.back();
            if (last.fill < 0 && last.offset + last.count == m_bytes.size() && last.each == each &&
                last.arrival(last.count - 1) + each == first) {
                m_bytes.append(bytes);
                last.count += bytes.size();
                return;
            }
        }
        m_runs.push_back({first, each, bytes.size(), -1, m_bytes.size()});
        m_bytes.append(bytes);
    }
    // `count` copies of `value`, timed as push().
    void pushFill(std::uint8_t value, std::size_t count, Duration first, Duration each)
    {
        if (count == 0)
            return;
        m_runs.push_back({first, each, count, value, 0});
        m_size += count;
    }

    // How many have come by `t`.
    std::size_t cameBy(Duration t) const
    {
        std::size_t n = 0;
        for (std::size_t i = m_head; i < m_runs.size(); ++i) {
            const Run& r = m_runs[i];
            if (r.first > t)
                break;
            const std::size_t came = r.each == Duration::zero()
                ? r.count
                : std::min<std::size_t>(r.count, std::size_t((t - r.first) / r.each) + 1);
            n += came;
            if (came < r.count)
                break;
        }
        return n;
    }
    // When the k-th byte waiting (from 0) comes; k < size().
    Duration arrival(std::size_t k) const
    {
        for (std::size_t i = m_head; i < m_runs.size(); ++i) {
            if (k < m_runs[i].count)
                return m_runs[i].arrival(k);
            k -= m_runs[i].count;
        }
        return Duration::max();
    }

    // Hands the first n (at most size()) to `out`, and their arrival times to `arrivals` when given.
    void take(std::size_t n, std::uint8_t* out, std::vector<Duration>* arrivals)
    {
        while (n > 0 && m_head < m_runs.size()) {
            Run& r = m_runs[m_head];
            const std::size_t k = std::min(n, r.count);
            if (out) {
                if (r.fill < 0)
                    std::memcpy(out, m_bytes.data() + r.offset, k);
                else
                    std::memset(out, r.fill, k);
                out += k;
            }
            if (arrivals)
                for (std::size_t i = 0; i < k; ++i)
                    arrivals->push_back(r.arrival(i));
            n -= k;
            m_size -= k;
            if (k == r.count) {
                ++m_head;
            } else {
                r.first = r.arrival(k);
                if (r.fill < 0)
                    r.offset += k;
                r.count -= k;
            }
        }
    }
    void drop(std::size_t n) { take(n, nullptr, nullptr); }

    // Nothing comes before `until`: whatever was due earlier comes at `until`.
    void holdUntil(Duration until)
    {
        for (std::size_t i = m_head; i < m_runs.size(); ++i) {
            Run& r = m_runs[i];
            if (r.first >= until)
                return;
            const std::size_t early = r.each == Duration::zero()
                ? r.count
                : std::min<std::size_t>(r.count, std::size_t((until - r.first + r.each - Duration(1)) / r.each));
            if (early == r.count) {
                r.first = until;
                r.each = Duration::zero();
                continue;
            }
            Run later = r;
            later.first = r.arrival(early);
            if (later.fill < 0)
                later.offset += early;
            later.count -= early;
            r.first = until;
            r.each = Duration::zero();
            r.count = early;
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, later);
            return;
        }
    }
    // The first byte waiting turns into another.
    void flipFront(std::uint8_t mask)
    {
        Run& r = m_runs[m_head];
        if (r.fill < 0) {
            m_bytes[r.offset] = char(m_bytes[r.offset] ^ mask);
            return;
        }
        Run rest = r;
        rest.first = r.arrival(1);
        rest.count -= 1;
        r.count = 1;
        r.offset = m_bytes.size();
        m_bytes.push_back(char(std::uint8_t(r.fill) ^ mask));
        r.fill = -1;
        if (rest.count > 0)
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(m_head) + 1, rest);
    }

private:
    struct Run {
        Duration first, each;
        std::size_t count; // bytes still waiting
        int fill;          // every byte this value; -1: the bytes are m_bytes[offset, offset + count)
        std::size_t offset;
        Duration arrival(std::size_t i) const { return first + each * std::int64_t(i); }
    };
    std::vector<Run> m_runs; // those before m_head are gone
    std::size_t m_head = 0;
    std::string m_bytes;
    std::size_t m_size = 0;
};

class FuzzConverter final : public DeviceBackend {
public:
    // The machine expects the support image `support` (the "A" included) and then `firmware`; it
    // records into `log` and sends through `toHost`, both emptied here.
    FuzzConverter(VirtualClock& clock, Input& in, const Config& cfg, std::string_view support,
                  std::string_view firmware, Log& log, LineToHost& toHost)
        : m_clock(clock), m_in(in), m_cfg(cfg), m_expected(support.size() + firmware.size()), m_support(support),
          m_firmware(firmware), m_supportSize(support.size()), m_firmwareSize(firmware.size()),
          m_mode(cfg.startsInLoader ? Mode::Support : Mode::Running), m_toHost(toHost), m_log(log)
    {
        m_log.clear();
        m_toHost.clear();
    }

    void watch(const DeviceInterface& device) { m_device = &device; }

    const Log& log() const { return m_log; }
    // Whether the loader took exactly the support image and then the firmware, and nothing else.
    bool loaderTookBoth() const { return m_loaderTookRight && m_loaderTook == m_expected; }
    bool open() const { return m_open; }
    bool closedOnce() const { return m_closes == 1 && !m_open; }
    bool scripted() const { return m_scripted; }

    FtStatus countDevices(std::uint32_t& count) override
    {
        count = 1;
        return FT_OK;
    }
    FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial) override
    {
        if (index != 0)
            return FT_DEVICE_NOT_FOUND;
        serial = kMachineSerial;
        return FT_OK;
    }
    FtStatus openBySerialNumber(const std::string& serial, DeviceHandle& handle) override
    {
        NQV_REQUIRE(m_closes == 0, "the machine is opened again after the update closed it");
        if (serial != kMachineSerial || m_open)
            return FT_DEVICE_NOT_FOUND;
        m_open = true;
        handle = kHandle;
        return FT_OK;
    }
    FtStatus close(DeviceHandle handle) override
    {
        if (!m_open || handle != kHandle)
            return FT_INVALID_HANDLE;
        m_open = false;
        ++m_closes;
        return FT_OK;
    }
    FtStatus resetDevice(DeviceHandle handle) override
    {
        m_scripted = true; // the update's first call: from here on the input decides
        if (const auto st = plainCall(handle))
            return *st;
        // The converter drops what it holds; what is still on the wire arrives later.
        m_toHost.drop(m_toHost.cameBy(now()));
        return FT_OK;
    }
    FtStatus setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity) override
    {
        if (const auto st = plainCall(handle))
            return *st;
        m_8N1 = wordLength == 8 && stopBits == 0 && parity == 0;
        return FT_OK;
    }
    FtStatus setBaudRate(DeviceHandle handle, std::uint32_t baud) override
    {
        if (const auto st = plainCall(handle))
            return *st;
        m_baud = baud;
        return FT_OK;
    }
    FtStatus setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t) override
    {
        if (const auto st = plainCall(handle))
            return *st;
        m_readMs = readMs;
        return FT_OK;
    }

    FtStatus getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount) override
    {
        if (const auto st = usable(handle))
            return *st;
        std::uint32_t lie = 0;
        bool lying = false;
        if (m_scripted) {
            const std::uint8_t op = m_in.byte();
            switch (op >> 4) {
            case 10: return FT_IO_ERROR;
            case 11: return pullOut();
            case 12:
                lying = true;
                lie = op & 8 ? m_in.byte() : std::uint32_t(waitingNow() + m_in.byte());
                break;
            case 13: {
                // The machine sends bytes of its own.
                const int n = (op & 15) + 1;
                for (int i = 0; i < n; ++i)
                    inject(m_in.byte());
                break;
            }
            case 14: {
                // A flood: now and then more than the transfer buffers hold.
                const std::size_t n = op & 8 ? 300000 : std::size_t(m_in.byte() + 1) * 16;
                flood(m_in.byte(), n);
                break;
            }
            case 15:
                if (op & 8)
                    pause(std::chrono::milliseconds(50 * m_in.byte() + (op & 7)));
                else if (!m_toHost.empty())
                    m_toHost.flipFront(m_in.byte() | 1);
                break;
            default: break;
            }
        }
        rxCount = lying ? lie : static_cast<std::uint32_t>(waitingNow());
        return FT_OK;
    }

    FtStatus write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written) override
    {
        written = 0;
        if (const auto st = usable(handle))
            return *st;
        NQV_REQUIRE(n <= kBufferSize, "a write longer than the transfer buffer");
        if (m_device)
            NQV_REQUIRE(data == m_device->TxBuffer.data(), "a write from outside TxBuffer");
        std::uint32_t take = n;
        if (m_scripted) {
            const std::uint8_t op = m_in.byte();
            if (op >= 0xF0)
                return op & 1 ? pullOut() : FT_IO_ERROR;
            if (op >= 0xE8 && n > 0)
                take = m_in.byte() % n; // the driver took only part, without saying why
        }
        const Duration t = now();
        machineReceives(data, take, t, byteTime(m_baud));
        m_log.add(true, t, m_baud, m_8N1, data, take);
        written = take;
        return FT_OK;
    }

    FtStatus read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got) override
    {
        got = 0;
        if (const auto st = usable(handle))
            return *st;
        NQV_REQUIRE(n <= kBufferSize, "a read longer than the transfer buffer");
        if (m_device)
            NQV_REQUIRE(data == m_device->RxBuffer.data(), "a read into somewhere else than RxBuffer");
        bool shortRead = false;
        std::uint32_t shortCount = 0;
        if (m_scripted) {
            const std::uint8_t op = m_in.byte();
            if (op >= 0xF8)
                return op & 1 ? pullOut() : FT_IO_ERROR;
            if (op >= 0xF0 && n > 0) {
                shortRead = true;
                shortCount = m_in.byte() % n;
            }
        }
        if (n == 0) {
            m_log.add(false, now(), m_baud, m_8N1, data, 0);
            return FT_OK;
        }
        // Returns when n bytes have come or the read time-out has passed.
        const Duration deadline = now() + std::chrono::milliseconds(m_readMs);
        std::uint32_t take;
        if (!shortRead && n > 0 && m_toHost.size() >= n && m_toHost.arrival(n - 1) <= deadline) {
            m_clock.advance(m_toHost.arrival(n - 1) - now());
            take = n;
        } else {
            m_clock.advance(deadline - now());
            take = std::min<std::uint32_t>(n, std::uint32_t(waitingNow()));
            if (shortRead)
                take = std::min(take, shortCount);
        }
        m_toHost.take(take, data, m_baud == kFirmwareBaud ? &m_log.arrivalStore() : nullptr);
        m_log.add(false, now(), m_baud, m_8N1, data, take);
        got = take;
        return FT_OK;
    }

    // The converter can tell when bytes come: a wait jumps straight to the n-th byte, or to its end.
    bool waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout) override
    {
        if (usable(handle))
            return true; // the caller's status query tells why
        const Duration end = now() + std::max(timeout, Duration::zero());
        Duration until = end;
        if (n == 0)
            until = now();
        else if (m_toHost.size() >= n)
            until = std::clamp(m_toHost.arrival(n - 1), now(), end);
        m_clock.advance(until - now());
        return true;
    }

private:
    static constexpr DeviceHandle kHandle = 7;
    static constexpr std::size_t kSameInstantLimit = 200000;

    enum class Mode { Running, Restarting, Support, Firmware, Verifying, Done };

    Duration now() const { return m_clock.now(); }

    // Every call on the handle: open, not pulled out, not spinning without time passing.
    std::optional<FtStatus> usable(DeviceHandle handle)
    {
        NQV_REQUIRE(m_closes == 0 || m_open, "a device call after the update closed the machine");
        if (now() == m_lastCall) {
            if (++m_sameInstant == kSameInstantLimit) {
                NQV_REQUIRE(false, "device calls without time passing (a busy loop)");
                m_gone = true;
            }
        } else {
            m_lastCall = now();
            m_sameInstant = 0;
        }
        if (!m_open || handle != kHandle)
            return FT_INVALID_HANDLE;
        if (m_gone)
            return FT_IO_ERROR;
        return std::nullopt;
    }

    // Line settings and resets: the input may fail them or pull the machine out.
    std::optional<FtStatus> plainCall(DeviceHandle handle)
    {
        if (const auto st = usable(handle))
            return st;
        if (m_scripted) {
            const std::uint8_t op = m_in.byte();
            if (op >= 0xF8)
                return op & 1 ? pullOut() : FT_IO_ERROR;
        }
        return std::nullopt;
    }

    FtStatus pullOut()
    {
        m_gone = true;
        return FT_IO_ERROR;
    }

    std::size_t waitingNow() const { return m_toHost.cameBy(now()); }

    std::uint32_t machineBaud() const
    {
        return m_mode == Mode::Running || m_mode == Mode::Restarting ? kFirmwareBaud : kLoaderBaud;
    }
    bool hostMatches() const { return m_baud == machineBaud() && m_8N1; }

    // The machine sends a byte from `at` on; the host reads garbage when its line differs.
    void emit(std::uint8_t v, Duration at)
    {
        const Duration t = std::max(at, m_lineFree) + byteTime(machineBaud());
        m_lineFree = t;
        const char c = char(hostMatches() ? v : std::uint8_t(v ^ 0xFF));
        m_toHost.push(std::string_view(&c, 1), t, byteTime(machineBaud()));
    }
    // The loader's echo of bytes it took one every `each` from `at` on, at the host's own rate.
    void emitEcho(const std::uint8_t* v, std::size_t n, Duration at)
    {
        const Duration each = byteTime(machineBaud());
        const Duration first = std::max(at, m_lineFree) + each;
        m_toHost.push(std::string_view(reinterpret_cast<const char*>(v), n), first, each);
        m_lineFree = first + each * std::int64_t(n - 1);
    }
    void flood(std::uint8_t v, std::size_t n)
    {
        const Duration each = byteTime(machineBaud());
        const Duration first = std::max(now(), m_lineFree) + each;
        m_toHost.pushFill(hostMatches() ? v : std::uint8_t(v ^ 0xFF), n, first, each);
        m_lineFree = first + each * std::int64_t(n - 1);
    }
    void emit(const std::string& s, Duration at)
    {
        for (char c : s)
            emit(std::uint8_t(c), at);
    }
    void inject(std::uint8_t v) { emit(v, now()); }

    // The machine falls silent for a while: nothing more comes before now + d.
    void pause(Duration d)
    {
        const Duration until = now() + d;
        m_toHost.holdUntil(until);
        m_lineFree = std::max(m_lineFree, until);
    }

    void emitVerdict(Answer a, char success, std::size_t tail, std::uint8_t drawn, Duration at)
    {
        switch (a) {
        case Answer::Good: emit(std::string(1, success) + std::string(tail, '.'), at); break;
        case Answer::ErrorDigit: emit(std::string("E ") + char(drawn) + "\r\n", at); break;
        case Answer::OtherByte: emit(std::string(1, char(drawn)) + std::string(tail, '.'), at); break;
        case Answer::Nothing: break;
        }
    }

    void supportDone(Duration at)
    {
        emit("\r\nNQV4 loader 2.10\r\n", at);
        switch (m_cfg.hwKind) {
        case 0: emit("0003", at); break;
        case 1: emit(m_cfg.hwBytes, at); break;
        case 2: emit("9999", at); break;
        default: emit("0000", at); break;
        }
        emitVerdict(m_cfg.verdict1, '>', 2, m_cfg.verdict1Byte, at);
        if (m_cfg.verdict1 != Answer::Good) {
            m_mode = Mode::Done;
            return;
        }
        m_mode = Mode::Firmware;
        if (m_firmwareSize == 0)
            firmwareDone(at);
    }

    void firmwareDone(Duration at)
    {
        m_mode = Mode::Verifying;
        emitVerdict(m_cfg.verdict2, 'R', 8, m_cfg.verdict2Byte, at + 300ms);
    }

    // What the loader takes, compared as it comes with the support image and the firmware that follows.
    void loaderTakes(const std::uint8_t* v, std::size_t n)
    {
        const std::size_t at = m_loaderTook;
        m_loaderTook += n;
        if (!m_loaderTookRight || m_loaderTook > m_expected)
            return void(m_loaderTookRight = false);
        for (std::size_t i = 0; i < n;) {
            const std::size_t pos = at + i;
            const std::string_view part =
                pos < m_support.size() ? m_support.substr(pos) : m_firmware.substr(pos - m_support.size());
            const std::size_t k = std::min(n - i, part.size());
            if (std::memcmp(part.data(), v + i, k) != 0)
                return void(m_loaderTookRight = false);
            i += k;
        }
    }

    // The bytes of one write, the i-th reaching the machine at t + each * (i + 1). The support image
    // and the firmware are taken and echoed a stretch at a time; everything else byte by byte.
    void machineReceives(const std::uint8_t* data, std::uint32_t n, Duration t, Duration each)
    {
        for (std::uint32_t i = 0; i < n;) {
            const Duration at = t + each * std::int64_t(i + 1);
            if (m_mode == Mode::Restarting && at >= m_restartEnd)
                m_mode = Mode::Support;
            const bool support = m_mode == Mode::Support;
            const std::size_t left = support ? m_supportSize - m_supportTaken
                : m_mode == Mode::Firmware   ? m_firmwareSize - m_firmwareTaken
                                             : 0;
            if (!hostMatches() || left == 0 || (support && m_supportTaken == 0)) {
                machineReceives(data[i], at);
                ++i;
                continue;
            }
            const std::uint32_t k = std::uint32_t(std::min<std::size_t>(n - i, left));
            loaderTakes(data + i, k);
            emitEcho(data + i, k, at);
            const Duration last = t + each * std::int64_t(i + k);
            i += k;
            if (support) {
                if ((m_supportTaken += k) == m_supportSize)
                    supportDone(last);
            } else if ((m_firmwareTaken += k) == m_firmwareSize) {
                firmwareDone(last);
            }
        }
    }

    void machineReceives(std::uint8_t v, Duration at)
    {
        if (m_mode == Mode::Restarting && at >= m_restartEnd)
            m_mode = Mode::Support;
        if (!hostMatches() || m_mode == Mode::Restarting)
            return; // garbage, or nobody listening
        if (m_mode == Mode::Running) {
            m_command.push_back(char(v));
            auto endsWith = [&](const std::string& s) {
                return m_command.size() >= s.size() && m_command.compare(m_command.size() - s.size(), s.size(), s) == 0;
            };
            if (endsWith("S$")) {
                m_command.clear();
                switch (m_cfg.probe) {
                case Probe::Good: emit("S42\r", at); break;
                case Probe::Silent: break;
                case Probe::BadLastByte: emit("S42Z", at); break;
                case Probe::Short: emit("S4", at); break;
                }
            } else if (endsWith("RESET1$")) {
                m_command.clear();
                m_mode = Mode::Restarting;
                m_restartEnd = at + m_cfg.restartTime;
            }
            return;
        }
        loaderTakes(&v, 1);
        emit(v, at); // the loader echoes everything it takes
        if (m_mode == Mode::Support) {
            if (m_supportTaken == 0 && v != 'A')
                return; // the loader starts on the "A"
            if (++m_supportTaken == m_supportSize)
                supportDone(at);
        } else if (m_mode == Mode::Firmware) {
            if (++m_firmwareTaken == m_firmwareSize)
                firmwareDone(at);
        }
    }

    VirtualClock& m_clock;
    Input& m_in;
    const Config& m_cfg;
    const std::size_t m_expected;
    std::string_view m_support, m_firmware;
    std::size_t m_supportSize, m_firmwareSize;
    const DeviceInterface* m_device = nullptr;

    bool m_open = false, m_gone = false, m_scripted = false, m_8N1 = true;
    int m_closes = 0;
    std::uint32_t m_baud = 9600, m_readMs = 0;
    Duration m_lastCall{-1};
    std::size_t m_sameInstant = 0;

    Mode m_mode;
    Duration m_restartEnd{0};
    Duration m_lineFree{0};
    std::string m_command;
    std::size_t m_supportTaken = 0, m_firmwareTaken = 0;
    LineToHost& m_toHost;
    std::size_t m_loaderTook = 0;
    bool m_loaderTookRight = true;
    Log& m_log;
};

// ---- a front end that only counts --------------------------------------------------------------------

class QuietFrontEnd final : public Display, public FrontEnd {
public:
    int closeRequests = 0, messages = 0, finished = 0;

    void ResetDisplay() override {}
    void BlinkSearch() override {}
    void ShowConnected() override {}
    void ShowDisconnected() override {}
    void ShowStep1Running() override {}
    void ShowStep1Done(std::int32_t) override {}
    void ShowStep2Running() override {}
    void ShowStep2Done() override {}
    void ShowFinished() override { ++finished; }
    void setGaugeRange(Gauge, std::int64_t) override {}
    void setGaugeProgress(Gauge, std::int64_t) override {}
    void showMessage(const std::string& text) override { noteText(text); }
    void showError(const std::string& text) override { noteText(text); }
    void closeProgram() override { ++closeRequests; }
    std::optional<std::string> chooseFirmwareFile() override { return std::nullopt; }
    void setTimerEnabled(bool) override {}
    void setOpenFileEnabled(bool) override {}
    void focusCloseButton() override {}

private:
    void noteText(const std::string& text)
    {
        NQV_REQUIRE(!text.empty(), "an empty message");
        ++messages;
    }
};

// ---- the blocks and the firmware files, made once per process -----------------------------------------

class Blocks {
public:
    Blocks() : m_dir(makeScratchFolder("nqv-fuzz-replies")) {}
    ~Blocks()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A staged support image: "A" and drawn bytes.
    const std::string& support(std::size_t size)
    {
        auto& s = m_support[size];
        if (s.size() != size) {
            s = pseudoRandom(size, 17);
            s[0] = 'A';
        }
        return s;
    }
    const std::string& firmware(std::size_t size)
    {
        auto& f = m_firmware[size];
        if (f.size() != size)
            f = pseudoRandom(size, std::uint32_t(size) * 7919u + 1);
        return f;
    }
    // A file that holds firmware(size).
    const std::string& firmwarePath(std::size_t size)
    {
        auto& p = m_paths[size];
        if (p.empty()) {
            p = (m_dir / ("fw-" + std::to_string(size) + ".hex")).string();
            std::ofstream(p, std::ios::binary) << firmware(size);
        }
        return p;
    }

private:
    std::filesystem::path m_dir;
    std::map<std::size_t, std::string> m_support, m_firmware, m_paths;
};

// ---- the device, in storage kept for the process -------------------------------------------------------

// A DeviceInterface carries its two transfer buffers (256 KiB each): allocated and faulted in anew for
// every input they were most of an input's time. Each input still gets a fresh object, built in the
// same storage.
class FreshDevice {
public:
    explicit FreshDevice(DeviceBackend& backend) : m_device(new (s_storage) DeviceInterface(backend)) {}
    ~FreshDevice() { m_device->~DeviceInterface(); }
    FreshDevice(const FreshDevice&) = delete;
    FreshDevice& operator=(const FreshDevice&) = delete;
    DeviceInterface& operator*() const { return *m_device; }
    DeviceInterface* operator->() const { return m_device; }

private:
    alignas(DeviceInterface) static inline unsigned char s_storage[sizeof(DeviceInterface)];
    DeviceInterface* m_device;
};

// ---- the checks ----------------------------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes at the end of a block whose echo is not compared: up to `tail` of the last chunk.
std::size_t uncompared(std::size_t size, std::size_t chunks, std::size_t tail)
{
    if (size == 0)
        return 0;
    const std::size_t last = size - (chunks - 1) * (size / chunks);
    return std::min(last, tail);
}

// The hardware versions under which what the host read at the loader's rate is a good run of the
// loader protocol: the support image's echo, 20 bytes, four digits, ">", up to 2 bytes, the firmware's
// echo, "R" and up to 8 bytes (the uncompared echoes may be short or anything).
std::set<int> goodLoaderRuns(std::string_view r, std::string_view s, std::string_view f)
{
    std::set<int> hw;
    const std::size_t u1 = uncompared(s.size(), 10, 1), u2 = uncompared(f.size(), 20, 3);
    const std::size_t p = s.size() - u1;
    if (r.compare(0, p, s, 0, p) != 0 || r.size() < p)
        return hw;
    for (std::size_t t1 = 0; t1 <= u1; ++t1) {
        const std::size_t q = p + t1 + 20;
        if (r.size() < q + 5 || !std::all_of(r.begin() + q, r.begin() + q + 4, isDigit) || r[q + 4] != '>')
            continue;
        for (std::size_t a = 0; a <= 2; ++a) {
            const std::size_t fp = f.size() - u2, at = q + 5 + a;
            if (r.size() < at + fp || r.compare(at, fp, f, 0, fp) != 0)
                continue;
            for (std::size_t t2 = 0; t2 <= u2; ++t2) {
                const std::size_t v = at + fp + t2;
                if (v < r.size() && r[v] == 'R' && r.size() - (v + 1) <= 8)
                    hw.insert(std::stoi(std::string(r.substr(q, 4))));
            }
        }
    }
    return hw;
}

void checkSuccess(const FuzzConverter& conv, const Config& cfg, std::string_view s, std::string_view f,
                  const WorkingFields& fields)
{
    const Log& log = conv.log();
    std::vector<const Event*> fwWrites, loaderWrites;
    std::string fwRead;
    std::vector<Duration> fwArrival;
    static std::string loaderRead; // kept for the process, as the log
    loaderRead.clear();
    for (const Event& e : log.events()) {
        if (e.write && e.size > 0) {
            NQV_REQUIRE(e.line8N1, "success, but bytes went out in another format than 8N1");
            NQV_REQUIRE(e.baud == kFirmwareBaud || e.baud == kLoaderBaud,
                        "success, but bytes went out at another rate");
            (e.baud == kFirmwareBaud ? fwWrites : loaderWrites).push_back(&e);
        } else if (!e.write) {
            if (e.baud == kFirmwareBaud) {
                fwRead += log.bytes(e);
                const auto a = log.arrivals(e);
                fwArrival.insert(fwArrival.end(), a.begin(), a.end());
            } else if (e.baud == kLoaderBaud) {
                loaderRead += log.bytes(e);
            }
        }
    }

    if (cfg.bootMode7) {
        NQV_REQUIRE(fwWrites.empty(), "boot mode 7, but the reset handshake ran");
    } else {
        NQV_REQUIRE(fwWrites.size() == 2 && log.bytes(*fwWrites[0]) == "S$" && log.bytes(*fwWrites[1]) == "RESET1$",
                    "success without exactly \"S$\" and \"RESET1$\" at the firmware's rate");
        NQV_REQUIRE(fwRead.size() >= 4 && fwRead[0] == 'S' && fwRead[3] == '\r',
                    "success, but the probe's answer was not \"S\", two bytes and a carriage return");
        if (fwWrites.size() == 2 && fwArrival.size() >= 4) {
            NQV_REQUIRE(fwArrival[3] <= fwWrites[0]->at + 1s, "success, but the probe's answer came after its second");
            NQV_REQUIRE(!loaderWrites.empty() && loaderWrites.front()->at >= fwWrites[1]->at + 3500ms,
                        "success, but the loader was not given its 3.5 s to start");
        }
    }
    NQV_REQUIRE(conv.loaderTookBoth(),
                "success, but the loader did not take exactly the support image and the firmware");

    const std::set<int> hw = goodLoaderRuns(loaderRead, s, f);
    NQV_REQUIRE(!hw.empty(),
                "success, but the replies were no good run of the loader protocol (echo, version, verdicts)");
    NQV_REQUIRE(hw.empty() || hw.count(fields.HwVersion), "success with a hardware version the machine did not send");

    // Every piece but a step's last had its echo read back, the bytes sent in order: a chunk's first
    // piece only after the whole echo of the chunk before, any other piece with at most the last
    // kPieceLead bytes of the echo before it still to come, and never more than a piece on its way.
    const std::size_t stepSize[2] = {s.size(), f.size()};
    const int stepChunks[2] = {kSupportStep.chunks, kFirmwareStep.chunks};
    auto startsAChunk = [&](std::size_t at) {
        const int step = at < stepSize[0] ? 0 : 1;
        const std::size_t in = step == 0 ? at : at - stepSize[0];
        const ChunkPlan plan = planChunks(static_cast<std::int32_t>(stepSize[step]), stepChunks[step]);
        if (plan.size == 0)
            return in == 0;
        const std::size_t k = in / std::size_t(plan.size);
        return in % std::size_t(plan.size) == 0 && k < std::size_t(stepChunks[step]);
    };
    std::size_t sent = 0;
    static std::string owed; // sent, its echo not read back yet
    owed.clear();
    for (const Event& e : log.events()) {
        if (e.baud != kLoaderBaud)
            continue;
        if (e.write && e.size > 0) {
            NQV_REQUIRE(owed.size() <= (startsAChunk(sent) ? 0 : kPieceLead),
                        "success, but a piece went out before the echo of the one before had come");
            NQV_REQUIRE(owed.size() + e.size <= kPiece,
                        "success, but more than a piece was on its way at once (a write the driver may block on)");
            sent += e.size;
            // A step's last piece is followed by the loader's answer, which the reads do not tell
            // apart from its echo.
            if (sent != s.size() && sent != s.size() + f.size())
                owed += log.bytes(e);
        } else if (!e.write) {
            const std::string_view got = log.bytes(e);
            const std::size_t k = std::min(owed.size(), got.size());
            NQV_REQUIRE(got.compare(0, k, owed, 0, k) == 0, "success, but a piece's echo differed from the piece");
            owed.erase(0, k);
        }
    }
    NQV_REQUIRE(owed.empty(), "success, but a piece's echo was not read back");
}

} // namespace

void runReplies(const std::uint8_t* data, std::size_t size)
{
    static Blocks blocks;
    Input in(data, size);
    const Config cfg = readConfig(in);

    const std::string& support = blocks.support(cfg.supportSize);
    const std::string& firmwarePath = blocks.firmwarePath(cfg.firmwareSize);

    VirtualClock clock;
    static Log log;
    static LineToHost toHost;
    FuzzConverter conv(clock, in, cfg, support, blocks.firmware(cfg.firmwareSize), log, toHost);
    FreshDevice device(conv);
    conv.watch(*device);
    QuietFrontEnd front;
    device->setErrorSink([&](const std::string& text) { front.showError(text); });
    WorkingFields fields;
    fields.BootMode7 = cfg.bootMode7;
    LinkControl link(*device, front, fields);
    UploadSequence sequence(*device, link, front, front, clock, fields, {});
    sequence.setCheckedInputs(
        UpdateInputs{firmwarePath, std::vector<std::uint8_t>(support.begin(), support.end()), std::nullopt});

    std::optional<UploadResult> result;
    if (cfg.byButton) {
        link.Timer1Timer();
        NQV_REQUIRE(fields.LinkState == lsConnected, "an honest converter was not found");
        result = sequence.open_fileClick();
    } else {
        fields.HexFileName = firmwarePath;
        link.setAutoStart([&] { result = sequence.open_fileClick(); });
        link.Timer1Timer();
    }
    NQV_REQUIRE(result.has_value(), "the update did not run");
    if (!result)
        return;
    const Duration elapsed = clock.now();
    if (std::getenv("NQV_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "outcome %d after %.3f s: %s\n", int(result->outcome), toSeconds(elapsed),
                     result->message.c_str());
        for (const Event& e : log.events()) {
            const std::string_view b = log.bytes(e);
            std::fprintf(stderr, "  %8.3f s %s %u baud, %zu bytes:", toSeconds(e.at), e.write ? "write" : "read ",
                         e.baud, b.size());
            for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 24); ++i)
                std::fprintf(stderr, " %02x", unsigned(std::uint8_t(b[i])));
            std::fprintf(stderr, "%s\n", b.size() > 24 ? " ..." : "");
        }
    }

    const std::size_t pieces = 30 + (cfg.supportSize + cfg.firmwareSize) / kPiece;
    const Duration bound = kHandshakeAllowance + 7 * kReplyAllowance + kVerdictAllowance +
        kEchoByteAllowance * std::int64_t(cfg.supportSize + cfg.firmwareSize + pieces);
    NQV_REQUIRE(elapsed <= bound,
                "the update took longer than the machine is entitled to (" + std::to_string(toSeconds(elapsed)) +
                    " s)");

    const bool ok = result->outcome == UploadOutcome::Succeeded;
    NQV_REQUIRE(ok || result->outcome == UploadOutcome::Failed, "an outcome other than success or failure");
    NQV_REQUIRE((exitStatusOf(*result) == kAccepted) == ok, "exit status 0 without success, or not 0 with it");
    if (ok) {
        NQV_REQUIRE(!result->failure && result->message.empty(), "success with a failure");
        NQV_REQUIRE(front.finished == 1 && front.closeRequests == 0, "success without the smiling face, or closing");
        NQV_REQUIRE(conv.closedOnce() && !device->isOpen(), "success, but the machine was not closed");
        checkSuccess(conv, cfg, support, blocks.firmware(cfg.firmwareSize), fields);
    } else {
        NQV_REQUIRE(result->failure.has_value(), "a failure without its reason");
        NQV_REQUIRE(!result->message.empty(), "a failure without a message");
        NQV_REQUIRE(result->failure && result->message == result->failure->text(),
                    "a message other than the failure's");
        NQV_REQUIRE(front.messages >= 1, "a failure that was not shown");
        NQV_REQUIRE(front.finished == 0, "the smiling face after a failure");
        NQV_REQUIRE(front.closeRequests == 1, "a failure that did not close the program");
        // What the front ends do when the program closes.
        link.CloseMachine();
        NQV_REQUIRE(conv.closedOnce() && !device->isOpen(), "the machine was not closed at the end");
    }
}

} // namespace nqv::fuzz
