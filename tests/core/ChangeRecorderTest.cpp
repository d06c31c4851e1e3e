#include "core/ChangeRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using vrix::osmere::ChangeRecorder;

namespace
{
// Two parameters, their tree and a recorder, with a parameter listener heard after the recorder
// and before the tree's own: the place where a tick or another thread can fall in between.
struct SmallProcessor : juce::AudioProcessor
{
    SmallProcessor() : state (*this, &undo, "SMALL", layout())
    {
        for (auto* p : getParameters())
            p->addListener (&between);
        recorder = std::make_unique<ChangeRecorder> (state, undo);
    }

    ~SmallProcessor() override
    {
        recorder.reset();
        for (auto* p : getParameters())
            p->removeListener (&between);
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"a", 1}, "A", 0.0f, 10.0f, 1.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"b", 1}, "B", 0.0f, 10.0f, 1.0f));
        return l;
    }

    struct Between : juce::AudioProcessorParameter::Listener
    {
        std::function<void()> run;
        void parameterValueChanged (int, float) override
        {
            if (auto once = std::exchange (run, nullptr))
                once();
        }
        void parameterGestureChanged (int, bool) override {}
    };

    float plain (const char* id)
    {
        return state.getParameter (id)->convertFrom0to1 (state.getParameter (id)->getValue());
    }
    float inTree (const char* id) { return (float) state.state.getChildWithProperty ("id", id)["value"]; }
    void set (const char* id, float value) { state.getParameter (id)->setValueNotifyingHost (value / 10.0f); }

    const juce::String getName() const override { return "small"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::UndoManager undo;
    juce::AudioProcessorValueTreeState state;
    Between between;
    std::unique_ptr<ChangeRecorder> recorder;
};
} // namespace

// The recorder hears a change before the tree's own listener has stored it: a tick that falls
// there must still write the new value, whoever made the change.
TEST (ChangeRecorder, ATickBeforeTheTreeHasStoredAChangeStillWritesIt)
{
    for (const bool fromOutside : {false, true})
    {
        SCOPED_TRACE (fromOutside ? "from outside" : "the user's");
        SmallProcessor p;
        const ChangeRecorder::Outside outside (fromOutside ? p.recorder.get() : nullptr);
        p.between.run = [&] { p.recorder->record(); };
        p.set ("a", 4.0f);
        p.recorder->record();
        EXPECT_FLOAT_EQ (p.inTree ("a"), 4.0f);
        EXPECT_EQ (p.undo.canUndo(), !fromOutside);
    }
}

// The audio thread moves a parameter after the recorder has read the user's value and before
// the tree hears it: the parameter keeps the newer value, and undo still brings back the old one.
TEST (ChangeRecorder, TheUsersWriteNeverPutsBackAnOlderValue)
{
    SmallProcessor p;
    struct AudioMovesFirst : juce::ValueTree::Listener
    {
        SmallProcessor& p;
        bool moved = false;
        explicit AudioMovesFirst (SmallProcessor& s) : p (s) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (!std::exchange (moved, true))
                std::thread ([this] { p.set ("a", 7.0f); }).join();
        }
    } audio (p);

    p.set ("a", 4.0f);
    p.state.state.addListener (&audio); // heard before the tree's own listener, which came first
    p.recorder->record();
    p.state.state.removeListener (&audio);

    ASSERT_TRUE (audio.moved);
    EXPECT_FLOAT_EQ (p.plain ("a"), 7.0f);
    p.recorder->record(); // the audio thread's move reaches the tree, outside the step
    EXPECT_FLOAT_EQ (p.inTree ("a"), 7.0f);

    ASSERT_TRUE (p.undo.undo());
    EXPECT_FLOAT_EQ (p.plain ("a"), 1.0f);
    ASSERT_TRUE (p.undo.redo());
    EXPECT_FLOAT_EQ (p.plain ("a"), 4.0f);
}
