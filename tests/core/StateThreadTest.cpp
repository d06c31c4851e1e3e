#include "../ProcessorFixture.h"

#include "core/ParameterTable.h"
#include "pad/PadEngine.h"

#include <atomic>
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
