// How long a host's thread waits in setCurrentProgram, as a host's audio or worker thread calls it
// when the user picks a factory preset or automates the program. The plug-in's message thread is
// one of its own, as the framework's wrappers run it on Linux; the busy argument keeps it drawing
// for that many milliseconds in every ten, as an open editor does. Each timed call starts with the
// message thread caught up (whatever the last call left for it to do is done, untimed) and at a
// random moment of its cycle, as a host's calls come.
// Counters: worst_ms, the longest single wait of the run.
#include "core/OsmereProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
void ensureFramework()
{
    // Kept to the program's end on purpose: tearing the framework down at exit is unsafe.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

// The plug-in's message thread, as the framework's VST3 and LV2 wrappers run one beside a host
// that has none to offer: it takes the role from the thread that had it and hands it back at the end.
class PluginMessageThread : public juce::Thread
{
public:
    PluginMessageThread() : juce::Thread ("plug-in message thread")
    {
        startThread (Priority::high);
        running.wait (10000);
    }

    ~PluginMessageThread() override
    {
        signalThreadShouldExit();
        stopThread (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    // Returns once every message posted before the call has been handled.
    static void catchUp()
    {
        auto handled = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync ([handled] { handled->signal(); });
        handled->wait (10000);
    }

private:
    void run() override
    {
        auto* mm = juce::MessageManager::getInstance();
        mm->setCurrentThreadAsMessageThread();
        running.signal();
        while (!threadShouldExit())
            mm->runDispatchLoopUntil (50);
    }

    juce::WaitableEvent running;
};

// Keeps the message thread busy for a while every ten milliseconds, as an editor's repaint does.
struct Drawing : juce::Timer
{
    explicit Drawing (int ms) : busyFor (ms) {}

    void timerCallback() override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (busyFor);
        while (std::chrono::steady_clock::now() < end)
        {
        }
    }

    const int busyFor;
};

void setCurrentProgramFromAHostThread (benchmark::State& state)
{
    ensureFramework();
    PluginMessageThread messageThread;
    std::unique_ptr<VrixOsmereProcessor> processor;
    {
        // Wrappers make and prepare the processor with the message thread held still.
        const juce::MessageManagerLock lock;
        processor = std::make_unique<VrixOsmereProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
    }
    const int programs = processor->getNumPrograms();
    Drawing drawing ((int) state.range (0));
    if (drawing.busyFor > 0)
        drawing.startTimer (10);

    double worst = 0.0;
    int program = processor->getCurrentProgram();
    juce::Random random (1);
    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (10000)));
        program = (program + 1) % programs;
        const auto start = std::chrono::steady_clock::now();
        processor->setCurrentProgram (program);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (waited.count());
        worst = std::max (worst, waited.count());

        // Untimed: the program is in place and the message thread idle before the next call,
        // wherever the change was made.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        do
            PluginMessageThread::catchUp();
        while (processor->getCurrentProgram() != program && juce::Time::getMillisecondCounter() < deadline);
        if (processor->getCurrentProgram() != program)
        {
            state.SkipWithError ("the program did not change within 5 s");
            break;
        }
    }
    state.counters["worst_ms"] = worst * 1000.0;

    {
        const juce::MessageManagerLock lock;
        drawing.stopTimer();
    }
    PluginMessageThread::catchUp();
    processor.reset();
}
} // namespace

BENCHMARK (setCurrentProgramFromAHostThread)
    ->Arg (0)
    ->Arg (4)
    ->UseManualTime()
    ->Iterations (1000) // a count, not a time: a call that returns at once would otherwise take hours
    ->Unit (benchmark::kMicrosecond);
