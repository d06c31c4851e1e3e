/*
 * Implements a dock of toggle chips, quick-pick buttons, an optional amount slider and ROLL, CLOSE
 * and ORIGINAL buttons. Chips hold the chosen keys. pick() sets them all at once, and every change
 * re-runs updateRollEnabled so ROLL is disabled while nothing is ticked. Choices leave only
 * through onRoll (the ticked keys and the amount as 0..1), onClose and onOriginal. Return rolls
 * and Escape closes. getState and setState save and restore the amount and ticks as "amount|key
 * key".
 */
#include "look/RandomDock.h"

#include "look/Legible.h"
#include "look/LookAndFeel.h"
#include "look/Palette.h"

namespace vrix::osmere::ui
{
namespace
{
// This is the slider's starting value and also its double-click value.
constexpr double defaultAmount = 60.0;

// A leading decimal integer: blanks skipped, an optional sign, digits up to the first other
// character; 0 without digits. Saturates rather than overflowing on absurdly long digit runs.
int leadingInteger (const juce::String& text)
{
    auto t = text.getCharPointer();
    while (*t == ' ' || *t == '\t')
        ++t;
    bool negative = false;
    if (*t == '-' || *t == '+')
        negative = (*t++ == '-');
    juce::int64 value = 0;
    for (; t.isDigit(); ++t)
        value = juce::jmin ((juce::int64) 1000000000, value * 10 + (juce::int64) (*t - '0'));
    return (int) (negative ? -value : value);
}
} // namespace

RandomDock::RandomDock (std::vector<Chip> chipList, std::vector<Quick> quick, const juce::StringArray& ticked,
                        Words texts)
    : rollButton ("ROLL"), closeButton ("CLOSE"), originalButton ("ORIGINAL"), words (std::move (texts))
{
    setWantsKeyboardFocus (true);

    for (const auto& chip : chipList)
    {
        auto button = std::make_unique<ChipButton>();
        button->key = chip.key;
        button->setButtonText (chip.key);
        button->setTooltip (chip.tip);
        button->setClickingTogglesState (true);
        button->getProperties().set ("style", "pill");
        // The chip has already toggled itself at this point, so the enabled check sees the new
        // state.
        button->onClick = [this]
        {
            updateRollEnabled();
            repaint();
        };
        addAndMakeVisible (*button);
        chips.push_back (std::move (button));
    }

    for (const auto& q : quick)
    {
        auto button = std::make_unique<juce::TextButton> (q.label);
        button->getProperties().set ("style", "pill");
        // "everything" is chosen when the key count equals the chip count. The keys themselves are
        // not compared.
        button->setTooltip ("Tick " + ((size_t) q.keys.size() == chips.size() ? juce::String ("everything")
                                                                              : q.keys.joinIntoString (", ")));
        const auto keys = q.keys;
        // The keys are captured by value, so the lambda keeps its own copy independent of the
        // quick list.
        button->onClick = [this, keys] { pick (keys); };
        addAndMakeVisible (*button);
        quickButtons.emplace_back (std::move (button), q.keys);
    }

    amount.setSliderStyle (juce::Slider::LinearHorizontal);
    amount.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    amount.setRange (0.0, 100.0, 1.0);
    amount.setValue (defaultAmount, juce::dontSendNotification);
    amount.setDoubleClickReturnValue (true, defaultAmount);
    amount.setTooltip ("AMOUNT: subtle (a nudge from where it is) .. wild (anything goes). Double-click = 60%");
    amount.onValueChange = [this] { repaint(); };
    addChildComponent (amount);
    // The slider exists in every dock but is only shown when the words ask for it. paint() draws
    // its label and readout under the same flag.
    amount.setVisible (words.showAmount);

    rollButton.getProperties().set ("style", "pill");
    rollButton.setToggleState (true, juce::dontSendNotification);
    rollButton.setButtonText (words.rollLabel);
    rollButton.setTooltip (words.rollTip);
    rollButton.onClick = [this] { roll(); };
    addAndMakeVisible (rollButton);

    closeButton.getProperties().set ("style", "pill");
    closeButton.setButtonText (words.closeLabel);
    closeButton.setTooltip (words.closeTip);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    originalButton.getProperties().set ("style", "pill");
    originalButton.onClick = [this]
    {
        if (onOriginal)
            onOriginal();
    };
    addChildComponent (originalButton);

    // Keys belong to the dock: a clicked chip holding the focus would take Return for itself.
    for (auto* button : getChildren())
        button->setWantsKeyboardFocus (false);

    // This sets the hidden ORIGINAL state. pick() then applies the saved ticks and sets ROLL's
    // enabled state.
    setOriginal (false, false);
    pick (ticked);
}

RandomDock::~RandomDock() = default;

juce::StringArray RandomDock::tickedKeys() const
{
    juce::StringArray keys;
    // Keys come out in chip order, not in the order they were ticked.
    for (const auto& chip : chips)
        if (chip->getToggleState())
            keys.add (chip->key);
    return keys;
}

void RandomDock::updateRollEnabled()
{
    rollButton.setEnabled (!tickedKeys().isEmpty());
}

void RandomDock::roll()
{
    const auto keys = tickedKeys();
    // This repeats the empty check that disables the button, because Return also calls roll().
    // Example: an amount of 60 is passed as 0.6.
    if (keys.isEmpty())
        return;
    if (onRoll)
        onRoll (keys, (float) amount.getValue() / 100.0f);
}

void RandomDock::pick (const juce::StringArray& keys)
{
    for (auto& chip : chips)
        chip->setToggleState (keys.contains (chip->key, false), juce::dontSendNotification);
    updateRollEnabled();
    repaint();
}

void RandomDock::setOriginal (bool available, bool back)
{
    // Packs the two flags into 0..3 so an unchanged call returns before any relayout.
    const int code = (available ? 2 : 0) + (back ? 1 : 0);
    if (code == originalCode)
        return;
    originalCode = code;

    originalButton.setVisible (available);
    originalButton.setButtonText (back ? "BACK TO RANDOM" : "ORIGINAL");
    originalButton.setToggleState (back, juce::dontSendNotification);
    originalButton.setTooltip (back ? "BACK TO RANDOM: the last roll again (one undo step)"
                                    : "ORIGINAL: the sound you had before you rolled (one undo step). Click again: "
                                      "back to the roll");
    // The button's width depends on its toggle state, 128 px when back and 92 px otherwise, so a
    // relayout is needed.
    resized();
    repaint();
}

juce::String RandomDock::getState() const
{
    // Example: "60|A B". The amount is truncated to an int.
    return juce::String ((int) amount.getValue()) + "|" + tickedKeys().joinIntoString (" ");
}

void RandomDock::setState (const juce::String& state)
{
    // A string without '|' is ignored completely, leaving both the amount and the ticks as they
    // were.
    if (!state.containsChar ('|'))
        return;
    // Example: "150|x  y" sets the amount to 100 and ticks x and y. The doubled space yields an
    // empty token, which is removed.
    amount.setValue (juce::jlimit (0, 100, leadingInteger (state.upToFirstOccurrenceOf ("|", false, false))),
                     juce::dontSendNotification);
    juce::StringArray keys;
    keys.addTokens (state.fromFirstOccurrenceOf ("|", false, false), " ", "");
    keys.removeEmptyStrings();
    pick (keys);
}

juce::String RandomDock::amountWord (int value)
{
    // Boundaries: 24 is SUBTLE, 25 is MILD, 50 is BOLD and 80 is WILD.
    return value < 25 ? "SUBTLE" : value < 50 ? "MILD" : value < 80 ? "BOLD" : "WILD";
}

void RandomDock::resized()
{
    const int W = getWidth(), H = getHeight();
    auto area = juce::Rectangle<int> (16, 38, juce::jmax (0, W - 32), juce::jmax (0, H - 38));

    const int n = (int) chips.size();
    if (n > 0)
    {
        // Each column needs 72 px plus a 6 px gap. Example: width 500 leaves 468 px, so fit = 474
        // / 78 = 6. Ten chips then make 2 rows of 6 columns with 73 px cells. A fit below 2 falls
        // back to a single column.
        const int fit = (area.getWidth() + 6) / 78;
        const int columns = juce::jmin (fit >= 2 ? fit : 1, n);
        const int rows = (n + columns - 1) / columns;
        const int cell = juce::jmax (0, (area.getWidth() - 6 * (columns - 1)) / columns);
        for (int r = 0; r < rows; ++r)
        {
            auto line = area.removeFromTop (24);
            for (int c = 0; c < columns && r * columns + c < n; ++c)
            {
                chips[(size_t) (r * columns + c)]->setBounds (line.removeFromLeft (cell));
                line.removeFromLeft (6);
            }
            area.removeFromTop (6);
        }
    }

    area.removeFromTop (4);
    auto quickRow = area.removeFromTop (24);
    const int minimum = W >= 540 ? 66 : 56;
    const auto quickFont = LookAndFeel::font (12.5f);
    for (auto& [button, keys] : quickButtons)
    {
        const int width = juce::jmax (minimum, (int) quickFont.getStringWidthFloat (button->getButtonText()) + 22);
        button->setBounds (quickRow.removeFromLeft (width));
        quickRow.removeFromLeft (6);
    }

    // paint() reads this flag, so the AMOUNT label depends on resized() having run at the current
    // width.
    wide = W >= 540;
    // The 70 px offset leaves room for the AMOUNT label, which paint() draws 64 px left of the
    // slider. The width is capped so that 96 px remain for the word and percentage readout.
    const int sliderX = quickRow.getX() + (wide ? 70 : 4);
    amount.setBounds (sliderX, quickRow.getY(), juce::jmax (0, juce::jmin (160, W - sliderX - 96)),
                      quickRow.getHeight());

    // The bottom buttons are packed right to left from 16 px inside the right edge: ROLL first,
    // then CLOSE, then ORIGINAL.
    auto bottom = juce::Rectangle<int> (0, H - 36, juce::jmax (0, W - 16), 24);
    rollButton.setBounds (bottom.removeFromRight (88));
    bottom.removeFromRight (6);
    closeButton.setBounds (bottom.removeFromRight (76));
    bottom.removeFromRight (6);
    originalButton.setBounds (bottom.removeFromRight (originalButton.getToggleState() ? 128 : 92));
}

void RandomDock::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const int H = getHeight();
    const auto label = legible::reach (p[7], p[1], 5.0f);

    g.setColour (p.at (0, 0xf0));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    LookAndFeel::drawPanel (g, getLocalBounds().toFloat(), words.title);

    if (words.showAmount)
    {
        const auto s = amount.getBounds();
        g.setFont (LookAndFeel::font (12.5f));
        if (wide)
        {
            g.setColour (label);
            g.drawText ("AMOUNT", juce::Rectangle<int> (s.getX() - 64, s.getY(), 58, s.getHeight()),
                        juce::Justification::centredRight, true);
        }
        const int value = (int) amount.getValue();
        g.setColour (p[8]);
        g.drawText (amountWord (value) + "  " + juce::String (value) + "%",
                    juce::Rectangle<int> (s.getRight() + 8, s.getY(), 90, s.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // The hint or note ends 12 px before the leftmost visible bottom button, so the two never
    // overlap.
    const int right = originalButton.isVisible() ? originalButton.getX() : closeButton.getX();
    g.setFont (LookAndFeel::font (13.0f));
    // A non-empty note replaces the hint and is drawn brighter.
    g.setColour (note.isNotEmpty() ? p.at (8, 0xcc) : label);
    g.drawText (note.isNotEmpty() ? note : words.hint,
                juce::Rectangle<int> (16, H - 36, juce::jmax (0, right - 28), 24), juce::Justification::centredLeft,
                true);
}

bool RandomDock::keyPressed (const juce::KeyPress& key)
{
    // Any modifier leaves the key unhandled, so shortcuts pass on to other handlers.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // Return is consumed even when nothing is ticked. In that case roll() does nothing.
        roll();
        return true;
    }
    return false;
}
} // namespace vrix::osmere::ui
