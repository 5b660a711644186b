#include "station/StationMain.h"

#include "events/EventDisplay.h"
#include "station/Sha256.h"
#include "station/Station.h"
#include "station/StationView.h"
#include "station/UpdateLog.h"
#include "events/Outcome.h"
#include "start/Start.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "upload/FileBytes.h"
#include "upload/SupportImage.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace nqv::station {

namespace {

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

    UpdateLog log;
    if (options.logFile) {
        std::string why;
        if (!log.open(*options.logFile, logInputs(fields, inputs), why)) {
            note("cannot open the log " + *options.logFile + ": " + why);
            return kBadInput;
        }
    }

    StationConfig config;
    config.fields = fields;
    config.inputs = std::move(inputs);
    config.builtInSupport = builtInSupportImage();
    config.count = options.count;
    Station station(*places, clock, std::move(config), [] { return platform::interruptRequested(); });

    StationView view(platform::kStandardError, console.isTerminal(), console.columns());
    station.addOutput([&](const StationEvent& e) {
        for (const auto& text : problems.take())
            view.note(text);
        view.event(e);
    });
    if (options.json)
        station.addOutput([](const StationEvent& e) { writeJsonLine(e); });
    if (options.logFile) {
        station.addOutput([&](const StationEvent& e) {
            std::string why;
            if (e.kind == EventKind::Result && !log.write(e, why))
                view.note("cannot write the record of " + e.place + " to " + *options.logFile + ": " + why);
        });
    }
    view.note(
        std::string("Station: updating every machine attached") +
        (options.count ? " until " + std::to_string(*options.count) + " updates have finished" : "; Ctrl-C ends") +
        (fields.BootMode7 ? " (boot mode 7)" : ""));
    const int status = station.run();
    if (platform::interruptRequested())
        view.note("interrupted");
    return status;
}

} // namespace nqv::station
