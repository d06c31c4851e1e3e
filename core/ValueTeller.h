#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace vrix::osmere
{
// Tells a parameter's listeners (the plug-in wrapper, the editor's controls) of a value a host set
// without them, from a thread of the plug-in's own. A host's thread must not: the message thread may
// hold that parameter's listener lock while it waits for that host. The message thread must not either:
// the wrapper would report the value to the host as an edit of the plug-in's, which a host plays back
// after its own later changes. Heard off the message thread, the wrapper passes it on with the next
// block, as it does a host's own change.
class ValueTeller : private juce::Thread
{
public:
    explicit ValueTeller (juce::AudioProcessor& processor);
    ~ValueTeller() override;

    // Any thread: parameter `index` is to be told of its value at the next go().
    void add (int index) noexcept { due[(size_t) index].store (true); }

    // Message thread: tells what was added, on the teller's thread.
    void go() { wake.signal(); }

    // Tells nothing more; returns once the teller's thread has ended.
    void stop();

private:
    void run() override;

    juce::AudioProcessor& processor;
    std::unique_ptr<std::atomic<bool>[]> due;
    juce::WaitableEvent wake;
};
} // namespace vrix::osmere
