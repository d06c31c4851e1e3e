/*
 * Runs its own thread that sleeps on `wake` and, each time it wakes, tells listeners of every
 * parameter whose `due` flag is set, clearing each flag as it tells, with one flag per parameter.
 */
#include "core/ValueTeller.h"

namespace vrix::osmere
{
ValueTeller::ValueTeller (juce::AudioProcessor& p)
    : juce::Thread ("VRIX OSMERE values"), processor (p),
      due (std::make_unique<std::atomic<bool>[]> ((size_t) p.getParameters().size()))
{
    startThread();
}

ValueTeller::~ValueTeller()
{
    stop();
}

void ValueTeller::stop()
{
    signalThreadShouldExit();
    // Without this signal, run() would stay blocked in wake.wait(-1) and stopThread(-1) would
    // never return.
    wake.signal();
    stopThread (-1);
}

void ValueTeller::run()
{
    const auto& all = processor.getParameters();
    while (!threadShouldExit())
    {
        wake.wait (-1);
        // A flag set while this loop runs is told now or at the next wake, never lost.
        for (int i = 0; i < all.size() && !threadShouldExit(); ++i)
            if (due[(size_t) i].exchange (false))
                all[i]->sendValueChangedMessageToListeners (all[i]->getValue());
    }
}
} // namespace vrix::osmere
