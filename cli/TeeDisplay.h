/*
 * Passes each Display call on to two displays, with the same arguments and without changing them.
 * The one-machine run uses it to feed the console display and the event stream from the same
 * upload. It holds only references, so both displays must outlive the tee. It keeps no state of
 * its own.
 */
#pragma once
// One display shown on two: every operation goes to both, the first one first.
#include "link/Display.h"

namespace nqv::cli {

// Final, with no state of its own. Each override makes exactly two calls, m_a before m_b.
class TeeDisplay final : public Display {
public:
    // Both displays are kept by reference, and neither is copied or owned.
    TeeDisplay(Display& first, Display& second) : m_a(first), m_b(second) {}

    void ResetDisplay() override
    {
        m_a.ResetDisplay();
        m_b.ResetDisplay();
    }
    void BlinkSearch() override
    {
        m_a.BlinkSearch();
        m_b.BlinkSearch();
    }
    void ShowConnected() override
    {
        m_a.ShowConnected();
        m_b.ShowConnected();
    }
    void ShowDisconnected() override
    {
        m_a.ShowDisconnected();
        m_b.ShowDisconnected();
    }
    void ShowResetting() override
    {
        m_a.ShowResetting();
        m_b.ShowResetting();
    }
    void ShowStep1Running() override
    {
        m_a.ShowStep1Running();
        m_b.ShowStep1Running();
    }
    void hwVersionRead(std::int32_t hw) override
    {
        m_a.hwVersionRead(hw);
        m_b.hwVersionRead(hw);
    }
    void ShowStep1Done(std::int32_t hw) override
    {
        m_a.ShowStep1Done(hw);
        m_b.ShowStep1Done(hw);
    }
    void ShowStep2Running() override
    {
        m_a.ShowStep2Running();
        m_b.ShowStep2Running();
    }
    void ShowStep2Done() override
    {
        m_a.ShowStep2Done();
        m_b.ShowStep2Done();
    }
    void ShowFinished() override
    {
        m_a.ShowFinished();
        m_b.ShowFinished();
    }
    void setGaugeRange(Gauge g, std::int64_t maximum) override
    {
        m_a.setGaugeRange(g, maximum);
        m_b.setGaugeRange(g, maximum);
    }
    void setGaugeProgress(Gauge g, std::int64_t progress) override
    {
        m_a.setGaugeProgress(g, progress);
        m_b.setGaugeProgress(g, progress);
    }
    void showMessage(const std::string& text) override
    {
        m_a.showMessage(text);
        m_b.showMessage(text);
    }
    void showError(const std::string& text) override
    {
        m_a.showError(text);
        m_b.showError(text);
    }
    void closeProgram() override
    {
        m_a.closeProgram();
        m_b.closeProgram();
    }

private:
    // Set once at construction, so the order can never be swapped later.
    Display& m_a;
    Display& m_b;
};

} // namespace nqv::cli
