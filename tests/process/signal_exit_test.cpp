// The one rule of an ending signal: an ignored signal stays ignored; the
// clean-up runs once with the other ending signals held off; the handler
// found before has its say; the process ends by the first signal.
#include "process/signal_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "arrays/check.h"

namespace {

void say(const char* text) {
  ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
  (void)written;
}

// Says which signal it cleans up for, then takes a second ending signal,
// which must wait: the process still ends by the first.
void clean_up_and_raise_another(int sig) {
  say(sig == SIGINT ? "clean-up for SIGINT\n" : "clean-up for another signal\n");
  raise(SIGTERM);
  kill(getpid(), SIGHUP);
  say("clean-up done\n");
}

TEST(SignalExitDeathTest, FirstSignalEndsAfterOneCleanUp) {
  EXPECT_EXIT(
      {
        catch_ending_signals(clean_up_and_raise_another);
        raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "^clean-up for SIGINT\nclean-up done\n$");
}

TEST(SignalExitDeathTest, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGUSR1, SIG_IGN);
        if (catch_ending_signal(SIGUSR1, clean_up_and_raise_another)) say("caught\n");
        raise(SIGUSR1);
        say("still running\n");
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^still running\n$");
}

void say_stop(int) { say("stop handler\n"); }

// A stop raised during the clean-up waits as well (the terminal's handler of
// a stop would enter the console's modes again on its return).
void clean_up_and_stop(int) {
  say("clean-up\n");
  raise(SIGTSTP);
  say("clean-up done\n");
}

TEST(SignalExitDeathTest, AStopDuringTheCleanUpWaitsForTheEnd) {
  EXPECT_EXIT(
      {
        signal(SIGTSTP, say_stop);
        catch_ending_signals(clean_up_and_stop);
        raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "^clean-up\nclean-up done\n$");
}

void previous_handler(int) { say("the handler found before\n"); }
void short_clean_up(int) { say("clean-up\n"); }

// The handler that was there before runs after the clean-up; when it
// returns, the default action ends the process.
TEST(SignalExitDeathTest, TheHandlerFoundBeforeHasItsSay) {
  EXPECT_EXIT(
      {
        signal(SIGUSR2, previous_handler);
        catch_ending_signal(SIGUSR2, short_clean_up);
        raise(SIGUSR2);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGUSR2), "^clean-up\nthe handler found before\n$");
}

// Released, the signal has its earlier action back: here the default.
TEST(SignalExitDeathTest, ReleasedTakeTheirEarlierAction) {
  EXPECT_EXIT(
      {
        catch_ending_signals(short_clean_up);
        release_ending_signals();
        raise(SIGTERM);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^$");
}

void first_hook() { say("first hook\n"); }
void second_hook() { say("second hook\n"); }

TEST(FatalCleanup, SetterHandsBackTheHookItReplaces) {
  void (*before)() = set_fatal_cleanup(first_hook);
  EXPECT_EQ(set_fatal_cleanup(second_hook), &first_hook);
  EXPECT_EQ(set_fatal_cleanup(before), &second_hook);
}

}  // namespace
