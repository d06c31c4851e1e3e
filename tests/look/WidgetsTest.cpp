/*
 * Tests the look's widgets by calling their mouse handlers directly with synthetic events and
 * sampling painted pixels. Learnable wrappers must ignore right-button and ctrl-left presses on
 * knobs, toggles and icon keys, yet still end a drag whose release carries ctrl. IconKey takes its
 * name as text and tooltip, colours its icon by toggle, hover and enabled state, and draws a pill
 * or a rounded backing depending on the skin. render paints at four times size, so point (x, y) of
 * a widget is sampled at (4x, 4y), and the last test saves reference sheets per skin.
 */
#include "LookTestSupport.h"

#include "look/Widgets.h"

using namespace looktest;
using vrix::osmere::palette;
using vrix::osmere::ui::IconKey;
using vrix::osmere::ui::Learnable;

// Adds nothing to LookFixture; it only gives these tests a shared fixture name.
class WidgetsTest : public LookFixture
{
};

namespace
{
// Presses at the middle of `c`, drags 60 px up and right, releases, all with `mods`.
void pressAndDrag (juce::Component& c, juce::ModifierKeys mods)
{
    const juce::Point<float> start (c.getWidth() * 0.5f, c.getHeight() * 0.5f);
    const auto end = start + juce::Point<float> (60.0f, -60.0f);
    // The drag events pass start as the press point, so the slider measures 20 px and then 60 px
    // of travel from the same origin.
    c.mouseDown (mouseEvent (c, start, mods));
    c.mouseDrag (mouseEvent (c, start + juce::Point<float> (20.0f, -20.0f), mods, start, true));
    c.mouseDrag (mouseEvent (c, end, mods, start, true));
    c.mouseUp (mouseEvent (c, end, mods, start, true));
}

// A press and a release at one point, with no drag between them.
void click (juce::Component& c, juce::ModifierKeys mods)
{
    const juce::Point<float> centre (c.getWidth() * 0.5f, c.getHeight() * 0.5f);
    c.mouseDown (mouseEvent (c, centre, mods));
    c.mouseUp (mouseEvent (c, centre, mods));
}

template <class Slider> void setUpKnob (Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (0.0, 1.0);
    // Starts at mid-range without notifying, so a move in either direction shows as a change from
    // 0.5.
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setBounds (0, 0, 48, 48);
    knob.setVisible (true);
}

// Draws `c` four times larger onto the window background so each stroke covers whole pixels.
juce::Image render (juce::Component& c, int scale = 4)
{
    // The canvas takes the widget's unscaled size plus the scale, and the transform then maps
    // widget units onto 4 x 4 pixel blocks.
    auto image = canvas (c.getWidth(), c.getHeight(), scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    c.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST_F (WidgetsTest, LearnableKnobIgnoresPopupClicks)
{
    // A plain framework knob moves on a right-drag: the fault the learnable control exists to stop.
    juce::Slider plain;
    setUpKnob (plain);
    pressAndDrag (plain, rightButton);
    // The plain slider is the control case: the same right-drag must leave the learnable knob at
    // 0.5.
    EXPECT_NE (plain.getValue(), 0.5);

    for (auto mods : {rightButton, ctrlLeft})
    {
        Learnable<juce::Slider> knob;
        setUpKnob (knob);
        pressAndDrag (knob, mods);
        EXPECT_EQ (knob.getValue(), 0.5);
    }

    Learnable<juce::Slider> knob;
    setUpKnob (knob);
    pressAndDrag (knob, leftButton);
    // A left drag up and to the right raises the rotary value.
    EXPECT_GT (knob.getValue(), 0.5);
}

TEST_F (WidgetsTest, LearnableKnobReleasedWithCtrlStillEndsItsDrag)
{
    Learnable<juce::Slider> knob;
    setUpKnob (knob);
    int ends = 0;
    knob.onDragEnd = [&ends] { ++ends; };
    const juce::Point<float> start (24.0f, 24.0f);
    // A plain press released with ctrl held still ends the drag, so the host's gesture closes.
    knob.mouseDown (mouseEvent (knob, start, leftButton));
    knob.mouseDrag (mouseEvent (knob, start + juce::Point<float> (0.0f, 20.0f), leftButton, start, true));
    // The press and the drag are plain, but the release carries ctrl; the downward drag must still
    // lower the value and call onDragEnd once.
    knob.mouseUp (mouseEvent (knob, start + juce::Point<float> (0.0f, 20.0f), ctrlLeft, start, true));
    EXPECT_EQ (ends, 1);
    EXPECT_LT (knob.getValue(), 0.5);
}

TEST_F (WidgetsTest, LearnableButtonsIgnorePopupClicks)
{
    for (auto mods : {rightButton, ctrlLeft, leftButton})
    {
        // Only the plain left click may toggle or click; right and ctrl-left are the popup
        // gestures.
        const bool plainClick = mods == leftButton;

        Learnable<juce::TextButton> toggle ("ROLL");
        toggle.setClickingTogglesState (true);
        toggle.setBounds (0, 0, 60, 22);
        toggle.setVisible (true);
        click (toggle, mods);
        EXPECT_EQ (toggle.getToggleState(), plainClick);

        Learnable<IconKey> key ("UNDO", IconKey::undoArrow);
        int clicks = 0;
        key.onClick = [&clicks] { ++clicks; };
        key.setBounds (0, 0, 26, 26);
        key.setVisible (true);
        click (key, mods);
        EXPECT_EQ (clicks, plainClick ? 1 : 0);
    }
}

TEST_F (WidgetsTest, IconKeyTakesItsNameAsTextAndTooltip)
{
    IconKey key ("RANDOM: roll the faults", IconKey::die);
    EXPECT_EQ (key.getName(), "RANDOM: roll the faults");
    EXPECT_EQ (key.getButtonText(), "RANDOM: roll the faults");
    EXPECT_EQ (key.getTooltip(), "RANDOM: roll the faults");
    // A die key reports type 0.
    EXPECT_EQ (key.type, 0);
    // The skin button has a fixed name and a tooltip starting with the skin keys.
    EXPECT_EQ (SkinButton().getName(), "skin");
    EXPECT_TRUE (SkinButton().getTooltip().startsWith ("SKIN (SPACE / VRIX)"));
}

TEST_F (WidgetsTest, IconKeyColoursByState)
{
    // The middle pip of the die is solid icon colour at (13, 13) of a 26 x 26 key.
    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        const auto& p = palette();
        // The backing is the window colour overlaid with colour 9 at a strength that depends on
        // whether the skin has headingFace.
        const auto backing = p[0].overlaidWith (p.headingFace ? p.at (9, 0x24) : p.at (9, 0x33));

        const struct
        {
            bool on, enabled;
            juce::Button::ButtonState state;
            juce::Colour expected;
            const char* what;
        } cases[] = {
            {false, true, juce::Button::buttonNormal, p[7], "resting"},
            {false, true, juce::Button::buttonOver, p[8], "under the mouse"},
            {true, true, juce::Button::buttonNormal, p[9], "on"},
            {true, false, juce::Button::buttonNormal, backing.overlaidWith (p.at (7, 0x59)), "on and disabled"},
            {false, false, juce::Button::buttonNormal, p[0].overlaidWith (p.at (7, 0x59)), "disabled"},
        };
        for (auto c : cases)
        {
            IconKey key ("RANDOM", IconKey::die);
            key.setBounds (0, 0, 26, 26);
            key.setVisible (true);
            key.setToggleState (c.on, juce::dontSendNotification);
            key.setEnabled (c.enabled);
            key.setState (c.state);
            const auto image = render (key);
            // 13 * 4 + 2 = 54 samples the middle of the 4 x 4 block that holds widget point (13,
            // 13).
            EXPECT_TRUE (colourNear (image.getPixelAt (13 * 4 + 2, 13 * 4 + 2), c.expected))
                << skinName (skin) << ", " << c.what;
        }
    }
}

TEST_F (WidgetsTest, IconKeyBackingIsAPillOrARoundedRectangleBySkin)
{
    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        const auto& p = palette();
        const auto backing = p[0].overlaidWith (p.headingFace ? p.at (9, 0x24) : p.at (9, 0x33));

        IconKey key ("HISTORY", IconKey::clock);
        key.setBounds (0, 0, 40, 26);
        key.setVisible (true);
        // A pressed key draws its backing, which the samples below look for.
        key.setState (juce::Button::buttonDown);
        const auto image = render (key);

        // Above the icon, inside the backing on both skins.
        EXPECT_TRUE (colourNear (image.getPixelAt (20 * 4, 3 * 4), backing)) << skinName (skin);
        // Near the top-left corner: inside a corner of radius 3, outside a pill's end.
        const auto corner = image.getPixelAt (10, 10);
        // headingFace skins draw a rounded rectangle that covers this point; the others draw a
        // pill whose round end leaves the window colour.
        if (p.headingFace)
            EXPECT_TRUE (colourNear (corner, backing)) << skinName (skin);
        else
            EXPECT_TRUE (colourNear (corner, p[0])) << skinName (skin);

        // A key at rest draws no backing.
        key.setState (juce::Button::buttonNormal);
        // The same point above the icon shows the window colour once the key is at rest.
        EXPECT_TRUE (colourNear (render (key).getPixelAt (20 * 4, 3 * 4), p[0])) << skinName (skin);
    }
}

TEST_F (WidgetsTest, WidgetPictures)
{
    // Seven icon types, one per column, with the eighth column given to the skin button.
    const int types[] = {0, 1, 2, 3, 4, 5, 7};
    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        constexpr int scale = 4, cell = 34;
        auto sheet = canvas (cell * 8, cell * 5, scale);
        juce::Graphics g (sheet);
        g.addTransform (juce::AffineTransform::scale ((float) scale));

        // Rows: resting, under the mouse, on, down, on and disabled; the last column is the skin button.
        for (int row = 0; row < 5; ++row)
        {
            for (int col = 0; col < 8; ++col)
            {
                std::unique_ptr<juce::Button> button;
                if (col < 7)
                    button = std::make_unique<IconKey> ("KEY", types[col]);
                else
                    button = std::make_unique<SkinButton>();
                // Each 26 px key sits 4 px inside its 34 px cell, leaving equal margins.
                button->setBounds (col * cell + 4, row * cell + 4, 26, 26);
                button->setVisible (true);
                // Rows 2 and 4 are toggled on, and row 4 is also disabled, so it shows the
                // on-and-disabled look.
                button->setToggleState (row == 2 || row == 4, juce::dontSendNotification);
                button->setEnabled (row != 4);
                button->setState (row == 1   ? juce::Button::buttonOver
                                  : row == 3 ? juce::Button::buttonDown
                                             : juce::Button::buttonNormal);
                // Saving the state per key stops each setOrigin adding to the previous one.
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (button->getPosition());
                button->paintEntireComponent (g, false);
            }
        }
        savePicture (sheet, juce::String ("widgets-") + skinName (skin));
    }
}
