#include "frontend/FormStart.h"

#include "events/Stop.h"
#include "sim/SimBus.h"

#include <string>

namespace nqv {

void startForm(FormWindow& form, RunPlan& plan, std::function<bool()> interrupted)
{
    if (interrupted) {
        const std::string program = plan.name();
        useInterruptTexts(interruptTexts(program, StopPoint::Before, false));
        form.setInterruptCheck(std::move(interrupted), [program](StopPoint point, int status) {
            useInterruptTexts(interruptTexts(program, point, false, status));
        });
    }
    form.FormCreate(plan);
    // The simulated loader expects the support image that the update sends, known once it has
    // checked its inputs (the file chosen in the dialog, say).
    if (sim::SimBus* bus = plan.backend.simBus)
        form.uploadSequence().setInputsCheckedHook(
            [bus](const UpdateInputs& inputs) { bus->expectSupportImage(inputs.support.size()); });
}

} // namespace nqv
