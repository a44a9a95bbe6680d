// A program on the slave side of a fresh pseudo-terminal, as its controlling terminal: keys typed,
// signals sent, its output read, and the terminal settings compared with those before it ran.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace klvtest {

class PtyProgram {
  public:
    // Runs program with args in workingDir (empty: here), with the extra settings ("NAME=value");
    // standard output goes to stdoutFd when it is not -1, else to the terminal as well; the
    // terminal is `columns` wide when that is given.
    PtyProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& workingDir = "", const std::vector<std::string>& env = {},
               int stdoutFd = -1, int columns = 0);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void type(const std::string& bytes);
    void signal(int s);
    // Reads the program's output until it contains text after position `from` (or `seconds` pass).
    bool waitFor(const std::string& text, double seconds = 2, size_t from = 0);
    // Waits until the program has stopped (job control); false after `seconds` or when it ended.
    bool waitStopped(double seconds = 5);
    // The exit status (128 + signal when killed), waiting at most `seconds`; -1 while it runs.
    int finish(double seconds = 2);
    // The terminal's settings now equal those before the program ran.
    bool restored() const;
    // The terminal is in the player's single-key mode: no line editing, no echo, signals on,
    // output processing as before.
    bool rawWhileRunning() const;
    const std::string& output() const { return output_; }

  private:
    void readSome(int timeoutMs);
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    termios before_{};
    std::string output_;
};

} // namespace klvtest
