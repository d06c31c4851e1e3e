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

// The message thread's ticks, run by the test: the processor's and the pad's, and the recorder's.
void tick (VrixOsmereProcessor& p)
{
    p.applyHostChanges();
    p.padEngine->timerCallback();
    p.recorder.record();
}

// Runs `call` on a thread of a host's while this, the message thread, dispatches nothing for up to
// `patience`, a hang guard. Says whether the call returned meanwhile; a call that waits for the message
// thread is let through afterwards, so that a failing test still ends.
bool returnsWithoutTheMessageThread (const std::function<void()>& call,
                                     std::chrono::milliseconds patience = std::chrono::seconds (30))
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
// lock is held; it gives up after a hang guard's time rather than hang the test.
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
        if (lock.try_lock_for (std::chrono::seconds (30)))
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
        std::atomic<bool> locked{false}, done{false}, returnedWhileWaiting{false};
        std::thread hostThread (
            [&]
            {
                const std::lock_guard<std::timed_mutex> holding (host.lock);
                locked = true;
                while (!host.callbackWaiting)
                    std::this_thread::yield();
                call();
                // The message thread cannot go on before this thread lets its lock go.
                returnedWhileWaiting = host.callbackWaiting.load();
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
        EXPECT_TRUE (returnedWhileWaiting) << name;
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

    tick (*processor);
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
    tick (*processor);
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
        tick (*processor);
    };

    for (const auto& state : states)
    {
        // As the message thread sets and gets it.
        startElsewhere();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock expected;
        processor->getStateInformation (expected);
        tick (*processor);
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

        tick (*processor);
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
    tick (*processor);
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    LockingHost host;
    host.onlyGestures = true;
    processor->addListener (&host);
    processor->apvts.getParameter ("vrixPadX")->setValueNotifyingHost (0.9f);

    std::atomic<bool> locked{false}, done{false}, returnedWhileWaiting{false};
    std::thread hostThread (
        [&]
        {
            const std::lock_guard<std::timed_mutex> holding (host.lock);
            locked = true;
            while (!host.callbackWaiting)
                std::this_thread::yield();
            processor->setStateInformation (state.getData(), (int) state.getSize());
            returnedWhileWaiting = host.callbackWaiting.load();
            done = true;
        });
    while (!locked)
        std::this_thread::yield();
    processor->padEngine->timerCallback(); // opens the gestures, waits for the host, then goes on
    while (!done)
        pump (5);
    hostThread.join();
    processor->removeListener (&host);
    tick (*processor);

    EXPECT_TRUE (returnedWhileWaiting);
    EXPECT_FLOAT_EQ (plainOf (*processor, idx::mix), 0.25f);
    EXPECT_NEAR (processor->apvts.getParameter ("vrixPadX")->getValue(), 0.5f, 1.0e-6f);
}

namespace
{
// A state as the plug-in writes it, the pad's X axis leading `target` and resting at `x`.
juce::MemoryBlock padState (VrixOsmereProcessor& p, const juce::String& target, float x)
{
    p.padEngine->set ("t0", target);
    p.apvts.getParameter ("vrixPadX")->setValueNotifyingHost (x);
    p.padEngine->timerCallback();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}
} // namespace

// A host sets a state whose pad leads STICK, then moves X straight away, on its own thread as its
// automation does: the pad's next tick moves STICK with it, as it would a second later.
TEST_F (HostThreads, AnAxisAHostMovesRightAfterItsStateMovesItsTarget)
{
    const auto state = padState (*processor, "stickAmount", 0.5f);
    const auto stickOf = [this] { return processor->apvts.getParameter ("stickAmount")->getValue(); };

    for (const bool tickBetween : {false, true})
    {
        SCOPED_TRACE (tickBetween ? "a tick between" : "no tick between");
        makeProcessor();
        prepare();
        padState (*processor, "mix", 0.2f); // another target, another place
        std::thread host (
            [&]
            {
                processor->setStateInformation (state.getData(), (int) state.getSize());
                if (!tickBetween)
                    processor->apvts.getParameter ("vrixPadX")->setValueNotifyingHost (0.9f);
            });
        host.join();
        if (tickBetween)
        {
            processor->padEngine->timerCallback();
            std::thread later ([&] { processor->apvts.getParameter ("vrixPadX")->setValueNotifyingHost (0.9f); });
            later.join();
        }
        processor->padEngine->timerCallback();
        EXPECT_NEAR (stickOf(), 0.9f, 1.0e-5f);
    }
}

// A host's state and then its program, both before the message thread runs: one step named for the
// program, whose undo brings back the state's values and name.
TEST_F (HostThreads, AStateThenAProgramMakeOneStepThatUndoesToTheState)
{
    setParam (idx::mix, 0.3f);
    setParam (faultAmount (teeth), 0.0f);
    processor->setIdentity ({"Mine", 0});
    processor->applyHostChanges();
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto stateValues = processor->currentValues();
    processor->setCurrentProgram (9);
    processor->undoManager.clearUndoHistory();

    std::thread host (
        [&]
        {
            processor->setStateInformation (state.getData(), (int) state.getSize());
            processor->setCurrentProgram (5);
        });
    host.join();
    processor->applyHostChanges();

    const auto& preset = getFactoryPresets()[5];
    EXPECT_EQ (processor->identity().presetName, preset.name);
    EXPECT_FLOAT_EQ (plainOf (*processor, faultAmount (teeth)), preset.values[faultAmount (teeth)]);
    EXPECT_TRUE (processor->undoManager.getUndoDescription().startsWith ("PRESET  " + preset.name));
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (processor->identity().presetName, "Mine");
    const auto undone = processor->currentValues();
    for (size_t i = 0; i < undone.size(); ++i)
        EXPECT_NEAR (undone[i], stateValues[i], 1.0e-5f) << getParamSpec ((int) i).id;
    EXPECT_FALSE (processor->undoManager.canUndo());
}

// INIT and then another program from a host's thread: the step clears the hand loop as INIT would,
// a host reads the state without it meanwhile, and the step's undo brings it back.
TEST_F (HostThreads, InitThenAnotherProgramClearTheHandLoopInOneStep)
{
    processor->setCurrentProgram (5);
    processor->handLoop[0] = 0.25f;
    processor->handLoop[1] = -0.5f;
    juce::MemoryBlock read;
    std::thread host (
        [&]
        {
            processor->setCurrentProgram (0);
            processor->setCurrentProgram (7);
            processor->getStateInformation (read);
        });
    host.join();
    const auto xml = juce::parseXML (unwrap (read));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("handLoop"));

    processor->applyHostChanges();
    EXPECT_TRUE (std::isnan (processor->handLoop[0].load()));
    EXPECT_EQ (processor->identity().factory, 7);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (processor->handLoop[0].load(), 0.25f);
    EXPECT_EQ (processor->identity().factory, 5);
}

namespace
{
// Notes the threads that tell it of value changes. Its gesture callback can be made to wait, holding
// the parameter's listener lock, as a host's lock holds the message thread there.
struct ThreadsHeard : juce::AudioProcessorListener
{
    std::mutex lock;
    std::vector<std::pair<int, std::thread::id>> heard;
    std::atomic<bool> holdGestures{false}, gestureHeld{false};

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const std::lock_guard<std::mutex> noting (lock);
        heard.emplace_back (index, std::this_thread::get_id());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        gestureHeld = true;
        while (holdGestures)
            std::this_thread::yield();
        gestureHeld = false;
    }

    bool anyFor (int index)
    {
        const std::lock_guard<std::mutex> noting (lock);
        return std::any_of (heard.begin(), heard.end(), [index] (const auto& h) { return h.first == index; });
    }
};
} // namespace

// The values a program set from a host's thread reach the processor's listeners (the plug-in wrappers)
// only in an audio block, never from a thread of the plug-in's own: the wrappers take their listeners
// down without waiting for a call under way. A parameter whose listener lock is held waits for a later
// block, and the block does not wait for it.
TEST_F (HostThreads, ListenersHearAHostsValuesOnlyInAnAudioBlock)
{
    ThreadsHeard listener;
    processor->addListener (&listener);
    auto* held = processor->params[(size_t) faultAmount (teeth)];
    const auto before = processor->currentValues();
    const auto& preset = getFactoryPresets()[5];
    ASSERT_NE (before[faultAmount (teeth)], preset.values[faultAmount (teeth)]);
    int other = -1; // another value the program changes
    for (int i = 0; i < numParams && other < 0; ++i)
        if (i != faultAmount (teeth) && i != idx::tempo && i != idx::takeover &&
            before[(size_t) i] != preset.values[(size_t) i])
            other = processor->params[(size_t) i]->getParameterIndex();
    ASSERT_GE (other, 0);

    listener.holdGestures = true;
    std::thread gesture ([&] { held->beginChangeGesture(); });
    while (!listener.gestureHeld)
        std::this_thread::yield();

    std::thread host ([&] { processor->setCurrentProgram (5); });
    host.join();
    processor->applyHostChanges();

    std::vector<std::thread::id> audioThreads;
    const auto block = [&]
    {
        std::thread audio (
            [&]
            {
                audioThreads.push_back (std::this_thread::get_id());
                juce::AudioBuffer<float> buffer (2, 64);
                buffer.clear();
                juce::MidiBuffer midi;
                processor->processBlock (buffer, midi);
            });
        audio.join();
    };
    block();
    EXPECT_TRUE (listener.anyFor (other));
    EXPECT_FALSE (listener.anyFor (held->getParameterIndex())) << "told while its lock was held";

    listener.holdGestures = false;
    gesture.join();
    held->endChangeGesture();
    block();
    EXPECT_TRUE (listener.anyFor (held->getParameterIndex()));

    processor->removeListener (&listener);
    for (const auto& [index, thread] : listener.heard)
        EXPECT_NE (std::find (audioThreads.begin(), audioThreads.end(), thread), audioThreads.end())
            << "parameter " << index;
}
