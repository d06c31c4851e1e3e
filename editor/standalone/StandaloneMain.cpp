// The standalone app's entry point: a check of the app's settings file, then the app.
#include "editor/StandaloneSettings.h"

#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    vrix::osmere::keepUnreadableStandaloneSettings();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
