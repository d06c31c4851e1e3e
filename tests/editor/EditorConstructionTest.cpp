/*
 * Checks what the editor builds and how it behaves. It covers the two-way link between each
 * control and its parameter, MIDI learn targets, tooltips, styles and captions, and when TEMPO is
 * enabled. It also covers layout rectangles at design size, clean-up of the status callback and
 * the default look when a window closes, and window scale and skin read from the settings file.
 * Controls are paired with parameter indices by boundControls. controlValue and setControl convert
 * between a control and plain parameter units. otherValue picks a value that must visibly change.
 */
#include "../TestFolders.h"
#include "tests/editor/EditorFixture.h"

#include "core/MidiMap.h"
#include "look/Palette.h"

#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;

namespace
{
// Every parameter control of the window with the table index it is bound to.
struct Bound
{
    // Held as a plain Component so sliders, buttons and combo boxes sit in one list, told apart
    // later by dynamic_cast.
    juce::Component* control;
    int index;
};

// Lists 21 named controls, then a light and an amount for every fault and every wear. The test
// expects 57 in all, so faults and wears together come to (57 - 21) / 2 = 18.
std::vector<Bound> boundControls (VrixOsmereEditor& e)
{
    std::vector<Bound> all{{&e.rollButton, idx::rollOn},
                           {&e.mixKnob, idx::mix},
                           {&e.stepBox, idx::rate},
                           {&e.rowBox, idx::row},
                           {&e.paperKnob, idx::seed},
                           {&e.varyButton, idx::vary},
                           {&e.wearButton, idx::wearOn},
                           {&e.driveButton, idx::driveOn},
                           {&e.driveShapeBox, idx::driveShape},
                           {&e.driveRateBox, idx::driveBars},
                           {&e.driveDepthKnob, idx::driveDepth},
                           {&e.snapButton, idx::snap},
                           {&e.handLoopButton, idx::handLoop},
                           {&e.handBarsBox, idx::handBars},
                           {&e.springButton, idx::spring},
                           {&e.holdXButton, idx::holdX},
                           {&e.holdYButton, idx::holdY},
                           {&e.takeoverButton, idx::takeover},
                           {&e.takeoverToBox, idx::takeoverTo},
                           {&e.takeoverBarsBox, idx::takeoverBars},
                           {&e.tempoKnob, idx::tempo}};
    for (int i = 0; i < numFaults; ++i)
    {
        all.push_back ({&e.faults[(size_t) i].light, faultSwitch (i)});
        all.push_back ({&e.faults[(size_t) i].amount, faultAmount (i)});
    }
    for (int k = 0; k < numWears; ++k)
    {
        all.push_back ({&e.wears[(size_t) k].light, wearSwitch (k)});
        all.push_back ({&e.wears[(size_t) k].amount, wearAmount (k)});
    }
    return all;
}

// The control's value in the parameter's plain units.
float controlValue (juce::Component* c)
{
    // Sliders report their value as is and toggle buttons report 1 or 0. Combo box ids start at 1,
    // so the id minus one is the choice index. Any other component gives -1.
    if (auto* slider = dynamic_cast<juce::Slider*> (c))
        return (float) slider->getValue();
    if (auto* button = dynamic_cast<juce::Button*> (c))
        return button->getToggleState() ? 1.0f : 0.0f;
    if (auto* box = dynamic_cast<juce::ComboBox*> (c))
        return (float) (box->getSelectedId() - 1);
    return -1.0f;
}

void setControl (juce::Component* c, float plain)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (c))
    {
        // Synchronous notification runs the control's listeners before returning, so the parameter
        // has moved by the time the test reads it.
        slider->setValue (plain, juce::sendNotificationSync);
    }
    else if (auto* button = dynamic_cast<juce::Button*> (c))
        button->setToggleState (plain > 0.5f, juce::sendNotificationSync);
    else if (auto* box = dynamic_cast<juce::ComboBox*> (c))
        box->setSelectedId ((int) plain + 1, juce::sendNotificationSync);
}

// A plain value of the parameter other than its current one and inside its range.
float otherValue (const juce::RangedAudioParameter& p, float now)
{
    // Tries 60 % of the range, then 20 %, then the end, each snapped to a legal value. The first
    // one more than 1e-3 from `now` is returned. For a 0 to 1 toggle with interval 1, 0.6 snaps to
    // 1; if the toggle is already 1, 0.2 snaps to 0.
    const auto range = p.getNormalisableRange();
    float v = range.start + (range.end - range.start) * 0.6f;
    v = range.snapToLegalValue (v);
    if (std::abs (v - now) < 1.0e-3f)
        v = range.snapToLegalValue (range.start + (range.end - range.start) * 0.2f);
    if (std::abs (v - now) < 1.0e-3f)
        v = range.end;
    return v;
}
} // namespace

TEST_F (EditorFixture, EveryControlFollowsItsParameterAndMovesIt)
{
    auto& e = open();
    const auto controls = boundControls (e);
    // Guards the list against a control being added to the window without being added here.
    ASSERT_EQ (controls.size(), 57u);

    for (const auto& [control, index] : controls)
    {
        SCOPED_TRACE ("index " + std::to_string (index));
        // SCOPED_TRACE above tags every failure in this loop with its parameter index.
        auto* p = processor->params[(size_t) index];
        ASSERT_NE (p, nullptr);

        // Parameter to control.
        const float target = otherValue (*p, plain (index));
        setPlain (index, target);
        EXPECT_NEAR (controlValue (control), plain (index), 1.0e-3f);

        // Control to parameter.
        const float back = otherValue (*p, plain (index));
        setControl (control, back);
        EXPECT_NEAR (plain (index), back, 1.0e-3f);
    }
}

TEST_F (EditorFixture, TooltipsTargetsAndCaptions)
{
    auto& e = open();
    for (const auto& [control, index] : boundControls (e))
    {
        // TAKEOVER learns as an action rather than as its parameter. Every other bound control
        // learns its own parameter index.
        const int expected = index == idx::takeover ? vrix::MidiMap::actionBase + vrix::MidiMap::takeoverAction : index;
        EXPECT_EQ ((int) control->getProperties()["midiTarget"], expected) << "index " << index;
        auto* tip = dynamic_cast<juce::SettableTooltipClient*> (control);
        ASSERT_NE (tip, nullptr);
        EXPECT_TRUE (tip->getTooltip().isNotEmpty()) << "index " << index;
    }

    // These four keys carry fixed learn targets apart from the parameter indices.
    EXPECT_EQ ((int) e.randomKey.getProperties()["midiTarget"], 100000);
    EXPECT_EQ ((int) e.nextButton.getProperties()["midiTarget"], 100001);
    EXPECT_EQ ((int) e.prevButton.getProperties()["midiTarget"], 100002);
    EXPECT_EQ ((int) e.takeoverButton.getProperties()["midiTarget"], 100003);
    // Keys that act on the editor or on files must not be learnable.
    for (juce::Component* none : std::initializer_list<juce::Component*>{
             &e.undoKey, &e.redoKey, &e.historyKey, &e.resetKey, &e.wxyzKey, &e.midiKey, &e.saveButton, &e.presetButton,
             &e.skinButton, &e.clearButton})
        EXPECT_FALSE (none->getProperties().contains ("midiTarget")) << none->getName();

    // Texts that carry a twist of their own.
    EXPECT_EQ (
        e.faults[stick].light.getTooltip(),
        "STICK: the paper catches. A slice repeats, faster the more you RUSH. The light: on / off (off keeps its "
        "amount)");
    EXPECT_EQ (e.wears[dull].amount.getTooltip(), "DULL AMOUNT: how much, the further left the pad");
    EXPECT_EQ (e.faults[stick].amount.getTooltip(), "STICK AMOUNT: how often and how hard");
    EXPECT_EQ (e.handLoopButton.getButtonText(), "LOOP");
    EXPECT_TRUE (e.handLoopButton.getTooltip().startsWith ("HAND LOOP:"));
    EXPECT_EQ (e.faults[flip].light.getButtonText(), "FLIP");
    EXPECT_EQ (e.wears[crush].light.getButtonText(), "CRUSH");
    EXPECT_EQ (e.undoKey.getTooltip(), "UNDO (cmd-Z)");
    EXPECT_EQ (e.wxyzKey.getTooltip(),
               "WXYZ: the suite's WXYZ pad, beside THE PAD. X, Y, Z and W each move a control (or four corners blend), "
               "with TEMPLATES, HOLD, DRIVE and MIDI LEARN");
    EXPECT_EQ (e.skinButton.getTooltip(),
               "SKIN (SPACE / VRIX) and SIZE (70 to 175 %). You can also drag the bottom-right corner.");
    EXPECT_TRUE (e.midiKey.getTooltip().startsWith ("MIDI: what your controller is linked to."));
    EXPECT_TRUE (e.padView.getTooltip().startsWith ("THE PAD. The centre is the grid"));
    EXPECT_TRUE (e.cardStrip.getTooltip().endsWith ("MIDI LEARN a cell, or fill the card"));

    // Styles read by the look.
    EXPECT_EQ (e.rollButton.getProperties()["style"].toString(), "roll");
    EXPECT_EQ (e.wearButton.getProperties()["style"].toString(), "player");
    EXPECT_EQ (e.wears[dust].light.getProperties()["style"].toString(), "player");
    EXPECT_EQ (e.wears[dust].amount.getProperties()["side"].toString(), "roll");
    EXPECT_EQ (e.tempoKnob.getProperties()["side"].toString(), "text");
    EXPECT_EQ (e.driveDepthKnob.getProperties()["side"].toString(), "text");
    EXPECT_EQ (e.clearButton.getProperties()["style"].toString(), "pill");
    EXPECT_FALSE (e.saveButton.getProperties().contains ("style"));

    // Only MIX, PAPER and TEMPO are captioned, in that order.
    ASSERT_EQ (e.captions.size(), 3u);
    EXPECT_EQ (e.captions[0].first, &e.mixKnob);
    EXPECT_EQ (e.captions[0].second, "MIX");
    EXPECT_EQ (e.captions[1].first, &e.paperKnob);
    EXPECT_EQ (e.captions[1].second, "PAPER");
    EXPECT_EQ (e.captions[2].first, &e.tempoKnob);
    EXPECT_EQ (e.captions[2].second, "TEMPO");

    // STEP lists its choices with ids from 1 and shows the default.
    EXPECT_EQ (e.stepBox.getItemText (0), "1/8");
    EXPECT_EQ (e.stepBox.getItemText (2), "1/32");
    // The default STEP choice is id 2, the second item.
    EXPECT_EQ (e.stepBox.getSelectedId(), 2);
}

TEST_F (EditorFixture, TempoIsEnabledOnlyInTheStandaloneApplication)
{
    // A processor made with the default wrapper type is not standalone, so TEMPO is greyed.
    EXPECT_FALSE (open().tempoKnob.isEnabled());

    // makeProcessor drops the editor and processor first, so open() builds a fresh pair for the
    // standalone wrapper.
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (open().tempoKnob.isEnabled());
}

TEST_F (EditorFixture, DoubleClickingMixReturnsItToItsDefault)
{
    auto& e = open();
    EXPECT_TRUE (e.mixKnob.isDoubleClickReturnEnabled());
    // The double-click return value is MIX's default of 1.0.
    EXPECT_NEAR (e.mixKnob.getDoubleClickReturnValue(), 1.0, 1.0e-6);
}

// All rectangles are in design coordinates at the 1000 by 744 size.
TEST_F (EditorFixture, LayoutPlacesTheRowsOfTheDesign)
{
    auto& e = open();
    EXPECT_EQ (e.faultsArea, juce::Rectangle<int> (24, 470, 640, 250));
    EXPECT_EQ (e.cardArea, juce::Rectangle<int> (676, 470, 300, 110));
    EXPECT_EQ (e.motionArea, juce::Rectangle<int> (676, 588, 300, 132));
    EXPECT_EQ (e.takeoverBarsBox.getBounds(), juce::Rectangle<int> (894, 624, 68, 24));
    EXPECT_EQ (e.driveButton.getBounds(), juce::Rectangle<int> (610, 386, 62, 24));
    EXPECT_EQ (e.handLoopButton.getBounds().getY(), 416);
    EXPECT_EQ (e.holdXButton.getBounds(), juce::Rectangle<int> (852, 416, 52, 24));
    // Fault 12's light is expected at x = 38 + 2 * 122 = 282.
    EXPECT_EQ (e.faults[12].light.getBounds(), juce::Rectangle<int> (38 + 2 * 122, 636, 76, 24));
    // Wear 4's amount knob is expected at x = 68 + 5 * 108 = 608.
    EXPECT_EQ (e.wears[4].amount.getBounds(), juce::Rectangle<int> (68 + 5 * 108, 677, 34, 34));
    EXPECT_EQ (e.depthLabel.getBounds(), juce::Rectangle<int> (830, 392, 38, 12));
    // Checked relative to PREV, since the preset keys follow the title and its place depends on
    // the skin.
    EXPECT_EQ (e.presetButton.getX(), e.prevButton.getRight() + 26);
}

TEST_F (EditorFixture, ClosingTheWindowDropsTheStatusCallbackAndTheDefaultLook)
{
    open();
    // Opening the editor installs the status callback. Calling it must land in the editor's status
    // text.
    ASSERT_TRUE (processor->onStatus != nullptr);
    processor->onStatus ("MIDI  |  SOMETHING");
    EXPECT_EQ (editor->statusText, "MIDI  |  SOMETHING");
    // Destroying the editor must clear the callback and stop its look from being the default.
    editor.reset();
    EXPECT_TRUE (processor->onStatus == nullptr);
    EXPECT_EQ (dynamic_cast<vrix::osmere::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the look of a closed editor must not stay the default";
}

// Two instances in one host, each with its editor open: whichever closes first, the other keeps the
// body face for every text it draws.
TEST_F (EditorFixture, AnOpenEditorKeepsTheBodyFaceWhenAnotherCloses)
{
    // Reads the typeface the look resolves for body text at size 14.
    const auto bodyFace = [] { return LookAndFeel::font (14.0f).getTypefacePtr()->getName(); };
    const auto picture = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds()); };
    // Compares every pixel of the two snapshots, then their bounds.
    const auto samePicture = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return a.getBounds() == b.getBounds();
    };

    // Runs once with the newer editor closing first and once with the older one, to catch either
    // order.
    for (const bool newerClosesFirst : {true, false})
    {
        SCOPED_TRACE (newerClosesFirst ? "the newer editor closes first" : "the older editor closes first");
        // Gives each pass a fresh processor and editor from the fixture. The fixture's editor is
        // always the older of the two.
        makeProcessor();
        open();
        // A second instance made outside the fixture, standing in for another copy of the editor
        // in the same host.
        auto otherProcessor = std::make_unique<VrixOsmereProcessor>();
        auto other = std::make_unique<VrixOsmereEditor> (*otherProcessor);
        auto& staying = newerClosesFirst ? *editor : *other;
        ASSERT_TRUE (bodyFace().startsWith ("Saira Condensed"));
        // Snapshot of SAVE taken while both editors are open, for comparison after one of them
        // closes.
        const auto label = picture (staying.saveButton);

        if (newerClosesFirst)
            other.reset();
        else
            editor.reset();

        EXPECT_TRUE (bodyFace().startsWith ("Saira Condensed")) << bodyFace();
        EXPECT_TRUE (samePicture (picture (staying.saveButton), label)) << "SAVE is drawn in another face";

        // Closes whatever is still open, so neither look may stay the default once both are gone.
        editor.reset();
        other.reset();
        EXPECT_EQ (dynamic_cast<vrix::osmere::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
            << "no closed editor's look stays the default";
    }
}

// The window scale from the settings file.

struct ScaleCase
{
    // The scale text written to the settings file, and the window size expected from it.
    const char* stored;
    int width, height;
};

class EditorScale : public EditorFixture, public ::testing::WithParamInterface<ScaleCase>
{
};

TEST_P (EditorScale, OpensAtTheStoredScaleWithinItsLimits)
{
    writeSettings ("scale", GetParam().stored);
    auto& e = open();
    EXPECT_EQ (e.getWidth(), GetParam().width);
    EXPECT_EQ (e.getHeight(), GetParam().height);
}

// Scale runs from 0.7 to 1.75 of 1000 by 744 design size, with heights rounded. 0.85 gives 850 by
// 632.4, so 632. 2.5 and 1e300 clamp to 1.75, giving 1750 by 1302. 0.5, 0, -3 and text that is not
// a number all give 0.7, that is 700 by 520.8, so 521.
INSTANTIATE_TEST_SUITE_P (Stored, EditorScale,
                          ::testing::Values (ScaleCase{"2.5", 1750, 1302}, ScaleCase{"0.5", 700, 521},
                                             ScaleCase{"0.85", 850, 632}, ScaleCase{"1.0", 1000, 744},
                                             ScaleCase{"1.75", 1750, 1302},
                                             // Text that is no good number opens at the smallest size.
                                             ScaleCase{"big", 700, 521}, ScaleCase{"nan", 700, 521},
                                             ScaleCase{"0", 700, 521}, ScaleCase{"-3", 700, 521},
                                             ScaleCase{"1e300", 1750, 1302}));

TEST_F (EditorFixture, WithoutASettingsFileTheWindowOpensAtDesignSizeInSpace)
{
    // Starts from VRIX, so only the editor itself can switch the skin to SPACE.
    currentSkin = Skin::vrix;
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 744);
    EXPECT_EQ (currentSkin, Skin::space);
    EXPECT_FALSE (VrixOsmereEditor::settingsFile().exists()) << "opening must write nothing";
}

TEST_F (EditorFixture, ASettingsFileThatIsNoXmlGivesTheDefaults)
{
    // Text with no XML structure must be ignored in favour of the defaults.
    ASSERT_TRUE (VrixOsmereEditor::settingsFile().replaceWithText ("scale=2\nskin=0\n\x01\x02 not xml"));
    currentSkin = Skin::vrix;
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (currentSkin, Skin::space);

    // An unreadable one (a folder in its place) does the same.
    editor.reset();
    VrixOsmereEditor::settingsFile().deleteFile();
    // A folder where the file should be cannot be read. It must give the same defaults, with no
    // failure.
    VrixOsmereEditor::settingsFile().createDirectory();
    currentSkin = Skin::vrix;
    auto& again = open();
    EXPECT_EQ (again.getWidth(), 1000);
    EXPECT_EQ (currentSkin, Skin::space);
}

TEST_F (EditorFixture, OnlyAPlainZeroChoosesVrix)
{
    // Only the exact text 0 selects VRIX. Other numbers, fractions, words and empty text all give
    // SPACE.
    const std::pair<const char*, Skin> cases[] = {{"0", Skin::vrix},   {"1", Skin::space},   {"7", Skin::space},
                                                  {"-1", Skin::space}, {"abc", Skin::space}, {"", Skin::space},
                                                  {"0.5", Skin::space}};
    for (const auto& [stored, skin] : cases)
    {
        // Dropping the editor first makes open() read the settings file written next.
        editor.reset();
        writeSettings ("skin", stored);
        open();
        EXPECT_EQ (currentSkin, skin) << "stored \"" << stored << "\"";
    }
}

TEST_F (EditorFixture, ResizingScalesTheWholeDesignByTheWidth)
{
    auto& e = open();
    // 1300 is 1.3 times the design width. The design is scaled whole, so a key at design point
    // (768, 16) shows at (998.4, 20.8).
    e.setSize (1300, 967);
    const auto at = e.getLocalPoint (&e.randomKey, juce::Point<float> (0.0f, 0.0f));
    EXPECT_NEAR (at.x, 998.4f, 1.0e-3f);
    EXPECT_NEAR (at.y, 20.8f, 1.0e-3f);
    // The content keeps its design bounds and is scaled rather than laid out again.
    EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1000, 744));

    auto* limits = e.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The limits match the 0.7 to 1.75 scale range and the 1000 by 744 aspect ratio.
    EXPECT_EQ (limits->getMinimumWidth(), 700);
    EXPECT_EQ (limits->getMaximumHeight(), 1302);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 1000.0 / 744.0, 1.0e-9);
}

TEST_F (EditorFixture, ASkinChangeMovesThePresetKeysWithTheTitleAndIsRemembered)
{
    writeSettings ("skin", "1");
    // Records PREV's place under SPACE, to compare after switching to SPACE from VRIX.
    const int spaceX = open().prevButton.getX();
    editor.reset();

    writeSettings ("skin", "0");
    auto& e = open();
    ASSERT_EQ (currentSkin, Skin::vrix);
    // Switching skins at runtime must move the preset keys where a fresh SPACE editor puts them,
    // and write skin 1 to the file.
    e.applySkin (Skin::space);
    EXPECT_EQ (e.prevButton.getX(), spaceX);

    juce::PropertiesFile stored (VrixOsmereEditor::settingsFile(), VrixOsmereEditor::settingsOptions());
    EXPECT_EQ (stored.getIntValue ("skin", -1), 1);
}

TEST (EditorSettings, LiveBesideTheStandaloneWrappersOwnOnLinux)
{
    // An empty folder restores the default settings location under the user's home directory. The
    // scratch folder is put back afterwards, so later tests do not touch it.
    VrixOsmereEditor::setSettingsFolder ({});
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (VrixOsmereEditor::settingsFile(), home.getChildFile (".config/Vorel Science/VRIX OSMERE.settings"));
    VrixOsmereEditor::setSettingsFolder (vrix::osmere::test::scratchSettingsFolder());
}
