/*
 * Checks elapsed time as text and as milliseconds, using real sleeps with generous upper bounds so
 * that a slow machine does not fail them.
 */
#include "foundation/elapsed_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

namespace {

const std::regex kText(R"([0-9]+\.[0-9]{6})");

double seconds(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

TEST(ElapsedTime, TextIsSecondsAndSixDigitsOfMicroseconds) {
    ElapsedTime t;
    const std::string first = t.elapsed();
    EXPECT_TRUE(std::regex_match(first, kText)) << first;
    EXPECT_LT(seconds(first), 1.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const std::string later(t.elapsedTime(), t.elapsedTime().length());
    EXPECT_TRUE(std::regex_match(later, kText)) << later;
    EXPECT_GE(seconds(later), 0.12);
    EXPECT_LT(seconds(later), 60.0);

    char buffer[ElapsedTime::kTextSize];
    EXPECT_EQ(t.format(buffer, sizeof buffer), buffer);
    EXPECT_TRUE(std::regex_match(std::string(buffer), kText)) << buffer;
    // This text was made after later was taken, so its time cannot be smaller.
    EXPECT_GE(seconds(buffer), seconds(later));
}

TEST(ElapsedTime, MillisecondsCountFromTheStartAndResetRestarts) {
    ElapsedTime t;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned ms = t.milliseconds();
    EXPECT_GE(ms, 50u);
    EXPECT_LT(ms, 60000u);
    const double text = seconds(t.elapsed());
    // The text is read after ms, so it must be at least as large once scaled: 0.050123 gives
    // 50.123 against 50.
    EXPECT_GE(text * 1000.0, static_cast<double>(ms));

    t.reset();
    // The count restarted, so it must be below the 50 or more milliseconds measured before.
    EXPECT_LT(t.milliseconds(), ms);
    EXPECT_LT(seconds(t.elapsed()), text);
}

}  // namespace
