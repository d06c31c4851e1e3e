// The standalone app: the framework's own, but for the settings its window keeps, which are read and
// saved as every other user file is.
#include "editor/StandaloneSettings.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

// The standalone wrapper's window needs both modules above first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace vrix::osmere
{
namespace
{
class StandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = std::make_unique<StandaloneAppSettings>();
#ifdef JucePlugin_PreferredChannelConfigurations
        juce::StandalonePluginHolder::PluginInOuts channels[] = {JucePlugin_PreferredChannelConfigurations};
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> inOuts (channels,
                                                                              juce::numElementsInArray (channels));
#else
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> inOuts;
#endif
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false, juce::String(), nullptr, inOuts);
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The window puts its position, the audio setup and the input's mute into the settings as it
        // goes; they are saved after that.
        window = nullptr;
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // A dialog still open is closed first, and the quit asked again once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<StandaloneAppSettings> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace
} // namespace vrix::osmere

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new vrix::osmere::StandaloneApp();
}
