#include "core/UserFolder.h"

namespace vrix::osmere
{
namespace
{
juce::File& overrideFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File userFolder()
{
    if (overrideFolder() != juce::File())
        return overrideFolder();
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Vorel Science")
        .getChildFile ("VRIX OSMERE");
}

void setUserFolder (const juce::File& folder) { overrideFolder() = folder; }

bool replaceFileWith (const juce::File& file, const juce::String& text)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithText (text, false, false, nullptr))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace vrix::osmere
