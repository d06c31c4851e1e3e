#include "PadFixture.h"

#include "core/ParameterTable.h"

#include <atomic>
#include <chrono>
#include <thread>

using vrix::pad::test::PadFixture;

namespace
{
constexpr float tolerance = 1.0e-5f;
}

// Hosts deactivate before they delete: from the release to the next preparation the tick writes
// nothing, neither targets nor the drive's axes nor gestures, and what the axes did meanwhile
// reaches the targets once the processor is prepared again.
TEST_F (PadFixture, ReleaseHoldsTheTicksWritesUntilTheNextPreparation)
{
    // Before the first preparation the tick writes: the standalone may run without a device.
    setAxis (0, 0.3f);
    tick();
    ASSERT_NEAR (value ("stickAmount"), 0.3f, tolerance);
    engine().endTouch();

    prepare();
    processor->releaseResources();
    EXPECT_TRUE (engine().writesHeld());
    const auto begunBefore = gestures.begun;

    setAxis (0, 0.6f);
    engine().set ("size", 0.5);
    engine().setDrive (true);
    const float x = axis (0), y = axis (1);
    for (int i = 0; i < 10; ++i)
        tick (100.0);
    EXPECT_NEAR (value ("stickAmount"), 0.3f, tolerance);
    EXPECT_EQ (axis (0), x);
    EXPECT_EQ (axis (1), y);
    EXPECT_EQ (gestures.begun, begunBefore);

    prepare();
    EXPECT_FALSE (engine().writesHeld());
    tick();
    EXPECT_NEAR (value ("stickAmount"), 0.6f, tolerance);
    tick (100.0);
    EXPECT_NE (axis (1), y); // the drive moves again, from where it was held

    engine().setDrive (false);
    EXPECT_EQ (gestures.open(), 0);
}

// A release from the host's thread returns at once, even while a tick runs on the message thread:
// that tick may be waiting for the very host that releases. The tick finishes its own writes.
TEST_F (PadFixture, ReleaseFromAnotherThreadDoesNotWaitForARunningTick)
{
    std::atomic<bool> held { false };
    bool heldDuringTick = false;
    std::thread host;

    engine().setClock ([&]
    {
        if (! host.joinable())
        {
            host = std::thread ([&]
            {
                processor->releaseResources();
                held = true;
            });
            // A guard against a release that waits for this tick: it would never come.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (! held && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            heldDuringTick = held.load();
        }
        return clockMs;
    });

    setAxis (0, 0.7f);
    engine().timerCallback();
    host.join();

    EXPECT_TRUE (heldDuringTick);
    EXPECT_NEAR (value ("stickAmount"), 0.7f, tolerance); // the running tick finished its writes
    engine().setClock ([this] { return clockMs; });
}
