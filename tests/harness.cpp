/*
 * Runs the program under test and helper tools as child processes, collects what they print, and
 * watches their windows through X. A child writes into two pipes that Program empties through
 * pump(); the calls that wait on a program go through it, so a chatty child does not stall while a
 * test waits. Both pipes closed is taken as the sign that the program has gone, which ends the
 * window searches early. Screens are Xvfb servers, one of them shared and started on first use,
 * and windows are recognized by their title.
 */
#include "harness.h"

// Before X's headers, whose None is a macro.
namespace tandemreel::testing {
namespace {
// Inside this namespace plain Display is the harness's enum, and Xlib's connection type has to be
// written ::Display.
constexpr Display kNoDisplay = Display::None;
}  // namespace
}  // namespace tandemreel::testing

#include <opencv2/core/version.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tandemreel::testing {

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

using Clock = std::chrono::steady_clock;

// Both display variables of the test runner are dropped, so a child cannot land on the screen of
// whoever runs the tests. With Display::None it has no screen at all unless the extra entries name
// one, as "DISPLAY=:5" would.
std::vector<std::string> childEnvironment(Display display, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0) {
            env.push_back(text);
        }
    }
    if (display == Display::Virtual) {
        env.push_back("DISPLAY=" + virtualDisplay());
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result only borrows the strings' buffers: they must outlive it and stay unchanged until the
// child is started. The null at the end is what terminates argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

pid_t spawn(std::vector<std::string> args, Display display, const std::vector<std::string>& extraEnv,
            int* outFd, int* errFd) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends out of other children this process starts. The copies dup2
    // makes for the child's stdout and stderr do not carry the flag, so those survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Only the three standard descriptors, whatever the test runner left open: a limit on
    // descriptors a test sets counts the program's own.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    auto env = childEnvironment(display, extraEnv);
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends: while one is open, the read ends never report end of
    // file, and wait() would run to its deadline and kill a child that had long finished.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    *outFd = outPipe[0];
    *errFd = errPipe[0];
    return pid;
}

}  // namespace

VirtualScreen::VirtualScreen(int width, int height) {
    // A plain pipe, not a close-on-exec one: Xvfb has to inherit the write end, whose number it is
    // given on its command line.
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               size.c_str(), static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be executed. _exit skips the exit handlers and buffered
        // output that the fork copied from the test process.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the read below with nothing
    // read, instead of leaving it blocked. Otherwise Xvfb picks a free display number and writes
    // it with a newline once it is ready: "99" becomes ":99".
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    name_ = ":" + number;
    }

VirtualScreen::~VirtualScreen() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

const std::string& virtualDisplay() {
    // Started by the first call, shared by later ones, and stopped when the test process exits.
    static VirtualScreen server(1920, 1200);
    return server.name();
}

Program::Program(const std::vector<std::string>& args, Display display,
                 const std::vector<std::string>& extraEnv) {
    if (display == Display::Virtual) {
        // Starts the shared screen before spawn() opens its pipes, so a failing Xvfb throws while
        // there is nothing to clean up.
        virtualDisplay();
    }
    pid_ = spawn(args, display, extraEnv, &outFd_, &errFd_);
}

Program::~Program() {
    if (!done_) {
        // A zero timeout makes wait() kill a program whose output is still open and then reap it,
        // so a test that returns early does not leave it running.
        wait(std::chrono::milliseconds(0));
    }
}

void Program::signal(int signo) const {
    // Once wait() has reaped the child, the system may give its process id to another process, so
    // nothing is sent after that.
    if (!done_) {
        kill(pid_, signo);
    }
}

// Waits up to timeoutMs, then takes at most 4096 bytes from each stream that has something. Both
// are served in one call because a child blocks once either pipe is full. A closed stream is kept
// as -1, which poll skips.
void Program::pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) {
        return;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // Any event counts, not just POLLIN: a hang-up can come alone, and the read that then
        // returns 0 is what closes the stream.
        if (fds[i].revents == 0 || fds[i].fd < 0) {
            continue;
        }
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

// Searches stdout from the program's start, including what came before this call; stderr is
// collected but not searched. Matches may overlap, so "aa" is found twice in "aaa". The text is
// looked for before the streams' end is tested, so last words still count.
bool Program::waitForOutput(const std::string& text, std::chrono::milliseconds timeout, int times) {
    const auto deadline = Clock::now() + timeout;
    const auto found = [&] {
        int count = 0;
        for (std::size_t at = result_.out.find(text); at != std::string::npos; at = result_.out.find(text, at + 1)) {
            ++count;
        }
        return count >= times;
    };
    while (!found()) {
        if (Clock::now() >= deadline || (outFd_ < 0 && errFd_ < 0)) {
            return false;
        }
        pump(20);
    }
    return true;
}

RunResult Program::wait(std::chrono::milliseconds timeout) {
    if (done_) {
        return result_;
    }
    const auto deadline = Clock::now() + timeout;
    // The end is both streams closing, not the process exiting: a grandchild that inherited them
    // keeps this loop going until the deadline.
    while (outFd_ >= 0 || errFd_ >= 0) {
        if (Clock::now() >= deadline) {
            result_.timedOut = true;
            kill(pid_, SIGKILL);
            break;
        }
        pump(50);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // After a kill the pipes may still hold output written before it; this collects the rest.
    while (outFd_ >= 0 || errFd_ >= 0) {
        pump(50);
    }
    // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137. A run that
    // timed out normally shows that status too, with timedOut telling the two apart.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    done_ = true;
    return result_;
}

RunResult runProgram(const std::vector<std::string>& args, Display display,
                     std::chrono::milliseconds timeout, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> full = {TANDEMREEL_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    Program program(full, display, extraEnv);
    return program.wait(timeout);
}

// The tool runs on the shared virtual screen and has 20 seconds. Its stderr is not handed on, and
// a tool killed at the deadline shows up only as a non-zero status.
int runTool(const std::vector<std::string>& args, std::string* out) {
    Program tool(args, Display::Virtual);
    const RunResult result = tool.wait(std::chrono::seconds(20));
    if (out != nullptr) {
        *out = result.out;
    }
    return result.status;
}

bool Program::outputClosed() {
    // A look without waiting. One call reads a single buffer from each stream, so with much output
    // left the closing is noticed only after several calls.
    pump(0);
    return outFd_ < 0 && errFd_ < 0;
}

namespace {

// The program's mapped top-level window, searched with Xlib: quicker than a tool per look.
std::string findMappedWindow(::Display* display, Window parent) {
    Window root = 0;
    Window ignored = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &ignored, &children, &count) == 0) {
        return "";
    }
    std::string found;
    for (unsigned int i = 0; i < count && found.empty(); ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            // The title goes on with the frames shown: "Tandemreel | 1: frame ...".
            if ((std::strcmp(name, "Tandemreel") == 0 || std::strncmp(name, "Tandemreel |", 12) == 0) &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                // The window id in decimal, the form std::stoul reads back and xdotool accepts.
                found = std::to_string(children[i]);
            }
            XFree(name);
        }
        if (found.empty()) {
            // A window manager wraps the window in a frame of its own, so it may lie deeper than
            // the root's children. The first match ends the search at every level.
            found = findMappedWindow(display, children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

// Windows come and go while we look; an error about one that went is no failure.
int ignoreXError(::Display*, XErrorEvent*) {
    // Xlib's default handler would print the error and exit the whole test process.
    return 0;
}

namespace {

// A busy server may refuse a connection for a moment: asked again until the deadline, or until
// there is no more reason to.
::Display* openDisplay(const std::string& name, Clock::time_point deadline,
                       const std::function<bool()>& givenUp = [] { return false; }) {
    ::Display* display = nullptr;
    // The display stays null when the deadline passes or givenUp ends the wait, so callers test
    // the pointer.
    waitUntilBy([&] { return (display = XOpenDisplay(name.c_str())) != nullptr || givenUp(); }, deadline);
    return display;
}

}  // namespace

std::string waitForWindow(Program& program, std::chrono::milliseconds timeout,
                          const std::string& displayName) {
    // The handler holds for the whole process and stays installed; waitForPaintedWindow() relies
    // on that for its own X calls after this one.
    XSetErrorHandler(ignoreXError);
    const auto deadline = Clock::now() + timeout;
    ::Display* display = openDisplay(displayName, deadline, [&] { return program.outputClosed(); });
    if (display == nullptr) {
        return "";
    }
    std::string window;
    while (window.empty() && Clock::now() < deadline && !program.outputClosed()) {
        window = findMappedWindow(display, DefaultRootWindow(display));
        if (window.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    XCloseDisplay(display);
    return window;
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds every) {
    return waitUntilBy(ready, Clock::now() + kPatience, every);
}

bool waitUntilBy(const std::function<bool()>& ready, Clock::time_point until, std::chrono::milliseconds every) {
    // The condition is tested before the clock, so it gets at least one look even when the
    // deadline has passed, and one that came true during the last sleep still counts.
    for (;; std::this_thread::sleep_for(every)) {
        if (ready()) {
            return true;
        }
        if (Clock::now() >= until) {
            return false;
        }
    }
}

std::string windowTitle(const std::string& displayName) {
    return Program({"xdotool", "search", "--name", "^Tandemreel", "getwindowname"}, kNoDisplay,
                   {"DISPLAY=" + displayName})
        .wait(kPatience)
        .out;
}

// Three waits follow the search: for a title that names a frame, for drawn pixels, and for a
// position that stays put. Only a missing window gives an empty id; a later wait that runs out of
// patience still returns the id.
std::string waitForPaintedWindow(Program& program, const std::string& displayName) {
    const std::string id = waitForWindow(program, kPatience, displayName);
    if (id.empty()) {
        return id;
    }
    const bool named = waitUntil([&] {
        return program.outputClosed() || windowTitle(displayName).find("| 1: frame ") != std::string::npos;
    });
    ::Display* display = XOpenDisplay(displayName.c_str());
    if (!named || display == nullptr) {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        return id;
    }
    // The window's picture drawn: more than one colour across a row a quarter, half or three
    // quarters down it (a gap between stacked pictures may be the middle one), of the part on
    // the screen (a window partly off it has no picture of its own to take).
    const Window window = std::stoul(id);
    const Window root = DefaultRootWindow(display);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    const auto rowDrawn = [&](int x, int y, int width) {
        // XGetImage fails for a rectangle reaching outside the screen, so the row is clipped
        // first: on a screen 1920 wide, a window at x 1900 and 100 wide is read from 1900 to 1920.
        // Fewer than two pixels cannot show two colours.
        const int from = std::max(0, x);
        const int to = std::min(screenWidth, x + width);
        if (to - from < 2 || y < 0 || y >= screenHeight) {
            return false;
        }
        XImage* row = XGetImage(display, root, from, y, static_cast<unsigned>(to - from), 1, AllPlanes, ZPixmap);
        if (row == nullptr) {
            return false;
        }
        bool drawn = false;
        const unsigned long first = XGetPixel(row, 0, 0);
        for (int k = 1; k < to - from && !drawn; ++k) {
            drawn = XGetPixel(row, k, 0) != first;
        }
        XDestroyImage(row);
        return drawn;
    };
    waitUntil([&] {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window child = 0;
        if (program.outputClosed() || XGetWindowAttributes(display, window, &attributes) == 0 ||
            !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
            // A window or program that has gone ends the wait; true here does not mean that
            // something was drawn.
            return true;
        }
        for (int quarter = 1; quarter <= 3; ++quarter) {
            // For a window 400 high these are the rows 100, 200 and 300 below its top.
            if (rowDrawn(x, y + attributes.height * quarter / 4, attributes.width)) {
                return true;
            }
        }
        return false;
    });
    // Where it stays: the window manager may still move or fit the window after its first
    // picture, and a rectangle read before that can lie partly outside the screen's shot.
    const auto placeOf = [&] {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window child = 0;
        XGetWindowAttributes(display, window, &attributes);
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        return std::array<int, 4>{x, y, attributes.width, attributes.height};
    };
    std::array<int, 4> last = placeOf();
    int alike = 0;
    waitUntil(
        [&] {
            const std::array<int, 4> now = placeOf();
            // A move sets the count back to 0. Three equal looks 100 ms apart, the first taken at
            // once, mean about 200 ms without a change.
            alike = now == last ? alike + 1 : 0;
            last = now;
            return program.outputClosed() || alike >= 3;
        },
        std::chrono::milliseconds(100));
    XCloseDisplay(display);
    return id;
}

std::string chromium() {
    std::string out;
    runTool({"sh", "-c", "command -v chromium"}, &out);
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

std::string browserSays(const std::string& browser, const std::string& page, const std::string& folder) {
    // The browser logs to stderr while waitForOutput() searches stdout, hence the redirection.
    // exec replaces the shell, so the SIGTERM sent below reaches the browser itself.
    std::vector<std::string> args = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", browser, "--headless", "--disable-gpu",
                                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + folder + "/browser-profile",
                                     "--allow-file-access-from-files", "--enable-logging=stderr", "--v=0"};
    if (geteuid() == 0) {
        args.push_back("--no-sandbox");  // Chromium will not start as root with its sandbox
    }
    args.push_back("file://" + page);
    Program run(args, kNoDisplay);
    const bool said = run.waitForOutput("RESULT ", kPatience);
    run.signal(SIGTERM);
    const RunResult r = run.wait(std::chrono::seconds(20));
    const std::string::size_type at = r.out.find("RESULT ");
    if (!said || at == std::string::npos) {
        return "";
    }
    // The log puts the page's message in quotes, so the answer runs from after "RESULT " (7
    // characters) to the next quote: "RESULT ok" yields ok.
    return r.out.substr(at + 7, r.out.find('"', at) - at - 7);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tandemreel-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern, so the path is taken only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code does not throw for a file that cannot be removed, which in a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string bannerAndUsage() {
    // The numbers come from the OpenCV headers the tests are built with. CV_VERSION may carry a
    // suffix such as "-dev", which the three numbers in brackets leave out.
    return std::string("Welcome to Tandemreel, compiled with OpenCV version ") + CV_VERSION + " (" +
           std::to_string(CV_MAJOR_VERSION) + "." + std::to_string(CV_MINOR_VERSION) + "." +
           std::to_string(CV_SUBMINOR_VERSION) +
           ")\nusage: Tandemreel <input_video1> <input_video2> [output_video] [--VERTICAL] "
           "[--FPS <fps>]\n";
}

}  // namespace tandemreel::testing

namespace tandemreel::testing {

void requestWindowClose(const std::string& windowId) {
    ::Display* display = openDisplay(virtualDisplay(), Clock::now() + kPatience);
    if (display == nullptr) {
        return;
    }
    const Window window = std::stoul(windowId);
    XEvent event{};
    // The message a window manager sends when the close button is pressed: it asks the program to
    // close and leaves the ending to it. Sent straight to the window, it needs no window manager
    // on the screen.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

std::string programCopyIn(const TempDir& dir) {
    const std::string program = dir.file("tandemreel");
    // A second call with the same folder keeps the copy already there.
    std::filesystem::copy_file(TANDEMREEL_BINARY, program, std::filesystem::copy_options::skip_existing);
    chmod(program.c_str(), 0755);
    return program;
}

}  // namespace tandemreel::testing
