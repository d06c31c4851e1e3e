/*
 * Maps each of the 16 channels × 128 controllers to one slot holding a target number plus one, and
 * keeps that table in step with ValueTrees and the user map file. On the audio thread,
 * `handleControlChange` finishes an armed learn, posts actions on a rising edge, or drives the
 * linked parameter. On the message thread, the links are edited, loaded and saved. Saving is split
 * into two steps: `fileText()` makes a numbered snapshot, and `storeFileText()` writes it unless a
 * newer snapshot is already on disk. `fileKnown` goes false when the file could not be read, and
 * it blocks writes until `catchUpWithFile()` has merged that file in.
 */
#include "core/MidiMap.h"

#include "core/NumberText.h"
#include "core/UserFolder.h"

namespace vrix
{
const juce::Identifier MidiMap::treeType{"MIDI_MAP"};

namespace
{
const juce::Identifier linkType{"LINK"};
const juce::Identifier channelId{"channel"};
const juce::Identifier ccId{"cc"};
const juce::Identifier paramId{"param"};
const juce::Identifier actionId{"action"};
} // namespace

// `clearLinks` gives every atomic slot a defined empty value, since the array member has no
// initializer of its own.
MidiMap::MidiMap (std::vector<juce::RangedAudioParameter*> targetList) : targets (std::move (targetList))
{
    clearLinks();
}

juce::File MidiMap::defaultFile()
{
    return osmere::userFolder().getChildFile ("MIDI Map.xml");
}

namespace
{
// A full map is about 150 kB; anything far beyond that is not a map this program wrote, and a bound
// keeps every read of one quick.
osmere::UserFileKind mapFileKind()
{
    // The size bound is 1024 × 1024 bytes, paired with the name of the map's tree type.
    return {1024 * 1024, MidiMap::treeType.toString()};
}
} // namespace

osmere::UserFileWrite MidiMap::saveDefault()
{
    // The file still can't be read, so the save is refused and flagged `couldNotRead` rather than
    // overwriting contents that are unknown.
    if (!catchUpWithFile())
    {
        osmere::UserFileWrite refused;
        refused.couldNotRead = true;
        return refused;
    }
    return storeFileText (fileText());
}

void MidiMap::loadDefault()
{
    const auto read = osmere::readUserXml (defaultFile(), mapFileKind());
    // A failed read leaves `fileKnown` false, so the next save or forget first retries the read
    // and merges. With no XML, the current links stay as they were.
    fileKnown = !read.couldNotRead;
    if (read.xml != nullptr)
        fromTree (juce::ValueTree::fromXml (*read.xml), false);
}

bool MidiMap::catchUpWithFile()
{
    if (fileKnown)
        return true;
    const auto read = osmere::readUserXml (defaultFile(), mapFileKind());
    if (read.couldNotRead)
        return false;

    // The links made since are put back over the file's, each as a learn places it.
    const auto made = getLinks();
    if (read.xml != nullptr)
        fromTree (juce::ValueTree::fromXml (*read.xml), false);
    for (const auto& link : made)
    {
        // Removes the target from every other slot, as a learn does, so a file link to the same
        // target loses out. For example, a file link ch1 cc7→3 is dropped when ch2 cc10→3 was made
        // since.
        for (auto& slot : links)
        {
            int expected = link.target + 1;
            // Empties the slot only if it still holds this target, in one atomic step, so the
            // audio thread sees either the old link or an empty slot.
            slot.compare_exchange_strong (expected, 0);
        }
        links[(size_t) slotOf (link.channel, link.cc)].store (link.target + 1);
    }
    fileKnown = true;
    return true;
}

MidiMap::FileText MidiMap::fileText()
{
    const auto xml = toTree().createXml();
    // The atomic pre-increment gives each snapshot a larger number than the one before, and
    // `storeFileText` uses that number to order writes.
    return {xml->toString(), ++textsMade};
}

osmere::UserFileWrite MidiMap::storeFileText (const FileText& text)
{
    const juce::ScopedLock writing (fileLock);
    // A snapshot older than the one already written is skipped but reported as done, because the
    // file already holds newer links.
    if (text.number < textStored)
        return osmere::UserFileWrite::done();
    const auto write = osmere::replaceUserFile (defaultFile(), mapFileKind(), text.text);
    // The counter moves only on success, so after a failed write an older snapshot can still be
    // stored.
    if (write.written)
        textStored = text.number;
    return write;
}

juce::ValueTree MidiMap::toTree() const
{
    juce::ValueTree tree (treeType);

    for (const auto& link : getLinks())
    {
        const bool isAction = link.target >= actionBase;
        // A parameter target counts only when it is in range and its pointer is not null; only
        // then is there a `paramID` to write.
        const bool isParameter =
            juce::isPositiveAndBelow (link.target, (int) targets.size()) && targets[(size_t) link.target] != nullptr;
        if (!isAction && !isParameter)
            continue; // nothing a file could name

        juce::ValueTree child (linkType);
        child.setProperty (channelId, link.channel, nullptr);
        child.setProperty (ccId, link.cc, nullptr);
        if (isAction)
            child.setProperty (actionId, link.target - actionBase, nullptr);
        else
            child.setProperty (paramId, targets[(size_t) link.target]->paramID, nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

void MidiMap::fromTree (const juce::ValueTree& tree, bool save)
{
    // A tree of any other type leaves the links and `fileKnown` untouched.
    if (!tree.hasType (treeType))
        return;
    // With `save`, the file is about to be overwritten with these links, so its unread contents no
    // longer matter.
    if (save)
        fileKnown = true;

    // Every slot is emptied first, so links missing from the tree are gone afterwards.
    clearLinks();

    for (const auto& child : tree)
    {
        if (!child.hasType (linkType))
            continue;

        // A channel or controller that is there but is no number cannot be placed: skip the link.
        const auto channel = child.hasProperty (channelId) ? osmere::readClampedInt (child[channelId], 1, numChannels)
                                                           : std::optional<int> (1);
        const auto cc = child.hasProperty (ccId) ? osmere::readClampedInt (child[ccId], 0, numControllers - 1)
                                                 : std::optional<int> (0);
        if (!channel || !cc)
            continue;

        int target = -1;

        if (child.hasProperty (actionId))
        {
            const auto action = osmere::readNumber (child[actionId]);
            // Only whole numbers from 0 to `numActions - 1` are accepted: 2.5 or 5 names no
            // action, and the link is skipped.
            if (action && *action == std::trunc (*action) && *action >= 0 && *action < numActions)
                target = actionBase + (int) *action;
        }
        else
        {
            const auto id = child[paramId].toString();
            // An empty id matches nothing; otherwise the first target with that `paramID` wins.
            for (size_t i = 0; i < targets.size() && id.isNotEmpty(); ++i)
            {
                if (targets[i] != nullptr && targets[i]->paramID == id)
                {
                    target = (int) i;
                    break;
                }
            }
        }

        if (target < 0)
            continue;

        // A later link to the same slot overwrites an earlier one. Unlike a learn, one target may
        // end up in several slots here.
        links[(size_t) slotOf (*channel, *cc)].store (target + 1);
    }

    if (save)
        storeFileText (fileText());
}

MidiMap::FileText MidiMap::restoreFromTree (const juce::ValueTree& tree)
{
    fromTree (tree, false);
    // The file follows the restored links whatever it held before, as after any save.
    fileKnown = true;
    // The caller stores this text once its lock is released, using `storeFileText`.
    return fileText();
}

std::vector<MidiMap::Link> MidiMap::getLinks() const
{
    std::vector<Link> result;
    for (int slot = 0; slot < numSlots; ++slot)
        if (const int link = links[(size_t) slot].load(); link > 0)
            result.push_back ({slot / numControllers + 1, slot % numControllers, link - 1});
    return result;
}

std::optional<MidiMap::Link> MidiMap::firstLinkOf (int target) const
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (links[(size_t) slot].load() == target + 1 && target >= 0)
            return Link{slot / numControllers + 1, slot % numControllers, target};
    return std::nullopt;
}

osmere::UserFileWrite MidiMap::forgetTarget (int target)
{
    // The file's links come in first (see saveDefault()), so that the forget reaches them too.
    catchUpWithFile();
    // A negative target is skipped for the same reason: its expected value 0 would match every
    // empty slot.
    if (target >= 0)
        for (auto& link : links)
        {
            int expected = target + 1;
            link.compare_exchange_strong (expected, 0);
        }
    return saveDefault();
}

osmere::UserFileWrite MidiMap::forgetAll()
{
    // The result is ignored here because `saveDefault()` repeats the check and refuses to write if
    // the file is still unreadable.
    catchUpWithFile();
    clearLinks();
    return saveDefault();
}

bool MidiMap::isTarget (int target) const noexcept
{
    // A target inside the parameter range counts even if its pointer is null.
    return juce::isPositiveAndBelow (target, (int) targets.size()) ||
           (target >= actionBase && target < actionBase + numActions);
}

void MidiMap::clearLinks() noexcept
{
    for (auto& link : links)
        link.store (0);
}

//==============================================================================
void MidiMap::handleControlChange (int channel, int controller, int value) noexcept
{
    // Messages out of range are dropped before they can index `lastValues` or `links`.
    if (channel < 1 || channel > numChannels || !juce::isPositiveAndBelow (controller, numControllers) ||
        !juce::isPositiveAndBelow (value, 128))
        return;

    const int slot = slotOf (channel, controller);
    const int old = lastValues[(size_t) slot];
    // Recorded before any learn or dispatch, so the next message on this slot compares against
    // this value.
    lastValues[(size_t) slot] = (std::uint8_t) value;

    // A plain load keeps the common path cheap; `exchange` then claims the learn, so only one
    // message can complete it.
    if (learnTarget.load() >= 0)
    {
        const int target = learnTarget.exchange (-1);

        // A learn armed with a number that names nothing is dropped rather than stored.
        if (isTarget (target))
        {
            for (auto& link : links)
            {
                int expected = target + 1;
                link.compare_exchange_strong (expected, 0);
            }
            // The learning message only creates the link; it does not move the parameter or fire
            // the action.
            links[(size_t) slot].store (target + 1);
            // Stored as `slot + 1`, so that 0 means no learn has completed.
            justLearned.store (slot + 1);
            return;
        }

        // An armed learn that names no target also consumes this message.
        if (target >= 0)
            return;
        // Cancelled between the two reads: the change goes to the map as usual.
    }

    const int link = links[(size_t) slot].load();
    // Rising means crossing 64 from below: 0→127 rises, but 100→127 does not. Slots start at 0, so
    // a slot's first value of 64 or more counts.
    const bool rising = old < 64 && value >= 64;

    if (link <= 0)
        return;

    // Since links hold target + 1, this means target ≥ `actionBase`. The action number is posted
    // only on a rising edge and overwrites any action not yet taken.
    if (link > actionBase)
    {
        if (rising)
            pendingAction.store (link - 1 - actionBase);
        return;
    }

    // A stale parameter index or a null pointer is ignored.
    if (link - 1 < (int) targets.size())
        if (auto* parameter = targets[(size_t) (link - 1)])
            applyToParameter (*parameter, value, rising);
}

void MidiMap::applyToParameter (juce::RangedAudioParameter& parameter, int value, bool rising) noexcept
{
    // Two-state parameters are switches on a controller: a button press flips them, and
    // releasing it does nothing, so a momentary button toggles like a latching one.
    if (parameter.isBoolean() || parameter.getNumSteps() == 2)
    {
        // Toggles only on the press; the value crosses 64 back downward on release and nothing
        // happens.
        if (rising)
            parameter.setValueNotifyingHost (parameter.getValue() >= 0.5f ? 0.0f : 1.0f);
        return;
    }

    // Maps 0..127 linearly onto the normalised 0..1 range: 64 gives about 0.504, and 127 gives
    // 1.0.
    parameter.setValueNotifyingHost ((float) value / 127.0f);
}

void MidiMap::postProgram (int program) noexcept
{
    // A program number out of range is ignored; a new program replaces one that has not been taken
    // yet.
    if (juce::isPositiveAndBelow (program, 128))
        pendingProgram.exchange (program);
}
} // namespace vrix
