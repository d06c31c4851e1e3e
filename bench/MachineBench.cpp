// The machine's cost on the audio thread: processBlock at 48 kHz stereo, playing, in blocks of 64
// and 512 samples. Counters: samples (frames) per CPU second and the real-time factor, audio
// seconds rendered per CPU second; a plug-in needs well over 1 to leave the host room.
#include "core/FactoryPresets.h"
#include "core/OsmereProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace vrix::osmere;

constexpr double rate = 48000.0;

void ensureFramework()
{
    // Kept to the program's end on purpose: tearing the framework down at exit is unsafe.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

struct PlayHead : juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }
};

enum class Case
{
    mixZero,
    initFullRoll,
    everyFault,
    allWears
};

void setPlain (VrixOsmereProcessor& p, int index, float plain)
{
    auto* param = p.params[(size_t) index];
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void configure (VrixOsmereProcessor& p, Case c)
{
    const auto& presets = getFactoryPresets();
    ValueSet values = presets.front().values; // INIT
    if (c == Case::everyFault)
        for (const auto& preset : presets)
            if (preset.name == "Every Fault At Once")
                values = preset.values;
    for (int i = 0; i < numParams; ++i)
        setPlain (p, i, values[(size_t) i]);

    switch (c)
    {
        case Case::mixZero:
            setPlain (p, idx::mix, 0.0f);
            break;
        case Case::initFullRoll:
            setPlain (p, idx::padX, 1.0f);
            break;
        case Case::allWears:
            setPlain (p, idx::padX, -1.0f);
            setPlain (p, idx::wearOn, 1.0f);
            for (int w = 0; w < numWears; ++w)
            {
                setPlain (p, wearSwitch (w), 1.0f);
                setPlain (p, wearAmount (w), 1.0f);
            }
            break;
        case Case::everyFault:
            break;
    }
}

void addCounters (benchmark::State& state, int blockSize)
{
    const double frames = (double) state.iterations() * blockSize;
    state.counters["samples/s"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}

void processBlock (benchmark::State& state, Case c)
{
    ensureFramework();
    const int blockSize = (int) state.range (0);
    PlayHead head;
    auto processor = std::make_unique<VrixOsmereProcessor>();
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    configure (*processor, c);

    // Ten seconds of a test signal, cycled block by block.
    const int length = 480000;
    juce::AudioBuffer<float> source (2, length);
    juce::Random random (1);
    for (int i = 0; i < length; ++i)
    {
        const float tone = 0.4f * (float) std::sin (0.0173 * i) + 0.2f * (float) std::sin (0.00091 * i);
        source.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
        source.setSample (1, i, tone * 0.8f + 0.05f * (random.nextFloat() - 0.5f));
    }
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const double beatsPerBlock = blockSize * 120.0 / 60.0 / rate;
    int offset = 0;

    // Settle the pad smoothing and the rows before measuring.
    for (int i = 0; i < 200; ++i)
    {
        processor->processBlock (buffer, midi);
        head.ppq += beatsPerBlock;
    }

    // Copying the input in is timed too: it costs a few nanoseconds against microseconds.
    for (auto _ : state)
    {
        if (offset + blockSize > length)
            offset = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, offset, blockSize);
        offset += blockSize;

        processor->processBlock (buffer, midi);
        head.ppq += beatsPerBlock;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    addCounters (state, blockSize);
}

// The floor: only what every sample must do, write the ring and read it back with the
// four-point cubic, for both channels.
void ringFloor (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    constexpr int ringLength = 1 << 20;
    constexpr int64_t mask = ringLength - 1;
    std::vector<float> ring[2] { std::vector<float> (ringLength), std::vector<float> (ringLength) };
    std::vector<float> in[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
    std::vector<float> out[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            in[ch][(size_t) i] = (float) std::sin (0.01 * i + ch);
    const juce::ScopedNoDenormals noDenormals;
    int64_t write = 0;
    const double frac = 0.37;

    auto cubic = [mask] (const float* r, double pos) {
        const double fl = std::floor (pos);
        const auto i = (int64_t) fl;
        const auto f = (float) (pos - fl);
        const float p0 = r[(i - 1) & mask], p1 = r[i & mask], p2 = r[(i + 1) & mask], p3 = r[(i + 2) & mask];
        const float c1 = 0.5f * (p2 - p0);
        const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
        return p1 + f * (c1 + f * (c2 + f * c3));
    };

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto w = (size_t) (write & mask);
            ring[0][w] = in[0][(size_t) i];
            ring[1][w] = in[1][(size_t) i];
            const double pos = (double) (write - 4800) + frac;
            out[0][(size_t) i] = cubic (ring[0].data(), pos);
            out[1][(size_t) i] = cubic (ring[1].data(), pos);
            ++write;
        }
        benchmark::DoNotOptimize (out[0].data());
        benchmark::DoNotOptimize (out[1].data());
    }
    addCounters (state, blockSize);
}
} // namespace

BENCHMARK_CAPTURE (processBlock, MixZero, Case::mixZero)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, InitPadFullRoll, Case::initFullRoll)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, EveryFaultAtOnce, Case::everyFault)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, AllWearsAtOne, Case::allWears)->Arg (64)->Arg (512);
BENCHMARK (ringFloor)->Arg (64)->Arg (512);

// Another benchmark file may bring the program's main; this one then steps aside.
__attribute__ ((weak)) int main (int argc, char** argv)
{
    ensureFramework();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
