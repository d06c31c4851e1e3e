/*
 * Keeps a copy of the live state tree and the preset identity behind a lock, so threads other than
 * the message thread can read them without touching the live tree. It listens to the live tree and
 * patches each changed property into the copy. A hold freezes the copy at a handed-over tree and
 * identity, and only the matching release replaces the copy with the live tree again.
 */
#include "core/PublishedState.h"

#include <vector>

namespace vrix::osmere
{
PublishedState::PublishedState (juce::ValueTree& liveTree) : live (liveTree)
{
    republish();
    live.addListener (this);
}

PublishedState::~PublishedState()
{
    live.removeListener (this);
}

juce::ValueTree PublishedState::copyTree (Identity& identityNow) const
{
    const juce::ScopedLock copying (lock);
    identityNow = identity;
    return tree.createCopy();
}

PublishedState::Identity PublishedState::identityNow() const
{
    const juce::ScopedLock copying (lock);
    return identity;
}

void PublishedState::setIdentity (const Identity& newIdentity)
{
    const juce::ScopedLock copying (lock);
    // While held, the handed-over identity stays until release.
    if (held)
        return;
    identity = newIdentity;
    factoryNow = newIdentity.factory;
}

int PublishedState::hold (juce::ValueTree heldTree, const Identity& heldIdentity)
{
    const juce::ScopedLock copying (lock);
    held = true;
    tree = std::move (heldTree);
    identity = heldIdentity;
    factoryNow = heldIdentity.factory;
    // Each hold gets a new number; a release carrying an older number does nothing. For example,
    // after two holds, release (1) leaves the second hold in place.
    return ++holds;
}

void PublishedState::release (int number, const Identity& liveIdentity)
{
    // The live tree is copied before the lock is taken, so readers wait only for the swap.
    auto copy = live.createCopy();
    const juce::ScopedLock copying (lock);
    if (!held || number != holds)
        return;
    held = false;
    std::swap (tree, copy);
    identity = liveIdentity;
    factoryNow = liveIdentity.factory;
}

void PublishedState::republish()
{
    auto copy = live.createCopy();
    const juce::ScopedLock copying (lock);
    if (!held)
        std::swap (tree, copy);
}

void PublishedState::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // One property of one branch: the same branch of the copy takes it, found by its place, so that
    // a value written at every tick costs no copy of the whole tree.
    std::vector<int> path;
    // The child indices from the changed branch up to the root; a branch no longer under the live
    // tree makes the whole copy be taken again.
    for (auto branch = changed; branch != live; branch = branch.getParent())
    {
        const auto parent = branch.getParent();
        if (!parent.isValid())
            return republish();
        path.push_back (parent.indexOf (branch));
    }

    const auto* value = changed.getPropertyPointer (property);
    const juce::var copied = value != nullptr ? *value : juce::var();

    const juce::ScopedLock copying (lock);
    if (held)
        return;
    auto target = tree;
    for (auto index = path.rbegin(); index != path.rend() && target.isValid(); ++index)
        target = target.getChild (*index);
    // When the path leads nowhere, or to a branch of another type, the copy is out of step with
    // the live tree and is taken whole. The lock is let go first, because republish copies the
    // live tree before taking it.
    if (!target.isValid() || target.getType() != changed.getType())
    {
        const juce::ScopedUnlock copyingWhole (lock);
        return republish();
    }
    if (value != nullptr)
        target.setProperty (property, copied, nullptr);
    else
        target.removeProperty (property, nullptr);
}
} // namespace vrix::osmere
