#pragma once
// A station's machines through FTDI's library: each place a converter's location id, each update
// given a backend of its own (D2xxBackend::sibling) that sees only its place (PlaceBackend).
#include "link/PlaceBackend.h"
#include "link/d2xx/D2xxBackend.h"
#include "link/d2xx/Location.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nqv::d2xx {

class D2xxPlaces final : public PlaceSource {
public:
    using ProblemSink = std::function<void(const std::string& text)>;

    // `lister` lists the places for the station's loop and is the model of every place's backend.
    // `report` hears, once each time it happens, that a converter is held by another program.
    explicit D2xxPlaces(std::unique_ptr<D2xxBackend> lister, ProblemSink report = {})
        : m_lister(std::move(lister)), m_report(std::move(report))
    {}

    FtStatus listPlaces(std::vector<DevicePlace>& places) override
    {
        const FtStatus st = m_lister->listPlaces(places);
        if (st == FT_OK)
            noteBusy(places);
        return st;
    }

    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        return m_lister->findPlace(place, found);
    }

    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override
    {
        if (!parseLocationText(place))
            return nullptr;
        return std::make_unique<PlaceBackend>(m_lister->sibling(), place);
    }

    D2xxBackend& lister() { return *m_lister; }

private:
    // Says so when a converter becomes busy; again only after it was free or gone in between.
    void noteBusy(const std::vector<DevicePlace>& places)
    {
        std::set<std::string> busy;
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& p : places) {
            if (!p.busy)
                continue;
            busy.insert(p.place);
            if (!m_busy.contains(p.place) && m_report)
                m_report(p.shown() +
                         ": the converter is open in another program; it is opened once that "
                         "program lets it go");
        }
        m_busy = std::move(busy);
    }

    std::unique_ptr<D2xxBackend> m_lister;
    ProblemSink m_report;
    std::mutex m_mutex;
    std::set<std::string> m_busy; // as of the last listing
};

} // namespace nqv::d2xx
