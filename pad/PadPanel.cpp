/*
 * Shows and edits the WXYZ pad held in an Engine. The constructor wires each button either to an
 * engine setting or to a popup menu. refresh() reads every label, toggle and value back from the
 * engine, and a 33 ms timer extends the dot's trail and calls refresh again whenever the engine's
 * change counter moves. Menus open asynchronously, and their results come back through a
 * SafePointer, so a panel deleted while a menu is open ignores the pick. A press in the pad area
 * begins an engine drag that maps the mouse to X/Y, or to Z/W by vertical motion, and the drag
 * ends on release or in the destructor.
 */
#include "pad/PadPanel.h"

#include "core/UserFolder.h"
#include "core/XmlReader.h"
#include "look/PopupClick.h"
#include "look/TypingFocus.h"

#include <algorithm>
#include <map>

namespace vrix::pad
{
namespace
{
// Indexed by axis 0..3 and appended to the axis letter in the target menu's header. It names the
// gesture that moves each axis: a plain drag for X and Y, Option or the wheel for Z, Shift for W.
constexpr std::array<const char*, 4> axisHint{" (left / right)", " (down / up)", " (scroll, Option-drag)",
                                              " (Shift+scroll, Shift-drag)"};

// Menu ids for the target menu's two fixed items. targetMenuResult reads any other id as a target
// index plus 1.
constexpr int midiLearnItem = 90000;
constexpr int nothingItem = 90001;
// templatesResult splits ids by range: 1..999 are built-in templates, 1000..1999 apply a user
// template, 2000..2999 delete one, and this id saves.
constexpr int saveTemplateItem = 3000;

// Builds an engine setting key from a prefix and a position, e.g. key ("c", 2) gives "c2".
juce::String key (const char* prefix, int k)
{
    return juce::String (prefix) + juce::String (k);
}

// The menu shows the newest user templates only: an earlier build wrote lists of any length, and
// a menu of tens of thousands of items would take long to open. Saves go to the end, so what the
// user saved last is always in view.
size_t firstShownTemplate (const std::vector<Template>& user)
{
    // Skips all but the last maxUserTemplates entries. For example, 10 entries over a bound of 8
    // gives 2, so entries 2..9 are shown; a list at or under the bound gives 0.
    return user.size() > (size_t) Engine::maxUserTemplates ? user.size() - (size_t) Engine::maxUserTemplates : 0;
}

// The file kept aside, and why the templates file was left as it was, when it was.
juce::String templateWriteText (const osmere::UserFileWrite& write, const juce::File& file)
{
    // The kept-file text is always present. The separator and the not-written reason are added
    // only when the file could not be read or was read-only; otherwise that part is empty.
    return osmere::keptFileText (write.kept) +
           (write.couldNotRead || write.readOnly ? "  |  " + osmere::notWrittenText (write, file) : juce::String());
}
} // namespace

juce::Font Style::makeFont (float size) const
{
    // The owner's font function is used when one was handed in; otherwise a plain font of that
    // height.
    if (font)
        return font (size);
    return juce::Font (size);
}

Panel::Panel (Engine& e, Style style, MidiMenu midiMenuCallback, Say sayCallback)
    : engine (e), look (std::move (style)), midiMenu (std::move (midiMenuCallback)), say (std::move (sayCallback))
{
    // No text box and a continuous range of 0.1..1.0, the same bounds onValueChange clamps to
    // before writing "size".
    sizeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    sizeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    sizeSlider.setRange (0.1, 1.0, 0.0);

    // One target button and one corner +/- button per position 0..3. Each lambda captures k by
    // value, so every button acts on its own position.
    for (int k = 0; k < 4; ++k)
    {
        auto& target = targetButtons[(size_t) k];
        target.onClick = [this, k] { showTargetMenu (k); };
        addAndMakeVisible (target);

        auto& corner = cornerButtons[(size_t) k];
        corner.onClick = [this, k]
        {
            // Ends any touch before the setup changes, then clears the "template" setting (as
            // targetMenuResult and randomTargets also do), since the pad no longer holds the
            // template it was loaded from.
            engine.endTouch();
            // Flips the stored direction rather than reading the button, so the engine stays the
            // only source of the state.
            engine.set (key ("d", k), !engine.cornerDown (k));
            engine.set ("template", juce::String());
            refresh();
        };
        corner.setTooltip ("+ pulls this corner's control up as the dot comes near, - pulls it down");
        // Added hidden: refresh shows the corner buttons only in CORNERS mode.
        addChildComponent (corner);
    }

    onButton.setTooltip ("The pad ON / OFF (OFF: moving it changes nothing; every setting stays)");
    // The toggles flip the engine's value, not the button's own state. refresh then writes the
    // toggle state back with dontSendNotification.
    onButton.onClick = [this]
    {
        engine.endTouch();
        engine.set ("on", !engine.isOn());
        refresh();
    };
    modeButton.setTooltip (
        "AXES: X, Y, Z and W each move one control.  CORNERS: W X Y Z are four corners; the dot blends them");
    modeButton.onClick = [this]
    {
        engine.endTouch();
        engine.set ("corners", !engine.isCorners());
        refresh();
    };
    holdButton.setTooltip ("HOLD off: let go and the controls spring back.  On: they stay where you leave them");
    holdButton.onClick = [this]
    {
        engine.set ("hold", !engine.isHold());
        refresh();
    };
    resetButton.setTooltip (
        "RESET: the dot back to the middle, Z and W to 0, DRIVE off (the targets stay; UNDO takes it back)");
    resetButton.onClick = [this] { resetPad(); };
    templatesButton.setTooltip ("TEMPLATES: ready-made pad setups, and yours (SAVE THIS PAD AS A TEMPLATE)");
    templatesButton.onClick = [this] { showTemplates(); };
    randomButton.setTooltip ("RANDOM: four new targets for the pad (UNDO takes them back)");
    randomButton.onClick = [this] { randomTargets(); };
    closeButton.setTooltip ("Close the pad (ESC). It keeps working: MIDI and the DAW still move it");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    driveButton.setTooltip ("DRIVE: the dot moves by itself in a shape, in time with the song. Touch the pad: your "
                            "hand takes over; let go and the drive carries on from there");
    driveButton.onClick = [this]
    {
        engine.setDrive (!engine.isDriveOn());
        refresh();
    };
    shapeButton.setTooltip ("The shape the dot draws: CIRCLE, FIGURE 8, SWEEP, BOUNCE, SQUARE (corner to corner), "
                            "DRIFT (wanders)");
    shapeButton.onClick = [this]
    {
        showChoice (
            shapeButton, "DRIVE SHAPE", engine.driveShape(), 6,
            [] (int i) { return juce::String (driveShapeName[(size_t) i]); },
            [this] (int i)
            {
                // The pick is clamped to 0..5, the six names the menu offers.
                engine.set ("shape", juce::jlimit (0, 5, i));
                engine.driftQuarter.reset();
            });
    };
    rateButton.setTooltip ("How long one turn of the shape takes, in time with the tempo: 1/4 note .. 8 bars");
    rateButton.onClick = [this]
    {
        showChoice (
            rateButton, "ONE TURN TAKES", engine.driveRate(), 6,
            [] (int i) { return juce::String (driveRateName[(size_t) i]); },
            [this] (int i) { engine.set ("rate", juce::jlimit (0, 5, i)); });
    };
    sizeSlider.setTooltip ("DRIVE SIZE: how far the shape reaches from where the dot was");
    // The press and wheel hooks reach the owner before the slider moves, so an undo step opened in
    // onPress or onSizeWheel still sees the old size.
    sizeSlider.beforePress = [this] (const juce::MouseEvent& event)
    {
        if (onPress)
            onPress (event);
    };
    sizeSlider.beforeWheel = [this] (const juce::MouseEvent& event)
    {
        if (onSizeWheel)
            onSizeWheel (event);
    };
    sizeSlider.onValueChange = [this]
    {
        // The value is written clamped, and only repainted: a full refresh would set the slider
        // value again.
        engine.set ("size", (double) juce::jlimit (0.1f, 1.0f, (float) sizeSlider.getValue()));
        repaint();
    };

    // Every control but the corner buttons and RANDOM is shown. RANDOM appears only when the
    // engine allows random targets, and resized gives it half a row only in that case.
    for (auto* c :
         std::initializer_list<juce::Component*>{&onButton, &modeButton, &holdButton, &resetButton, &templatesButton,
                                                 &closeButton, &driveButton, &shapeButton, &rateButton, &sizeSlider})
        addAndMakeVisible (c);
    addChildComponent (randomButton);
    randomButton.setVisible (engine.allowRandom);

    // Keys belong to the panel: a clicked button holding the focus would take Return and click again.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus (false);
    // The panel itself takes the keys, so keyPressed receives Esc.
    setWantsKeyboardFocus (true);
    // lastCorners starts false, so this first refresh lays the panel out again when the engine is
    // already in CORNERS mode.
    refresh();
    // Roughly 30 ticks a second, driving the trail fade and the change check.
    startTimer (33);
}

Panel::~Panel()
{
    // A panel that goes mid-drag (Esc or CLOSE with the button held, a skin change, the editor
    // closing) gets no release: the drag ends here as the release would have ended it.
    engine.endDrag();
}

//==============================================================================
juce::String Panel::targetName (int position) const
{
    // A negative position (no target), one past the list, or an empty slot shows "-". Names are
    // cut to 40 characters and upper-cased.
    if (position < 0 || position >= (int) engine.targets.size() || engine.targets[(size_t) position] == nullptr)
        return "-";
    return engine.targets[(size_t) position]->getName (40).toUpperCase();
}

void Panel::refresh()
{
    const bool corners = engine.isCorners();

    for (int k = 0; k < 4; ++k)
    {
        // CORNERS mode labels the rows with corner letters and AXES mode with axis letters, e.g.
        // "X   " followed by the target's name.
        const juce::String letter = corners ? cornerLetter[(size_t) k] : axisLetter[(size_t) k];
        auto& target = targetButtons[(size_t) k];
        target.setButtonText (letter + "   " + targetName (engine.target (k)));
        target.setTooltip ("What " + letter + " moves (click to choose; MIDI LEARN is in the same menu)");
        auto& corner = cornerButtons[(size_t) k];
        corner.setVisible (corners);
        // "-" marks a corner that pulls its control down, "+" one that pulls it up.
        corner.setButtonText (engine.cornerDown (k) ? "-" : "+");
    }

    const bool on = engine.isOn();
    onButton.setButtonText (on ? "ON" : "OFF");
    onButton.setToggleState (on, juce::dontSendNotification);
    modeButton.setButtonText (corners ? "CORNERS" : "AXES");
    holdButton.setToggleState (engine.isHold(), juce::dontSendNotification);
    const bool drive = engine.isDriveOn();
    driveButton.setButtonText (drive ? "DRIVE ON" : "DRIVE");
    driveButton.setToggleState (drive, juce::dontSendNotification);
    // Clamped so a stored shape or rate outside 0..5 cannot index past the six names.
    shapeButton.setButtonText (driveShapeName[(size_t) juce::jlimit (0, 5, engine.driveShape())]);
    rateButton.setButtonText (driveRateName[(size_t) juce::jlimit (0, 5, engine.driveRate())]);
    // dontSendNotification keeps onValueChange from writing the same size back to the engine.
    sizeSlider.setValue (engine.driveSize(), juce::dontSendNotification);

    // Only a mode change alters the layout, because resized gives room to the corner buttons only
    // when lastCorners is set.
    if (corners != lastCorners)
    {
        lastCorners = corners;
        resized();
    }
    repaint();
}

//==============================================================================
juce::PopupMenu Panel::buildChoiceMenu (const juce::String& title, int current, int count,
                                        const std::function<juce::String (int)>& nameOf)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (title);
    // Ids start at 1 because an async menu reports 0 when dismissed. The current choice is ticked.
    for (int i = 0; i < count; ++i)
        menu.addItem (i + 1, nameOf (i), true, i == current);
    return menu;
}

void Panel::showChoice (juce::Button& at, const juce::String& title, int current, int count,
                        std::function<juce::String (int)> nameOf, std::function<void (int)> onPick)
{
    // The menu can outlive the panel. The callback checks the SafePointer before touching it, and
    // result 0 (dismissed) does nothing.
    juce::Component::SafePointer<Panel> safe (this);
    buildChoiceMenu (title, current, count, nameOf)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&at),
                        [safe, onPick = std::move (onPick)] (int result)
                        {
                            if (result < 1 || safe == nullptr)
                                return;
                            // Converts the id back to the 0-based index, then refreshes so the
                            // button shows the new name.
                            onPick (result - 1);
                            safe->refresh();
                        });
}

//==============================================================================
juce::PopupMenu Panel::buildTargetMenu (int k) const
{
    const bool corners = engine.isCorners();
    const int current = engine.target (k);
    juce::PopupMenu menu;
    // Only the axes offer MIDI LEARN here; the corners menu has just the header, NOTHING and the
    // targets.
    if (corners)
    {
        menu.addSectionHeader ("CORNER " + juce::String (cornerLetter[(size_t) k]));
    }
    else
    {
        const juce::String letter = axisLetter[(size_t) k];
        menu.addSectionHeader (letter + axisHint[(size_t) k]);
        menu.addItem (midiLearnItem, "MIDI LEARN " + letter + "  -  right-click the pad for all four");
    }
    // NOTHING is ticked when the position has no target (target below 0).
    menu.addItem (nothingItem, "NOTHING", true, current < 0);
    menu.addSeparator();

    const int count = (int) engine.targets.size();
    // Groups keep the order in which each first appears among the targets; groupOfTarget records
    // each target's group so the submenus can be filled without calling groupOf again.
    std::vector<juce::String> groups; // in the order each first occurs
    std::vector<juce::String> groupOfTarget;
    for (int i = 0; i < count; ++i)
    {
        const auto group = engine.groupOf ? engine.groupOf (i) : juce::String();
        groupOfTarget.push_back (group);
        if (std::find (groups.begin(), groups.end(), group) == groups.end())
            groups.push_back (group);
    }

    auto addTarget = [&] (juce::PopupMenu& into, int i) { into.addItem (i + 1, targetName (i), true, i == current); };

    // Without groupOf every group is empty, so the menu is one flat list. With no targets at all,
    // groups is empty too and the menu holds only the header, NOTHING and the separator.
    if (groups.size() == 1 && groups.front().isEmpty())
    {
        for (int i = 0; i < count; ++i)
            addTarget (menu, i);
        return menu;
    }

    for (const auto& group : groups)
    {
        // Each target sits in exactly one submenu, so its id i + 1 stays unique across the whole
        // menu.
        juce::PopupMenu sub;
        for (int i = 0; i < count; ++i)
            if (groupOfTarget[(size_t) i] == group)
                addTarget (sub, i);
        // Targets whose group is empty are gathered under OTHER.
        menu.addSubMenu (group.isEmpty() ? juce::String ("OTHER") : group, sub);
    }
    return menu;
}

void Panel::showTargetMenu (int k)
{
    juce::Component::SafePointer<Panel> safe (this);
    buildTargetMenu (k).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&targetButtons[(size_t) k]),
                                       [safe, k] (int result)
                                       {
                                           if (safe != nullptr)
                                               safe->targetMenuResult (k, result);
                                       });
}

void Panel::targetMenuResult (int k, int result)
{
    // 0 means the menu was dismissed.
    if (result <= 0)
        return;

    if (result == midiLearnItem)
    {
        // MIDI learn goes to the owner with this single axis, a label, and the button as the place
        // to show its menu.
        if (midiMenu)
            midiMenu ({k}, "PAD " + juce::String (axisLetter[(size_t) k]), &targetButtons[(size_t) k]);
        return;
    }

    // An empty id, left when NOTHING is picked, clears the position's target.
    juce::String id;
    if (result != nothingItem)
    {
        const int i = result - 1;
        // The index is checked again on arrival, so a pick that no longer names a target changes
        // nothing.
        if (i < 0 || i >= (int) engine.targets.size() || engine.targets[(size_t) i] == nullptr)
            return;
        id = engine.targets[(size_t) i]->getParameterID();
    }

    engine.endTouch();
    // CORNERS and AXES keep separate keys, "c" and "t", so switching mode keeps each mode's
    // targets.
    engine.set (key (engine.isCorners() ? "c" : "t", k), id);
    engine.set ("template", juce::String());
    refresh();
}

//==============================================================================
juce::PopupMenu Panel::buildTemplatesMenu (const std::vector<Template>& user) const
{
    const auto current = engine.templateName();
    juce::PopupMenu menu;
    menu.addSectionHeader ("PAD TEMPLATES");
    for (size_t i = 0; i < engine.templates.size(); ++i)
    {
        const auto& t = engine.templates[i];
        // Items are ticked by name, so a user template sharing a built-in's name ticks both.
        menu.addItem ((int) i + 1, t.corners ? t.name + "   (CORNERS)" : t.name, true, t.name == current);
    }

    if (!user.empty())
    {
        const auto first = firstShownTemplate (user);
        // For example, with 10 user entries and first at 2, the header reads "YOURS  |  THE NEWEST
        // 8 OF 10".
        menu.addSectionHeader (first == 0 ? juce::String ("YOURS")
                                          : "YOURS  |  THE NEWEST " + juce::String (user.size() - first) + " OF " +
                                                juce::String (user.size()));
        juce::PopupMenu remove;
        for (size_t i = first; i < user.size(); ++i)
        {
            // Ids are offsets from the first shown entry: with first at 2, entry 5 gets 1003 to
            // apply and 2003 to delete, and templatesResult adds first back.
            menu.addItem (1000 + (int) (i - first), user[i].name, true, user[i].name == current);
            remove.addItem (2000 + (int) (i - first), user[i].name);
        }
        menu.addSubMenu ("DELETE ONE OF YOURS", remove);
    }

    menu.addSeparator();
    menu.addItem (saveTemplateItem, "SAVE THIS PAD AS A TEMPLATE...");
    return menu;
}

void Panel::showTemplates()
{
    // A file there that gives no templates may hold the user's all the same: say so, not just show none.
    auto read = engine.readUserTemplates();
    // The menu still opens after an unreadable file, with only the built-in templates, and the
    // message says why.
    if (read.unreadable)
        tell ("PAD  |  COULD NOT READ \"" + engine.templateFile().getFileName() + "\"");
    // The list is read again on each opening. The callback gets its own copy, so ids map to the
    // very list the menu was built from even if the file changes while the menu is open.
    auto user = std::move (read.list);
    juce::Component::SafePointer<Panel> safe (this);
    buildTemplatesMenu (user).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&templatesButton),
                                             [safe, user] (int result)
                                             {
                                                 if (safe != nullptr)
                                                     safe->templatesResult (result, user);
                                             });
}

void Panel::templatesResult (int result, const std::vector<Template>& user)
{
    if (result <= 0)
        return;

    // Ids below 1000 are built-in templates, still range-checked in case one is out of range.
    if (result < 1000)
    {
        const auto i = (size_t) (result - 1);
        if (i < engine.templates.size())
        {
            engine.applyTemplate (engine.templates[i], true);
            tell ("PAD  |  " + engine.templateName());
        }
    }
    else if (result < 2000)
    {
        // The offset from buildTemplatesMenu plus the first shown index gives the position in the
        // full user list.
        const auto i = firstShownTemplate (user) + (size_t) (result - 1000);
        if (i < user.size())
        {
            engine.applyTemplate (user[i], true);
            tell ("PAD  |  " + engine.templateName());
        }
    }
    else if (result < saveTemplateItem)
    {
        const auto i = firstShownTemplate (user) + (size_t) (result - 2000);
        if (i < user.size())
        {
            // The message carries the kept-file text and any reason the file was left unwritten.
            const auto write = engine.deleteUserTemplate (user[i].name);
            tell ((write.written ? "PAD  |  TEMPLATE DELETED" : "PAD  |  COULD NOT DELETE THE TEMPLATE") +
                  templateWriteText (write, engine.templateFile()));
        }
    }
    else
    {
        // Opens the name dialog; the save itself happens in saveTemplateAs when SAVE is pressed.
        askTemplateName();
    }
    refresh();
}

void Panel::askTemplateName()
{
    // The window is tied to this panel. SAVE returns 1 and CANCEL 0, bound to Return and Esc.
    auto* window =
        new juce::AlertWindow ("SAVE THE PAD", "A name for this pad template", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", "MY PAD");
    // The editor refuses input beyond longestTemplateName characters; saveTemplateAs cuts to the
    // same bound again.
    if (auto* box = window->getTextEditor ("name"))
        box->setInputRestrictions (longestTemplateName);
    window->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window deletes itself after the callback has run, so the callback may still read it.
    juce::Component::SafePointer<Panel> safe (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, window] (int result)
                                 {
                                     if (safe == nullptr)
                                         return;
                                     if (result == 1)
                                         safe->saveTemplateAs (window->getTextEditorContents ("name"));
                                     // Runs after either button, so the panel takes the keys back
                                     // and Esc closes it again.
                                     osmere::ui::giveKeyboardBack (*safe);
                                 }),
                             true);
    // Focus goes to the name box after the window has become modal.
    if (auto* box = window->getTextEditor ("name"))
        osmere::ui::giveTypingFocus (*box);
}

void Panel::saveTemplateAs (const juce::String& typed)
{
    // A pasted control character would be written as a reference XML forbids.
    const auto name =
        osmere::withoutForbiddenXmlCharacters (typed.trim().toUpperCase()).substring (0, longestTemplateName);
    // A name that is empty after trimming saves nothing and says nothing.
    if (name.isEmpty())
        return;

    // A template that did not reach the disk is not reported as saved, and the pad does not take
    // a name that no template holds.
    const auto write = engine.saveUserTemplate (engine.currentAsTemplate (name));
    if (!write.written)
    {
        // A full list gets its own reason; any other failure reports the file-level reason.
        tell ("PAD  |  COULD NOT SAVE THE TEMPLATE" +
              (write.listFull
                   ? "  |  THE LIST IS FULL: " + juce::String (Engine::maxUserTemplates) + " TEMPLATES AT MOST"
                   : templateWriteText (write, engine.templateFile())));
        refresh();
        return;
    }

    engine.set ("template", name);
    tell ("PAD  |  SAVED AS " + name + osmere::keptFileText (write.kept));
    refresh();
}

//==============================================================================
void Panel::resetPad()
{
    // Drive goes off first, otherwise it would go on moving the dot away from the middle.
    engine.setDrive (false);
    engine.endTouch();
    // X and Y go to the middle (0.5), Z and W to 0. They are written through the parameters so the
    // host is notified of each one, between two endTouch calls.
    writeAxis (0, 0.5f);
    writeAxis (1, 0.5f);
    writeAxis (2, 0.0f);
    writeAxis (3, 0.0f);
    engine.endTouch();
    tell ("PAD  |  RESET  |  THE DOT IN THE MIDDLE, Z / W AT 0, DRIVE OFF");
    refresh();
}

void Panel::randomTargets()
{
    // When random targets are not allowed, or too few qualify, nothing changes and the panel is
    // only refreshed.
    if (!engine.allowRandom)
    {
        refresh();
        return;
    }

    // Continuous targets only: a switch or a choice on a pad axis would just flick.
    std::vector<int> candidates;
    for (int i = 0; i < (int) engine.targets.size(); ++i)
        if (auto* p = engine.targets[(size_t) i]; p != nullptr && p->getNumSteps() >= 17)
            candidates.push_back (i);

    // Four distinct targets are needed, one per position.
    if (candidates.size() < 4)
    {
        refresh();
        return;
    }

    // A Fisher-Yates shuffle: nextInt (k + 1) picks from 0..k, so the first four entries are a
    // uniform pick of distinct candidates.
    for (int k = (int) candidates.size() - 1; k >= 1; --k)
        std::swap (candidates[(size_t) k], candidates[(size_t) shuffleRandom.nextInt (k + 1)]);

    engine.endTouch();
    const bool corners = engine.isCorners();
    juce::StringArray names;
    for (int k = 0; k < 4; ++k)
    {
        auto* p = engine.targets[(size_t) candidates[(size_t) k]];
        engine.set (key (corners ? "c" : "t", k), p->getParameterID());
        if (corners)
            engine.set (key ("d", k), shuffleRandom.nextBool());
        names.add (p->getName (40).toUpperCase());
    }
    engine.set ("template", juce::String());
    tell ("PAD  |  RANDOM  |  " + names.joinIntoString (" / "));
    refresh();
}

//==============================================================================
juce::Rectangle<float> Panel::square() const
{
    // An 8 px inset on each side, e.g. a 200 px wide padArea gives a 184 px square. The max with 1
    // keeps setDotFrom from dividing by zero.
    return {(float) padArea.getX() + 8.0f, (float) padArea.getY() + 8.0f, (float) std::max (1, padArea.getWidth() - 16),
            (float) std::max (1, padArea.getHeight() - 16)};
}

float Panel::axisValue (int axis) const
{
    return engine.axisValue (axis);
}

void Panel::writeAxis (int axis, float value)
{
    // An axis without a parameter is ignored, and every written value is clamped to 0..1.
    if (auto* p = engine.axisParams[(size_t) axis])
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

void Panel::setDotFrom (juce::Point<float> mouse)
{
    const auto s = square();
    // X grows to the right. Y is flipped so up is 1: with the square spanning y 8..192, a mouse at
    // y 100 gives (192 - 100) / 184 = 0.5. Presses in the margin pin to the edge.
    writeAxis (0, juce::jlimit (0.0f, 1.0f, (mouse.x - s.getX()) / s.getWidth()));
    writeAxis (1, juce::jlimit (0.0f, 1.0f, (s.getBottom() - mouse.y) / s.getHeight()));
}

void Panel::tell (const juce::String& text)
{
    if (say)
        say (text);
}

void Panel::mouseDown (const juce::MouseEvent& e)
{
    // Presses outside the pad area are left to the buttons and the other controls.
    if (!padArea.contains (e.getPosition()))
        return;

    if (osmere::ui::isPopupClick (e))
    {
        // A popup click offers MIDI learn for all four axes, anchored at the panel.
        if (midiMenu)
            midiMenu ({0, 1, 2, 3}, "THE PAD", this);
        return;
    }

    if (!engine.isOn())
    {
        tell ("PAD IS OFF  |  PRESS ON");
        return;
    }

    // onPress runs before beginDrag and before any axis moves, so the owner's undo step holds the
    // old values.
    if (onPress)
        onPress (e);
    engine.beginDrag();

    // Option (Alt here) and Shift pick Z and W; in CORNERS mode they move nothing, so the drag is
    // always the dot's.
    const bool corners = engine.isCorners();
    if (!corners && e.mods.isAltDown())
        dragAxis = 2;
    else if (!corners && e.mods.isShiftDown())
        dragAxis = 3;
    else
        dragAxis = -1;

    if (dragAxis >= 0)
    {
        // Z and W drags are relative: the start value and y are kept, and mouseDrag adds the
        // vertical movement.
        dragStartValue = axisValue (dragAxis);
        dragStartY = e.y;
    }
    else
    {
        setDotFrom (e.position);
    }
}

void Panel::mouseDrag (const juce::MouseEvent& e)
{
    if (!engine.dragging)
        return;

    if (dragAxis < 0)
    {
        setDotFrom (e.position);
        return;
    }

    // A height under 2 is treated as 1 to avoid dividing by zero.
    const int height = padArea.getHeight() < 2 ? 1 : padArea.getHeight();
    // A move up through the full pad height adds 1, e.g. a 200 px pad dragged up 50 px from 0.2
    // gives 0.45, clamped by writeAxis.
    writeAxis (dragAxis, dragStartValue + (float) (dragStartY - e.y) / (float) height);
}

void Panel::mouseUp (const juce::MouseEvent&)
{
    // Every release ends the drag, even one whose press returned before beginDrag.
    dragAxis = -1;
    engine.endDrag();
}

void Panel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel moves Z or W only in AXES mode and only over the pad.
    if (!padArea.contains (e.getPosition()) || engine.isCorners())
        return;

    const int axis = e.mods.isShiftDown() ? 3 : 2;
    if (onWheel)
        onWheel (axis, e);
    // Takes whichever direction moved more, so a wheel that reports Shift scrolling as horizontal
    // still moves W.
    const float delta = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : wheel.deltaX;
    // Half the wheel delta, e.g. a delta of 0.1 moves the axis by 0.05.
    writeAxis (axis, axisValue (axis) + 0.5f * delta);
}

void Panel::SizeSlider::mouseDown (const juce::MouseEvent& e)
{
    // The hook runs only on an enabled slider, and before the slider handles the event, so the old
    // size is still current.
    if (beforePress && isEnabled())
        beforePress (e);
    juce::Slider::mouseDown (e);
}

void Panel::SizeSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (beforeWheel && isEnabled())
        beforeWheel (e);
    juce::Slider::mouseWheelMove (e, wheel);
}

bool Panel::keyPressed (const juce::KeyPress& k)
{
    const auto mods = k.getModifiers();
    // Only a plain Esc closes the panel. Every other key returns false and passes on to the
    // parent.
    if (k.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown() &&
        !mods.isCommandDown() && onClose)
    {
        onClose();
        return true;
    }
    return false;
}

//==============================================================================
void Panel::timerCallback()
{
    const std::array<float, 2> dot{axisValue (0), axisValue (1)};
    // A trail point is added only when the dot has moved. The 32 slots form a ring, and trailNext
    // overwrites the oldest.
    if (dot != lastDot)
    {
        lastDot = dot;
        trail[(size_t) trailNext] = {dot[0], dot[1], 0.0f};
        trailNext = (trailNext + 1) % (int) trail.size();
    }

    for (auto& point : trail)
        point.age = std::min (1.0f, point.age + 0.04f);

    // A moved change counter means settings may have changed, so everything is read again.
    // Otherwise only the pad area, 4 px wider and clipped to the panel, is repainted to fade the
    // trail. seenChanges starts at -1, so the first tick normally refreshes.
    if (engine.changes != seenChanges)
    {
        seenChanges = engine.changes;
        refresh();
    }
    else
    {
        repaint (padArea.expanded (4).getIntersection (getLocalBounds()));
    }
}

void Panel::resized()
{
    // A 12 px margin, then a 24 px header whose right 64 px hold CLOSE.
    auto inner = getLocalBounds().reduced (12);
    auto header = inner.removeFromTop (24);
    closeButton.setBounds (header.removeFromRight (64).reduced (0, 1));
    inner.removeFromTop (6);

    // The left column is 196 px wide: four 28 px target rows, each giving its right 28 px to the
    // corner button in CORNERS mode only.
    auto left = inner.removeFromLeft (196);
    for (int k = 0; k < 4; ++k)
    {
        auto row = left.removeFromTop (28).reduced (0, 2);
        if (lastCorners)
            cornerButtons[(size_t) k].setBounds (row.removeFromRight (28).withTrimmedLeft (3));
        targetButtons[(size_t) k].setBounds (row);
    }
    left.removeFromTop (8);

    auto switches = left.removeFromTop (26);
    // Three quarters for ON, mode and HOLD; RESET takes what is left, including any rounding
    // remainder.
    const int q = switches.getWidth() / 4;
    onButton.setBounds (switches.removeFromLeft (q).reduced (1, 2));
    modeButton.setBounds (switches.removeFromLeft (q).reduced (1, 2));
    holdButton.setBounds (switches.removeFromLeft (q).reduced (1, 2));
    resetButton.setBounds (switches.reduced (1, 2));

    auto actions = left.removeFromTop (26);
    if (engine.allowRandom)
    {
        templatesButton.setBounds (actions.removeFromLeft (actions.getWidth() / 2).reduced (1, 2));
        randomButton.setBounds (actions.reduced (1, 2));
    }
    else
    {
        templatesButton.setBounds (actions.reduced (1, 2));
    }

    // The drive column is cut from the right before padArea takes the rest, less 10 px on each
    // side, so the pad grows with the panel.
    auto driveColumn = inner.removeFromRight (128);
    inner.removeFromRight (10);
    inner.removeFromLeft (10);
    padArea = inner;

    driveButton.setBounds (driveColumn.removeFromTop (30));
    driveColumn.removeFromTop (6);
    shapeButton.setBounds (driveColumn.removeFromTop (24));
    driveColumn.removeFromTop (4);
    rateButton.setBounds (driveColumn.removeFromTop (24));
    driveColumn.removeFromTop (22);
    sizeSlider.setBounds (driveColumn.removeFromTop (22));
}
} // namespace vrix::pad
