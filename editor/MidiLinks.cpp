/*
 * Builds and handles the editor's MIDI popup, which lists the learned links and holds the channel,
 * program change and ports settings. midiLinksMenu reads the processor's map and settings into a
 * menu. showMidiLinks shows that menu next to the MIDI key and hands the chosen id to
 * midiLinksResult. The handoff goes through a SafePointer, so a result that arrives after the
 * editor is gone is dropped. The ids in the anonymous namespace tie the two methods together.
 * Items added with id -1 are disabled and only inform.
 */
#include "editor/OsmereEditor.h"

#include "core/MidiMap.h"
#include "core/UserFolder.h"
#include "editor/MidiMenus.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

// The standalone wrapper's holder needs both modules above first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Channel items use omniId plus the channel number, 0 to 16, which gives 1000 to 1016; this range
// stays below programChangeId, and midiLinksMenu and midiLinksResult must agree on every id.
constexpr int forgetAllId = 1, cancelLearnId = 2, omniId = 1000, programChangeId = 1020, portsId = 1041,
              hostPortsId = 1063;
constexpr int listedLinks = 48;

// The standalone application owns its devices; in a host the host routes MIDI.
juce::StandalonePluginHolder* standaloneHolder()
{
    // With no application instance factory there is no standalone application, so the result is
    // null and the menu offers the host's ports instead.
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        return nullptr;
    return juce::StandalonePluginHolder::getInstance();
}

juce::String channelText (int channel)
{
    // Channel 0 listens to every channel: 0 gives "OMNI", 5 gives "5".
    return channel == 0 ? juce::String ("OMNI") : juce::String (channel);
}

juce::String settingsText (const VrixOsmereProcessor& processor)
{
    return "MIDI  |  CHANNEL " + channelText (processor.channel.load()) + "  |  PROGRAM CHANGE " +
           (processor.programChange.load() ? "ON" : "OFF");
}
} // namespace

juce::PopupMenu VrixOsmereEditor::midiLinksMenu() const
{
    // With no map the list is empty, so the menu shows "Nothing learned yet" and FORGET ALL is
    // disabled.
    const auto links =
        processor.midiMap != nullptr ? processor.midiMap->getLinks() : std::vector<vrix::MidiMap::Link>{};

    juce::PopupMenu menu;
    menu.addSectionHeader ("Right-click any knob, switch or the pad > MIDI LEARN");
    if (links.empty())
        menu.addItem (-1, "Nothing learned yet", false);
    for (size_t i = 0; i < links.size() && i < (size_t) listedLinks; ++i)
        menu.addItem (-1,
                      "CC " + juce::String (links[i].cc) + "  ch " + juce::String (links[i].channel) + "   >   " +
                          processor.describeMidiTarget (links[i].target),
                      false);
    // With 50 links, the first 48 are listed and then "... and 2 more".
    if (links.size() > (size_t) listedLinks)
        menu.addItem (-1, "... and " + juce::String ((int) links.size() - listedLinks) + " more", false);
    menu.addSeparator();
    menu.addItem (-1, "PROGRAM CHANGE picks a factory preset", false);
    // CANCEL appears only while a learn is armed, that is, while learnTarget holds a target of 0
    // or more.
    if (processor.midiMap != nullptr && processor.midiMap->learnTarget.load() >= 0)
        menu.addItem (cancelLearnId, "CANCEL MIDI LEARN");
    menu.addItem (forgetAllId, "Forget all MIDI learn", !links.empty());
    menu.addSeparator();
    menu.addSectionHeader ("MIDI SETTINGS  (kept with the project)");

    const int channel = processor.channel.load();
    juce::PopupMenu listens;
    // Each item's tick marks the channel now in use.
    listens.addItem (omniId, "OMNI  (every channel)", true, channel == 0);
    for (int c = 1; c <= 16; ++c)
        listens.addItem (omniId + c, "CHANNEL " + juce::String (c), true, channel == c);
    menu.addSubMenu ("LISTENS ON:  " + channelText (channel), listens);

    menu.addItem (programChangeId, "PROGRAM CHANGE PICKS PRESETS", true, processor.programChange.load());
    if (standaloneHolder() != nullptr)
        menu.addItem (portsId, "PORTS ...  (the standalone's audio and MIDI devices)");
    else
        menu.addItem (hostPortsId, "PORTS: the host's (in a DAW or VELDARO, the host routes MIDI)", false);
    return menu;
}

void VrixOsmereEditor::midiLinksResult (int result)
{
    if (result == forgetAllId && processor.midiMap != nullptr)
    {
        // The report on writing the map file is appended to the status text.
        const auto write = processor.midiMap->forgetAll();
        say ("MIDI LEARN  |  ALL LINKS FORGOTTEN" +
             vrix::osmere::writeReportText (write, vrix::MidiMap::defaultFile()));
    }
    else if (result == cancelLearnId)
    {
        if (vrix::osmere::ui::cancelLearn (processor))
            say ("MIDI LEARN  |  CANCELLED");
    }
    else if (result >= omniId && result <= omniId + 16)
    {
        // A result of 1005 sets channel 5, and 1000 sets OMNI.
        processor.channel.exchange (result - omniId);
        say (settingsText (processor));
    }
    else if (result == programChangeId)
    {
        // The load and the exchange are two separate steps, so the result is a toggle of the value
        // read.
        processor.programChange.exchange (!processor.programChange.load());
        say (settingsText (processor));
    }
    else if (result == portsId)
    {
        // The holder is looked up again at choice time, not taken from when the menu was built.
        if (auto* holder = standaloneHolder())
        {
            holder->showAudioSettingsDialog();
            say ("MIDI  |  PORTS");
        }
    }
}

void VrixOsmereEditor::showMidiLinks()
{
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    vrix::osmere::ui::showMenu (midiLinksMenu(), juce::PopupMenu::Options().withTargetComponent (&midiKey),
                                [safe] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->midiLinksResult (result);
                                });
}
