/*
 * Checks that AllocateAudioBuffer gives separate, zero-filled channel arrays of full length, that
 * DeallocateAudioBuffer accepts null, and that a zero or negative channel or frame count gives
 * null.
 */
#include <gtest/gtest.h>

#include "kit/AudioBuffers.h"

namespace sondrift::kit {
namespace {

TEST(AudioBuffersTest, AllocatesZeroedChannelArraysAndFreesThem) {
    float** buffer = AllocateAudioBuffer(2, 1024);
    ASSERT_NE(buffer, nullptr);
    for (int c = 0; c < 2; ++c) {
        ASSERT_NE(buffer[c], nullptr);
        for (int j = 0; j < 1024; ++j) EXPECT_EQ(buffer[c][j], 0.0f);
    }
    EXPECT_NE(buffer[0], buffer[1]);
    // Writing the very last sample lets a memory checker catch an array shorter than asked.
    buffer[1][1023] = 1.0f;  // each array holds its full length
    DeallocateAudioBuffer(buffer, 2);
    DeallocateAudioBuffer(nullptr, 2);  // ignored
}

TEST(AudioBuffersTest, RefusesCountsOfZeroOrBelow) {
    EXPECT_EQ(AllocateAudioBuffer(0, 1024), nullptr);
    EXPECT_EQ(AllocateAudioBuffer(1, 0), nullptr);
    EXPECT_EQ(AllocateAudioBuffer(-1, 16), nullptr);
    EXPECT_EQ(AllocateAudioBuffer(1, -16), nullptr);
}

}  // namespace
}  // namespace sondrift::kit
