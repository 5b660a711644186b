#pragma once
// A display (and the front end's controls) that remembers what it was asked to show, for tests of
// the link and the update.
#include "frontend/Captions.h"
#include "link/Display.h"
#include "upload/FrontEnd.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nqv::test {

class RecordingDisplay : public Display, public FrontEnd {
public:
    // What a person would see, kept up to date by the display operations.
    std::string linkIcon = "hourglass";
    std::string step1Icon, step2Icon, finalIcon;
    bool finalIconVisible = false;
    bool openFileEnabled = false;
    bool hintVisible = false;
    bool waitingTextVisible = false;
    bool closeButtonVisible = false;
    bool focusOnClose = false;
    bool timerEnabled = true;
    std::string hwLabel; // empty while hidden
    std::map<Gauge, std::int64_t> gaugeMax, gaugeProgress;
    std::map<Gauge, std::vector<std::int64_t>> progressHistory; // every value since the range was set

    std::vector<std::string> events;   // display operations in order
    std::vector<std::string> messages; // plain boxes
    std::vector<std::string> errors;   // "Fehler" boxes
    int closeRequests = 0;

    // What the file dialog returns (nullopt = cancelled), and a hook run after each step's display
    // operation (ShowStep1Running to ShowFinished), as a person would see the step change.
    std::optional<std::string> fileChoice;
    std::function<void()> onStep;
    std::function<void()> onMessage; // runs while a plain box would be open

    void ResetDisplay() override
    {
        events.push_back("ResetDisplay");
        linkIcon = step1Icon = step2Icon = "hourglass";
        finalIcon = "smile";
        finalIconVisible = hintVisible = waitingTextVisible = openFileEnabled = false;
        hwLabel.clear();
        m_blinkTag = 0;
    }
    void BlinkSearch() override
    {
        events.push_back("BlinkSearch");
        linkIcon = m_blinkTag > 0 ? "arrows" : "hourglass";
        m_blinkTag = m_blinkTag > 0 ? 0 : 1;
    }
    void ShowConnected() override
    {
        events.push_back("ShowConnected");
        linkIcon = "tick";
        openFileEnabled = hintVisible = true;
    }
    void ShowDisconnected() override
    {
        events.push_back("ShowDisconnected");
        linkIcon = "cross";
        openFileEnabled = hintVisible = false;
    }
    void ShowStep1Running() override
    {
        events.push_back("ShowStep1Running");
        step1Icon = "arrow";
        stepShown();
    }
    void ShowStep1Done(std::int32_t hw) override
    {
        events.push_back("ShowStep1Done");
        step1Icon = "tick";
        if (hw != 0)
            hwLabel = hwVersionText(hw);
        stepShown();
    }
    void ShowStep2Running() override
    {
        events.push_back("ShowStep2Running");
        step2Icon = "arrow";
        stepShown();
    }
    void ShowStep2Done() override
    {
        events.push_back("ShowStep2Done");
        step2Icon = "tick";
        finalIcon = "clock";
        waitingTextVisible = finalIconVisible = true;
        stepShown();
    }
    void ShowFinished() override
    {
        events.push_back("ShowFinished");
        finalIcon = "smile";
        finalIconVisible = closeButtonVisible = true;
        stepShown();
    }
    void setGaugeRange(Gauge g, std::int64_t maximum) override
    {
        gaugeMax[g] = maximum;
        progressHistory[g].clear();
    }
    void setGaugeProgress(Gauge g, std::int64_t progress) override
    {
        progressHistory[g].push_back(progress);
        gaugeProgress[g] = progress;
    }
    void showMessage(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage();
    }
    void showError(const std::string& text) override { errors.push_back(text); }
    void closeProgram() override { ++closeRequests; }
    std::optional<std::string> chooseFirmwareFile() override { return fileChoice; }
    void setTimerEnabled(bool on) override { timerEnabled = on; }
    void setOpenFileEnabled(bool on) override { openFileEnabled = on; }
    void focusCloseButton() override { focusOnClose = true; }

private:
    void stepShown()
    {
        if (onStep)
            onStep();
    }

    int m_blinkTag = 0;
};

} // namespace nqv::test
