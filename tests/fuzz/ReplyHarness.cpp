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
#include "cli/ExitStatus.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/Machine.h"
#include "upload/Transfer.h"
#include "upload/UploadSequence.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>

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

std::vector<std::uint8_t> pseudoRandom(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = std::uint8_t(seed >> 16);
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
    c.startsInLoader = c.bootMode7 != bool(h3 & 1);
    for (int i = 0; i < 4; ++i)
        c.hwBytes.push_back(char(in.byte()));
    c.verdict1Byte = in.byte();
    c.verdict2Byte = in.byte();
    return c;
}

// ---- the converter and the machine behind it ---------------------------------------------------------

struct Event {
    bool write;
    Duration at; // when the call returned
    std::uint32_t baud;
    bool line8N1;
    std::string bytes;             // taken by the converter, or handed to the host
    std::vector<Duration> arrival; // reads: when each byte had come
};

class FuzzConverter final : public DeviceBackend {
public:
    FuzzConverter(VirtualClock& clock, Input& in, const Config& cfg, std::vector<std::uint8_t> support,
                  std::vector<std::uint8_t> firmware)
        : m_clock(clock), m_in(in), m_cfg(cfg), m_support(std::move(support)), m_firmware(std::move(firmware)),
          m_mode(cfg.startsInLoader ? Mode::Support : Mode::Running)
    {}

    void watch(const DeviceInterface& device) { m_device = &device; }

    const std::vector<Event>& log() const { return m_log; }
    const std::string& loaderTook() const { return m_loaderTook; }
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
        while (!m_toHost.empty() && m_toHost.front().at <= now())
            m_toHost.pop_front();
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
                const std::uint8_t v = m_in.byte();
                for (std::size_t i = 0; i < n; ++i)
                    inject(v);
                break;
            }
            case 15:
                if (op & 8)
                    pause(std::chrono::milliseconds(50 * m_in.byte() + (op & 7)));
                else if (!m_toHost.empty())
                    m_toHost.front().value ^= (m_in.byte() | 1);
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
        const Duration each = byteTime(m_baud);
        for (std::uint32_t i = 0; i < take; ++i)
            machineReceives(data[i], t + each * (i + 1));
        m_log.push_back({true, t, m_baud, m_8N1, std::string(data, data + take), {}});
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
            m_log.push_back({false, now(), m_baud, m_8N1, {}, {}});
            return FT_OK;
        }
        // Returns when n bytes have come or the read time-out has passed.
        const Duration deadline = now() + std::chrono::milliseconds(m_readMs);
        std::uint32_t take;
        if (!shortRead && n > 0 && m_toHost.size() >= n && m_toHost[n - 1].at <= deadline) {
            m_clock.advance(m_toHost[n - 1].at - now());
            take = n;
        } else {
            m_clock.advance(deadline - now());
            take = std::min<std::uint32_t>(n, std::uint32_t(waitingNow()));
            if (shortRead)
                take = std::min(take, shortCount);
        }
        Event e{false, now(), m_baud, m_8N1, {}, {}};
        for (std::uint32_t i = 0; i < take; ++i) {
            data[i] = m_toHost.front().value;
            e.bytes.push_back(char(data[i]));
            e.arrival.push_back(m_toHost.front().at);
            m_toHost.pop_front();
        }
        m_log.push_back(std::move(e));
        got = take;
        return FT_OK;
    }

private:
    static constexpr DeviceHandle kHandle = 7;
    static constexpr std::size_t kSameInstantLimit = 200000;

    enum class Mode { Running, Restarting, Support, Firmware, Verifying, Done };

    struct Waiting {
        std::uint8_t value;
        Duration at; // when it has come to the converter
    };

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

    std::size_t waitingNow() const
    {
        const auto it = std::upper_bound(m_toHost.begin(), m_toHost.end(), now(),
                                         [](Duration t, const Waiting& w) { return t < w.at; });
        return std::size_t(it - m_toHost.begin());
    }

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
        m_toHost.push_back({hostMatches() ? v : std::uint8_t(v ^ 0xFF), t});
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
        for (auto& w : m_toHost)
            w.at = std::max(w.at, until);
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
        if (m_firmware.empty())
            firmwareDone(at);
    }

    void firmwareDone(Duration at)
    {
        m_mode = Mode::Verifying;
        emitVerdict(m_cfg.verdict2, 'R', 8, m_cfg.verdict2Byte, at + 300ms);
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
        m_loaderTook.push_back(char(v));
        emit(v, at); // the loader echoes everything it takes
        if (m_mode == Mode::Support) {
            if (m_supportTaken == 0 && v != 'A')
                return; // the loader starts on the "A"
            if (++m_supportTaken == m_support.size())
                supportDone(at);
        } else if (m_mode == Mode::Firmware) {
            if (++m_firmwareTaken == m_firmware.size())
                firmwareDone(at);
        }
    }

    VirtualClock& m_clock;
    Input& m_in;
    const Config& m_cfg;
    std::vector<std::uint8_t> m_support, m_firmware;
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
    std::deque<Waiting> m_toHost;
    std::string m_loaderTook;
    std::vector<Event> m_log;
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
    void pumpMessages() override {}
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

// ---- the firmware files, made once per process -------------------------------------------------------

class FirmwareFiles {
public:
    FirmwareFiles()
    {
        const std::string name = makeScratchFolder("nqv-fuzz-replies");
        m_dir = name;
    }
    ~FirmwareFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& path(std::size_t size)
    {
        auto& p = m_paths[size];
        if (p.empty()) {
            p = (m_dir / ("fw-" + std::to_string(size) + ".hex")).string();
            const auto bytes = pseudoRandom(size, std::uint32_t(size) * 7919u + 1);
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        return p;
    }

private:
    std::filesystem::path m_dir;
    std::map<std::size_t, std::string> m_paths;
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
std::set<int> goodLoaderRuns(const std::string& r, const std::string& s, const std::string& f)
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
                    hw.insert(std::stoi(r.substr(q, 4)));
            }
        }
    }
    return hw;
}

void checkSuccess(const FuzzConverter& conv, const Config& cfg, const std::string& s, const std::string& f,
                  const WorkingFields& fields)
{
    std::vector<const Event*> fwWrites, loaderWrites;
    std::string fwRead, loaderRead;
    std::vector<Duration> fwArrival;
    for (const Event& e : conv.log()) {
        if (e.write && !e.bytes.empty()) {
            NQV_REQUIRE(e.line8N1, "success, but bytes went out in another format than 8N1");
            NQV_REQUIRE(e.baud == kFirmwareBaud || e.baud == kLoaderBaud,
                        "success, but bytes went out at another rate");
            (e.baud == kFirmwareBaud ? fwWrites : loaderWrites).push_back(&e);
        } else if (!e.write) {
            if (e.baud == kFirmwareBaud) {
                fwRead += e.bytes;
                fwArrival.insert(fwArrival.end(), e.arrival.begin(), e.arrival.end());
            } else if (e.baud == kLoaderBaud) {
                loaderRead += e.bytes;
            }
        }
    }

    if (cfg.bootMode7) {
        NQV_REQUIRE(fwWrites.empty(), "boot mode 7, but the reset handshake ran");
    } else {
        NQV_REQUIRE(fwWrites.size() == 2 && fwWrites[0]->bytes == "S$" && fwWrites[1]->bytes == "RESET1$",
                    "success without exactly \"S$\" and \"RESET1$\" at the firmware's rate");
        NQV_REQUIRE(fwRead.size() >= 4 && fwRead[0] == 'S' && fwRead[3] == '\r',
                    "success, but the probe's answer was not \"S\", two bytes and a carriage return");
        if (fwWrites.size() == 2 && fwArrival.size() >= 4) {
            NQV_REQUIRE(fwArrival[3] <= fwWrites[0]->at + 1s, "success, but the probe's answer came after its second");
            NQV_REQUIRE(!loaderWrites.empty() && loaderWrites.front()->at >= fwWrites[1]->at + 3500ms,
                        "success, but the loader was not given its 3.5 s to start");
        }
    }
    NQV_REQUIRE(conv.loaderTook() == s + f,
                "success, but the loader did not take exactly the support image and the firmware");

    const std::set<int> hw = goodLoaderRuns(loaderRead, s, f);
    NQV_REQUIRE(!hw.empty(),
                "success, but the replies were no good run of the loader protocol (echo, version, verdicts)");
    NQV_REQUIRE(hw.empty() || hw.count(fields.HwVersion), "success with a hardware version the machine did not send");

    // Every piece but a step's last had its echo read back, all but the last kPieceLead bytes of it
    // before the next piece went out, and the echo read back was the bytes sent, in order.
    std::size_t sent = 0;
    std::string owed; // sent, and its echo not read back yet
    for (const Event& e : conv.log()) {
        if (e.baud != kLoaderBaud)
            continue;
        if (e.write && !e.bytes.empty()) {
            NQV_REQUIRE(owed.size() <= kPieceLead,
                        "success, but a piece went out before the echo of the one before had come");
            sent += e.bytes.size();
            // A step's last piece is followed by the loader's answer, which the reads do not tell
            // apart from its echo.
            if (sent != s.size() && sent != s.size() + f.size())
                owed += e.bytes;
        } else if (!e.write) {
            const std::size_t k = std::min(owed.size(), e.bytes.size());
            NQV_REQUIRE(e.bytes.compare(0, k, owed, 0, k) == 0, "success, but a piece's echo differed from the piece");
            owed.erase(0, k);
        }
    }
    NQV_REQUIRE(owed.empty(), "success, but a piece's echo was not read back");
}

} // namespace

void runReplies(const std::uint8_t* data, std::size_t size)
{
    static FirmwareFiles files;
    Input in(data, size);
    const Config cfg = readConfig(in);

    std::vector<std::uint8_t> support = pseudoRandom(cfg.supportSize, 17);
    support[0] = 'A';
    const std::string firmwarePath = files.path(cfg.firmwareSize);
    const std::vector<std::uint8_t> firmware =
        pseudoRandom(cfg.firmwareSize, std::uint32_t(cfg.firmwareSize) * 7919u + 1);

    VirtualClock clock;
    FuzzConverter conv(clock, in, cfg, support, firmware);
    auto device = std::make_unique<DeviceInterface>(conv);
    conv.watch(*device);
    QuietFrontEnd front;
    device->setErrorSink([&](const std::string& text) { front.showError(text); });
    WorkingFields fields;
    fields.BootMode7 = cfg.bootMode7;
    LinkControl link(*device, front, fields);
    UploadSequence sequence(*device, link, front, front, clock, fields, {});
    sequence.setCheckedInputs(UpdateInputs{firmwarePath, support});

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
    if (std::getenv("NQV_FUZZ_VERBOSE"))
        std::fprintf(stderr, "outcome %d after %.3f s: %s\n", int(result->outcome), toSeconds(elapsed),
                     result->message.c_str());

    const std::size_t pieces = 30 + (cfg.supportSize + cfg.firmwareSize) / kPiece;
    const Duration bound = kHandshakeAllowance + 7 * kReplyAllowance + kVerdictAllowance +
        kEchoByteAllowance * std::int64_t(cfg.supportSize + cfg.firmwareSize + pieces);
    NQV_REQUIRE(elapsed <= bound,
                "the update took longer than the machine is entitled to (" + std::to_string(toSeconds(elapsed)) +
                    " s)");

    const bool ok = result->outcome == UploadOutcome::Succeeded;
    NQV_REQUIRE(ok || result->outcome == UploadOutcome::Failed, "an outcome other than success or failure");
    NQV_REQUIRE((cli::exitStatusOf(*result) == cli::kAccepted) == ok,
                "exit status 0 without success, or not 0 with it");
    if (ok) {
        NQV_REQUIRE(!result->failure && result->message.empty(), "success with a failure");
        NQV_REQUIRE(front.finished == 1 && front.closeRequests == 0, "success without the smiling face, or closing");
        NQV_REQUIRE(conv.closedOnce() && !device->isOpen(), "success, but the machine was not closed");
        checkSuccess(conv, cfg, std::string(support.begin(), support.end()),
                     std::string(firmware.begin(), firmware.end()), fields);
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
