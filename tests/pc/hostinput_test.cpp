// The host's standard input while the machine sleeps (live output): a typed key ends a sleep at
// once, a byte left unread does not end the next one (no spinning), a read lets keys end sleeps
// again, and the audio callback's descriptor ends a sleep without counting as input.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

#include "pc/host/terminal.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(HostInput, AKeyEndsASleepOnlyUntilTheProgramReadsAgain) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int savedStdin = dup(STDIN_FILENO);
    ASSERT_GE(dup2(pipeFds[0], STDIN_FILENO), 0);

    ASSERT_EQ(write(pipeFds[1], "S", 1), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(termSleep(-1, 2000000));
    EXPECT_LT(secondsSince(start), 1.0);

    // Unread, the byte does not end this sleep: only its time does.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(termSleep(-1, 50000));
    EXPECT_GE(secondsSince(start), 0.04);

    uint8_t buffer[8];
    EXPECT_EQ(termRead(buffer, sizeof buffer, 0), 1);
    EXPECT_EQ(buffer[0], 'S');
    ASSERT_EQ(write(pipeFds[1], "N", 1), 1);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(termSleep(-1, 2000000));
    EXPECT_LT(secondsSince(start), 1.0);

    const int wake = eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    EXPECT_EQ(termRead(buffer, sizeof buffer, 0), 1);
    const uint64_t one = 1;
    ASSERT_EQ(write(wake, &one, sizeof one), ssize_t(sizeof one));
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(termSleep(wake, 2000000)) << "the descriptor is no key";
    EXPECT_LT(secondsSince(start), 1.0);

    close(wake);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);
}
