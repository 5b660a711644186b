/*
 * Plays the machine end of the serial line lazily in time. hostSend queues host bytes with arrival
 * times spaced by the host's line time, and advanceTo replays everything due up to a given time:
 * it hands each arriving byte to receive, fires the pending restart or verdict event, and then
 * moves the machine's replies that have arrived into the host's queue. Replies go out through
 * emitByte, one after another at the machine's current line time. The phase runs Firmware,
 * Restarting, AwaitSupport, AwaitFirmware, Verifying, Done (or Failed). The one configured fault
 * is looked up by faultAt at each moment and applied by answer or in place.
 */
#include "sim/SimMachine.h"

#include "link/Machine.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace nqv::sim {

namespace {

// What the loader prints before the hardware version: 20 bytes the host skips.
constexpr char kLoaderBanner[] = "\r\nNQV4 loader 2.10\r\n";
// sizeof counts the terminating zero; emit receives the array as a std::string, which stops there,
// so exactly these 20 characters go out.
static_assert(sizeof(kLoaderBanner) - 1 == 20);

// Sentinel for "nothing due": std::min over pending times yields it only when no queue or event
// has anything.
constexpr Duration kNever = Duration::max();

// A byte read at the wrong rate or format: framing garbage, never the byte that was sent.
std::uint8_t garbled(std::uint8_t v) { return static_cast<std::uint8_t>(v ^ 0xFF); }

// -1 marks a non-hex character; firmwareRecordEnds drops the current record on it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two hex digits at `at` and `at + 1`, e.g. "1A" gives 1 * 16 + 10 = 26; the caller must have both
// characters in `s`.
int hexByte(const std::string& s, std::size_t at) { return hexValue(s[at]) * 16 + hexValue(s[at + 1]); }

Duration lineTime(const LineSettings& line) { return fromSeconds(byteSeconds(line)); }

} // namespace

// Continuing from `digest` lets takeFirmwareByte feed one byte at a time and still reach the
// digest of the whole stream; the multiply wraps modulo 2^64.
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t n, std::uint64_t digest)
{
    for (std::size_t i = 0; i < n; ++i) {
        digest ^= data[i];
        digest *= 0x100000001b3ull;
    }
    return digest;
}

// startInLoader skips the probe and the restart: the first bytes already go to the loader.
SimMachine::SimMachine(MachineOptions options)
    : m_opt(std::move(options)), m_phase(m_opt.startInLoader ? MachinePhase::AwaitSupport : MachinePhase::Firmware)
{}

LineSettings SimMachine::machineLine() const
{
    LineSettings line;
    // Only Firmware uses the firmware rate; Restarting and every later phase use the loader rate.
    line.baud = m_phase == MachinePhase::Firmware ? kFirmwareBaud : kLoaderBaud;
    return line;
}

void SimMachine::setHostLine(const LineSettings& host, Duration now)
{
    // Advancing first means bytes that reached the host before `now` are judged against the
    // settings that held then.
    advanceTo(now);
    m_host = host;
}

Duration SimMachine::hostSend(const std::uint8_t* data, std::size_t n, Duration now)
{
    advanceTo(now);
    // Each byte records m_host as its sender. Example with a 1 ms line time, now = 10 ms and the
    // line busy until 12 ms: three bytes arrive at 13, 14 and 15 ms, and 15 ms is returned.
    const Duration each = lineTime(m_host);
    Duration t = std::max(now, m_toMachineLineFree);
    for (std::size_t i = 0; i < n; ++i) {
        t += each;
        m_toMachine.push_back({t, data[i], m_host});
    }
    m_toMachineLineFree = t;
    return t;
}

std::optional<Duration> SimMachine::nextEventTime() const
{
    Duration t = kNever;
    if (!m_toMachine.empty())
        t = std::min(t, m_toMachine.front().arrival);
    if (!m_toHost.empty())
        t = std::min(t, m_toHost.front().arrival);
    if (m_phaseEventPending)
        t = std::min(t, m_phaseEventAt);
    // Nothing queued in either direction and no restart or verdict pending.
    if (t == kNever)
        return std::nullopt;
    return t;
}

Duration SimMachine::hostQueueReachesAt(std::size_t n) const
{
    const std::size_t have = m_hostQueue.size();
    // Duration::min() is at or before any `now`, so a caller waiting until then does not wait.
    if (have >= n)
        return Duration::min();
    const std::size_t missing = n - have;
    // Example: 2 bytes held, n = 5, so 3 are missing; with 4 in flight the answer is the arrival
    // of the third, m_toHost[2].
    if (missing <= m_toHost.size())
        return m_toHost[missing - 1].arrival;
    // The rest is not sent yet. The machine sends only when a byte reaches it or on its own next
    // event, and each byte takes its line time after that and after the one before it.
    Duration trigger = m_phaseEventPending ? m_phaseEventAt : kNever;
    if (!m_toMachine.empty())
        trigger = std::min(trigger, m_toMachine.front().arrival);
    if (trigger == kNever)
        return kNever;
    const Duration from = m_toHost.empty() ? trigger : std::max(trigger, m_toHost.back().arrival);
    const auto later = static_cast<Duration::rep>(missing - m_toHost.size());
    return from + lineTime(machineLine()) * later;
}

void SimMachine::advanceTo(Duration now)
{
    for (;;) {
        const Duration inbound = m_toMachine.empty() ? kNever : m_toMachine.front().arrival;
        const Duration event = m_phaseEventPending ? m_phaseEventAt : kNever;
        // Events are taken in time order; on a tie the phase event goes first because `event <=
        // inbound`.
        const Duration next = std::min(inbound, event);
        if (next == kNever || next > now)
            break;
        if (event <= inbound) {
            m_phaseEventPending = false;
            if (m_phase == MachinePhase::Restarting) {
                m_phase = MachinePhase::AwaitSupport;
                // m_loaderGreets is set only for a LoaderStart fault of these three kinds, so
                // m_opt.fault holds a value here.
                if (m_loaderGreets) {
                    // A fault at the loader's start: it says something (or floods) as it starts.
                    const Fault& f = *m_opt.fault;
                    if (f.kind == Fault::WrongByte)
                        emitByte('?', event);
                    else if (f.kind == Fault::ExtraBytes)
                        emit(f.extra, event);
                    else
                        flood(f, event);
                }
            } else if (m_phase == MachinePhase::Verifying) {
                // Done is set first; the branches below may put it back to Verifying or to Failed.
                m_phase = MachinePhase::Done;
                // The verdict: "E" with the error digit, or "R" and eight bytes.
                if (m_opt.noVerdict) {
                } else if (m_opt.step2ErrorDigit) {
                    emit(std::string("E ") + char('0' + *m_opt.step2ErrorDigit) + "\r\n", event);
                } else if (const Fault* f = faultAt(Moment::Step2Verdict); f && f->kind == Fault::Silence) {
                    m_phase = MachinePhase::Verifying; // never finishes its check
                    m_stuck = true;
                } else if (f && f->kind == Fault::Late) {
                    emit("Ready 1\r\n", event); // late already: the check took f->delay
                } else if (!answer(Moment::Step2Verdict, "Ready 1\r\n", event, 0) && !m_pulledOut) {
                    m_phase = MachinePhase::Failed;
                }
                // Only a machine that gave its verdict is scheduled to leave, and the bus reads
                // unplugAt without advancing it.
                if (m_opt.unplugAfterVerdict && m_phase == MachinePhase::Done)
                    m_unplugAt = event + *m_opt.unplugAfterVerdict;
            }
        } else {
            // Copied because pop_front destroys the element before receive uses it.
            const WireByte b = m_toMachine.front();
            m_toMachine.pop_front();
            receive(b);
        }
    }
    // Runs after the machine loop, so replies to bytes received by `now` that also arrive by `now`
    // are already in the queue.
    while (!m_toHost.empty() && m_toHost.front().arrival <= now) {
        const WireByte& b = m_toHost.front();
        // Garbled unless the host's current settings understand the settings the byte was sent
        // with.
        m_hostQueue.push_back(m_host.understands(b.sender) ? b.value : garbled(b.value));
        m_lastHostArrival = b.arrival;
        m_toHost.pop_front();
    }
}

std::size_t SimMachine::hostTake(std::uint8_t* out, std::size_t n)
{
    // Returns 0 when the queue is empty; it does not advance the machine.
    const std::size_t k = std::min(n, m_hostQueue.size());
    std::copy_n(m_hostQueue.begin(), k, out);
    m_hostQueue.erase(m_hostQueue.begin(), m_hostQueue.begin() + static_cast<std::ptrdiff_t>(k));
    return k;
}

void SimMachine::resetHostQueues(Duration now)
{
    advanceTo(now);
    // The converter drops what it still holds in both directions; what the machine's own UART is
    // sending right now is on the wire already and still arrives.
    m_toMachine.clear();
    // The dropped bytes never go out, so the next send starts from `now`.
    m_toMachineLineFree = now;
    m_hostQueue.clear();

    // The handshake's reset: the first while the firmware runs. A fault of the converter strikes here.
    if (m_resetSeen || m_phase != MachinePhase::Firmware)
        return;
    m_resetSeen = true;
    const Fault* f = faultAt(Moment::StatusQuery);
    if (!f)
        return;
    switch (f->kind) {
    // Silence and Late only mark the next status query; the converter code collects that through
    // takeQueryAnswer.
    case Fault::Silence: m_queryAnswer.fails = true; break;
    case Fault::PulledOut: m_pulledOut = true; break;
    case Fault::WrongByte: emitByte('?', now); break;
    case Fault::ExtraBytes: emit(f->extra, now); break;
    case Fault::Late: m_queryAnswer.delay = f->delay; break;
    case Fault::Flood: flood(*f, now); break;
    }
}

SimMachine::QueryAnswer SimMachine::takeQueryAnswer()
{
    // Cleared on taking, so the failure or delay affects a single status query.
    const QueryAnswer a = m_queryAnswer;
    m_queryAnswer = {};
    return a;
}

const Fault* SimMachine::faultAt(Moment m, std::size_t byte) const
{
    if (!m_opt.fault || m_opt.fault->at != m)
        return nullptr;
    // Echo faults also name a byte index; at every other moment the byte argument is ignored.
    if ((m == Moment::Step1Echo || m == Moment::Step2Echo) && m_opt.fault->byte != byte)
        return nullptr;
    return &*m_opt.fault;
}

void SimMachine::flood(const Fault& f, Duration at)
{
    // All bytes are handed over at `at`, and emitByte spaces them one line time apart.
    for (std::size_t i = 0; i < f.floodBytes; ++i)
        emitByte(0x55, at);
}

bool SimMachine::answer(Moment m, std::string text, Duration at, std::size_t wrongAt)
{
    const Fault* f = faultAt(m);
    if (!f) {
        emit(text, at);
        return true;
    }
    switch (f->kind) {
    case Fault::Silence: m_stuck = true; return false;
    case Fault::PulledOut: m_pulledOut = true; return false;
    case Fault::WrongByte:
        // The byte is always changed: '?' unless it already was '?', then '!'. Example: "S42\r"
        // with wrongAt 3 goes out as "S42?".
        text[wrongAt] = text[wrongAt] == '?' ? '!' : '?';
        emit(text, at);
        return true;
    case Fault::ExtraBytes: emit(text + f->extra, at); return true;
    // The whole answer is shifted by the delay.
    case Fault::Late: emit(text, at + f->delay); return true;
    case Fault::Flood:
        flood(*f, at);
        m_stuck = true;
        return false;
    }
    return true;
}

void SimMachine::emitByte(std::uint8_t value, Duration at)
{
    const LineSettings line = machineLine();
    // A byte starts when the line is free and arrives one line time later; it carries the
    // machine's settings at emission, which the host checks on arrival.
    const Duration start = std::max(at, m_toHostLineFree);
    m_toHostLineFree = start + lineTime(line);
    m_toHost.push_back({m_toHostLineFree, value, line});
}

void SimMachine::emit(const std::string& bytes, Duration at)
{
    for (char c : bytes)
        emitByte(static_cast<std::uint8_t>(c), at);
}

void SimMachine::receive(const WireByte& b)
{
    const LineSettings line = machineLine();
    // During the restart nothing listens: the byte is still recorded and counted, as not intact.
    const bool listening = m_phase != MachinePhase::Restarting;
    const bool intact = listening && line.understands(b.sender);
    const std::uint8_t value = intact ? b.value : garbled(b.value);
    keep(m_received, ReceivedByte{b.arrival, value, b.sender.baud, intact});
    ++m_receivedCount;
    if (!listening)
        return;
    if (m_phase == MachinePhase::Firmware)
        onFirmwareByte(value, b.arrival);
    else
        onLoaderByte(value, b.arrival);
}

void SimMachine::onFirmwareByte(std::uint8_t v, Duration at)
{
    m_command.push_back(static_cast<char>(v));
    // Only the last 16 characters are kept, so a command is recognised at the end of any preceding
    // noise.
    if (m_command.size() > 16)
        m_command.erase(0, m_command.size() - 16);
    auto endsWith = [&](const std::string& s) {
        return m_command.size() >= s.size() && m_command.compare(m_command.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith("S$")) {
        m_command.clear();
        // With a fault at this moment the fault decides the answer and m_opt.probeAnswer is
        // ignored; wrongAt 3 hits the carriage return.
        if (faultAt(Moment::ProbeAnswer)) {
            answer(Moment::ProbeAnswer, "S42\r", at, 3);
            return;
        }
        switch (m_opt.probeAnswer) {
        case ProbeAnswer::Good: emit("S42\r", at); break;
        case ProbeAnswer::BadLastByte: emit("S42Z", at); break;
        case ProbeAnswer::Short: emit("S4", at); break;
        case ProbeAnswer::Silent: break;
        }
    } else if (endsWith("RESET1$")) {
        m_command.clear();
        const Fault* f = faultAt(Moment::LoaderStart);
        if (f && f->kind == Fault::Silence)
            return; // the firmware does not restart
        if (f && f->kind == Fault::PulledOut)
            m_pulledOut = true; // restarts, with the cable out
        m_loaderGreets = f && (f->kind == Fault::WrongByte || f->kind == Fault::ExtraBytes || f->kind == Fault::Flood);
        m_phase = MachinePhase::Restarting;
        // A Late fault's delay replaces restartTime rather than adding to it.
        m_phaseEventAt = at + (f && f->kind == Fault::Late ? f->delay : m_opt.restartTime);
        m_phaseEventPending = true;
    }
}

void SimMachine::takeFirmwareByte(std::uint8_t v)
{
    // Count and digest cover every byte; only the record is capped by recordLimit.
    keep(m_firmware, v);
    ++m_firmwareCount;
    m_firmwareDigest = fnv1a(&v, 1, m_firmwareDigest);
}

bool SimMachine::firmwareRecordEnds(std::uint8_t v)
{
    const char c = static_cast<char>(v);
    if (c == ':') {
        m_hexRecord.assign(1, ':');
        return false;
    }
    // Characters outside a record, such as line ends, are ignored until the next ':'.
    if (m_hexRecord.empty())
        return false;
    if (hexValue(c) < 0) {
        m_hexRecord.clear();
        return false;
    }
    m_hexRecord.push_back(c);
    // Both length digits must be in before the total can be computed.
    if (m_hexRecord.size() < 3)
        return false;
    // Colon, two length digits, four address digits, two type digits, two per data byte, two
    // checksum digits. Example ":00000001FF": length 0, total 11, type "01" at position 7 ends the
    // file.
    const std::size_t total = 1 + 2 + 4 + 2 + 2 * std::size_t(hexByte(m_hexRecord, 1)) + 2;
    if (m_hexRecord.size() < total)
        return false;
    const bool eof = hexByte(m_hexRecord, 7) == 0x01;
    m_hexRecord.clear();
    return eof;
}

void SimMachine::finishSupport(Duration at)
{
    emit(kLoaderBanner, at);
    // A set hwVersionText goes out as it is and bypasses any HwVersion fault.
    if (!m_opt.hwVersionText.empty()) {
        emit(m_opt.hwVersionText, at);
    } else {
        char digits[16];
        // Four digits with leading zeros: hwVersion 3 becomes "0003".
        std::snprintf(digits, sizeof digits, "%04d", m_opt.hwVersion % 10000);
        if (!answer(Moment::HwVersion, digits, at, 2)) {
            m_phase = MachinePhase::Failed;
            return;
        }
    }
    // A fault at the verdict takes precedence over step1VerdictByte and step1ErrorDigit.
    if (faultAt(Moment::Step1Verdict)) {
        m_phase = answer(Moment::Step1Verdict, ">\r\n", at, 0) ? MachinePhase::AwaitFirmware : MachinePhase::Failed;
    } else if (m_opt.step1VerdictByte) {
        emit(std::string(1, *m_opt.step1VerdictByte) + "\r\n", at);
        m_phase = MachinePhase::Failed;
    } else if (m_opt.step1ErrorDigit) {
        emit(std::string("E ") + char('0' + *m_opt.step1ErrorDigit) + "\r\n", at);
        m_phase = MachinePhase::Failed;
    } else {
        emit(">\r\n", at);
        m_phase = MachinePhase::AwaitFirmware;
    }
}

void SimMachine::onLoaderByte(std::uint8_t v, Duration at)
{
    if (m_stuck)
        return; // a fault silenced the loader
    std::uint8_t echo = v;
    bool finishedSupport = false;
    std::optional<std::size_t> extraAfter;
    std::size_t index = 0;
    const Fault* echoFault = nullptr;

    // In AwaitSupport bytes before the first 'A' are echoed but neither counted nor kept.
    if (m_phase == MachinePhase::AwaitSupport && (m_supportCount > 0 || v == 'A')) {
        // The loader starts on the "A"; anything before it is echoed and otherwise ignored.
        echoFault = faultAt(Moment::Step1Echo, m_supportCount);
        index = m_supportCount++;
        keep(m_support, v);
        if (m_opt.corruptStep1Echo == index)
            echo ^= 0x01;
        // The support step ends on the byte that brings the count to supportImageSize.
        finishedSupport = m_supportCount >= m_opt.supportImageSize;
        if (finishedSupport && m_opt.alterTailEcho)
            echo ^= 0x20;
        extraAfter = m_opt.extraByteAfterStep1;
    } else if (m_phase == MachinePhase::AwaitFirmware) {
        echoFault = faultAt(Moment::Step2Echo, m_firmwareCount);
        index = m_firmwareCount;
        takeFirmwareByte(v);
        if (m_opt.corruptStep2Echo == index)
            echo ^= 0x01;
        if (firmwareRecordEnds(v)) {
            m_firmwareEnded = true;
            m_phase = MachinePhase::Verifying;
            const Fault* late = faultAt(Moment::Step2Verdict);
            m_phaseEventAt = at + (late && late->kind == Fault::Late ? late->delay : m_opt.verifyTime);
            m_phaseEventPending = true;
        }
        extraAfter = m_opt.extraByteAfterStep2;
        // The echo of this byte is still sent below.
        if (m_opt.unplugAtStep2Byte == index)
            m_pulledOut = true;
    } else if (m_firmwareEnded) {
        takeFirmwareByte(v); // the line end after the end-of-file record
    }
    // The end-of-file record's last character and the line end after it are the uncompared tail.
    if (m_opt.alterTailEcho && m_firmwareEnded)
        echo ^= 0x20;

    if (echoFault) {
        switch (echoFault->kind) {
        case Fault::Silence: m_stuck = true; return;
        case Fault::PulledOut: m_pulledOut = true; return;
        case Fault::WrongByte: echo ^= 0x01; break;
        case Fault::ExtraBytes: break;
        case Fault::Late: at += echoFault->delay; break;
        case Fault::Flood:
            emitByte(echo, at);
            flood(*echoFault, at);
            m_stuck = true;
            return;
        }
    }
    if (m_opt.echoTrickle > Duration::zero())
        at = std::max(at, m_toHostLineFree + m_opt.echoTrickle);
    emitByte(echo, at);
    if (echoFault && echoFault->kind == Fault::ExtraBytes)
        emit(echoFault->extra, at);
    // Tested after the phase may have changed, so no extra byte follows the one that ends the
    // firmware, which has moved the phase to Verifying.
    if (extraAfter == index && (m_phase == MachinePhase::AwaitSupport || m_phase == MachinePhase::AwaitFirmware))
        emitByte('?', at);
    // Called after the echo, so the banner and verdict follow the last byte's echo on the line.
    if (finishedSupport)
        finishSupport(at);
}

} // namespace nqv::sim
