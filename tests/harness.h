#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tandemreel::testing {

/// How long a test waits for what it needs before it gives up on it: a loaded machine, or a
/// sanitized build, may take this long. A test that has it sooner goes on at once.
constexpr std::chrono::seconds kPatience{30};

/// Polls until `ready` holds, or the patience runs out; whether it held.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds every = std::chrono::milliseconds(50));
/// The same, until a deadline of its own rather than the patience.
bool waitUntilBy(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline,
                 std::chrono::milliseconds every = std::chrono::milliseconds(50));

/// How the program ended and what it printed.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal when killed
    bool timedOut = false;
};

/// Which display the program sees.
enum class Display { Virtual, None };

/// The program running in the background, its output collected when it ends.
class Program {
public:
    /// Starts args[0] with the rest as arguments; extraEnv adds NAME=VALUE entries.
    Program(const std::vector<std::string>& args, Display display,
            const std::vector<std::string>& extraEnv = {});
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    pid_t pid() const { return pid_; }
    void signal(int signo) const;
    /// Collects the output until the program ends; kills it after the timeout.
    RunResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    /// True once the program's standard output holds the text, that many times.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout, int times = 1);
    /// True once the program has closed its output (it has ended or is ending).
    bool outputClosed();
    /// What it printed so far.
    const RunResult& soFar() const { return result_; }

private:
    void pump(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    RunResult result_;
    bool done_ = false;
};

/// Runs the program to its end.
RunResult runProgram(const std::vector<std::string>& args, Display display = Display::Virtual,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60),
                     const std::vector<std::string>& extraEnv = {});

/// Headless Chromium, as Debian packages it, found on the PATH; "" where there is none.
std::string chromium();

/// The line a page logs to the console as "RESULT ..." (what follows), once it has; "" after the
/// patience. The browser runs headless in a profile of its own in the folder, without the
/// network, file pages reading each other.
std::string browserSays(const std::string& browser, const std::string& page, const std::string& folder);

/// An X server of its own with one screen of the given size, stopped when this goes.
class VirtualScreen {
public:
    VirtualScreen(int width, int height);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    const std::string& name() const { return name_; }
    /// The X server's process, to stop and go on as a display that stops answering does.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

/// A file's bytes, or "" where it cannot be read.
std::string contentsOf(const std::string& path);

/// The name of this process's own virtual X display, started on first use.
const std::string& virtualDisplay();

/// Runs a command with the virtual display; its exit status.
int runTool(const std::vector<std::string>& args, std::string* out = nullptr);

class Program;

/// Waits for the program's window to be mapped; its X window id, or "" when the program ends first.
std::string waitForWindow(Program& program, std::chrono::milliseconds timeout,
                          const std::string& displayName = virtualDisplay());

/// The title of the program's window on the display, or "" where it has none.
std::string windowTitle(const std::string& displayName);

/// Waits for the program's window to be mapped and painted: its title names the first input's
/// frame, and its picture is more than the one colour of a window not yet drawn. Its X window
/// id, or "" when the program ends first or the window never comes.
std::string waitForPaintedWindow(Program& program, const std::string& displayName = virtualDisplay());

/// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

/// The program copied into the folder, for another user to run: the checkout's folders may be its
/// owner's alone.
std::string programCopyIn(const TempDir& dir);

/// The lines every start prints.
std::string bannerAndUsage();

}  // namespace tandemreel::testing

namespace tandemreel::testing {

/// Asks the window to close as a window manager's close button does.
void requestWindowClose(const std::string& windowId);

}  // namespace tandemreel::testing
