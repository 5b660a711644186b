#pragma once
// One station run over a checked plan: the engine (station/Station.h) over the plan's places, the
// run's outputs (--json, --log, what a forced exit writes) attached to it, and the notes a person
// should read (what the places' backends noticed, what could not be written). The console station,
// both window stations and the window's Options > Station... all run through it, so that what one
// of them writes, every one does.
#include "outputs/RunOutputs.h"
#include "start/Plan.h"
#include "station/Station.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nqv::station {

class StationRun {
public:
    // `plan`: a station's (RunPlan::Kind::Station). `stopRequested`: Ctrl-C or a signal, asked by the
    // engine. `terminal`: standard error is a terminal (for the forced exit's texts).
    StationRun(std::unique_ptr<RunPlan> plan, std::function<bool()> stopRequested, bool terminal);
    ~StationRun();
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    Station& station() { return *m_station; }
    RunPlan& plan() { return *m_plan; }
    const LogInputs& inputs() const { return m_plan->logInputs; }
    std::optional<int> count() const { return m_plan->count; }
    bool bootMode7() const { return m_plan->form.fields.BootMode7; }

    // What the backends noticed and the outputs could not do, each said once (and taken).
    std::vector<std::string> takeNotes();
    // The end, once the engine has ended: what --json still holds, within its bound.
    void finish() { m_outputs.finish(); }
    // The status to end with after finish(): 4 for a success whose --json lines did not all go out.
    int endStatus(int status) const { return m_outputs.endStatus(status); }

private:
    void addNote(const std::string& text);

    std::unique_ptr<RunPlan> m_plan;
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
    RunOutputs m_outputs;
    std::unique_ptr<Station> m_station;
};

} // namespace nqv::station
