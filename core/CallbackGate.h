#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace vrix::osmere
{
// Counts one instance's callbacks running on the message thread and, once shut, lets none start.
// An instance that goes away on a host's thread then waits only for a callback already running, never
// for the message thread itself, which may have stopped, or may be waiting for that very host.
class CallbackGate
{
public:
    // Held for the length of one callback; false when the gate is shut and the callback must do nothing.
    // A null gate is always open.
    class Pass
    {
    public:
        explicit Pass (CallbackGate* g) noexcept : gate (g)
        {
            if (gate == nullptr)
                return;
            // Sequentially consistent with shut(): either this sees the gate shut, or shut() sees it running.
            ++gate->running;
            if (gate->isShut.load())
            {
                --gate->running;
                gate = nullptr;
                open = false;
            }
        }

        ~Pass()
        {
            if (gate != nullptr)
                --gate->running;
        }

        explicit operator bool() const noexcept { return open; }

        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

    private:
        CallbackGate* gate;
        bool open = true;
    };

    // Any thread: no callback starts from now on. Returns once those already running have ended, when
    // `wait`; the message thread, where they run, passes false.
    void shut (bool wait) noexcept
    {
        isShut.store (true);
        while (wait && running.load() > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

private:
    std::atomic<int> running{0};
    std::atomic<bool> isShut{false};
};
} // namespace vrix::osmere
