/*
 * Tests the thanks page, an overlay that lays out a list of entries into positioned items and
 * scrolls them when they overflow. The tests build content from contentWithNames, lay it out with
 * layOut, and then read the page's items, name size, content height, scroll, footer and hover.
 * They also drive the page through key, wheel and mouse handlers, and through showOver and timer
 * ticks. Content must be set and the page sized before build, since build is what fills items.
 */
#include "look/ThanksPage.h"

#include "tests/look/ViewsTestSupport.h"

#include <gtest/gtest.h>

using vrix::thanks::Entry;
using vrix::thanks::Page;

namespace
{
// Builds an opening, one section, `names` generated names and a closing; extraName goes right
// after the middle name. For example, names = 6 puts it after "Name Number 3", since 6 / 2 = 3.
std::vector<Entry> contentWithNames (int names, const char* extraName = nullptr)
{
    static std::vector<juce::String> storage; // keeps the generated names alive for the char pointers
    std::vector<Entry> rows{{Entry::opening, "For the machines", "And the ears."}, {Entry::section, "THE MACHINE"}};
    // The storage is shared by every call, so clearing it leaves only the rows from the latest
    // call with live name pointers.
    storage.clear();
    storage.reserve ((size_t) names);
    for (int i = 0; i < names; ++i)
    {
        storage.push_back ("Name Number " + juce::String (i));
        rows.push_back ({Entry::name, storage.back().toRawUTF8()});
        if (extraName != nullptr && i == names / 2)
            rows.push_back ({Entry::name, extraName});
    }
    rows.push_back ({Entry::closing, "And for you", "Who pressed play."});
    return rows;
}

class ThanksPageTest : public looktest::LookFixture
{
protected:
    // Sets content first and sizes the component before build, so the layout works from this
    // content and these dimensions.
    void layOut (int names, int width, int height, const char* extraName = nullptr)
    {
        page.content = contentWithNames (names, extraName);
        page.setSize (width, height);
        page.build ((float) width, (float) height);
    }

    // Collects only the person-style items, in layout order; the pointers point into page.items,
    // so read them before the next layOut.
    std::vector<const Page::Item*> names() const
    {
        std::vector<const Page::Item*> result;
        for (const auto& item : page.items)
            if (item.style == Page::person)
                result.push_back (&item);
        return result;
    }

    Page page;
};
} // namespace

TEST (ThanksEntries, OpenWithTheDedicationAndCloseWithTheOther)
{
    // The shipped list must start with the opening, end with the closing, and hold at least one
    // entry between them.
    ASSERT_GE (vrix::thanks::entries.size(), 3u);
    EXPECT_EQ (vrix::thanks::entries.front().kind, Entry::opening);
    EXPECT_EQ (vrix::thanks::entries.back().kind, Entry::closing);
}

// Sweeps heights 300 to 1100 in 40 px steps with 60 names at width 1000, so some heights land
// between the largest and smallest name sizes.
TEST_F (ThanksPageTest, NamesShrinkInHalfStepsUntilTheyFitThenScroll)
{
    float previous = 0.0f;
    bool sawAnInBetweenSize = false;
    for (int height = 300; height <= 1100; height += 40)
    {
        layOut (60, 1000, height);
        // The test counts the page height less 30 as the space content may fill.
        const float visible = (float) height - 30.0f;
        // A size is a half step when twice it is whole, for example 13.5 * 2 = 27.
        EXPECT_EQ (std::fmod (page.nameSize * 2.0f, 1.0f), 0.0f) << height;
        EXPECT_GE (page.nameSize, 11.0f);
        EXPECT_LE (page.nameSize, 17.0f);
        EXPECT_GE (page.nameSize, previous) << "a taller page never has smaller names";
        previous = page.nameSize;
        // Only at the 11 px floor may content overflow; any larger size must have been chosen
        // because it fits.
        if (page.nameSize > 11.0f)
            EXPECT_LE (page.contentHeight, visible) << height;
        if (page.nameSize < 17.0f && page.nameSize > 11.0f)
            sawAnInBetweenSize = true;
        EXPECT_EQ (names().front()->font.getHeight(), page.nameSize);
    }
    EXPECT_TRUE (sawAnInBetweenSize);

    // With 400 names at 300 px even the floor overflows, so the page scrolls and the footer
    // mentions SCROLL.
    layOut (400, 1000, 300);
    EXPECT_EQ (page.nameSize, 11.0f);
    EXPECT_GT (page.maxScroll(), 0.0f);
    EXPECT_EQ (page.footerText(), "SCROLL = MOVE   CLICK OR ESC = CLOSE");

    page.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    // One down key moves 120 px; page up then clamps at 0 rather than going negative.
    EXPECT_EQ (page.scroll, 120.0f);
    page.keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey));
    EXPECT_EQ (page.scroll, 0.0f);
    // A large downward wheel delta stops at maxScroll.
    page.mouseWheelMove (looktest::mouseEvent (page, {}, {}), {0.0f, -1000.0f, false, false, false});
    EXPECT_EQ (page.scroll, page.maxScroll());
}

TEST_F (ThanksPageTest, ShortContentIsCentredAndStill)
{
    layOut (3, 1000, 800);
    EXPECT_EQ (page.nameSize, 17.0f);
    const float visible = 770.0f;
    ASSERT_LT (page.contentHeight, visible);
    // Short content is centred in the 770 px below the 34 px top; a content height of 370 gives 34
    // + 200 = 234.
    EXPECT_FLOAT_EQ (page.items.front().area.getY(), 34.0f + (visible - page.contentHeight) / 2.0f);
    // The page puts its own two heading items ahead of the content's rows.
    EXPECT_EQ (page.items.front().text, "THANK YOU");
    EXPECT_EQ (page.items[1].text, "VRIX OSMERE exists because of these people.");
    EXPECT_EQ (page.maxScroll(), 0.0f);
    EXPECT_EQ (page.footerText(), "CLICK OR ESC = CLOSE");
    // With nothing to scroll the wheel leaves scroll at 0.
    page.mouseWheelMove (looktest::mouseEvent (page, {}, {}), {0.0f, -1.0f, false, false, false});
    EXPECT_EQ (page.scroll, 0.0f);

    // The three names share one row, centred in the column.
    const auto row = names();
    ASSERT_EQ (row.size(), 3u);
    EXPECT_EQ (row[0]->area.getY(), row[2]->area.getY());
    // The gap from the column's left edge at 40 to the first name equals the gap from the last
    // name to 960, each name padded by 2.
    EXPECT_NEAR (row[0]->area.getX() + 2.0f - 40.0f, 960.0f - (row[2]->area.getRight() - 2.0f), 0.01f);
    // Each item's order is its index in items.
    for (size_t i = 0; i < page.items.size(); ++i)
        EXPECT_EQ (page.items[i].order, (float) i);
}

TEST_F (ThanksPageTest, ATooWideNameStandsAloneInItsRow)
{
    const char* wide = "A NAME SO LONG THAT IT DOES NOT FIT THE COLUMN OF THIS PAGE AT ANY SIZE OF THE NAMES";
    // The extra name lands after "Name Number 3"; the 2000 px height leaves the layout no reason
    // to shrink or scroll.
    layOut (6, 500, 2000, wide);
    const auto row = names();
    const auto it = std::find_if (row.begin(), row.end(), [wide] (auto* item) { return item->text == wide; });
    ASSERT_NE (it, row.end());
    // Wider than 420 at width 500 means it spans nearly the whole column, so no neighbour can
    // share its row.
    EXPECT_GT ((*it)->area.getWidth(), 420.0f);
    for (auto* other : row)
        if (other != *it)
            EXPECT_NE (other->area.getY(), (*it)->area.getY()) << other->text;
}

TEST_F (ThanksPageTest, ShowingAgainRestartsTheFadesAndTheScroll)
{
    juce::Component host;
    host.setSize (1000, 300);
    page.content = contentWithNames (400);
    // showOver adds the page to the host, fills the host and starts the 33 ms timer.
    page.showOver (host);
    EXPECT_EQ (page.getParentComponent(), &host);
    EXPECT_EQ (page.getBounds(), host.getLocalBounds());
    EXPECT_TRUE (page.isVisible());
    EXPECT_TRUE (page.isTimerRunning());
    EXPECT_EQ (page.getTimerInterval(), 33);

    // One tick from 2.99 s crosses the 3 s mark.
    page.elapsed = 2.99f;
    page.timerCallback();
    EXPECT_EQ (page.getTimerInterval(), 66); // past three seconds the animation halves its rate
    page.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_GT (page.scroll, 0.0f);

    // Esc closes through the default callback.
    EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (page.isVisible());
    EXPECT_FALSE (page.isTimerRunning());

    // Showing again resets the elapsed time, scroll and timer rate, and does not add the page to
    // the host a second time.
    page.showOver (host);
    EXPECT_EQ (page.elapsed, 0.0f);
    EXPECT_EQ (page.scroll, 0.0f);
    EXPECT_EQ (page.getTimerInterval(), 33);
    EXPECT_EQ (host.getNumChildComponents(), 1);
    // Detaches the page before the local host goes out of scope, since the fixture's page outlives
    // it.
    host.removeChildComponent (&page);
}

TEST_F (ThanksPageTest, KeysAndClicks)
{
    int closes = 0;
    page.onClose = [&closes] { ++closes; };
    layOut (400, 1000, 300);

    // Shifted Esc, Return and Space, ctrl+down and plain letters are all left unhandled and close
    // nothing.
    for (const int code : {juce::KeyPress::escapeKey, juce::KeyPress::returnKey, juce::KeyPress::spaceKey})
        EXPECT_FALSE (page.keyPressed (juce::KeyPress (code, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (page.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (page.scroll, 0.0f);
    EXPECT_FALSE (page.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closes, 0);

    // A plain Space and a right-button release both close, giving two calls.
    EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    page.mouseUp (looktest::mouseEvent (page, {10.0f, 10.0f}, looktest::rightButton));
    EXPECT_EQ (closes, 2);

    // The hover follows the names on screen, scroll included.
    const auto* first = names().front();
    page.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    // After one down key the first name is drawn 120 px above its layout position, so the pointer
    // is placed there to hover it.
    page.mouseMove (looktest::mouseEvent (page, first->area.getCentre().translated (0.0f, -120.0f), {}));
    EXPECT_EQ (&page.items[(size_t) page.hover], first);
    page.mouseExit (looktest::mouseEvent (page, {}, {}));
    // Leaving the page clears the hover to -1.
    EXPECT_EQ (page.hover, -1);
}

TEST_F (ThanksPageTest, NameSpotOpensOnAPlainClickInside)
{
    vrix::thanks::NameSpot spot;
    spot.setSize (120, 20);
    int clicks = 0;
    spot.onClick = [&clicks] { ++clicks; };
    // Ctrl-left, right button and a release outside the 120 x 20 bounds all fail to count as
    // clicks; only the plain left release inside does.
    spot.mouseUp (looktest::mouseEvent (spot, {10.0f, 10.0f}, looktest::ctrlLeft));
    spot.mouseUp (looktest::mouseEvent (spot, {10.0f, 10.0f}, looktest::rightButton));
    spot.mouseUp (looktest::mouseEvent (spot, {130.0f, 10.0f}, looktest::leftButton)); // released outside
    EXPECT_EQ (clicks, 0);
    spot.mouseUp (looktest::mouseEvent (spot, {10.0f, 10.0f}, looktest::leftButton));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (spot.getTooltip(), "THANK YOU: the people behind this");
}

TEST_F (ThanksPageTest, Pictures)
{
    page.setSize (1000, 744);
    // Fixes elapsed at 6 s so each picture is taken at the same moment of the animation.
    page.elapsed = 6.0f;
    looktest::savePicture (viewstest::paintAt (page), "thanks-page");
    layOut (400, 1000, 400);
    page.elapsed = 6.0f;
    // Turns the fourth name's pointer into its index in items by subtracting the array's start.
    page.hover = (int) (names()[3] - page.items.data());
    looktest::savePicture (viewstest::paintAt (page), "thanks-page-scrolling");
}
