// Loads the built VST3 and LV2 binaries through JUCE's own plug-in hosting, the way a DAW does,
// and checks what hosts rely on: identity, parameters, programs, layouts, audio, state, threads,
// editor and re-preparation. It links nothing of the plug-in's code: everything it knows about
// the plug-in is written out below as the host-visible contract.
//
// Usage: OsmereHostCheck --vst3 <bundle.vst3> --lv2 <bundle.lv2> --lv2-uri <URI> [--only check,check...]
//                        [--seconds <thread check length>] [--rounds <teardown rounds>]
//                        [--editor-rounds <teardown rounds with the editor>] [--watchdog <seconds>]
// Checks: identity, parameters, layouts, audio, state, threads, programs, editor, release; teardown
// only when named (--rounds: how many instances it makes without the editor; --editor-rounds: how
// many with it, a sixth of --rounds unless given; --watchdog: how long one of its steps may take;
// OSMERE_HOST_CHECK_GDB=1 adds a backtrace of every thread to a crash's report).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using juce::String;

//==============================================================================
// The contract: what a host must see.

const String productName = "VRIX OSMERE";
String lv2Uri; // given by the build, which also writes it into the plug-in
constexpr int numParameters = 79;
constexpr double tailSeconds = 0.3;

int expectedLatency (double rate) { return (int) std::lround (0.1 * rate); }

struct ExpectedParameter
{
    String id, name;
    int kind = 0; // 0 real, 1 integer, 2 boolean, 3 choice
    float minValue = 0.0f, maxValue = 1.0f, defaultValue = 0.0f;
    String suffix;
    float skewCentre = 0.0f;
    juce::StringArray choices;
    bool tableEntry = true; // false for the four WXYZ axes, which keep the framework's texts

    float toNormalised (float plain, bool skewed = true) const
    {
        if (kind == 3)
            return choices.size() > 1 ? plain / (float) (choices.size() - 1) : 0.0f;
        const float proportion = (plain - minValue) / (maxValue - minValue);
        if (skewed && minValue < skewCentre && skewCentre < maxValue)
        {
            const double skew = std::log (0.5) / std::log ((skewCentre - minValue) / (maxValue - minValue));
            return (float) std::pow ((double) proportion, skew);
        }
        return proportion;
    }

    // The texts the machine gives its real parameters.
    String realText (float plain) const
    {
        if (suffix == "BPM")
            return String (plain, 1) + " BPM";
        if (minValue < 0.0f)
            return String (juce::roundToInt (plain * 100.0f));
        return String (juce::roundToInt (plain * 100.0f)) + "%";
    }
};

std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> list;
    auto real = [&] (String id, String name, float lo, float hi, float def)
    { list.push_back ({ id, name, 0, lo, hi, def, {}, 0.0f, {}, true }); };
    auto toggle = [&] (String id, String name, bool on)
    { list.push_back ({ id, name, 2, 0.0f, 1.0f, on ? 1.0f : 0.0f, {}, 0.0f, {}, true }); };
    auto choice = [&] (String id, String name, juce::StringArray choices, int def)
    { list.push_back ({ id, name, 3, 0.0f, (float) (choices.size() - 1), (float) def, {}, 0.0f, choices, true }); };

    real ("padX", "WEAR / ROLL", -1.0f, 1.0f, 0.0f);
    real ("padY", "DRAG / RUSH", -1.0f, 1.0f, 0.0f);
    toggle ("rollOn", "ROLL", true);
    choice ("rate", "STEP", { "1/8", "1/16", "1/32" }, 1);
    choice ("row", "ROW", { "1/8", "1/4", "1/2", "1 BAR" }, 1);
    list.push_back ({ "seed", "PAPER", 1, 1.0f, 999.0f, 1.0f, {}, 0.0f, {}, true });
    toggle ("vary", "VARY", false);
    real ("mix", "MIX", 0.0f, 1.0f, 1.0f);

    const char* faults[] = { "EXACT", "STICK", "SKIP", "TEAR", "REWIND", "JAM", "TEETH",
                             "IMPOSSIBLE", "SCATTER", "BOUNCE", "WARP", "BUZZ", "FLIP" };
    const float faultAmounts[] = { 0.8f, 0.6f, 0.4f, 0.4f, 0.35f, 0.35f, 0.3f, 0.25f, 0.4f, 0.4f, 0.3f, 0.25f, 0.35f };
    for (int i = 0; i < 13; ++i)
    {
        const String name (faults[i]);
        toggle (name.toLowerCase() + "On", name, true);
        real (name.toLowerCase() + "Amount", name + " AMOUNT", 0.0f, 1.0f, faultAmounts[i]);
    }

    for (int r = 1; r <= 16; ++r)
        choice ("card" + String (r), "CARD " + String (r), { "AUTO", "CLEAN", "BREAK" }, 0);

    toggle ("takeover", "TAKEOVER", false);
    choice ("takeoverTo", "TAKEOVER TO", { "THE MACHINE", "THE GRID" }, 0);
    choice ("takeoverBars", "TAKEOVER BARS", { "2 BARS", "4 BARS", "8 BARS", "16 BARS", "32 BARS" }, 3);
    toggle ("driveOn", "DRIVE", false);
    real ("driveDepth", "DRIVE DEPTH", 0.0f, 1.0f, 0.35f);
    choice ("driveBars", "DRIVE RATE",
            { "1/4", "1/2", "1 BAR", "2 BARS", "4 BARS", "8 BARS", "16 BARS", "32 BARS" }, 4);
    list.push_back ({ "tempo", "TEMPO", 0, 40.0f, 240.0f, 96.0f, "BPM", 110.0f, {}, true });
    toggle ("wearOn", "WEAR", true);

    const char* wears[] = { "CRUSH", "DROPOUT", "DUST", "WOW", "DULL" };
    const float wearAmounts[] = { 0.6f, 0.4f, 0.4f, 0.5f, 0.6f };
    for (int i = 0; i < 5; ++i)
    {
        const String name (wears[i]);
        toggle (name.toLowerCase() + "On", name, true);
        real (name.toLowerCase() + "Amount", name + " AMOUNT", 0.0f, 1.0f, wearAmounts[i]);
    }

    choice ("driveShape", "DRIVE SHAPE", { "CIRCLE", "FIGURE 8", "SWEEP", "BOUNCE", "SQUARE", "DRIFT" }, 0);
    toggle ("handLoop", "HAND LOOP", false);
    choice ("handBars", "HAND LOOP BARS", { "1 BAR", "2 BARS", "4 BARS", "8 BARS" }, 1);
    toggle ("spring", "SPRING", false);
    toggle ("snap", "SNAP", false);
    toggle ("holdX", "HOLD X", false);
    toggle ("holdY", "HOLD Y", false);

    const char axes[] = { 'X', 'Y', 'Z', 'W' };
    const float axisDefaults[] = { 0.5f, 0.5f, 0.0f, 0.0f };
    for (int i = 0; i < 4; ++i)
        list.push_back ({ "vrixPad" + String::charToString (axes[i]), "WXYZ " + String::charToString (axes[i]), 0,
                          0.0f, 1.0f, axisDefaults[i], {}, 0.0f, {}, false });
    return list;
}

const char* const programNames[] = {
    "INIT", "Too Perfect", "Punched Card", "Dust In The Felt", "Cold Hands", "Copper Teeth", "Wet Paper",
    "Torn Row", "Motor Dying", "Rewind Room", "The Roll Skips", "Three Against Two", "Gears In Rain",
    "Copper Pins", "Broken Hymn", "Sticky Keys", "Every Fault At Once", "Pressure Drop", "Shuffled Deck",
    "Dropped Spoon", "Marbles On Tin", "Wasp In A Jar", "Mirror Steps", "Backwards Choir", "Fuse Box",
    "Half The Ghost", "Every Fourth Row", "Clean Downbeats", "Break On The Two", "End Of The Phrase", "Morse",
    "Fill Before The One", "Two Clean, Two Wild", "Slow Reel", "Octave Up The Stairs", "Seasick",
    "Fifths In The Wire", "The Machine Wins", "Wound Down", "Weather Front", "Tide Of Gears", "Slow Infection",
    "Pawn Shop Sampler", "Cassette In The Sun", "Attic Record", "Bad Signal", "Old Paper",
    "Everything Wears Out", "Circling The Drain", "Pendulum", "Square Dance", "Drifting Wreck",
    "Bouncing Needle"
};
constexpr int numPrograms = (int) (sizeof (programNames) / sizeof (programNames[0]));

//==============================================================================
// Reporting: every check prints one line with what it saw.

struct Report
{
    String format;
    int failures = 0, passes = 0, known = 0;

    bool check (bool ok, const String& what, const String& saw = {})
    {
        if (ok)
        {
            ++passes;
            std::printf ("PASS  %-5s %s\n", format.toRawUTF8(), what.toRawUTF8());
        }
        else
        {
            ++failures;
            std::printf ("FAIL  %-5s %s%s%s\n", format.toRawUTF8(), what.toRawUTF8(), saw.isEmpty() ? "" : ": ",
                         saw.toRawUTF8());
        }
        std::fflush (stdout);
        return ok;
    }

    // A fault of the format or of the framework's wrapper that the plug-in cannot mend; shown, never hidden.
    void limitation (bool ok, const String& what, const String& saw, const String& why)
    {
        if (ok)
            return (void) check (true, what);
        ++known;
        std::printf ("KNOWN %-5s %s: %s (%s)\n", format.toRawUTF8(), what.toRawUTF8(), saw.toRawUTF8(),
                     why.toRawUTF8());
        std::fflush (stdout);
    }

    // `formatFault`: where a failure would be the format's or the framework's, not the plug-in's.
    void checkOrLimitation (bool formatFault, bool ok, const String& what, const String& saw, const String& why)
    {
        if (formatFault)
            limitation (ok, what, saw, why);
        else
            check (ok, what, saw);
    }

    void note (const String& text)
    {
        std::printf ("NOTE  %-5s %s\n", format.toRawUTF8(), text.toRawUTF8());
        std::fflush (stdout);
    }
};

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
// Loading.

struct Target
{
    String format;       // "VST3" or "LV2"
    juce::File bundle;
    bool isLV2() const { return format == "LV2"; }
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const Target& t)
{
    if (t.isLV2())
        return std::make_unique<juce::LV2PluginFormat>();
    return std::make_unique<juce::VST3PluginFormat>();
}

// A scan as a host makes it: VST3 by the bundle's path, LV2 by the URI found in the bundle's folder.
juce::OwnedArray<juce::PluginDescription> scan (juce::AudioPluginFormat& format, const Target& t)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (t.isLV2())
    {
        const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (t.bundle.getParentDirectory().getFullPathName()),
                                                        false, false);
        if (uris.contains (lv2Uri))
            format.findAllTypesForFile (found, lv2Uri);
    }
    else
    {
        format.findAllTypesForFile (found, t.bundle.getFullPathName());
    }
    return found;
}

// What an LV2 host reads first: the plug-in URIs that the bundle's manifest declares.
String describeManifest (const juce::File& bundle)
{
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    if (text.isEmpty())
        return "nothing (no manifest.ttl)";
    juce::StringArray subjects;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("<") && line.contains (">"))
            subjects.addIfNotAlreadyThere (line.upToFirstOccurrenceOf (">", true, false));
    return subjects.joinIntoString (", ");
}

struct Host
{
    Target target;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    String error;

    bool load()
    {
        format = makeFormat (target);
        auto found = scan (*format, target);
        if (found.isEmpty())
        {
            error = "no plug-in found in " + target.bundle.getFullPathName();
            if (target.isLV2())
                error << " under the URI <" << lv2Uri << ">; the bundle's manifest.ttl names "
                      << describeManifest (target.bundle);
            return false;
        }
        description = *found[0];
        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        String message;
        auto instance = format->createInstanceFromDescription (description, rate, block, message);
        if (instance == nullptr)
            error = message.isEmpty() ? String ("createInstanceFromDescription gave nothing") : message;
        return instance;
    }
};

using Check = std::function<void (Report&, const Target&)>;
using InstanceCheck = std::function<void (Report&, const Target&, Host&, juce::AudioPluginInstance&)>;

// What most checks start with: a scan and one instance, each step reported; `body` runs only when both succeed.
Check onNewInstance (InstanceCheck body)
{
    return [body] (Report& report, const Target& t)
    {
        Host host { t, {}, {}, {} };
        if (! report.check (host.load(), "scan", host.error))
            return;
        auto instance = host.create();
        if (! report.check (instance != nullptr, "instance created", host.error))
            return;
        body (report, t, host, *instance);
    };
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

//==============================================================================
// The plug-in's own state inside a host's saved blob: VST3 through JUCE's host wrapper, LV2
// through the state's string property. Both hold the framework's binary-wrapped XML.

struct PluginState
{
    bool found = false;
    String root, presetName;
    int factory = -1;
    std::map<String, float> values; // plain values by parameter ID
};

PluginState pluginState (const Target& t, const juce::MemoryBlock& saved)
{
    juce::MemoryBlock inner;
    if (t.isLV2())
    {
        const auto text = saved.toString();
        const auto literal = text.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        if (literal.isEmpty() || ! inner.fromBase64Encoding (literal))
            return {};
    }
    else
    {
        const auto wrapper = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        const auto* component = wrapper != nullptr ? wrapper->getChildByName ("IComponent") : nullptr;
        if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
            return {};
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    if (xml == nullptr)
        return {};
    PluginState state;
    state.found = true;
    state.root = xml->getTagName();
    state.presetName = xml->getStringAttribute ("presetName");
    state.factory = xml->getIntAttribute ("factory", -1);
    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        state.values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");
    return state;
}

//==============================================================================
// Parameters by the plug-in's own IDs: VST3 hosts see JUCE's hashed numeric IDs, LV2 hosts the URI.

String hostIdFor (const Target& t, const String& id)
{
    if (t.isLV2())
        return "des:" + lv2Uri + ":" + id; // JUCE's LV2 host marks parameters by designation
    return String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

std::map<String, juce::AudioProcessorParameter*> parametersById (juce::AudioPluginInstance& p)
{
    std::map<String, juce::AudioProcessorParameter*> byId;
    for (auto* param : p.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            byId[hosted->getParameterID()] = param;
    return byId;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const Target& t, const String& id)
{
    const auto byId = parametersById (p);
    const auto it = byId.find (hostIdFor (t, id));
    return it == byId.end() ? nullptr : it->second;
}

//==============================================================================
// Audio.

// A known input: noise from a hash of the sample index, different on each channel, so that any
// shift or reorder of samples shows.
float inputSample (int channel, juce::int64 index)
{
    auto x = (juce::uint64) index * 0x9E3779B97F4A7C15ull + (juce::uint64) (channel + 1) * 0xD1B54A32D192ED03ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return (float) ((double) (x >> 11) / 9007199254740992.0 - 0.5);
}

// The known input from sample `start` on, into every channel of the buffer.
void fillInput (juce::AudioBuffer<float>& buffer, juce::int64 start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, inputSample (c, start + i));
}

// A play head that plays, stops, loops and jumps as a DAW's transport does.
struct Transport final : juce::AudioPlayHead
{
    juce::AudioPlayHead::PositionInfo info;
    double rate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    // Where the transport stands at `sample` of a render `total` samples long.
    void moveTo (juce::int64 sample, juce::int64 total)
    {
        const double quarter = (double) total / 4.0;
        info = {};
        info.setTimeInSamples (sample);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        if (sample < quarter) // playing from the start
        {
            info.setBpm (120.0);
            info.setIsPlaying (true);
            info.setPpqPosition ((double) sample / rate * 2.0);
        }
        else if (sample < 2 * quarter) // stopped
        {
            info.setBpm (120.0);
            info.setIsPlaying (false);
            info.setPpqPosition (quarter / rate * 2.0);
        }
        else if (sample < 3 * quarter) // looping a quarter of a beat
        {
            info.setBpm (87.5);
            info.setIsPlaying (true);
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 8.0, 8.25 });
            const double beats = (double) (sample - 2 * (juce::int64) quarter) / rate * 87.5 / 60.0;
            info.setPpqPosition (8.0 + std::fmod (beats, 0.25));
        }
        else // jumps: far ahead, then into the count-in before the song start, in 7/8
        {
            info.setBpm (174.0);
            info.setIsPlaying (true);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
            const double beats = (double) (sample - 3 * (juce::int64) quarter) / rate * 174.0 / 60.0;
            info.setPpqPosition (sample < 3.5 * quarter ? 1000.0 + beats : -2.0 + beats);
        }
    }
};

struct RenderResult
{
    bool finite = true;
    juce::int64 firstNonFinite = -1;
    float peak = 0.0f;
    // The delayed-input comparison, when asked for.
    float maxError = 0.0f;
    juce::int64 errorAt = -1;
    float expected = 0.0f, actual = 0.0f;
    // The first sample that differs, and which input sample it turned out to be, if any.
    juce::int64 firstWrong = -1;
    int firstWrongChannel = 0;
    float firstWrongValue = 0.0f;

    String describeDelayError() const
    {
        String text = "largest difference " + String (maxError) + " at sample " + String (errorAt) + " (expected "
                      + String (expected) + ", got " + String (actual) + ")";
        if (firstWrong >= 0)
        {
            text << "; first wrong sample " << firstWrong << " on channel " << firstWrongChannel;
            for (juce::int64 back = 0; back <= 48000 && back <= firstWrong; ++back)
                if (inputSample (firstWrongChannel, firstWrong - back) == firstWrongValue)
                    return text + " is the input of " + String (back) + " samples earlier";
            text << " is no input sample of the last second";
        }
        return text;
    }
};

// Renders `total` samples in blocks of `block`; with `delay` >= 0 compares the output with the
// input delayed by `delay` samples (silence before it).
RenderResult render (juce::AudioPluginInstance& p, Transport& transport, int channels, int block, juce::int64 total,
                     int delay)
{
    RenderResult r;
    juce::AudioBuffer<float> buffer (std::max (channels, 1), block);
    juce::MidiBuffer midi;
    p.setPlayHead (&transport);

    for (juce::int64 start = 0; start < total; start += block)
    {
        const int n = (int) std::min<juce::int64> (block, total - start);
        buffer.setSize (channels, n, false, false, true);
        fillInput (buffer, start);
        transport.moveTo (start, total);
        midi.clear();
        p.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
        {
            const float* out = buffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float y = out[i];
                if (! std::isfinite (y))
                {
                    if (r.finite)
                        r.firstNonFinite = start + i;
                    r.finite = false;
                    continue;
                }
                r.peak = std::max (r.peak, std::abs (y));
                if (delay >= 0)
                {
                    const juce::int64 src = start + i - delay;
                    const float want = src < 0 ? 0.0f : inputSample (c, src);
                    const float err = std::abs (y - want);
                    if (err > 1.0e-6f && r.firstWrong < 0)
                    {
                        r.firstWrong = start + i;
                        r.firstWrongChannel = c;
                        r.firstWrongValue = y;
                    }
                    if (err > r.maxError)
                    {
                        r.maxError = err;
                        r.errorAt = start + i;
                        r.expected = want;
                        r.actual = y;
                    }
                }
            }
        }
    }
    p.setPlayHead (nullptr);
    return r;
}

// One block of silence, never longer than announced (both formats forbid it), then a turn of the
// message loop of `milliseconds`.
void processSilence (juce::AudioPluginInstance& p, int maxSamples, int milliseconds)
{
    juce::AudioBuffer<float> buffer (std::max (1, p.getTotalNumInputChannels()), std::clamp (p.getBlockSize(), 1, maxSamples));
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    pump (milliseconds);
}

// A running host: a few blocks and message-loop turns, so that changes travel both ways between
// host and plug-in (program loads, restored states, output parameter changes).
void settle (juce::AudioPluginInstance& p)
{
    for (int i = 0; i < 6; ++i)
        processSilence (p, 64, 30);
}

// A host's stop and start: JUCE's hosts skip a prepareToPlay with unchanged settings while the
// plug-in is active, so a real restart releases first.
void restart (juce::AudioPluginInstance& p, double rate, int block)
{
    p.releaseResources();
    p.prepareToPlay (rate, block);
    pump (5);
}

// The host changes a parameter the way automation arrives, then lets one block carry it to the processor.
void setAndDeliver (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& param, float normalised)
{
    param.setValueNotifyingHost (normalised);
    processSilence (p, 16, 5);
}

// MIX 0 from an empty ring: the output must be the input delayed by the latency, to the sample.
RenderResult renderDry (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& mix, double rate, int channels,
                        juce::int64 total)
{
    p.prepareToPlay (rate, 512);
    setAndDeliver (p, mix, 0.0f);
    restart (p, rate, 512); // an empty ring again, so that the start is silent
    Transport transport;
    transport.rate = rate;
    return render (p, transport, channels, 512, total, expectedLatency (rate));
}

// Runs `body` in a child process and describes how it ended: empty when it returned true.
String inChildProcess (const std::function<bool()>& body)
{
    std::fflush (stdout);
    std::fflush (stderr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit (body() ? 0 : 1);
    if (pid < 0)
        return "could not start a child process";
    int status = 0;
    waitpid (pid, &status, 0);
    if (WIFSIGNALED (status))
        return "the host process died with signal " + String (WTERMSIG (status)) + " ("
               + String (strsignal (WTERMSIG (status))) + ")";
    if (WEXITSTATUS (status) != 0)
        return "the output was not the input delayed by the latency";
    return {};
}

//==============================================================================
// 1. Scan and instantiate, cold and warm; identity, MIDI, tail and latency.

void checkIdentity (Report& report, const Target& t)
{
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        Host host { t, {}, {}, {} };
        if (! report.check (host.load(), "scan (round " + String (round + 1) + ")", host.error))
            return;

        std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;
        for (int i = 0; i < 3; ++i)
        {
            auto instance = host.create();
            const String which = (i == 0 ? "cold" : "warm") + String (" instance ") + String (round + 1) + "."
                                 + String (i + 1);
            if (! report.check (instance != nullptr, which + " created", host.error))
                return;
            alive.push_back (std::move (instance));
        }
        report.note ("scan and three instances in " + String (juce::Time::getMillisecondCounterHiRes() - started, 0)
                     + " ms");

        if (round > 0)
            continue; // identity once per format; the later rounds prove repeated loading

        auto& p = *alive.front();
        report.check (host.description.name == productName, "scanned name", "\"" + host.description.name + "\"");
        report.check (p.getName() == productName, "instance name", "\"" + p.getName() + "\"");
        report.check (p.acceptsMidi(), "accepts MIDI", "acceptsMidi() is false");
        report.check (! p.producesMidi(), "produces no MIDI", "producesMidi() is true");
        report.check (! host.description.isInstrument, "is an effect, not an instrument");

        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            p.prepareToPlay (rate, 512);
            // An LV2 plug-in reports latency through its output port, which a host reads after a run;
            // a VST3 plug-in through restartComponent, which JUCE's host takes on its message thread.
            processSilence (p, 512, 20);
            const int latency = p.getLatencySamples();
            report.check (latency == expectedLatency (rate), "latency at " + String (rate, 0) + " Hz",
                          "saw " + String (latency) + ", expected " + String (expectedLatency (rate)));
            const double tail = p.getTailLengthSeconds();
            if (t.isLV2())
                report.limitation (std::abs (tail - tailSeconds) < 1.0e-3, "tail at " + String (rate, 0) + " Hz",
                                   "saw " + String (tail) + " s",
                                   "LV2 has no tail property; JUCE's LV2 host always answers 0");
            else
                report.check (std::abs (tail - tailSeconds) < 1.0e-3, "tail at " + String (rate, 0) + " Hz",
                              "saw " + String (tail) + " s, expected 0.3 s");
            p.releaseResources();
        }
    }
}

//==============================================================================
// 2. Parameters and programs.

void checkParameters (Report& report, const Target& t, Host&, juce::AudioPluginInstance& p)
{
    p.prepareToPlay (48000.0, 512);

    const auto expected = expectedParameters();
    auto byId = parametersById (p);
    std::vector<juce::AudioProcessorParameter*> matched;

    int found = 0;
    for (const auto& e : expected)
    {
        const auto it = byId.find (hostIdFor (t, e.id));
        if (it == byId.end())
        {
            report.check (false, "parameter " + e.id, "not among the host's parameters (looked for ID "
                                                          + hostIdFor (t, e.id) + ")");
            continue;
        }
        ++found;
        auto* param = it->second;
        matched.push_back (param);
        byId.erase (it);

        juce::StringArray problems, textProblems;
        const auto name = param->getName (1024);
        if (name != e.name)
            problems.add ("name \"" + name + "\", expected \"" + e.name + "\"");

        // LV2 carries plain ranges without a skew: its hosts normalise linearly.
        const float defaultNorm = e.toNormalised (e.defaultValue, ! t.isLV2());
        if (std::abs (param->getDefaultValue() - defaultNorm) > 1.0e-4f)
            problems.add ("default " + String (param->getDefaultValue()) + " (normalised), expected "
                          + String (defaultNorm));

        const int steps = param->getNumSteps();
        const int wantSteps = e.kind == 3 ? e.choices.size() : e.kind == 2 ? 2 : -1;
        if (wantSteps > 0 && steps != wantSteps)
            problems.add ("number of steps " + String (steps) + ", expected " + String (wantSteps));
        if (e.kind == 1)
            report.limitation (steps == 999, "parameter " + e.id + " is stepped",
                               "a host sees " + String (steps) + " steps",
                               "JUCE 7's AudioParameterInt is not discrete, so its wrappers announce a "
                               "continuous range; the texts still show whole numbers");

        // Range and texts, seen through the texts of the extreme and default values.
        auto expectText = [&] (float norm, const String& want)
        {
            const auto text = param->getText (norm, 1024);
            if (text != want)
                textProblems.add ("text at " + String (norm) + " is \"" + text + "\", expected \"" + want + "\"");
        };
        if (e.kind == 0 && e.tableEntry)
        {
            expectText (0.0f, e.realText (e.minValue));
            expectText (1.0f, e.realText (e.maxValue));
            expectText (defaultNorm, e.realText (e.defaultValue));
            if (e.skewCentre > 0.0f && ! t.isLV2())
                expectText (0.5f, e.realText (e.skewCentre));
        }
        else if (e.kind == 1)
        {
            expectText (0.0f, String ((int) e.minValue));
            expectText (1.0f, String ((int) e.maxValue));
        }
        else if (e.kind == 3)
        {
            for (int k = 0; k < e.choices.size(); ++k)
                expectText (e.toNormalised ((float) k), e.choices[k]);
        }

        // A host's text entry: the text of a value, read back, gives the same text.
        juce::StringArray roundTrip;
        for (float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, defaultNorm })
        {
            const auto text = param->getText (v, 1024);
            const float back = param->getValueForText (text);
            const auto again = param->getText (back, 1024);
            if (again != text)
                roundTrip.add ("\"" + text + "\" -> " + String (back) + " -> \"" + again + "\"");
        }

        const String what = "parameter " + e.id + " (" + e.name + ")";
        report.check (problems.isEmpty(), what, problems.joinIntoString ("; "));
        report.checkOrLimitation (t.isLV2() && (e.kind == 3 || e.kind == 0), textProblems.isEmpty(), what + " texts",
                                  textProblems.joinIntoString ("; "),
                                  e.kind == 3 ? "JUCE 7.0.5's LV2 wrapper writes choice scale points normalised (0..1) "
                                                "while the range is 0..n-1, so an LV2 host labels choices wrongly"
                                              : "LV2 has no value-to-text call: hosts print the plain number");

        report.checkOrLimitation (t.isLV2() && (e.kind == 0 || e.kind == 1), roundTrip.isEmpty(), what + " text round trip",
                                  roundTrip.joinIntoString ("; "),
                                  "JUCE's LV2 host formats numbers itself and never asks the plug-in for texts");
    }

    report.check (found == numParameters, "all " + String (numParameters) + " parameters present",
                  "found " + String (found));

    // Anything else must be the wrapper's own: bypass, program, and (VST3) the MIDI controller
    // stand-ins, which no host offers for automation.
    int controllerStandIns = 0;
    for (const auto& [id, param] : byId)
    {
        const auto name = param->getName (1024);
        if (name.startsWith ("MIDI CC ") && ! param->isAutomatable())
            ++controllerStandIns;
        else if (param == p.getBypassParameter() || name == "Bypass" || name == "Program" || name == "Enabled")
            report.note ("the wrapper adds parameter \"" + name + "\" (ID " + id + ")");
        else
            report.check (false, "no extra parameters", "unexpected parameter \"" + name + "\" (ID " + id + ")");
    }
    if (controllerStandIns > 0)
        report.note ("the wrapper adds " + String (controllerStandIns) + " hidden MIDI controller parameters");

    // Programs. LV2 has no program numbers: a host lists the presets in its own order, so there
    // only the names count.
    const int count = p.getNumPrograms();
    report.check (count == numPrograms, "number of programs", "saw " + String (count) + ", expected 53");
    juce::StringArray hostNames, wrongNames;
    for (int i = 0; i < count; ++i)
        hostNames.add (p.getProgramName (i));
    for (int i = 0; i < numPrograms; ++i)
    {
        const int at = hostNames.indexOf (programNames[i]);
        if (at < 0 || (at != i && ! t.isLV2()))
            wrongNames.add ("\"" + String (programNames[i]) + "\" " + (at < 0 ? String ("missing") : "at " + String (at))
                            + " (expected at " + String (i) + ")");
    }
    report.check (wrongNames.isEmpty(), "program names", wrongNames.joinIntoString ("; "));

    // Switching programs, seen in the plug-in's own state and in the host's parameters.
    struct ProgramValues
    {
        const char* name;
        float padX, teethAmount, stickOn;
    };
    for (const auto& program : { ProgramValues { "Copper Teeth", 0.6f, 1.0f, 0.0f }, ProgramValues { "INIT", 0.0f, 0.3f, 1.0f },
                                 ProgramValues { "Bouncing Needle", -0.5f, 0.3f, 1.0f } })
    {
        const int index = hostNames.indexOf (program.name);
        if (index < 0)
            continue;
        p.setCurrentProgram (index);
        settle (p);
        const String what = "program " + String (index) + " (\"" + program.name + "\")";
        report.check (p.getCurrentProgram() == index, what + " is current", "current program " + String (p.getCurrentProgram()));

        const auto state = pluginState (t, saveState (p));
        auto plain = [&] (const char* id) { return state.values.count (id) > 0 ? state.values.at (id) : -99.0f; };
        report.check (state.presetName == program.name && std::abs (plain ("padX") - program.padX) < 1.0e-5f
                          && std::abs (plain ("teethAmount") - program.teethAmount) < 1.0e-5f
                          && std::abs (plain ("stickOn") - program.stickOn) < 1.0e-5f,
                      what + " reaches the plug-in",
                      "its state holds preset \"" + state.presetName + "\", padX " + String (plain ("padX")) + ", teethAmount "
                          + String (plain ("teethAmount")) + ", stickOn " + String (plain ("stickOn")) + " (expected "
                          + String (program.padX) + ", " + String (program.teethAmount) + ", " + String (program.stickOn) + ")");

        auto* padX = findParameter (p, t, "padX");
        auto* teeth = findParameter (p, t, "teethAmount");
        auto* stick = findParameter (p, t, "stickOn");
        if (padX == nullptr || teeth == nullptr || stick == nullptr)
            continue;
        const bool seen = std::abs (padX->getValue() - (program.padX + 1.0f) / 2.0f) < 1.0e-3f
                          && std::abs (teeth->getValue() - program.teethAmount) < 1.0e-3f
                          && std::abs (stick->getValue() - program.stickOn) < 1.0e-3f;
        const String saw = "the host shows padX " + String (padX->getValue()) + ", teethAmount " + String (teeth->getValue())
                           + ", stickOn " + String (stick->getValue()) + " (normalised)";
        report.checkOrLimitation (! t.isLV2(), seen, what + " values reach the host", saw,
                                  "JUCE's own VST3 host passes a plug-in's output parameter changes to the edit "
                                  "controller but not to its parameter cache; DAWs read them");
    }
    p.releaseResources();
}

//==============================================================================
// 3. Bus layouts.

void checkLayouts (Report& report, const Target& t, Host&, juce::AudioPluginInstance& p)
{

    using Set = juce::AudioChannelSet;
    const std::pair<String, Set> sets[] = { { "disabled", Set::disabled() }, { "mono", Set::mono() },
                                            { "stereo", Set::stereo() },     { "LCR", Set::createLCR() },
                                            { "quad", Set::quadraphonic() }, { "5.1", Set::create5point1() } };
    juce::StringArray wronglyAccepted, wronglyRefused;
    for (const auto& [inName, in] : sets)
        for (const auto& [outName, out] : sets)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (out);
            const bool accepted = p.checkBusesLayoutSupported (layout);
            const bool shouldAccept = in == out && (in == Set::mono() || in == Set::stereo());
            const String pair = inName + "/" + outName;
            // A VST3 host deactivates a bus rather than giving it no channels; JUCE's wrapper then
            // feeds the processor silence in its unchanged layout.
            const bool deactivation = ! t.isLV2() && (in.isDisabled() || out.isDisabled())
                                      && (in.isDisabled() || in == Set::stereo()) && (out.isDisabled() || out == Set::stereo());
            if (accepted && ! shouldAccept && deactivation)
                report.note ("accepts " + pair + " as a deactivated bus");
            else if (accepted && ! shouldAccept)
                wronglyAccepted.add (pair);
            if (! accepted && shouldAccept)
                wronglyRefused.add (pair);
        }
    report.check (wronglyAccepted.isEmpty(), "only mono/mono and stereo/stereo accepted",
                  "accepted " + wronglyAccepted.joinIntoString (", "));
    report.checkOrLimitation (t.isLV2(), wronglyRefused.isEmpty(), "mono/mono and stereo/stereo accepted",
                              "refused " + wronglyRefused.joinIntoString (", "),
                              "an LV2 plug-in has a fixed set of ports; JUCE exports the stereo layout only");

    // Processing after layout changes: mono, then back to stereo, each with MIX 0 so that the
    // delayed input is the exact expectation.
    auto* mix = findParameter (p, t, "mix");
    if (! report.check (mix != nullptr, "MIX parameter found"))
        return;
    for (const auto& [name, set] : { std::pair<String, Set> { "mono", Set::mono() }, { "stereo", Set::stereo() } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! p.setBusesLayout (layout))
        {
            if (t.isLV2() && set == Set::mono())
                continue; // reported above
            report.check (false, "switch to " + name, "setBusesLayout refused it");
            continue;
        }
        const auto r = renderDry (p, *mix, 48000.0, set.size(), 4800 + 9600);
        report.check (r.finite && r.maxError <= 1.0e-6f, "processing after switching to " + name,
                      r.finite ? r.describeDelayError() : "non-finite output at sample " + String (r.firstNonFinite));
        p.releaseResources();
    }
}

//==============================================================================
// 4. Audio at every rate and block size, with a moving transport.

void checkAudio (Report& report, const Target& t, Host&, juce::AudioPluginInstance& p)
{
    auto* mix = findParameter (p, t, "mix");
    auto* padX = findParameter (p, t, "padX");
    if (! report.check (mix != nullptr && padX != nullptr, "MIX and WEAR / ROLL parameters found"))
        return;

    // The machine engaged: the pad well into the roll, so that faults break rows while the transport moves.
    const float centre = 0.5f, engaged = 0.95f;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        juce::StringArray broken, shiftedCentre, shiftedEngaged;
        const int latency = expectedLatency (rate);
        const juce::int64 total = latency + 8192;
        for (int block : { 1, 64, 480, 512, 4096 })
        {
            Transport transport;
            transport.rate = rate;

            restart (p, rate, block);
            setAndDeliver (p, *mix, 1.0f);
            setAndDeliver (p, *padX, engaged);
            const auto wet = render (p, transport, 2, block, total, -1);
            if (! wet.finite || wet.peak > 8.0f)
                broken.add ("block " + String (block) + ": "
                            + (wet.finite ? "peak " + String (wet.peak) : "non-finite at sample " + String (wet.firstNonFinite)));

            // MIX 0, the pad at the centre and in the roll: the dry path alone, whatever the machine does.
            for (auto* list : { &shiftedCentre, &shiftedEngaged })
            {
                setAndDeliver (p, *mix, 0.0f);
                setAndDeliver (p, *padX, list == &shiftedCentre ? centre : engaged);
                restart (p, rate, block); // an empty ring, so that the output starts silent
                const int reported = p.getLatencySamples();
                const auto dry = render (p, transport, 2, block, total, latency);
                if (! dry.finite || dry.maxError > 1.0e-6f || reported != latency)
                    list->add ("block " + String (block) + ": reported latency " + String (reported) + ", "
                               + (dry.finite ? dry.describeDelayError() : "non-finite at " + String (dry.firstNonFinite)));
            }
        }
        const String at = " at " + String (rate, 0) + " Hz";
        report.check (broken.isEmpty(), "output finite and bounded" + at + ", blocks 1..4096, moving transport",
                      broken.joinIntoString ("; "));
        report.check (shiftedCentre.isEmpty(), "MIX 0, pad at the centre: the input delayed by the latency" + at,
                      shiftedCentre.joinIntoString ("; "));
        report.check (shiftedEngaged.isEmpty(), "MIX 0, pad in the roll: the input delayed by the latency" + at,
                      shiftedEngaged.joinIntoString ("; "));
    }

    // A block larger than announced. Both formats forbid it (VST3's maxSamplesPerBlock, LV2's
    // bounded block length), yet careless hosts do it; it runs in a child process so that a crash
    // in a wrapper is reported instead of ending the check.
    setAndDeliver (p, *mix, 0.0f);
    restart (p, 48000.0, 256);
    const auto outcome = inChildProcess ([&]
    {
        // Audio only: the child shares the parent's display connection, so it must not touch the message loop.
        Transport transport;
        const auto r = render (p, transport, 2, 2048, 4800 + 8192, expectedLatency (48000.0));
        return r.finite && r.maxError <= 1.0e-6f;
    });
    report.limitation (outcome.isEmpty(), "blocks of 2048 after announcing 256", outcome,
                       t.isLV2() ? "LV2 hosts must keep to the announced block length"
                                 : "VST3 hosts must keep to maxSamplesPerBlock; JUCE 7.0.5's VST3 wrapper copies into "
                                   "buffers of the announced size before the plug-in's code runs");
    p.releaseResources();
}

//==============================================================================
// 5. State.

String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const size_t n = std::min (a.getSize(), b.getSize());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
        {
            const auto from = (int) i > 40 ? (int) i - 40 : 0;
            return "sizes " + String ((int) a.getSize()) + " and " + String ((int) b.getSize()) + ", first difference at byte "
                   + String ((int) i) + ": \"" + a.toString().substring (from, (int) i + 40) + "\" vs \""
                   + b.toString().substring (from, (int) i + 40) + "\"";
        }
    return "sizes " + String ((int) a.getSize()) + " and " + String ((int) b.getSize());
}

// States that a host may hand over after a crash, a disk error or a mix-up of plug-ins.
std::vector<std::pair<String, juce::MemoryBlock>> badStates (const Target& t, const juce::MemoryBlock& good)
{
    std::vector<std::pair<String, juce::MemoryBlock>> states;
    juce::Random random (4711);
    juce::MemoryBlock noise (3000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    states.push_back ({ "random bytes", noise });
    states.push_back ({ "empty", {} });
    for (double fraction : { 0.02, 0.3, 0.5, 0.97 })
        states.push_back ({ "truncated to " + String (fraction * 100.0, 0) + "%",
                            juce::MemoryBlock (good.getData(), (size_t) ((double) good.getSize() * fraction)) });

    // The plug-in's own data replaced inside a well-formed host wrapper, so that the garbage
    // reaches the plug-in rather than stopping in the host.
    juce::MemoryBlock foreignXml;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOME_OTHER_PLUGIN"), foreignXml);
    juce::MemoryBlock wrongLength;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("VRIX_OSMERE"), wrongLength);
    wrongLength[4] = (char) 0xff; // length field far beyond the data: still readable, as an empty state
    wrongLength[5] = (char) 0xff;
    juce::MemoryBlock notXml ("VC2!\x10\0\0\0<<<not xml at all", 26);
    juce::MemoryBlock badValues;
    {
        juce::XmlElement root ("VRIX_OSMERE");
        root.setAttribute ("factory", 99999);
        root.setAttribute ("handLoop", "!!!!not base64");
        for (const auto* id : { "padX", "mix", "tempo", "card3", "seed" })
        {
            auto* param = root.createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
            param->setAttribute ("value", String (id) == "mix" ? "nan" : "1e30");
        }
        auto* midi = root.createNewChildElement ("MIDI_SETTINGS");
        midi->setAttribute ("channel", 999);
        midi->setAttribute ("outChannel", -5);
        juce::AudioProcessor::copyXmlToBinary (root, badValues);
    }
    std::vector<std::pair<String, juce::MemoryBlock>> inner = {
        { "foreign XML", foreignXml }, { "wrong length field", wrongLength }, { "not XML", notXml },
        { "out-of-range values", badValues }, { "random bytes", noise }
    };

    if (t.isLV2())
    {
        // JUCE's LV2 state is Turtle; the plug-in's data is its longest string literal.
        const auto text = good.toString();
        int bestStart = -1, bestEnd = -1;
        for (int i = text.indexOfChar ('"'); i >= 0;)
        {
            const int end = text.indexOfChar (i + 1, '"');
            if (end < 0)
                break;
            if (end - i > bestEnd - bestStart)
                bestStart = i, bestEnd = end;
            i = text.indexOfChar (end + 1, '"');
        }
        if (bestStart >= 0)
        {
            const auto literal = text.substring (bestStart + 1, bestEnd);
            const bool isBase64 = ! literal.containsAnyOf ("<> \n");
            for (const auto& [name, data] : inner)
            {
                const auto payload = isBase64 ? data.toBase64Encoding() : data.toString();
                const auto swapped = text.substring (0, bestStart + 1) + payload + text.substring (bestEnd);
                states.push_back ({ "plug-in data: " + name, juce::MemoryBlock (swapped.toRawUTF8(), swapped.getNumBytesAsUTF8()) });
            }
        }
    }
    else
    {
        for (const auto& [name, data] : inner)
        {
            juce::XmlElement wrapper ("VST3PluginState");
            wrapper.createNewChildElement ("IComponent")->addTextElement (data.toBase64Encoding());
            juce::MemoryBlock wrapped;
            juce::AudioProcessor::copyXmlToBinary (wrapper, wrapped);
            states.push_back ({ "plug-in data: " + name, wrapped });
        }
    }
    return states;
}

void checkState (Report& report, const Target& t, Host& host, juce::AudioPluginInstance& first)
{
    first.prepareToPlay (48000.0, 512);

    // A state worth keeping: a program, then a few of the user's own changes on top.
    first.setCurrentProgram (12);
    settle (first);
    for (const auto& [id, value] : { std::pair<const char*, float> { "padX", 0.3f }, { "card7", 1.0f },
                                     { "tempo", 0.61f }, { "vrixPadZ", 0.25f }, { "seed", 0.5f } })
        if (auto* param = findParameter (first, t, id))
            setAndDeliver (first, *param, value);
    settle (first); // lets the parameter tree take the values in

    const auto saved = saveState (first);
    report.check (saved.getSize() > 0, "state saved", "empty state");

    auto second = host.create();
    if (! report.check (second != nullptr, "second instance created", host.error))
        return;
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*second);
    const auto again = saveState (*second);
    report.check (again == saved, "save, restore into a new instance, save again: same bytes",
                  firstDifference (saved, again));

    // The host's view of the restored instance: every parameter at the value the state holds.
    const auto before = pluginState (t, saved), after = pluginState (t, again);
    juce::StringArray differing;
    for (const auto& e : expectedParameters())
    {
        auto* param = findParameter (*second, t, e.id);
        const auto it = before.values.find (e.id);
        if (param == nullptr || it == before.values.end())
        {
            differing.add (e.id + (param == nullptr ? " has no host parameter" : " is missing from the state"));
            continue;
        }
        const float want = e.toNormalised (it->second, ! t.isLV2());
        if (std::abs (param->getValue() - want) > 1.0e-4f)
            differing.add (e.id + " " + String (param->getValue()) + " (state " + String (it->second) + ", normalised "
                           + String (want) + ")");
    }
    report.check (differing.isEmpty(), "the host sees the restored values", differing.joinIntoString ("; "));
    report.check (before.found && after.found && before.presetName == after.presetName && before.factory == after.factory,
                  "restored preset identity", "\"" + before.presetName + "\" " + String (before.factory) + " vs \""
                                                  + after.presetName + "\" " + String (after.factory));
    if (! t.isLV2()) // an LV2 host keeps the current preset itself, outside the plug-in's state
        report.check (second->getCurrentProgram() == first.getCurrentProgram(), "restored program",
                      String (second->getCurrentProgram()) + " vs " + String (first.getCurrentProgram()));

    // Bad states: no crash, values stay in range, the instance still plays and still saves.
    for (const auto& [name, data] : badStates (t, saved))
    {
        auto victim = host.create();
        if (victim == nullptr)
            continue;
        victim->prepareToPlay (48000.0, 512);
        victim->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (*victim);
        victim->setStateInformation (data.getData(), (int) data.getSize());
        settle (*victim);
        juce::StringArray problems;
        // Whatever cannot be read leaves the parameters as they were; only a readable state of the
        // plug-in's own type may change them.
        if (! name.contains ("out-of-range") && ! name.contains ("length field"))
        {
            const auto now = pluginState (t, saveState (*victim));
            if (! now.found)
                problems.add ("its state cannot be read back afterwards");
            else if (now.values != before.values)
                problems.add ("parameters changed although the state was unreadable or foreign");
        }
        for (auto* param : victim->getParameters())
            if (const float v = param->getValue(); ! (v >= 0.0f && v <= 1.0f))
                problems.add (param->getName (64) + " = " + String (v));
        Transport transport;
        const auto r = render (*victim, transport, 2, 512, 9600, -1);
        if (! r.finite)
            problems.add ("non-finite output at sample " + String (r.firstNonFinite));
        if (saveState (*victim).getSize() == 0)
            problems.add ("saves an empty state afterwards");
        report.check (problems.isEmpty(), "restore " + name, problems.joinIntoString ("; "));
    }
}

//==============================================================================
// Audio on its own thread, as a host's device callback runs it.

struct AudioThread
{
    juce::AudioPluginInstance& p;
    double rate;
    int block;
    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<juce::int64> blocks { 0 };
    std::thread thread;

    AudioThread (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
        : p (instance), rate (sampleRate), block (blockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        Transport transport;
        transport.rate = rate;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const juce::int64 cycle = (juce::int64) (rate * 8.0);
        juce::int64 position = 0;
        p.setPlayHead (&transport);
        while (! stop)
        {
            fillInput (buffer, position);
            transport.moveTo (position % cycle, cycle);
            midi.clear();
            // Now and then a program change and a controller, as a MIDI track sends them.
            if (blocks % 400 == 0)
                midi.addEvent (juce::MidiMessage::programChange (1, (int) (blocks / 400) % numPrograms), 0);
            if (blocks % 50 == 25)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (int) (blocks % 128)), block / 2);
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            position += block;
            ++blocks;
            // Roughly real time, so that the message thread's timers see a live plug-in.
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * block / rate / 4.0)));
        }
        p.setPlayHead (nullptr);
    }
};

//==============================================================================
// 6. Parameters automated from a second thread while the audio thread runs.

void checkThreads (Report& report, juce::AudioPluginInstance& p, double seconds)
{
    p.prepareToPlay (48000.0, 256);

    std::vector<juce::AudioProcessorParameter*> automatable;
    for (auto* param : p.getParameters())
        if (param->isAutomatable() && param != p.getBypassParameter()
            && ! param->getName (64).containsIgnoreCase ("program"))
            automatable.push_back (param);

    std::atomic<bool> stop { false };
    std::atomic<juce::int64> changes { 0 };
    {
        AudioThread audio (p, 48000.0, 256);
        std::thread automation ([&]
        {
            juce::Random random (99);
            while (! stop)
            {
                auto* param = automatable[(size_t) random.nextInt ((int) automatable.size())];
                param->beginChangeGesture();
                param->setValueNotifyingHost (random.nextFloat());
                param->endChangeGesture();
                ++changes;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        // Meanwhile the message thread does what a host does: saves the state now and then.
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        int saves = 0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            pump (100);
            if (saveState (p).getSize() > 0)
                ++saves;
        }
        stop = true;
        automation.join();
        audio.finish();
        report.check (audio.finite, "output finite while automated from another thread");
        report.note (String (changes.load()) + " parameter changes, " + String (audio.blocks.load()) + " blocks, "
                     + String (saves) + " state saves in " + String (seconds, 1) + " s");
    }
    p.releaseResources();
}

//==============================================================================
// 6b. Programs changed from a host's thread, as an LV2 host's preset list or a VST3 program
// parameter does, while the plug-in's message thread runs and instances come and go.

void checkPrograms (Report& report, const Target& t, Host& host, double seconds)
{
    constexpr int changesPerInstance = 400;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    juce::int64 changes = 0;
    int instances = 0;
    juce::Random random (7);
    bool lastReached = true;
    String lastSaw;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        auto p = host.create();
        if (p == nullptr)
            return (void) report.check (false, "instance created for program changes", host.error);
        ++instances;
        const int count = p->getNumPrograms();
        if (count <= 0)
            return (void) report.check (false, "programs to change", "the plug-in has none");

        std::atomic<bool> done{false};
        std::thread hostThread (
            [&, seed = random.nextInt64()]
            {
                juce::Random choice (seed);
                for (int i = 0; i < changesPerInstance; ++i)
                {
                    p->setCurrentProgram (choice.nextInt (count));
                    if (p->getProgramName (p->getCurrentProgram()).isEmpty())
                        break;
                }
                done = true;
            });
        // An LV2 host calls the plug-in on the thread that asks; JUCE's VST3 host passes a change
        // made off its message thread on at its next tick. That thread is not the plug-in's
        // message thread either, so with VST3 it changes programs too, as fast as it can.
        while (!done)
        {
            pump (2);
            if (!t.isLV2())
                p->setCurrentProgram (random.nextInt (count));
        }
        hostThread.join();
        changes += changesPerInstance;

        // The last change is whole: the plug-in's state names the program the host chose, once the
        // VST3 host's tick has passed on what came from the other thread. A loaded machine may take
        // its time: the state is read again until it names it, for up to half a minute.
        pump (50);
        const int last = random.nextInt (count);
        p->setCurrentProgram (last);
        if (lastReached)
        {
            const auto name = p->getProgramName (last);
            const auto until = juce::Time::getMillisecondCounterHiRes() + 30000.0;
            do
            {
                pump (20);
                const auto state = pluginState (t, saveState (*p));
                lastReached = state.presetName == name;
                lastSaw = "its state names \"" + state.presetName + "\" after program " + String (last) + " (\"" + name
                          + "\")";
            } while (!lastReached && juce::Time::getMillisecondCounterHiRes() < until);
        }
        p.reset();
        pump (10);
    }
    report.check (lastReached, "the last program chosen from a host's thread is the plug-in's", lastSaw);
    report.note (String (changes) + " program changes from a host's thread over " + String (instances) + " instances");
}

//==============================================================================
// 7. Editor.

struct EditorWindow final : juce::DocumentWindow
{
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("host check", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (editor, true);
        setVisible (true);
    }
};

void checkEditorOf (Report& report, juce::AudioPluginInstance& p)
{
    if (! report.check (p.hasEditor(), "has an editor"))
        return;
    p.prepareToPlay (48000.0, 256);
    const auto saved = saveState (p);

    auto openAndClose = [&] (const String& when, bool restoreWhileOpen)
    {
        AudioThread audio (p, 48000.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        if (! report.check (editor != nullptr, "editor opens " + when))
            return;
        const bool sized = editor->getWidth() > 0 && editor->getHeight() > 0;
        {
            EditorWindow window (editor.get());
            pump (250);
            if (restoreWhileOpen)
            {
                p.setStateInformation (saved.getData(), (int) saved.getSize());
                pump (250);
            }
        }
        const auto size = String (editor->getWidth()) + " x " + String (editor->getHeight());
        editor.reset();
        pump (50);
        audio.finish();
        report.check (sized && audio.finite, "editor open and closed " + when + " (" + size + ")",
                      sized ? "non-finite output meanwhile" : "editor has no size");
    };

    for (int i = 0; i < 3; ++i)
        openAndClose ("while processing, time " + String (i + 1), false);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    pump (50);
    openAndClose ("after a state restore", false);
    openAndClose ("with a state restore while open", true);
    p.releaseResources();
}

void checkEditor (Report& report, const Target& t)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr || std::getenv ("DISPLAY") == nullptr)
    {
        report.note ("editor not opened: no display (run under xvfb-run -a)");
        return;
    }
    onNewInstance ([] (Report& r, const Target&, Host&, juce::AudioPluginInstance& p) { checkEditorOf (r, p); }) (report, t);
}

//==============================================================================
// 8. Release and prepare again, many times.

long residentKilobytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (long) (sysconf (_SC_PAGESIZE) / 1024);
}

void checkRelease (Report& report, const Target& t, Host& host, juce::AudioPluginInstance& p)
{
    auto* mix = findParameter (p, t, "mix");
    if (! report.check (mix != nullptr, "MIX parameter found"))
        return;

    juce::StringArray problems;
    long before = 0;
    constexpr int cycles = 24;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const double rate = cycle % 3 == 0 ? 96000.0 : cycle % 3 == 1 ? 44100.0 : 48000.0;
        const auto r = renderDry (p, *mix, rate, 2, expectedLatency (rate) + 2048);
        if (! r.finite || r.maxError > 1.0e-6f || p.getLatencySamples() != expectedLatency (rate))
            problems.add ("cycle " + String (cycle) + " at " + String (rate, 0) + " Hz: latency "
                          + String (p.getLatencySamples()) + ", " + r.describeDelayError());
        p.releaseResources();
        if (cycle == 2)
            before = residentKilobytes(); // every rate seen once: what stays allocated is in place
    }
    report.check (problems.isEmpty(), "release and prepare again " + String (cycles) + " times",
                  problems.joinIntoString ("; "));

    // A ring of twenty seconds is 16 MB at 96 kHz; losing one per cycle would show as hundreds of MB.
    const long growth = residentKilobytes() - before;
    report.check (growth < 32 * 1024, "memory stays put over " + String (cycles - 3) + " release cycles",
                  "resident memory grew by " + String (growth / 1024) + " MB");

    // Instances made and deleted: the same test for the whole plug-in object.
    const long beforeInstances = residentKilobytes();
    for (int i = 0; i < 12; ++i)
    {
        auto another = host.create();
        if (another != nullptr)
        {
            another->prepareToPlay (96000.0, 512);
            another->releaseResources();
        }
    }
    const long instanceGrowth = residentKilobytes() - beforeInstances;
    report.check (instanceGrowth < 48 * 1024, "memory stays put over 12 instances made and deleted",
                  "resident memory grew by " + String (instanceGrowth / 1024) + " MB");
}

//==============================================================================
// 9. Short lives: an instance made, started, given a state it wrote or a program, then freed at once
// or a moment later, over and over, with and without its editor open. Whatever the plug-in still
// passes on of what the host set must be over, or never start, by the time the host frees it. A crash
// or a hang names its round and step.

struct RoundWatch
{
    std::atomic<int> round { -1 };
    std::atomic<const char*> step { "" };
    std::atomic<double> since { 0.0 };

    void at (const char* what)
    {
        step = what;
        since = juce::Time::getMillisecondCounterHiRes();
    }
};

RoundWatch roundWatch;
// With OSMERE_HOST_CHECK_GDB=1, a crash's report has a backtrace of every thread; made before any fault.
std::string backtraceCommand;

void onCrashInRound (int signal)
{
    char text[256];
    const int length = std::snprintf (text, sizeof (text), "CRASH signal %d in teardown round %d, at: %s\n", signal,
                                      roundWatch.round.load(), roundWatch.step.load());
    [[maybe_unused]] auto written = ::write (1, text, (size_t) std::max (0, length));
    if (! backtraceCommand.empty())
        [[maybe_unused]] auto status = std::system (backtraceCommand.c_str());
    ::signal (signal, SIG_DFL);
    raise (signal);
}

// Ends the process with a report when a step has not ended in time; stops when it goes.
class RoundWatchdog
{
public:
    explicit RoundWatchdog (double seconds)
        : thread ([this, seconds]
                  {
                      while (! quit)
                      {
                          std::this_thread::sleep_for (std::chrono::milliseconds (100));
                          if (juce::Time::getMillisecondCounterHiRes() - roundWatch.since.load() < seconds * 1000.0)
                              continue;
                          std::printf ("HANG  teardown round %d did not get past \"%s\" within %.0f s\n",
                                       roundWatch.round.load(), roundWatch.step.load(), seconds);
                          std::fflush (stdout);
                          _exit (2); // the stuck thread cannot be joined
                      }
                  })
    {
    }

    ~RoundWatchdog()
    {
        quit = true;
        thread.join();
    }

private:
    std::atomic<bool> quit { false };
    std::thread thread;
};

int findProgram (juce::AudioPluginInstance& p, const String& name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return i;
    return -1;
}

void checkTeardown (Report& report, const Target& t, Host& host, juce::AudioPluginInstance& first, int rounds,
                    int editorRounds, double watchdogSeconds)
{
    const int copper = findProgram (first, "Copper Teeth"), wet = findProgram (first, "Wet Paper");
    if (! report.check (copper >= 0 && wet >= 0, "programs \"Copper Teeth\" and \"Wet Paper\" found"))
        return;
    first.prepareToPlay (48000.0, 512);
    std::array<juce::MemoryBlock, 2> states;
    for (auto [index, program] : { std::pair<size_t, int> { 0, copper }, { 1, wet } })
    {
        first.setCurrentProgram (program);
        settle (first);
        states[index] = saveState (first);
    }
    first.releaseResources();

    const bool withEditor = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                            && std::getenv ("DISPLAY") != nullptr;
    if (! withEditor)
        report.note ("teardown with the editor open skipped: no display (run under xvfb-run -a)");
    else if (editorRounds == 0 && t.isLV2())
        // Asked for where a crash must be the plug-in's: JUCE 7.0.5's LV2 host now and then runs a message
        // its window-embedding component posted after the component is gone, and no fault address tells
        // that apart from the plug-in's own.
        report.limitation (false, "teardown with the editor open", "not run here (--editor-rounds 0)",
                           "JUCE 7.0.5's LV2 host frees its window-embedding component while a message it posted "
                           "still points at it; the thread-checked run, which retries once, makes these rounds");
    else if (editorRounds == 0)
        report.note ("teardown with the editor open skipped (--editor-rounds 0)");

    if (const char* gdb = std::getenv ("OSMERE_HOST_CHECK_GDB"); gdb != nullptr && *gdb == '1')
        backtraceCommand = "gdb -p " + std::to_string (getpid())
                           + " -batch -ex 'set pagination off' -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(Thread|#)'";
    for (const auto signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        ::signal (signal, onCrashInRound);
    roundWatch.at ("starting");
    const RoundWatchdog watchdog (watchdogSeconds);
    juce::Random random (juce::Random::getSystemRandom().nextInt64());

    for (const bool editorOpen : { false, true })
    {
        if (editorOpen && ! withEditor)
            continue;
        const int count = editorOpen ? editorRounds : rounds;
        if (count == 0)
            continue;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        int made = 0;
        for (int round = 0; round < count; ++round)
        {
            roundWatch.round = round;
            // Every other round frees the instance the moment the set returns.
            const int lifetimeMs = round % 2 == 0 ? 0 : random.nextInt (151);
            const bool loadProgram = round / 2 % 2 == 1;
            const size_t which = (size_t) (round / 4 % 2);

            roundWatch.at ("making the instance");
            auto p = host.create();
            if (p == nullptr)
                return (void) report.check (false, "teardown round " + String (round) + ": instance created", host.error);
            ++made;
            p->prepareToPlay (48000.0, 512);
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            std::unique_ptr<EditorWindow> window;
            if (editorOpen)
            {
                roundWatch.at ("opening the editor");
                editor.reset (p->createEditorIfNeeded());
                if (editor != nullptr)
                    window = std::make_unique<EditorWindow> (editor.get());
                // JUCE 7.0.5's LV2 host posts a message that points at its window-embedding component
                // when the embedded window is configured, and does not take it back when the component
                // goes: the window settles before the round goes on.
                pump (250);
            }
            {
                AudioThread audio (*p, 48000.0, 512);
                roundWatch.at (loadProgram ? "setting a program" : "setting a state");
                if (loadProgram)
                    p->setCurrentProgram (which == 0 ? copper : wet);
                else
                    p->setStateInformation (states[which].getData(), (int) states[which].getSize());
                roundWatch.at ("living");
                if (lifetimeMs > 0)
                    pump (lifetimeMs);
                roundWatch.at ("stopping the audio thread");
            }
            roundWatch.at ("closing the editor");
            window.reset();
            if (editor != nullptr)
                pump (50); // what the window's going posted, while the embedding component is still there
            editor.reset();
            roundWatch.at ("freeing the instance");
            p->releaseResources();
            p.reset();
        }
        roundWatch.at ("between rounds");
        roundWatch.round = -1;
        report.check (true, String (made) + " instances given a state or a program and freed within 150 ms"
                                + (editorOpen ? ", the editor open" : "") + ", in "
                                + String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");
    }
    for (const auto signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        ::signal (signal, SIG_DFL);
}

//==============================================================================

struct Options
{
    std::vector<Target> targets;
    juce::StringArray only;
    double seconds = 3.0;
    int rounds = 400;
    int editorRounds = -1; // a sixth of the rounds: each opens a window and draws it
    double watchdog = 20.0;
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const String key (argv[i]), value (argv[i + 1]);
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (key == "--vst3")
            o.targets.push_back ({ "VST3", path });
        else if (key == "--lv2")
            o.targets.push_back ({ "LV2", path });
        else if (key == "--lv2-uri")
            lv2Uri = value;
        else if (key == "--only")
            o.only = juce::StringArray::fromTokens (value, ",", {});
        else if (key == "--seconds")
            o.seconds = value.getDoubleValue();
        else if (key == "--rounds")
            o.rounds = std::max (1, value.getIntValue());
        else if (key == "--editor-rounds")
            o.editorRounds = std::max (0, value.getIntValue());
        else if (key == "--watchdog")
            o.watchdog = std::max (1.0, value.getDoubleValue());
    }
    return o;
}

// The plug-in writes its user files under the home folder; a scratch home keeps the real one
// untouched and hides any installed copy in ~/.lv2 from the scan.
juce::File makeScratchHome()
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("osmere-hostcheck-" + juce::String (getpid()), {}, false);
    if (! home.createDirectory())
        return {};
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("LV2_PATH");
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    if (options.targets.empty())
    {
        std::fprintf (stderr, "usage: %s --vst3 <bundle.vst3> --lv2 <bundle.lv2> --lv2-uri <URI> [--only checks] [--seconds n]"
                              " [--rounds n] [--editor-rounds n] [--watchdog s]\n",
                      argv[0]);
        return 2;
    }
    const auto home = makeScratchHome();

    int failures = 0;
    {
        // Lets JUCE install its tolerant X error handler when the editor opens a real window.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        juce::ScopedJuceInitialiser_GUI gui;

        const double threadSeconds = options.seconds;
        const std::vector<std::pair<String, Check>> checks = {
            { "identity", checkIdentity },
            { "parameters", onNewInstance (checkParameters) },
            { "layouts", onNewInstance (checkLayouts) },
            { "audio", onNewInstance (checkAudio) },
            { "state", onNewInstance (checkState) },
            { "threads", onNewInstance ([threadSeconds] (Report& r, const Target&, Host&, juce::AudioPluginInstance& p)
                                        { checkThreads (r, p, threadSeconds); }) },
            { "programs", onNewInstance ([threadSeconds] (Report& r, const Target& t, Host& h, juce::AudioPluginInstance&)
                                         { checkPrograms (r, t, h, threadSeconds); }) },
            { "editor", checkEditor },
            { "release", onNewInstance (checkRelease) },
            { "teardown", onNewInstance ([rounds = options.rounds,
                                          editorRounds = options.editorRounds < 0 ? std::max (1, options.rounds / 6) : options.editorRounds,
                                          watchdog = options.watchdog] (Report& r, const Target& t, Host& h, juce::AudioPluginInstance& p)
                                         { checkTeardown (r, t, h, p, rounds, editorRounds, watchdog); }) },
        };
        // Run only when named: its many rounds run in a process of their own, so that a crash names the check.
        const juce::StringArray onlyWhenNamed { "teardown" };

        for (const auto& target : options.targets)
        {
            Report report { target.format };
            if (! report.check (target.bundle.exists(), "bundle exists", target.bundle.getFullPathName()))
            {
                ++failures;
                continue;
            }
            for (const auto& [name, run] : checks)
            {
                if (options.only.isEmpty() ? onlyWhenNamed.contains (name) : ! options.only.contains (name))
                    continue;
                const auto started = juce::Time::getMillisecondCounterHiRes();
                run (report, target);
                report.note (name + " took " + String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");
            }
            std::printf ("%s: %d passed, %d failed, %d known limitations of the format or framework\n",
                         target.format.toRawUTF8(), report.passes, report.failures, report.known);
            failures += report.failures;
        }
    }
    home.deleteRecursively();
    std::printf (failures == 0 ? "host check passed\n" : "host check FAILED: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}


