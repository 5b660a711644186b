#include "station/StationMain.h"

#include "events/EventDisplay.h"
#include "events/JsonEvents.h"
#include "events/JsonStream.h"
#include "outputs/Sha256.h"
#include "outputs/ForcedExit.h"
#include "station/Station.h"
#include "station/StationView.h"
#include "outputs/UpdateLog.h"
#include "events/Outcome.h"
#include "events/Stop.h"
#include "start/Start.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "upload/FileBytes.h"
#include "upload/SupportImage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <mutex>
#include <utility>
#include <vector>

namespace nqv::station {

// The inputs as every log record names them.
LogInputs logInputs(const WorkingFields& fields, const UpdateInputs& inputs)
{
    LogInputs in;
    in.firmwareFile = fields.HexFileName;
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (readWholeFile(fields.HexFileName, bytes, why) == FileRead::Read) {
        in.firmwareSize = std::int64_t(bytes.size());
        in.firmwareSha256 = sha256Hex(bytes);
    }
    if (fields.BinFileName.empty()) {
        in.support = "built-in";
        in.supportSha256 = sha256Hex(builtInSupportImage());
    } else {
        in.support = fields.BinFileName;
        // The image as the file holds it: what sha256sum of the file says. (Step 1 puts an "A" before
        // an image that lacks it.)
        std::vector<std::uint8_t> image = inputs.support;
        if (readWholeFile(fields.BinFileName, bytes, why) == FileRead::Read)
            image = bytes;
        in.supportSha256 = sha256Hex(image);
    }
    return in;
}

namespace {

// Problems a backend notices while it runs (a tty the user may not open), from any update's thread.
class Problems {
public:
    void add(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(text);
    }
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_texts, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// What the station would say if it ended now, and which outputs have written the result that is
// being written.
struct ForcedExitState {
    CutShort cut;
    bool jsonWroteFinishing = false;
    bool logWroteFinishing = false;
};

// Makes the forced exit's texts for what the station would say if it ended now, and arms them.
void prepareForcedExit(const ForcedExitState& state, bool json, UpdateLog* log, bool terminal)
{
    const CutShort& c = state.cut;
    ForcedExitTexts texts;
    if (c.finishing) {
        if (log && !state.logWroteFinishing)
            texts.logRecords += log->record(*c.finishing);
        if (json && !state.jsonWroteFinishing)
            texts.jsonLines += eventJson(*c.finishing);
    }
    for (const StationEvent& e : c.results) {
        if (log)
            texts.logRecords += log->record(e);
        if (json)
            texts.jsonLines += eventJson(e);
    }
    if (json)
        texts.jsonLines += eventJson(c.summary);
    std::vector<std::string> shown;
    for (const std::string& place : c.leftInLoader)
        shown.push_back(shownPlace(place));
    texts.note = stationStoppedAtOnceNote("nqv-upload", c.anyTouched, shown, terminal);
    // A station that began no update ends as the signal would have ended it.
    const int status = c.summary.exitStatus >= 128 ? platform::kStatusOfTheSignal : c.summary.exitStatus;
    publishForcedExit(std::move(texts), log ? &log->file() : nullptr);
    useInterruptTexts(stationInterruptTexts("nqv-upload", c.anyTouched, terminal, status));
}

} // namespace

int runStation(const ProgramOptions& options, Console& console, const WorkingFields& fields, UpdateInputs inputs,
               const NoteSink& note)
{
    for (const std::string& text : ignoredOptionNotes(options))
        note(text);

    SteadyClock clock(clockSpeed(options));
    Problems problems;
    ProgramPlaces made = makeProgramPlaces(options, clock, inputs.support.size(),
                                           [&problems](const std::string& t) { problems.add(t); });
    if (!made.places) {
        note(made.problem);
        return kBadInput;
    }
    PlaceSource* places = made.places.get();
    if (options.count && !options.simulate && !options.ports.empty()) {
        // Names that are one port count once: a count meant for as many machines as names would
        // wait for ever for the machines that are not there.
        std::set<std::string> distinct;
        for (const std::string& p : options.ports) {
            std::error_code ec;
            const std::string target = std::filesystem::weakly_canonical(p, ec).string();
            distinct.insert(ec ? p : target);
        }
        if (distinct.size() < options.ports.size() && std::size_t(*options.count) > distinct.size()) {
            note("--count " + std::to_string(*options.count) + " is more than the " + std::to_string(distinct.size()) +
                 " different ports named with --port (some are one port by two names)");
            return kBadInput;
        }
    }

    UpdateLog log;
    if (options.logFile) {
        std::string why;
        if (!log.open(*options.logFile, logInputs(fields, inputs), why)) {
            note("cannot open the log " + *options.logFile + ": " + why);
            return kBadInput;
        }
        // Records appended to a file being sent would reach the machines.
        for (const std::string& input : {fields.HexFileName, fields.BinFileName}) {
            if (!input.empty() && log.file().isSameFileAs(input)) {
                note("the log " + *options.logFile + " is the file " + input +
                     " that is sent to the machines; name another log");
                return kBadInput;
            }
        }
    }

    StationConfig config;
    config.fields = fields;
    config.inputs = std::move(inputs);
    config.builtInSupport = builtInSupportImage();
    // A simulated station ends once the machines it lists are done, as a real one would with --count.
    config.count = options.count ? options.count : made.simulatedUpdates;
    const std::optional<int> count = config.count;
    Station station(*places, clock, std::move(config), [] { return platform::interruptRequested(); });

    StationView view(platform::kStandardError, console.isTerminal(), console.columns());
    station.addOutput([&](const StationEvent& e) {
        for (const auto& text : problems.take())
            view.note(text);
        view.event(e);
    });
    const bool terminal = console.isTerminal();
    ForcedExitState forced;
    UpdateLog* forcedLog = options.logFile ? &log : nullptr;
    // An output that has written the result being written takes it out of what a forced exit writes,
    // in one step with the write that no forced exit comes between: the record is written once.
    const auto wrote = [&](const StationEvent& e, bool& flag) {
        if (e.kind != EventKind::Result || !forced.cut.finishing)
            return;
        flag = true;
        prepareForcedExit(forced, options.json, forcedLog, terminal);
    };
    std::optional<JsonStream> json;
    if (options.json) {
        json.emplace(1);
        attachForcedExitStream(&*json);
        station.addOutput([&](const StationEvent& e) {
            const platform::InterruptsHeld held;
            json->write(e);
            wrote(e, forced.jsonWroteFinishing);
            // Everything is said: a forced exit now only writes what waits.
            if (e.kind == EventKind::Summary)
                withdrawForcedExit();
        });
    }
    if (options.logFile) {
        station.addOutput([&](const StationEvent& e) {
            std::string why;
            const platform::InterruptsHeld held;
            if (e.kind == EventKind::Result && !log.write(e, why))
                station.recordLost(e, "cannot write it to " + *options.logFile + ": " + why);
            wrote(e, forced.logWroteFinishing);
        });
    }
    view.note(std::string("Station: updating every machine attached") +
              (count ? " until " + std::to_string(*count) + " updates have finished" : "; Ctrl-C ends") +
              (fields.BootMode7 ? " (boot mode 7)" : ""));
    armForcedExit();
    station.setCutShortOutput([&](const CutShort& c) {
        forced = ForcedExitState{c};
        prepareForcedExit(forced, options.json, forcedLog, terminal);
    });
    const int status = station.run();
    withdrawForcedExit();
    if (platform::interruptRequested())
        view.note("interrupted");
    if (json) {
        if (!json->finish(JsonStream::kFinishBound))
            note("standard output was not read for " + std::to_string(JsonStream::kFinishBound.count()) +
                 " s: the last " + std::to_string(json->waiting()) + " events are not written");
        attachForcedExitStream(nullptr);
    }
    return status;
}

} // namespace nqv::station
