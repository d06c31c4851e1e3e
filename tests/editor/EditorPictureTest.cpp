/*
 * Renders the whole editor window to PNG pictures in three skin and scale pairs, after filling the
 * processor's display block with a roll that looks mid-play. Each shot builds a fresh processor
 * and editor, applies the skin and size, sets parameters and runs six timer ticks so the editor
 * takes up the display. Then it snapshots the window and checks that the width matches, that only
 * the vrix shot shows a hint, and that the edges are opaque.
 */
#include "tests/editor/EditorFixture.h"

#include "look/Palette.h"

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;

namespace
{
// A roll that has been playing for a while: three bars of 1/16 steps with faults here and there.
void fillPlayingRoll (DisplayBlock& d)
{
    d.stepBeats = 0.25;
    d.beatsPerBar = 4;
    d.rowBeats = 1.0;
    d.bpm = 120.0;
    d.playing = true;
    d.ppq = 47.3;
    d.row = 47;
    d.roll = 0.8f;
    d.wear = 0.0f;
    d.pad[0] = 0.62f;
    d.pad[1] = 0.31f;
    d.fault = stick;
    d.takeover = 0.4f;
    d.peak = 0.7f;
    // The current step is ppq over stepBeats, truncated: 47.3 / 0.25 = 189.2 gives 189. The loop
    // then fills steps max(0, 189 - 190) = 0 through 189 into the ring, at s % numSteps.
    const auto now = (int64_t) (d.ppq / d.stepBeats);
    for (int64_t s = std::max<int64_t> (0, now - 190); s <= now; ++s)
    {
        auto& entry = d.steps[(size_t) (s % DisplayBlock::numSteps)];
        entry.step = s;
        // Level varies with (s * 37) % 11 and is damped to 0.6 off the beat. For example, s = 4
        // gives 148 % 11 = 5, so 0.25 + 0.7 * 0.5 = 0.6, and s = 5 gives 9, so 0.25 + 0.7 * 0.9 *
        // 0.6 = 0.628.
        entry.level = 0.25f + 0.7f * (float) ((s * 37) % 11) / 10.0f * (s % 4 == 0 ? 1.0f : 0.6f);
        // Faults come in runs of four steps in every twelve (steps 0-3, 12-15, 24-27, and so on),
        // and the kind changes every twelve steps. All other steps carry 0xff.
        entry.fault = (s / 4) % 3 == 0 ? (uint8_t) ((s / 12) % numFaults) : (uint8_t) 0xff;
    }
}

void writePicture (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (OSMERE_PICTURE_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // A JUCE FileOutputStream on an existing file writes at its end, so the old picture is deleted
    // first or the new PNG would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT here returns from writePicture only, but gtest still marks the test failed.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
} // namespace

TEST_F (EditorFixture, PicturesOfTheWholeWindow)
{
    struct Shot
    {
        Skin skin;
        float scale;
        const char* name;
    };
    const Shot shots[] = {{Skin::space, 1.0f, "editor-space-100.png"},
                          {Skin::vrix, 1.0f, "editor-vrix-100.png"},
                          {Skin::space, 1.75f, "editor-space-175.png"}};

    for (const auto& shot : shots)
    {
        makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        auto& e = open();
        e.applySkin (shot.skin);
        // The base size of 1000 x 744 is scaled per shot, so 1.75 gives 1750 x 1302.
        e.setSize (juce::roundToInt (1000.0f * shot.scale), juce::roundToInt (744.0f * shot.scale));
        processor->inputSeen = true;
        fillPlayingRoll (processor->display);
        processor->setIdentity ({"CRACKED WAX", processor->identity().factory});
        setPlain (idx::takeover, 1.0f);
        setPlain (cardIndex (3), 2.0f);
        setPlain (cardIndex (8), 1.0f);
        setPlain (idx::padX, 0.62f);
        setPlain (idx::padY, 0.31f);
        if (shot.skin == Skin::vrix)
            processor->display.pad[0] = 0.1f; // the machine stiff, not yet broken: a hint shows
        for (int i = 0; i < 6; ++i)
            e.timerCallback();
        e.say ("PRESET  |  CRACKED WAX  |  UNDO BRINGS BACK WHAT YOU HAD");

        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), e.getWidth());
        writePicture (image, shot.name);
        // fillPlayingRoll leaves the pad at 0.62 for the space shots, so only the vrix shot at 0.1
        // gets a hint.
        EXPECT_EQ (e.hintText.isNotEmpty(), shot.skin == Skin::vrix);

        // The window is painted all over: the corners carry the background, not nothing.
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 255);
        // The second probe is three pixels in from the right edge at half height.
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 3, image.getHeight() / 2).getAlpha(), 255);
    }
    currentSkin = Skin::space;
}
