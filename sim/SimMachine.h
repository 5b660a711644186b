#pragma once
// The simulated NQV machine, the far end of the serial line. It plays the machine from its wire
// protocol: the running firmware at 1,562,500 baud ("S$" probe, "RESET1$"), then the loader at 38,400
// baud (echo of every byte, support image, hardware version, firmware in Intel HEX, verdict).
//
// It is driven lazily in time: the host hands it bytes with the time they leave the host, and asks
// what reached the host by a given time. Every byte takes its line time; bytes sent at a rate or data
// format the other end does not listen at arrive as garbage.
#include "link/Clock.h"
#include "sim/LineSettings.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace nqv::sim {

enum class ProbeAnswer {
    Good,        // "S", two bytes, carriage return
    Silent,      // no answer at all
    BadLastByte, // "S", two bytes, "Z"
    Short,       // only "S" and one byte
};

// The points of the exchange where the machine (or its converter) can misbehave, and how: one fault
// per machine, for the fault matrix of the update.
enum class Moment {
    StatusQuery,  // the converter, at the handshake's first status query (after its reset)
    ProbeAnswer,  // the running firmware's answer to "S$"
    LoaderStart,  // the restart into the loader after "RESET1$"
    Step1Echo,    // the echo of one byte of the support image (Fault::byte)
    HwVersion,    // the four digits after the loader's banner
    Step1Verdict, // ">" (or "E" and the error digit) after the support image
    Step2Echo,    // the echo of one byte of the firmware (Fault::byte)
    Step2Verdict, // "R" (or "E" and the error digit) after the firmware
};

struct Fault {
    enum Kind {
        Silence,    // sends nothing more (the converter: the status query fails; the loader: no restart)
        PulledOut,  // the USB cable is pulled out at that point
        WrongByte,  // one byte of the answer is wrong (the converter: a stray byte is waiting)
        ExtraBytes, // the answer and then `extra` (the converter: `extra` is waiting)
        Late,       // the answer comes `delay` later than it would (the converter answers late)
        Flood,      // `floodBytes` bytes of 0x55 in place of the answer
    };
    Moment at;
    Kind kind;
    std::size_t byte = 100;          // Step1Echo, Step2Echo: which byte of the step (0-based)
    Duration delay{0};               // Late
    std::string extra = "\r\n#? ";   // ExtraBytes
    std::size_t floodBytes = 300000; // Flood: more than the transfer buffers hold
};

struct MachineOptions {
    int hwVersion = 3;
    bool startInLoader = false; // boot mode 7: the loader already waits
    ProbeAnswer probeAnswer = ProbeAnswer::Good;
    Duration restartTime = 600ms; // from "RESET1$" to the loader listening
    // Bytes of the support image the loader expects (the "A" included).
    std::size_t supportImageSize = 16455;
    std::optional<int> step1ErrorDigit;   // answer "E" with this digit after the support image
    std::optional<int> step2ErrorDigit;   // answer "E" with this digit after the firmware
    std::string hwVersionText;            // when set, sent instead of the four digits (e.g. "00x3")
    std::optional<char> step1VerdictByte; // when set, sent instead of ">" (an answer the host must not accept)
    // Corrupt the echo of byte k (0-based) of step 1 or step 2.
    std::optional<std::size_t> corruptStep1Echo;
    std::optional<std::size_t> corruptStep2Echo;
    // Echo the final bytes of each step differently (the ones the host does not compare).
    bool alterTailEcho = false;
    bool noVerdict = false; // never answer the firmware
    // Above zero: each echo of a loader step comes at least this long after the byte before it (a
    // machine that trickles its echo, every pause shorter than the echo may pause).
    Duration echoTrickle{0};
    // After receiving byte k of step 1 (or 2), send one extra byte beyond the echo.
    std::optional<std::size_t> extraByteAfterStep1;
    std::optional<std::size_t> extraByteAfterStep2;
    Duration verifyTime = 300ms; // from the end of the firmware to "R"
    // Pulled out of the USB port when it receives byte k (0-based) of the firmware.
    std::optional<std::size_t> unplugAtStep2Byte;
    // Pulled out this long after its verdict on the firmware: a machine taken away once updated.
    std::optional<Duration> unplugAfterVerdict;
    std::optional<Fault> fault;
    // How many bytes each record keeps (received(), supportImage(), firmware()): the first ones.
    // The counts and the firmware's digest cover every byte, so a large firmware costs no memory
    // per byte; a test that compares more bytes than this asks for kFullRecord.
    std::size_t recordLimit = kDefaultRecordLimit;

    static constexpr std::size_t kDefaultRecordLimit = 65536;
    static constexpr std::size_t kFullRecord = static_cast<std::size_t>(-1);
};

// FNV-1a over bytes, continued from `digest`: what SimMachine::firmwareDigest() is compared with.
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t n, std::uint64_t digest = 0xcbf29ce484222325ull);

struct ReceivedByte {
    Duration time;      // when it arrived at the machine
    std::uint8_t value; // as the machine read it (garbage when the rates differ)
    std::uint32_t baud; // the rate the host sent it at
    bool intact;        // the machine listened at the host's rate and format
};

enum class MachinePhase { Firmware, Restarting, AwaitSupport, AwaitFirmware, Verifying, Done, Failed };

class SimMachine {
public:
    explicit SimMachine(MachineOptions options = {});

    // How many bytes of support image (the "A" included) the loader is to take in step 1.
    void expectSupportImage(std::size_t size) { m_opt.supportImageSize = size; }
    // How long the machine checks the firmware before its verdict (MachineOptions::verifyTime).
    void setVerifyTime(Duration d) { m_opt.verifyTime = d; }

    // The host's line settings; bytes are judged against them when they arrive at the host.
    void setHostLine(const LineSettings& host, Duration now);
    const LineSettings& hostLine() const { return m_host; }

    // Bytes leave the host at `now` (after any still on the wire) at the host's current settings.
    // Returns when the last of them will have left the host's line.
    Duration hostSend(const std::uint8_t* data, std::size_t n, Duration now);

    // Runs the machine up to `now` and moves what has reached the host into the host's queue.
    void advanceTo(Duration now);
    std::size_t hostQueueSize() const { return m_hostQueue.size(); }
    // Takes up to n bytes from the host's queue (after advanceTo).
    std::size_t hostTake(std::uint8_t* out, std::size_t n);
    // When the next byte will reach the host, or the machine's next own event, if any.
    std::optional<Duration> nextEventTime() const;
    // The earliest time at which the host's queue can hold n bytes (after advanceTo): exact for the
    // bytes already on their way, one line time a byte for those still to be sent; never later than
    // the bytes can come, so sleeping until then misses nothing. Duration::max() when nothing more is
    // on its way; `now` or earlier when they are there.
    Duration hostQueueReachesAt(std::size_t n) const;

    // A reset of the converter: bytes still to go out and bytes waiting for the host are dropped.
    void resetHostQueues(Duration now);

    // How the converter answers the next status query, when a fault makes it fail or take time.
    struct QueryAnswer {
        bool fails = false;
        Duration delay{0};
    };
    QueryAnswer takeQueryAnswer();

    MachinePhase phase() const { return m_phase; }
    bool pulledOut() const { return m_pulledOut; }
    // When it is pulled out on its own once its update is over (MachineOptions::unplugAfterVerdict):
    // the bus looks at it without advancing the machine, which nothing talks to any more.
    std::optional<Duration> unplugAt() const { return m_unplugAt; }
    LineSettings machineLine() const;
    // The first MachineOptions::recordLimit bytes received, and how many came in all.
    const std::vector<ReceivedByte>& received() const { return m_received; }
    std::size_t receivedCount() const { return m_receivedCount; }
    // The bytes of each loader step as the machine took them (the first recordLimit of each), how many
    // came in all, and the digest (fnv1a) of every firmware byte.
    const std::vector<std::uint8_t>& supportImage() const { return m_support; }
    const std::vector<std::uint8_t>& firmware() const { return m_firmware; }
    std::size_t supportImageCount() const { return m_supportCount; }
    std::size_t firmwareCount() const { return m_firmwareCount; }
    std::uint64_t firmwareDigest() const { return m_firmwareDigest; }
    // When the last byte that reached the host's queue arrived there (0 before the first).
    Duration lastHostArrival() const { return m_lastHostArrival; }

private:
    struct WireByte {
        Duration arrival;
        std::uint8_t value;
        LineSettings sender;
    };

    void receive(const WireByte& b);
    void emit(const std::string& bytes, Duration at);
    void emitByte(std::uint8_t value, Duration at);
    void onFirmwareByte(std::uint8_t v, Duration at);
    void onLoaderByte(std::uint8_t v, Duration at);
    void finishSupport(Duration at);
    bool firmwareRecordEnds(std::uint8_t v);
    // The fault, when it strikes at this moment (and, for echoes, this byte).
    const Fault* faultAt(Moment m, std::size_t byte = 0) const;
    // Sends `answer` as the fault at `m` makes it: the fault's kind decides what goes out instead, and
    // when. Returns false when nothing more is to follow (silence, pulled out, a flood).
    bool answer(Moment m, std::string answer, Duration at, std::size_t wrongAt);
    void flood(const Fault& f, Duration at);
    void takeFirmwareByte(std::uint8_t v);

    MachineOptions m_opt;
    LineSettings m_host;
    MachinePhase m_phase;
    Duration m_phaseEventAt{0}; // restart done / verdict due
    bool m_phaseEventPending = false;

    std::deque<WireByte> m_toMachine;
    Duration m_toMachineLineFree{0};
    std::deque<WireByte> m_toHost;
    Duration m_toHostLineFree{0};
    std::deque<std::uint8_t> m_hostQueue;
    Duration m_lastHostArrival{0};

    // Keeps v in `record` while it holds fewer than the record limit.
    template <typename T> void keep(std::vector<T>& record, const T& v)
    {
        if (record.size() < m_opt.recordLimit)
            record.push_back(v);
    }

    std::vector<ReceivedByte> m_received;
    std::size_t m_receivedCount = 0;
    std::string m_command; // running firmware's command text
    std::vector<std::uint8_t> m_support;
    std::vector<std::uint8_t> m_firmware;
    std::size_t m_supportCount = 0;
    std::size_t m_firmwareCount = 0;
    std::uint64_t m_firmwareDigest = fnv1a(nullptr, 0);
    std::string m_hexRecord; // the Intel HEX record being received
    bool m_firmwareEnded = false;
    bool m_pulledOut = false;
    std::optional<Duration> m_unplugAt;
    bool m_stuck = false;        // a fault silenced the loader: it takes and echoes nothing more
    bool m_resetSeen = false;    // the converter reset of the handshake has come
    QueryAnswer m_queryAnswer;   // armed by that reset
    bool m_loaderGreets = false; // the loader sends something when it starts
};

} // namespace nqv::sim
