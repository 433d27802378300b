/*
 * Pushes hand-made microphone callbacks through a HopChunker and checks the mono hops that come
 * out: where they are cut, how channels are mixed, and what damaged or extreme samples leave
 * behind. Small helpers wrap float vectors as audio buffers and replay a signal in callbacks of
 * chosen sizes. A chunker keeps leftover frames and a smoothed spectrum between pushes, so the
 * order of pushes matters and cases that must not affect each other get a chunker of their own.
 * Several tests therefore run two chunkers side by side and compare a disturbed stream with a
 * reference stream.
 */
#include "audio/HopChunker.h"
#include "audio/Signals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// The literal counts in the tests, such as 276, 511 and 1300, are worked out for a hop of 512
// frames and must change with it.
constexpr int hop = HopChunker::hopFrames;

// The rate goes in twice: the extractor places its band edges by it, and the chunker stamps it on
// the hops. Without a channel count the mix takes every channel; a count limits it to the leading
// ones.
HopChunker makeChunker(double sampleRate = 48000,
                       std::optional<std::int64_t> channelCount = std::nullopt) {
    return HopChunker(BandEnergyExtractor(sampleRate, 250, 4000, 16000), sampleRate, channelCount);
}

// The buffer gets a pointer into `samples`, so the vector must outlive it. The byte size covers
// the samples of all channels together: 601 floats in 2 channels give 2404 bytes, which is 300 and
// a half frames.
AudioBuffer bufferOf(const std::vector<float>& samples, std::uint32_t channels) {
    return AudioBuffer{channels, static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                       samples.data()};
}

// Pushes `frames` frames of a mono signal starting at `offset`.
std::vector<MicHop> pushMono(HopChunker& chunker, const std::vector<float>& signal,
                             std::size_t offset, std::size_t frames) {
    // One channel makes a frame one float, so 1300 frames are 5200 bytes. The caller must keep
    // offset + frames within the signal, as nothing here clamps it.
    const AudioBuffer buffer{1, static_cast<std::uint32_t>(frames * sizeof(float)),
                             signal.data() + offset};
    return chunker.pushMono(AudioBufferList(&buffer, 1), static_cast<std::int64_t>(frames));
}

// Pushes a mono signal in callbacks of the given sizes, cycling through them.
std::vector<MicHop> pushInCallbacks(HopChunker& chunker, const std::vector<float>& signal,
                                    const std::vector<std::size_t>& sizes) {
    std::vector<MicHop> hops;
    std::size_t offset = 0;
    // The loop ends when the offset reaches the end of the signal, so `sizes` needs at least one
    // entry above zero. Zero entries are still pushed, as empty callbacks.
    for (std::size_t i = 0; offset < signal.size(); ++i) {
        // The last callback shrinks to what is left: 6244 frames in turns of 1300 and 236 use up
        // 6144 in four rounds, and the ninth callback carries 100 instead of 1300.
        const std::size_t frames = std::min(sizes[i % sizes.size()], signal.size() - offset);
        for (auto& h : pushMono(chunker, signal, offset, frames)) {
            hops.push_back(std::move(h));
        }
        offset += frames;
    }
    return hops;
}

TEST(HopChunker, CarriesPartialHopsAcrossCallbacks) {
    HopChunker chunker = makeChunker();
    std::vector<float> ramp(2048);
    // Each sample equals its frame number, which a float holds exactly in this range, so a lost,
    // repeated or swapped frame shows in the values.
    std::iota(ramp.begin(), ramp.end(), 0.0f);

    // 1300 = 2 * 512 + 276, so one callback yields two hops and leaves 276 frames. The next 235
    // bring the rest to 511, one short of a hop, and a single frame then completes it.
    const auto first = pushMono(chunker, ramp, 0, 1300);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(chunker.carried(), 276);
    const auto second = pushMono(chunker, ramp, 1300, 235);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(chunker.carried(), 511);
    const auto third = pushMono(chunker, ramp, 1535, 1);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(chunker.carried(), 0);

    // Each hop holds the next 512 frames of the stream, oldest first.
    const std::vector<MicHop> hops = {first[0], first[1], third[0]};
    // The third hop is the telling one: frames 1024 to 1299 come from the first callback, 1300 to
    // 1534 from the second and 1535 from the third.
    for (int h = 0; h < 3; ++h) {
        ASSERT_EQ(hops[h].samples.size(), std::size_t(hop));
        for (int n = 0; n < hop; ++n) {
            ASSERT_EQ(hops[h].samples[n], float(h * hop + n)) << "hop " << h << ", frame " << n;
        }
    }
}

TEST(HopChunker, CutsTheSameHopsWhateverTheCallbackSizes) {
    // The 100 frames beyond the twelfth hop must stay carried, whichever way the signal was split.
    const std::vector<float> signal = test::noise(0.5, 12 * hop + 100, 3);
    HopChunker reference = makeChunker();
    const auto expected = pushInCallbacks(reference, signal, {signal.size()});
    ASSERT_EQ(expected.size(), 12u);

    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"1300 then 236 frames", {1300, 236}},
        {"one frame at a time", {1}},
        {"one short of a hop", {511}},
        {"exactly one hop", {512}},
        {"one over a hop", {513}},
        {"uneven sizes with empty callbacks", {0, 7, 1000, 0, 3, 2047}},
    };
    for (const auto& c : cases) {
        HopChunker chunker = makeChunker();
        EXPECT_EQ(pushInCallbacks(chunker, signal, c.sizes), expected) << c.name;
        EXPECT_EQ(chunker.carried(), 100) << c.name;
    }
}

TEST(HopChunker, IgnoresCallbacksWithoutFramesOrChannels) {
    HopChunker chunker = makeChunker();
    const std::vector<float> signal(600, 0.5f);
    // Carrying 100 frames beforehand lets the later check tell an ignored callback from one that
    // clears the carried frames.
    ASSERT_TRUE(pushMono(chunker, signal, 0, 100).empty());
    ASSERT_EQ(chunker.carried(), 100);

    const AudioBuffer noChannels{0, 400 * sizeof(float), signal.data()};
    EXPECT_TRUE(chunker.pushMono(AudioBufferList(&noChannels, 1), 400).empty());
    EXPECT_TRUE(chunker.pushMono(AudioBufferList(), 400).empty());
    EXPECT_TRUE(pushMono(chunker, signal, 0, 0).empty());
    EXPECT_TRUE(chunker.pushMono(AudioBufferList(&noChannels, 1), -5).empty());
    // The empty results above do not prove enough: 400 frames wrongly taken would make 500, still
    // short of a hop. The carried count would give them away.
    EXPECT_EQ(chunker.carried(), 100);

    // A channel count of 0 leaves nothing to mix. The 600 frames would be enough for a hop, so
    // neither a hop nor a remainder may appear.
    HopChunker noCount = makeChunker(48000, 0);
    EXPECT_TRUE(pushMono(noCount, signal, 0, 600).empty());
    EXPECT_EQ(noCount.carried(), 0);
}

// Channel c of frame f carries (c + 1) / 10 + f / 10000, so a wrong channel or a wrong frame
// shows in the mix.
float channelSample(int channel, int frame) {
    // Within one hop the frame part reaches at most 511 / 10000 = 0.0511, less than the 0.1 step
    // between channels, so no two pairs of channel and frame share a value.
    return static_cast<float>((channel + 1) / 10.0 + frame / 10000.0);
}

std::vector<float> interleaved(int channels, int frames) {
    std::vector<float> samples;
    for (int f = 0; f < frames; ++f) {
        // Channels run fastest: the sample of channel c in frame f lands at index f * channels +
        // c.
        for (int c = 0; c < channels; ++c) {
            samples.push_back(channelSample(c, f));
        }
    }
    return samples;
}

TEST(HopChunker, MixesTheLeadingChannelsToMono) {
    const std::vector<float> quad = interleaved(4, hop);
    const std::vector<float> stereo = interleaved(2, hop);
    std::vector<std::vector<float>> planar(3, std::vector<float>(hop));
    for (int c = 0; c < 3; ++c) {
        for (int f = 0; f < hop; ++f) {
            planar[c][f] = channelSample(c, f);
        }
    }

    struct Case {
        const char* name;
        std::vector<AudioBuffer> buffers;
        std::optional<std::int64_t> channelCount;
        std::vector<int> mixedChannels; // channels of channelSample that the mix adds
        // Kept apart from mixedChannels because the mix can divide by more channels than it adds,
        // as when a buffer has no data.
        float divisor;
    };
    // The last two cases differ only in the count. Without one, the empty buffer is counted, so
    // frame 0 gives (0.2 + 0.3) / 3. With a count of 1 the empty buffer does not use it up, and
    // frame 0 gives 0.2 / 1.
    const Case cases[] = {
        {"count 2 of a 4-channel buffer mixes channels 0 and 1", {bufferOf(quad, 4)}, 2, {0, 1}, 2},
        {"no count mixes all four channels", {bufferOf(quad, 4)}, std::nullopt, {0, 1, 2, 3}, 4},
        {"count 6 on a 2-channel device mixes both", {bufferOf(stereo, 2)}, 6, {0, 1}, 2},
        {"one buffer per channel mixes sample f of each",
         {bufferOf(planar[0], 1), bufferOf(planar[1], 1), bufferOf(planar[2], 1)},
         std::nullopt,
         {0, 1, 2},
         3},
        {"count 2 of three planar buffers stops after the second",
         {bufferOf(planar[0], 1), bufferOf(planar[1], 1), bufferOf(planar[2], 1)},
         2,
         {0, 1},
         2},
        {"a buffer without data still counts in the divisor",
         {AudioBuffer{1, 0, nullptr}, bufferOf(planar[1], 1), bufferOf(planar[2], 1)},
         std::nullopt,
         {1, 2},
         3},
        {"a buffer without data leaves its place to the next",
         {AudioBuffer{1, 0, nullptr}, bufferOf(planar[1], 1), bufferOf(planar[2], 1)},
         1,
         {1},
         1},
    };
    for (const auto& c : cases) {
        HopChunker chunker = makeChunker(48000, c.channelCount);
        const auto hops = chunker.pushMono(c.buffers, hop);
        ASSERT_EQ(hops.size(), 1u) << c.name;
        for (int f = 0; f < hop; ++f) {
            float sum = 0.0f;
            for (const int channel : c.mixedChannels) {
                sum += channelSample(channel, f);
            }
            ASSERT_FLOAT_EQ(hops[0].samples[f], sum / c.divisor) << c.name << ", frame " << f;
        }
    }
}

TEST(HopChunker, MixesStereoCallbacksOfAnySizeFrameByFrame) {
    // Each mono sample is (0 + left + right) / 2 in floats, whatever the callback sizes, with
    // left and right from the same frame.
    const int frames = 3 * hop + 5;
    std::vector<float> stereo = test::noise(0.7, 2 * frames, 11);
    // This is the right sample of frame 600, which falls at sample 88 of the second hop. Only this
    // side is silenced; the left one still enters the mix.
    stereo[2 * 600 + 1] = std::numeric_limits<float>::infinity(); // counts as 0
    // The first five callbacks add up to 521 frames, so the hop boundary at 512 falls inside the
    // fourth. The sixth is cut from 1027 to the remaining 1020 and completes the other two hops.
    const std::vector<std::size_t> sizes = {1, 3, 6, 509, 2, 1027, 7};
    HopChunker chunker = makeChunker();
    std::vector<MicHop> hops;
    for (std::size_t offset = 0, i = 0; offset < std::size_t(frames); ++i) {
        const std::size_t count = std::min(sizes[i % sizes.size()], frames - offset);
        // `offset` counts frames while the pointer counts floats, hence the factor 2 in both the
        // size and the start.
        const AudioBuffer buffer{2, static_cast<std::uint32_t>(count * 2 * sizeof(float)),
                                 stereo.data() + 2 * offset};
        for (auto& h : chunker.pushMono(AudioBufferList(&buffer, 1), std::int64_t(count))) {
            hops.push_back(std::move(h));
        }
        offset += count;
    }
    ASSERT_EQ(hops.size(), 3u);
    for (int f = 0; f < 3 * hop; ++f) {
        const float right = f == 600 ? 0.0f : stereo[2 * f + 1];
        float sum = 0.0f;
        sum += stereo[2 * f];
        sum += right;
        ASSERT_EQ(hops[f / hop].samples[f % hop], sum / 2.0f) << "frame " << f;
    }
}

TEST(HopChunker, NeverReadsPastABufferEnd) {
    // 300 whole stereo frames and the left sample of a 301st; the callback claims 512 frames.
    const std::vector<float> full = interleaved(2, hop);
    // 601 floats are 2 * 300 + 1. The missing right sample of frame 300 counts as 0 but the
    // divisor stays 2, giving (0.1 + 0.03) / 2 = 0.065. The claimed frame count still decides the
    // length, so zeros fill the hop from frame 301 on.
    const std::vector<float> shortData(full.begin(), full.begin() + 601);
    const AudioBuffer buffer = bufferOf(shortData, 2);
    HopChunker chunker = makeChunker();
    const auto hops = chunker.pushMono(AudioBufferList(&buffer, 1), hop);
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_FLOAT_EQ(hops[0].samples[299], (channelSample(0, 299) + channelSample(1, 299)) / 2);
    EXPECT_FLOAT_EQ(hops[0].samples[300], channelSample(0, 300) / 2);
    for (int f = 301; f < hop; ++f) {
        ASSERT_EQ(hops[0].samples[f], 0.0f) << "frame " << f;
    }
}

TEST(HopChunker, StampsEachHopWithItsDurationAndRate) {
    struct Case {
        double sampleRate;
        double dt;
    };
    const Case cases[] = {{44100, 0.011609977}, {48000, 0.010666667}};
    for (const auto& c : cases) {
        HopChunker chunker = makeChunker(c.sampleRate);
        const auto hops = pushMono(chunker, std::vector<float>(hop, 0.0f), 0, hop);
        ASSERT_EQ(hops.size(), 1u);
        EXPECT_NEAR(hops[0].dt, c.dt, 1e-9) << c.sampleRate;
        // The rounded literal checks the duration independently; this exact comparison then
        // requires the plain double quotient, with no rounding through float.
        EXPECT_EQ(hops[0].dt, 512.0 / c.sampleRate) << c.sampleRate;
        EXPECT_EQ(hops[0].sampleRate, c.sampleRate);
        // Digital silence rests on the floor.
        EXPECT_EQ(hops[0].levels, BandDecibelLevels{});
    }
}

TEST(HopChunker, TreatsNonFiniteSamplesAsSilence) {
    // One bad sample must not leave the smoothed spectrum broken for the rest of the capture:
    // the hops equal those of the same stream with silence in place of the bad samples.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const int frames = 10 * hop;
    std::vector<float> bad = interleaved(2, frames);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        bad[i] *= std::sin(0.05f * float(i)); // a moving spectrum
    }
    // The copy is taken before the bad values go in, so the two streams differ only at the four
    // indices below: both channels of frame 700, the right of 1200 and the left of 1201. In the
    // last two frames the good channel must survive.
    std::vector<float> clean = bad;
    for (const int index : {2 * 700, 2 * 700 + 1, 2 * 1200 + 1, 2 * 1201}) {
        clean[index] = 0.0f;
    }
    bad[2 * 700] = nan;
    bad[2 * 700 + 1] = inf;
    bad[2 * 1200 + 1] = -inf;
    bad[2 * 1201] = nan;

    HopChunker withBad = makeChunker();
    HopChunker withSilence = makeChunker();
    const AudioBuffer badBuffer = bufferOf(bad, 2);
    const AudioBuffer cleanBuffer = bufferOf(clean, 2);
    const auto badHops = withBad.pushMono(AudioBufferList(&badBuffer, 1), frames);
    const auto cleanHops = withSilence.pushMono(AudioBufferList(&cleanBuffer, 1), frames);
    ASSERT_EQ(badHops.size(), 10u);
    EXPECT_EQ(badHops, cleanHops);
    const BandDecibelLevels& last = badHops.back().levels;
    // Equality alone would also hold if both streams ended in the same infinity, and the floor
    // check below rules out that both fell silent.
    for (const double value : {last.low, last.mid, last.high, last.all, last.onset}) {
        EXPECT_TRUE(std::isfinite(value));
    }
    EXPECT_GT(last.all, -120.0);
}

TEST(HopChunker, TreatsAMixThatOverflowsAsSilence) {
    // Each sample is finite, but 3e38 + 3e38 exceeds the largest float, about 3.4e38, so the sum
    // becomes infinite before the division by 2. Checking the input samples alone would not catch
    // this.
    const std::vector<float> loud(2 * hop, 3e38f);
    const AudioBuffer buffer = bufferOf(loud, 2);
    HopChunker chunker = makeChunker();
    const auto hops = chunker.pushMono(AudioBufferList(&buffer, 1), hop);
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].samples, std::vector<float>(hop, 0.0f));
    EXPECT_EQ(hops[0].levels, BandDecibelLevels{});
}

TEST(HopChunker, RecoversFromFiniteButHugeSamples) {
    // Finite samples far beyond full scale must not leave the band levels broken: every hop stays
    // finite, and once the ring and the smoothing have let go of them the levels equal those of
    // the same stream with silence in their place.
    struct Case {
        const char* name;
        double amplitude;
    };
    // A ring full of the 1e17 tone has a peak bin near 0.21 * 1e17 * 2048 = 4.3e19 before scaling,
    // whose square of about 1.8e39 is beyond float. At 3e38 adding two samples can already
    // overflow.
    const Case cases[] = {
        {"a tone of 1e17: its squared bins overflow a float", 1e17},
        {"a tone of 3e38: the transform's own sums overflow", 3e38},
    };
    constexpr int before = 10;
    constexpr int hugeHops = 2;
    // The huge hops are numbers 10 and 11 counted from 0, and the four-hop ring holds the last one
    // through hop 14. That leaves 197 hops that each halve the smoothed spectrum, shrinking even
    // 3e38 to about 1.5e-21.
    constexpr int after = 200;
    const std::vector<float> music = test::noise(0.3, (before + hugeHops + after) * hop);
    for (const auto& c : cases) {
        std::vector<float> clean = music;
        std::vector<float> bad = music;
        const std::vector<float> huge = test::binSine(40, c.amplitude, hugeHops * hop);
        for (int i = 0; i < hugeHops * hop; ++i) {
            // The reference gets silence here, not the music, since the music under the tone is
            // lost in the other stream too.
            clean[before * hop + i] = 0.0f;
            bad[before * hop + i] = huge[i];
        }
        HopChunker withHuge = makeChunker();
        HopChunker withSilence = makeChunker();
        const auto badHops = pushMono(withHuge, bad, 0, bad.size());
        const auto cleanHops = pushMono(withSilence, clean, 0, clean.size());
        ASSERT_EQ(badHops.size(), cleanHops.size()) << c.name;
        const auto finite = [](const MicHop& h) {
            const BandDecibelLevels& l = h.levels;
            return std::isfinite(l.low) && std::isfinite(l.mid) && std::isfinite(l.high) &&
                   std::isfinite(l.all) && std::isfinite(l.lowDominance) && std::isfinite(l.onset);
        };
        // Equals the number of hops when none is broken, so a failure names the first bad hop,
        // counted from 1 in the message.
        const std::size_t firstBroken =
            std::find_if_not(badHops.begin(), badHops.end(), finite) - badHops.begin();
        EXPECT_EQ(firstBroken, badHops.size())
            << c.name << ": hop " << firstBroken + 1 << " is not finite";
        const BandDecibelLevels& got = badHops.back().levels;
        const BandDecibelLevels& want = cleanHops.back().levels;
        // A tolerance is needed because halving shrinks the remains of the tone without having to
        // reach exactly zero.
        EXPECT_NEAR(got.low, want.low, 1e-9) << c.name;
        EXPECT_NEAR(got.mid, want.mid, 1e-9) << c.name;
        EXPECT_NEAR(got.high, want.high, 1e-9) << c.name;
        EXPECT_NEAR(got.all, want.all, 1e-9) << c.name;
        EXPECT_NEAR(got.lowDominance, want.lowDominance, 1e-9) << c.name;
        EXPECT_NEAR(got.onset, want.onset, 1e-9) << c.name;
    }
}

} // namespace
} // namespace harlune
