#include "../ProcessorFixture.h"
#include "../WaitFor.h"

#include "core/ParameterTable.h"
#include "pad/PadEngine.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace vrix::osmere;
using namespace vrix::osmere::test;

// Plug-in wrappers on Linux run their own message thread while the host saves and restores from
// another. Here the pad's drive writes parameters from its timer on this (message) thread while a
// second thread saves and restores: every call returns, and the state survives the round trips.
TEST_F (ProcessorFixture, StateSavedAndRestoredFromAnotherThreadWhileTheMessageThreadRuns)
{
    prepare();
    setParam (idx::tempo, 97.0f);
    processor->padEngine->setDrive (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the drive is moving

    std::atomic<bool> done { false };
    juce::MemoryBlock first;
    int emptySaves = 0;
    std::thread host ([&]
    {
        processor->getStateInformation (first);
        for (int i = 0; i < 20; ++i)
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            emptySaves += block.isEmpty() ? 1 : 0;
            processor->setStateInformation (first.getData(), (int) first.getSize());
        }
        done = true;
    });

    // The host's calls wait for this loop; a deadlock would end the test by its timeout.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    processor->padEngine->setDrive (false);

    EXPECT_FALSE (first.isEmpty());
    EXPECT_EQ (emptySaves, 0);
    EXPECT_NEAR (processor->params[(size_t) idx::tempo]->convertFrom0to1 (processor->params[(size_t) idx::tempo]->getValue()),
                 97.0f, 1.0e-3f);
}

// An LV2 host's preset list and a VST3 host's program parameter change programs from the host's
// thread while the plug-in's message thread runs its timers and the drive, and hosts make and
// delete instances meanwhile. Every call returns, nothing breaks, and the last program chosen is the one in place.
TEST_F (ProcessorFixture, ProgramsChangedFromAnotherThreadWhileTheMessageThreadRuns)
{
    juce::Random random (3);
    for (int instance = 0; instance < 12; ++instance)
    {
        makeProcessor();
        prepare();
        processor->padEngine->setDrive (true); // writes from the message thread's timer meanwhile
        const int count = processor->getNumPrograms();
        std::atomic<bool> done{false};
        int last = 0;
        std::thread host (
            [&, seed = random.nextInt64()]
            {
                juce::Random choice (seed);
                for (int i = 0; i < 400; ++i)
                {
                    last = choice.nextInt (count);
                    processor->setCurrentProgram (last);
                    if (processor->getProgramName (processor->getCurrentProgram()).isEmpty())
                        break;
                }
                done = true;
            });
        // The message thread meanwhile writes into the parameter tree as fast as the drive can ask.
        while (!done)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            {
                const ChangeRecorder::Outside drive (&processor->recorder);
                setParam (idx::driveDepth, random.nextFloat());
            }
            processor->recorder.record();
        }
        host.join();
        processor->padEngine->setDrive (false);

        // Hosts read the program at once; the message thread takes it up at its next tick.
        EXPECT_EQ (processor->getCurrentProgram(), last);
        pumpUntil ([&] { return processor->published.identityNow().presetName == processor->getProgramName (last); });
        EXPECT_EQ (processor->published.identityNow().presetName, processor->getProgramName (last));
    }
}

// A host's program change from its own thread is one step, as a preset picked in the editor is:
// one undo brings back every value and the name, one redo takes both forward again.
TEST_F (ProcessorFixture, ProgramChangeFromAnotherThreadIsOneWholeStep)
{
    // Undo goes through the normalised value, which may move the last bit.
    auto differing = [this] (const std::array<float, 75>& expected)
    {
        juce::StringArray names;
        const auto now = processor->currentValues();
        for (size_t i = 0; i < now.size(); ++i)
            if (std::abs (now[i] - expected[i]) > 1.0e-5f * std::max (1.0f, std::abs (expected[i])))
                names.add (getParamSpec ((int) i).id + " " + juce::String (now[i]) + " (expected " +
                           juce::String (expected[i]) + ")");
        return names.joinIntoString (", ");
    };

    const auto before = processor->currentValues();
    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            processor->setCurrentProgram (5);
            done = true;
        });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    // The message thread's tick makes the step.
    pumpUntil ([this] { return processor->undoManager.canUndo(); });

    const auto after = processor->currentValues();
    ASSERT_EQ (processor->identity().presetName, "Copper Teeth");
    ASSERT_NE (after, before);

    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (processor->identity().presetName, "INIT");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (differing (before), "");
    EXPECT_FALSE (processor->undoManager.canUndo());

    ASSERT_TRUE (processor->undoManager.redo());
    EXPECT_EQ (processor->identity().presetName, "Copper Teeth");
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    EXPECT_EQ (differing (after), "");
}
