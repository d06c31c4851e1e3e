#include "MidiStateFixture.h"

#include "core/FactoryPresets.h"
#include "core/ParameterTable.h"
#include "pad/PadEngine.h"
#include "tests/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
using Clock = std::chrono::steady_clock;

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs `call` on a thread of a host's while this, the message thread, dispatches nothing for up to
// `patience`. Says whether the call returned meanwhile; a call that waits for the message thread is
// let through afterwards, so that a failing test still ends.
bool returnsWithoutTheMessageThread (const std::function<void()>& call,
                                     std::chrono::milliseconds patience = std::chrono::seconds (3))
{
    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            call();
            done = true;
        });
    const auto until = Clock::now() + patience;
    while (!done && Clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const bool returned = done;
    while (!done)
        pump (5);
    host.join();
    return returned;
}

// A host that takes its own lock in every callback, as it does around its calls into the plug-in
// (Ardour's process lock). The message thread's parameter changes reach it while the parameter's own
// lock is held; it gives up after a while rather than hang the test.
struct LockingHost : juce::AudioProcessorListener
{
    std::timed_mutex lock;
    std::atomic<bool> callbackWaiting{false};
    std::atomic<bool> onlyGestures{false};

    void take (bool gesture = false)
    {
        if (onlyGestures && !gesture)
            return;
        callbackWaiting = true;
        if (lock.try_lock_for (std::chrono::seconds (5)))
            lock.unlock();
        callbackWaiting = false;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { take(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { take (true); }
};

float plainOf (VrixOsmereProcessor& p, int index)
{
    const auto* parameter = p.params[(size_t) index];
    return parameter->convertFrom0to1 (parameter->getValue());
}

using HostThreads = MidiStateFixture;
} // namespace

// Every call a host makes from a thread of its own returns while the message thread dispatches
// nothing: it may have stopped, or be waiting for that very host.
TEST_F (HostThreads, CallsReturnWithoutTheMessageThread)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"program change", [&] { processor->setCurrentProgram (5); }},
        {"state set", [&] { processor->setStateInformation (state.getData(), (int) state.getSize()); }},
        {"state get",
         [&]
         {
             juce::MemoryBlock block;
             processor->getStateInformation (block);
         }},
        {"program name and number", [&] { processor->getProgramName (processor->getCurrentProgram()); }},
        {"construction and destruction", [] { VrixOsmereProcessor other; }},
        {"destruction after a program change",
         []
         {
             VrixOsmereProcessor other;
             other.setCurrentProgram (3);
         }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_TRUE (returnsWithoutTheMessageThread (call)) << name;
}

// While the message thread waits for a host's lock inside a parameter change it reports, that host
// changes the program, sets and gets the state holding its lock: every call returns at once.
TEST_F (HostThreads, CallsReturnWhileTheMessageThreadWaitsForTheHostsLock)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    LockingHost host;
    processor->addListener (&host);

    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"program change", [&] { processor->setCurrentProgram (7); }},
        {"state set", [&] { processor->setStateInformation (state.getData(), (int) state.getSize()); }},
        {"state get",
         [&]
         {
             juce::MemoryBlock block;
             processor->getStateInformation (block);
         }},
    };
    for (const auto& [name, call] : calls)
    {
        std::atomic<bool> locked{false}, done{false};
        std::chrono::milliseconds took{};
        std::thread hostThread (
            [&]
            {
                const std::lock_guard<std::timed_mutex> holding (host.lock);
                locked = true;
                while (!host.callbackWaiting)
                    std::this_thread::yield();
                const auto start = Clock::now();
                call();
                took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
                done = true;
            });
        // The message thread reports a change of its own, as the pad's tick does.
        while (!locked)
            std::this_thread::yield();
        auto* mix = processor->params[(size_t) idx::mix];
        mix->setValueNotifyingHost (mix->getValue() > 0.5f ? 0.2f : 0.8f);
        while (!done)
            pump (5);
        hostThread.join();
        EXPECT_LT (took.count(), 1000) << name;
    }
    processor->removeListener (&host);
}

// A program changed from a host's thread is heard and read back at once, allocates nothing there (it
// may be the audio thread), and becomes one whole step once the message thread runs.
TEST_F (HostThreads, AProgramTakesEffectAtOnceAndBecomesOneStepLater)
{
    const auto before = processor->currentValues();
    const auto& preset = getFactoryPresets()[5];
    long allocations = -1;
    juce::MemoryBlock saved;
    ASSERT_TRUE (returnsWithoutTheMessageThread (
        [&]
        {
#if OSMERE_COUNT_ALLOCATIONS
            AllocationCounter counter;
            processor->setCurrentProgram (5);
            allocations = counter.count();
#else
            processor->setCurrentProgram (5); // the address sanitiser's allocator is not counted
            allocations = 0;
#endif
            processor->getStateInformation (saved);
        }));

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    for (int i : {idx::mix, idx::seed, faultAmount (teeth)})
        EXPECT_EQ (processor->rawValues[(size_t) i]->load(), plainOf (*processor, i)) << getParamSpec (i).id;
    EXPECT_FLOAT_EQ (plainOf (*processor, faultAmount (teeth)), preset.values[faultAmount (teeth)]);
    const auto xml = juce::parseXML (unwrap (saved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), preset.name);
    EXPECT_EQ (xml->getIntAttribute ("factory"), 5);

    pump (300);
    EXPECT_EQ (processor->identity().presetName, preset.name);
    EXPECT_TRUE (processor->undoManager.getUndoDescription().startsWith ("PRESET  " + preset.name));
    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (processor->identity().presetName, "INIT");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_NEAR (plainOf (*processor, faultAmount (teeth)), before[faultAmount (teeth)], 1.0e-5f);
    EXPECT_FALSE (processor->undoManager.canUndo());
}

// A state set from a host's thread is read back at once byte for byte as the message thread would
// give it, and once the message thread has replaced the tree, the pad has moved none of its values.
TEST_F (HostThreads, AStateSetFromAHostReadsBackAsTheMessageThreadWouldGiveIt)
{
    // A fresh processor's, at first.
    juce::MemoryBlock fresh, freshFromAHost;
    processor->getStateInformation (fresh);
    ASSERT_TRUE (returnsWithoutTheMessageThread ([&] { processor->getStateInformation (freshFromAHost); }));
    EXPECT_EQ (unwrap (freshFromAHost), unwrap (fresh));

    // A state with the pad's setup, a moved axis, a MIDI link, a hand loop and some parameters missing.
    processor->padEngine->set ("t0", "mix");
    setParam (idx::mix, 0.3f);
    setParam (idx::seed, 321.0f);
    processor->apvts.getParameter ("vrixPadX")->setValueNotifyingHost (0.9f);
    link (2, 10, idx::tempo);
    processor->handLoop[0] = 0.25f;
    processor->handLoop[1] = -0.5f;
    pump (100);
    juce::MemoryBlock full;
    processor->getStateInformation (full);
    auto text = unwrap (full);
    for (const char* id : {"stickAmount", "card3"})
        text = text.replace ("<PARAM id=\"" + juce::String (id) + "\"", "<OTHER id=\"" + juce::String (id) + "\"");
    const std::vector<juce::MemoryBlock> states{full, wrap (text)};

    // A processor whose every value is elsewhere: a parameter the state does not name keeps its own.
    const auto startElsewhere = [this]
    {
        makeProcessor();
        prepare();
        processor->setCurrentProgram (9);
        processor->apvts.getParameter ("vrixPadX")->setValueNotifyingHost (0.1f);
        pump (300);
    };

    for (const auto& state : states)
    {
        // As the message thread sets and gets it.
        startElsewhere();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock expected;
        processor->getStateInformation (expected);
        pump (300);
        const auto expectedValues = processor->currentValues();

        startElsewhere();
        juce::MemoryBlock atOnce;
        ASSERT_TRUE (returnsWithoutTheMessageThread (
            [&]
            {
                processor->setStateInformation (state.getData(), (int) state.getSize());
                processor->getStateInformation (atOnce);
            }));
        EXPECT_EQ (unwrap (atOnce), unwrap (expected));

        pump (300);
        juce::MemoryBlock later;
        processor->getStateInformation (later);
        EXPECT_EQ (unwrap (later), unwrap (expected));
        EXPECT_EQ (processor->currentValues(), expectedValues);
        EXPECT_FALSE (processor->undoManager.canUndo());
    }
}

// The pad's tick waits for a host's lock as it opens the gestures for an axis the user moved; that host
// sets a state holding its lock. The tick then writes no target over the state's values.
TEST_F (HostThreads, APadTickWaitingForTheHostWritesNothingOverTheStateItSetMeanwhile)
{
    processor->padEngine->set ("t0", "mix");
    setParam (idx::mix, 0.25f);
    pump (100);
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    LockingHost host;
    host.onlyGestures = true;
    processor->addListener (&host);
    processor->apvts.getParameter ("vrixPadX")->setValueNotifyingHost (0.9f);

    std::atomic<bool> locked{false}, done{false};
    std::chrono::milliseconds took{};
    std::thread hostThread (
        [&]
        {
            const std::lock_guard<std::timed_mutex> holding (host.lock);
            locked = true;
            while (!host.callbackWaiting)
                std::this_thread::yield();
            const auto start = Clock::now();
            processor->setStateInformation (state.getData(), (int) state.getSize());
            took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
            done = true;
        });
    while (!locked)
        std::this_thread::yield();
    processor->padEngine->timerCallback(); // opens the gestures, waits for the host, then goes on
    while (!done)
        pump (5);
    hostThread.join();
    processor->removeListener (&host);
    pump (300);

    EXPECT_LT (took.count(), 1000);
    EXPECT_FLOAT_EQ (plainOf (*processor, idx::mix), 0.25f);
    EXPECT_NEAR (processor->apvts.getParameter ("vrixPadX")->getValue(), 0.5f, 1.0e-6f);
}
