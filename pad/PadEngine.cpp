#include "pad/PadEngine.h"

#include "core/UserFolder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vrix::pad
{
const juce::Identifier Engine::padType{"PAD"};

namespace
{
const juce::Identifier onId{"on"}, cornersId{"corners"}, holdId{"hold"}, driveId{"drive"}, shapeId{"shape"},
    rateId{"rate"}, sizeId{"size"}, templateId{"template"};

const std::array<juce::Identifier, 4> axisTargetIds{"t0", "t1", "t2", "t3"};
const std::array<juce::Identifier, 4> cornerTargetIds{"c0", "c1", "c2", "c3"};
const std::array<juce::Identifier, 4> downIds{"d0", "d1", "d2", "d3"};

constexpr float changeThreshold = 1.0e-6f;
constexpr uint32_t touchTimeoutMs = 401;    // more than 400 ms without a move that reached a target
constexpr double longestTickSeconds = 0.25; // a stalled message thread must not make the drive leap

bool readBool (const juce::var& v, bool fallback)
{
    return v.isVoid() ? fallback : (bool) v;
}

// Integers may come back from XML as text, or from elsewhere as huge or non-finite doubles.
int readInt (const juce::var& v, int fallback)
{
    if (v.isVoid())
        return fallback;
    const double d = (double) v;
    if (!std::isfinite (d))
        return fallback;
    return (int) juce::jlimit (-1.0e9, 1.0e9, d);
}

float clamp01 (double v)
{
    return (float) juce::jlimit (0.0, 1.0, v);
}

bool validIndex (int k)
{
    return k >= 0 && k < 4;
}
} // namespace

//==============================================================================
juce::Point<float> drivePoint (int shape, double p, float size, float centreX, float centreY)
{
    const double theta = juce::MathConstants<double>::twoPi * p;
    double ux = 0.0, uy = 0.0;

    const auto tri = [] (double t)
    {
        const double f = t - std::floor (t);
        return f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f;
    };

    switch (shape)
    {
        case figureEight:
            ux = std::sin (theta);
            uy = 0.5 * std::sin (2.0 * theta);
            break;
        case sweep:
            ux = std::sin (theta);
            break;
        case bounce:
            ux = tri (p);
            uy = tri (1.5 * p + 0.25);
            break;
        case square:
        {
            // Clockwise from top-left; the move takes the first fifth of each quarter turn and
            // the dot rests at the corner for the rest, so the targets hold long enough to hear.
            static constexpr std::array<std::array<double, 2>, 4> corner{
                {{-1.0, 1.0}, {1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}}};
            const double q = std::floor (4.0 * p);
            const int i = (int) (q - 4.0 * std::floor (q / 4.0)); // 0..3, also for negative positions
            const int previous = (i + 3) % 4;
            const double a = juce::jlimit (0.0, 1.0, (4.0 * p - q) / 0.2);
            const double s = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * a);
            ux = corner[(size_t) previous][0] + s * (corner[(size_t) i][0] - corner[(size_t) previous][0]);
            uy = corner[(size_t) previous][1] + s * (corner[(size_t) i][1] - corner[(size_t) previous][1]);
            break;
        }
        default:
            ux = std::cos (theta);
            uy = std::sin (theta);
            break;
    }

    const double half = size / 2.0;
    return {clamp01 (centreX + half * ux), clamp01 (centreY + half * uy)};
}

//==============================================================================
Engine::Engine (juce::AudioProcessorValueTreeState& state, Setup setup)
    : apvts (state), targets (std::move (setup.targets)), groupOf (std::move (setup.groupOf)),
      templates (std::move (setup.templates)), userTemplateFile (std::move (setup.userTemplateFile)),
      allowRandom (setup.allowRandom), idPrefix (std::move (setup.idPrefix)), gate (setup.gate),
      beforeTick (std::move (setup.beforeTick))
{
    for (size_t k = 0; k < 4; ++k)
    {
        axisParamIds[k] = idPrefix + axisLetter[k];
        axisParams[k] = apvts.getParameter (axisParamIds[k]);
        apvts.addParameterListener (axisParamIds[k], this);
        lastValues[k] = axisValue ((int) k);
    }

    ensureSetup();
    apvts.state.addListener (this);
    startTimer (16);
}

Engine::~Engine()
{
    stopTimer();
    apvts.state.removeListener (this);
    for (const auto& id : axisParamIds)
        apvts.removeParameterListener (id, this);
}

//==============================================================================
juce::ValueTree Engine::pad()
{
    auto child = apvts.state.getChildWithName (padType);
    if (!child.isValid())
    {
        child = juce::ValueTree (padType);
        // A state tree that is itself missing cannot hold the branch: read defaults from a
        // detached one rather than write into nothing.
        if (apvts.state.isValid())
            apvts.state.appendChild (child, nullptr);
    }
    return child;
}

juce::var Engine::property (const juce::Identifier& name)
{
    return pad().getProperty (name);
}

void Engine::ensureSetup()
{
    const auto child = pad();
    if (child.hasProperty (axisTargetIds[0]) || child.hasProperty (cornerTargetIds[0]))
        return;
    if (!templates.empty())
        applyTemplate (templates.front(), false);
}

void Engine::applyTemplate (const Template& t, bool withUndo)
{
    endTouch();
    auto child = pad();
    auto* um = withUndo ? apvts.undoManager : nullptr;

    child.setProperty (cornersId, t.corners, um);
    for (size_t k = 0; k < 4; ++k)
    {
        child.setProperty (axisTargetIds[k], t.axisIds[k], um);
        child.setProperty (cornerTargetIds[k], t.cornerIds[k], um);
        child.setProperty (downIds[k], t.down[k], um);
    }
    child.setProperty (templateId, t.name, um);
    ++changes;
}

void Engine::set (const juce::String& name, const juce::var& value)
{
    if (name.isEmpty())
        return;
    pad().setProperty (name, value, apvts.undoManager);
    ++changes;
}

void Engine::setDrive (bool on)
{
    if (on == isDriveOn())
        return;

    if (on)
    {
        driveCentre = {axisValue (0), axisValue (1)};
        phase = 0.0;
        driftQuarter.reset();
    }
    else
    {
        endTouch();
    }
    set (driveId.toString(), on);
}

//==============================================================================
bool Engine::isOn()
{
    return readBool (property (onId), true);
}
bool Engine::isCorners()
{
    return readBool (property (cornersId), false);
}
bool Engine::isHold()
{
    return readBool (property (holdId), false);
}
bool Engine::isDriveOn()
{
    return readBool (property (driveId), false);
}
int Engine::driveRate()
{
    return juce::jlimit (0, 5, readInt (property (rateId), 2));
}
int Engine::driveShape()
{
    return readInt (property (shapeId), 0);
}

float Engine::driveSize()
{
    const auto v = property (sizeId);
    const double d = v.isVoid() ? 0.7 : (double) v;
    return std::isfinite (d) ? (float) juce::jlimit (0.1, 1.0, d) : 0.7f;
}

juce::String Engine::templateName()
{
    return property (templateId).toString();
}

bool Engine::cornerDown (int k)
{
    return validIndex (k) && readBool (property (downIds[(size_t) k]), false);
}

juce::String Engine::axisTargetId (int k)
{
    return validIndex (k) ? property (axisTargetIds[(size_t) k]).toString() : juce::String();
}

juce::String Engine::cornerTargetId (int k)
{
    return validIndex (k) ? property (cornerTargetIds[(size_t) k]).toString() : juce::String();
}

int Engine::findTarget (const juce::String& id) const
{
    if (id.isEmpty())
        return -1;
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i] != nullptr && targets[i]->paramID == id)
            return (int) i;
    return -1;
}

int Engine::axisTarget (int k)
{
    return findTarget (axisTargetId (k));
}
int Engine::cornerTarget (int k)
{
    return findTarget (cornerTargetId (k));
}
int Engine::target (int k)
{
    return isCorners() ? cornerTarget (k) : axisTarget (k);
}

Template Engine::currentAsTemplate (const juce::String& name)
{
    Template t;
    t.name = name;
    t.corners = isCorners();
    for (int k = 0; k < 4; ++k)
    {
        t.axisIds[(size_t) k] = axisTargetId (k);
        t.cornerIds[(size_t) k] = cornerTargetId (k);
        t.down[(size_t) k] = cornerDown (k);
    }
    return t;
}

float Engine::axisValue (int axis) const
{
    if (!validIndex (axis))
        return 0.0f;
    const auto* p = axisParams[(size_t) axis];
    return p != nullptr ? p->getValue() : 0.0f;
}

//==============================================================================
void Engine::beginTouch()
{
    if (touching)
        return;

    touching = true;
    replacementsAtTouch = replacements.load();
    touchStart = {axisValue (0), axisValue (1)};
    base.clear();
    for (int k = 0; k < 4; ++k)
    {
        const int t = target (k);
        if (t < 0 || std::any_of (base.begin(), base.end(), [t] (const auto& entry) { return entry.first == t; }))
            continue;
        auto* p = targets[(size_t) t];
        base.emplace_back (t, p->getValue());
        p->beginChangeGesture();
    }
}

void Engine::endTouch()
{
    if (!touching)
        return;
    touching = false;
    for (const auto& entry : base)
        targets[(size_t) entry.first]->endChangeGesture();
    base.clear();
    ++changes;
}

void Engine::beginDrag()
{
    dragging = true;
    beginTouch();
    for (auto* p : axisParams)
        if (p != nullptr)
            p->beginChangeGesture();
}

void Engine::endDrag()
{
    if (!dragging)
        return;

    // As a tick would, so a host's hold still keeps the engine's own writes back.
    runUnlessHeld (&Engine::takeAxisChanges);

    dragging = false;
    for (auto* p : axisParams)
        if (p != nullptr)
            p->endChangeGesture();
    releaseTouch();
}

void Engine::releaseTouch()
{
    if (isDriveOn())
    {
        // The drive carries on around the place where the hand let go.
        driveCentre = {axisValue (0), axisValue (1)};
        phase = 0.0;
        driftQuarter.reset();
        endTouch();
        return;
    }

    // Values from before a state set elsewhere since the touch began never come back.
    if (touching && !isHold() && replacements.load() == replacementsAtTouch)
    {
        for (const auto& [position, value] : base)
            targets[(size_t) position]->setValueNotifyingHost (value);

        // The dot springs back without the engine taking its return for a new movement.
        for (size_t axis = 0; axis < 2; ++axis)
        {
            auto* p = axisParams[axis];
            if (p == nullptr)
                continue;
            writing = true;
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, touchStart[axis]));
            writing = false;
            dirty[axis] = false;
            lastValues[axis] = p->getValue();
        }
    }
    endTouch();
}

void Engine::forgetTouch()
{
    // The targets outlive the replaced state, so their gestures are closed for the host;
    // nothing is written and the panel already heard of the replacement.
    for (const auto& entry : base)
        if (juce::isPositiveAndBelow (entry.first, (int) targets.size()) && targets[(size_t) entry.first] != nullptr)
            targets[(size_t) entry.first]->endChangeGesture();
    touching = false;
    base.clear();
}

float Engine::baseValueOf (int position) const
{
    for (const auto& entry : base)
        if (entry.first == position)
            return entry.second;
    return targets[(size_t) position]->getValue();
}

juce::String Engine::valueText (int k, float normalisedValue) const
{
    if (!juce::isPositiveAndBelow (k, (int) targets.size()) || targets[(size_t) k] == nullptr)
        return {};

    const auto* p = targets[(size_t) k];
    auto text = p->getText (normalisedValue, 12).substring (0, 12).trim();
    const auto label = p->getLabel().trim();
    if (label.isNotEmpty() && !text.endsWithIgnoreCase (label))
        text << " " << label;
    return text;
}

//==============================================================================
namespace
{
// A user's templates come to a few kilobytes; anything far larger is not a file we wrote.
constexpr juce::int64 largestTemplateFile = 4 * 1024 * 1024;

// The bytes of the shortest template this program has ever written: every attribute, all empty
// but the flags, wrapped once. Earlier builds wrote lists of any length, so the file may hold
// as many templates as fit the size cap; far more elements than that are not a list of ours.
constexpr juce::int64 shortestWrittenTemplate = 124;

osmere::UserFileKind templateFileKind()
{
    return {largestTemplateFile, "PADTEMPLATES", (std::size_t) (largestTemplateFile / shortestWrittenTemplate + 1)};
}

std::vector<Template> templatesIn (const osmere::UserXml& read)
{
    return read.xml != nullptr ? templatesFromXml (*read.xml) : std::vector<Template>();
}
} // namespace

std::vector<Template> Engine::userTemplates() const
{
    return readUserTemplates().list;
}

Engine::UserTemplates Engine::readUserTemplates() const
{
    const auto bytes = osmere::readRegularFile (userTemplateFile, largestTemplateFile);
    const auto read = osmere::parseUserXml (bytes, templateFileKind());
    return {templatesIn (read),
            read.couldNotRead || read.unreadable || bytes.outcome == osmere::FileBytes::Outcome::notRegular};
}

osmere::UserFileWrite Engine::writeUserTemplates (const std::vector<Template>& list) const
{
    return writeUserTemplates (list, nullptr);
}

osmere::UserFileWrite Engine::writeUserTemplates (const std::vector<Template>& list, const osmere::UserXml* read) const
{
    // A file its own reader would refuse is not written: the next save would keep it aside.
    const auto text = userTemplatesText (list);
    if ((juce::int64) text.getNumBytesAsUTF8() > largestTemplateFile)
        return {};
    return read != nullptr ? osmere::replaceUserFile (userTemplateFile, *read, text)
                           : osmere::replaceUserFile (userTemplateFile, templateFileKind(), text);
}

Engine::TemplateSave Engine::saveUserTemplate (const Template& t) const
{
    // One read serves both the list and the write: a large file takes a while to parse.
    const auto read = osmere::readUserXml (userTemplateFile, templateFileKind());
    auto list = templatesIn (read);
    const auto before = list.size();
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const Template& u) { return u.name == t.name; }),
                list.end());
    // A full list takes no new name; a name it holds is still replaced, however long the list an
    // earlier build wrote.
    if (list.size() == before && (int) list.size() >= maxUserTemplates)
    {
        TemplateSave full;
        full.listFull = true;
        return full;
    }
    list.push_back (t);
    return {writeUserTemplates (list, &read)};
}

osmere::UserFileWrite Engine::deleteUserTemplate (const juce::String& name) const
{
    const auto read = osmere::readUserXml (userTemplateFile, templateFileKind());
    auto list = templatesIn (read);
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const Template& u) { return u.name == name; }),
                list.end());
    return writeUserTemplates (list, &read);
}

//==============================================================================
void Engine::feedHost (double bpm, double ppq, bool playing) noexcept
{
    // Held to the grid's fastest tempo: a host's absurd one would run the drive's phase to infinity.
    hostBpm.store (std::isfinite (bpm) && bpm > 1.0 ? std::min (bpm, 400.0) : 120.0, std::memory_order_relaxed);
    hostPpq.store (std::isfinite (ppq) ? juce::jlimit (-1.0e12, 1.0e12, ppq) : 0.0, std::memory_order_relaxed);
    hostPlaying.store (playing, std::memory_order_relaxed);
}

double Engine::nowMs() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void Engine::writeNormalised (juce::RangedAudioParameter* p, float value)
{
    if (p != nullptr && std::isfinite (value) && replacements.load() == replacementsAtTick)
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

void Engine::holdWrites (bool hold) noexcept
{
    held.store (hold);
}

void Engine::stateReplacedElsewhere() noexcept
{
    ++replacements;
    for (size_t k = 0; k < 4; ++k)
        axesSetElsewhere[k].store (axisValue ((int) k));
    axesPending.store (true);
    setupChanged.store (true);
}

void Engine::timerCallback()
{
    if (const osmere::CallbackGate::Pass pass (gate); pass)
        runUnlessHeld (&Engine::tick);
}

void Engine::runUnlessHeld (void (Engine::*step)())
{
    if (beforeTick)
        beforeTick();
    if (!held.load())
    {
        replacementsAtTick = replacements.load();
        (this->*step)();
    }
}

void Engine::tick()
{
    takeAxisChanges();

    const double now = nowMs();
    const double dt = lastTickMs > 0.0 ? juce::jlimit (0.0, longestTickSeconds, (now - lastTickMs) / 1000.0) : 0.0;
    lastTickMs = now;

    if (isDriveOn() && !dragging && isOn())
        runDrive (dt);
    else if (touching && !dragging && millisecondCounter() - lastTouchMs >= touchTimeoutMs)
        endTouch();
}

void Engine::takeAxisChanges()
{
    if (setupChanged.exchange (false))
    {
        // A replaced state: take the new axis values as they are, without moving targets. Set elsewhere,
        // they are the ones it set: a move since then is a move.
        forgetTouch();
        const bool elsewhere = axesPending.exchange (false);
        for (size_t k = 0; k < 4; ++k)
        {
            if (!elsewhere)
                dirty[k].store (false);
            lastValues[k] = elsewhere ? axesSetElsewhere[k].load() : axisValue ((int) k);
        }
        driveCentre = {lastValues[0], lastValues[1]};
    }

    ensureSetup();

    std::array<bool, 4> changed{};
    bool anyChanged = false;
    for (size_t k = 0; k < 4; ++k)
    {
        if (std::exchange (restored[k], false))
        {
            dirty[k].store (false);
            lastValues[k] = axisValue ((int) k);
            continue;
        }
        if (!dirty[k].exchange (false))
            continue;
        const float v = axisValue ((int) k);
        if (std::abs (v - lastValues[k]) > changeThreshold)
        {
            lastValues[k] = v;
            changed[k] = anyChanged = true;
        }
    }

    if (anyChanged)
    {
        ++changes;
        if (isOn())
        {
            // The targets follow their axes' source: what the drive or a learned control moved is not
            // the user's to undo either.
            bool fromOutside = recorder != nullptr;
            for (size_t k = 0; k < 4; ++k)
                fromOutside = fromOutside && (!changed[k] || recorder->cameFromOutside (axisParams[k]));
            const osmere::ChangeRecorder::Outside outside (fromOutside ? recorder : nullptr);
            lastTouchMs = millisecondCounter();
            beginTouch();
            if (isCorners())
            {
                if (changed[0] || changed[1])
                    writeCornerTargets();
            }
            else
            {
                writeAxisTargets (changed);
            }
        }
    }
}

void Engine::writeAxisTargets (const std::array<bool, 4>& changed)
{
    for (int k = 0; k < 4; ++k)
    {
        if (!changed[(size_t) k])
            continue;
        const int t = axisTarget (k);
        if (t >= 0)
            writeNormalised (targets[(size_t) t], lastValues[(size_t) k]);
    }
}

void Engine::writeCornerTargets()
{
    const float x = lastValues[0], y = lastValues[1];
    const std::array<float, 4> weight{(1.0f - x) * y, x * y, (1.0f - x) * (1.0f - y), x * (1.0f - y)};

    std::array<int, 4> cornerTargets{};
    std::array<float, 4> goal{};
    for (int c = 0; c < 4; ++c)
    {
        cornerTargets[(size_t) c] = cornerTarget (c);
        goal[(size_t) c] = cornerDown (c) ? 0.0f : 1.0f;
    }

    for (size_t i = 0; i < 4; ++i)
    {
        const int t = cornerTargets[i];
        if (t < 0 ||
            std::find (cornerTargets.begin(), cornerTargets.begin() + (long) i, t) != cornerTargets.begin() + (long) i)
            continue;

        // A target on several corners sums their pulls from one base value.
        const float b = baseValueOf (t);
        float v = b;
        for (size_t c = 0; c < 4; ++c)
            if (cornerTargets[c] == t)
                v += weight[c] * (goal[c] - b);
        writeNormalised (targets[(size_t) t], v);
    }
}

void Engine::runDrive (double dt)
{
    const double beats = driveBeats[(size_t) driveRate()];

    double p;
    if (hostPlaying.load (std::memory_order_relaxed))
    {
        p = hostPpq.load (std::memory_order_relaxed) / beats;
    }
    else
    {
        p = phase + dt * hostBpm.load (std::memory_order_relaxed) / 60.0 / beats;
        if (!std::isfinite (p))
            p = 0.0;
        phase = p;
    }

    const int shape = driveShape();
    const auto point =
        shape == drift ? driftPoint (p) : drivePoint (shape, p, driveSize(), driveCentre[0], driveCentre[1]);
    const osmere::ChangeRecorder::Outside outside (recorder); // the drive's moves are no user's step
    writeNormalised (axisParams[0], point.x);
    writeNormalised (axisParams[1], point.y);
}

juce::Point<float> Engine::driftPoint (double p)
{
    const double quarter = std::floor (4.0 * p);
    const auto q = (int64_t) quarter;

    if (driftQuarter != q)
    {
        driftFrom = driftQuarter.has_value() ? driftTo : driveCentre;
        const float s = driveSize() / 2.0f;
        const float r1 = driftRandom.nextFloat();
        const float r2 = driftRandom.nextFloat();
        driftTo = {clamp01 (driveCentre[0] + s * (2.0f * r1 - 1.0f)),
                   clamp01 (driveCentre[1] + s * (2.0f * r2 - 1.0f))};
        driftQuarter = q;
    }

    // Ease in and out of each move: one point per quarter turn, a chain around the centre.
    const auto into = (float) (4.0 * p - quarter);
    const float e = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * into);
    return {driftFrom[0] + e * (driftTo[0] - driftFrom[0]), driftFrom[1] + e * (driftTo[1] - driftFrom[1])};
}

//==============================================================================
void Engine::parameterChanged (const juce::String& parameterID, float)
{
    if (writing.load())
        return;
    for (size_t k = 0; k < 4; ++k)
        if (parameterID == axisParamIds[k])
            dirty[k].store (true);
}

void Engine::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (!tree.hasType (padType))
    {
        noteRestoredAxis (tree);
        return;
    }

    // New targets or a new mode (an undo or redo among them) while a touch is open: the open
    // touch's base values belong to the old targets, and a new target missing from them would
    // take its own moving value as its base at every tick and run away. End the touch as a
    // template does; the next move opens one over the new targets.
    const auto isTarget = [&property] (const auto& ids)
    { return std::find (ids.begin(), ids.end(), property) != ids.end(); };
    if (property == cornersId || isTarget (axisTargetIds) || isTarget (cornerTargetIds))
        endTouch();

    ++changes;
}

void Engine::noteRestoredAxis (const juce::ValueTree& tree)
{
    // An undo or redo sets an axis through its parameter's branch of the state, on the message thread.
    const auto* undo = apvts.undoManager;
    if (undo == nullptr || !undo->isPerformingUndoRedo())
        return;
    const auto id = tree.getProperty ("id").toString();
    for (size_t k = 0; k < 4; ++k)
        if (id == axisParamIds[k])
            restored[k] = true;
}

void Engine::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (padType))
        ++changes;
}

void Engine::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (padType))
        ++changes;
}

void Engine::valueTreeRedirected (juce::ValueTree&)
{
    setupChanged.store (true);
    ++changes;
}
} // namespace vrix::pad
