// Every wait on a source or on the output ends on a stop signal, and a recording under way is
// finished: FIFOs with nobody at the other end, a server that stalls, a stream that sends nothing.
#include "common/file_descriptor.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tandemreel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The time the program may take to end once signalled: it takes a few milliseconds, and half a
// second where its output is not read; the waits it must not sit out last 30 s.
constexpr auto kEndsWithin = 10s;

/// A local HTTP server that answers one kind of way and then stalls, until it goes.
class StallingServer {
public:
    /// Sends nothing at all, or a response announcing more than body and then only body.
    explicit StallingServer(std::string body, bool answers) : body_(std::move(body)), answers_(answers) {
        // CLOEXEC keeps the programs the test starts from inheriting the listener, which would
        // otherwise stay open in them after this object closes it.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 0 is left in the zeroed address, so the kernel picks a free one on loopback;
        // getsockname below reads it back for url().
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the listener and port are set, as serve() uses the listener at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer() {
        // The order matters: serve() sees the flag after a poll of at most 50 ms, and only once it
        // is joined may clients_ be read here without a lock.
        stop_ = true;
        thread_.join();
        for (const int fd : clients_) {
            close(fd);
        }
        close(listener_);
    }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.avi"; }

private:
    void serve() {
        const auto until = Clock::now() + 60s;
        while (!stop_ && Clock::now() < until) {
            pollfd ready{listener_, POLLIN, 0};
            // The short timeout is what lets the loop look at stop_ while no client connects.
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            // Kept open until the destructor, even once everything is sent: closing it would show
            // the client an end of stream instead of a stall.
            clients_.push_back(client);
            char request[4096];
            if (recv(client, request, sizeof request, 0) <= 0 || !answers_) {
                continue;
            }
            // A 10000-byte body is announced as 40000, so the client goes on waiting for 30000
            // bytes that are not sent.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/x-msvideo\r\nContent-Length: " +
                                     std::to_string(body_.size() * 4) + "\r\n\r\n";
            // MSG_NOSIGNAL turns a client that has already gone into a failed send; SIGPIPE would
            // by default end the whole test process.
            send(client, head.data(), head.size(), MSG_NOSIGNAL);
            send(client, body_.data(), body_.size(), MSG_NOSIGNAL);
        }
    }

    std::string body_;
    bool answers_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
    // Set by the thread that destroys the server and read by serve(), hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class Wait {
    FifoWithoutWriter,
    FifoThatStalls,
    OutputFifoWithoutReader,
    OutputFifoNotRead,
    OutputTerminalNotRead,
    ServerThatStallsOpening,
    ServerThatStallsMidRun,
    StreamThatSendsNothing,
};

struct WaitCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Wait wait;
    bool recording;  // a recording is under way when the signal comes
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class Waits : public ::testing::TestWithParam<WaitCase> {
protected:
    TempDir dir;
};

// Puts the common options ahead of args: -y overwrites without asking, and -nostdin keeps ffmpeg
// off the test's input.
int ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    return runTool(args);
}

TEST_P(Waits, EndOnEachStopSignalWithTheRecordingFinished) {
    const WaitCase& c = GetParam();
    const std::string in1 = dir.file("in1.avi");
    const std::string in2 = dir.file("in2.avi");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v", "20", "-c:v", "mjpeg", in1}), 0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=48x32:r=25", "-frames:v", "2000", "-c:v", "mjpeg", in2}), 0);
    const std::string fifo = dir.file("fifo.avi");
    if (c.wait == Wait::FifoWithoutWriter || c.wait == Wait::FifoThatStalls ||
        c.wait == Wait::OutputFifoWithoutReader || c.wait == Wait::OutputFifoNotRead) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        const std::string output = dir.file("out.avi");
        std::filesystem::remove(output);
        std::string first = in1;
        std::string target = output;
        std::unique_ptr<StallingServer> server;
        std::unique_ptr<Program> other;  // the FIFO's other end
        FileDescriptor terminal;         // a terminal's other end, which nobody reads
        switch (c.wait) {
        case Wait::FifoWithoutWriter: first = fifo; break;
        case Wait::FifoThatStalls:
            first = fifo;
            other = std::make_unique<Program>(
                std::vector<std::string>{"/bin/sh", "-c", "exec >\"$0\"; cat \"$1\"; exec sleep 30", fifo, in1},
                Display::None);
            break;
        case Wait::OutputFifoWithoutReader: target = fifo; break;
        case Wait::OutputFifoNotRead:
            target = fifo;
            other = std::make_unique<Program>(
                std::vector<std::string>{"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 30", fifo}, Display::None);
            break;
        case Wait::OutputTerminalNotRead: {
            terminal.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            ASSERT_TRUE(terminal.isOpen() && grantpt(terminal.get()) == 0 && unlockpt(terminal.get()) == 0);
            target = dir.file("tty.avi");
            std::filesystem::remove(target);
            std::filesystem::create_symlink(ptsname(terminal.get()), target);
            break;
        }
        case Wait::ServerThatStallsOpening:
            server = std::make_unique<StallingServer>("", false);
            first = server->url();
            break;
        case Wait::ServerThatStallsMidRun:
            server = std::make_unique<StallingServer>(contentsOf(in1), true);
            first = server->url();
            break;
        // Port 0: a port of its own, which no other run binds.
        case Wait::StreamThatSendsNothing: first = "udp://127.0.0.1:0"; break;
        }
        Program run({TANDEMREEL_BINARY, first, in2, target}, Display::None);
        const char* cue = c.recording ? "Processing the input streams" : "usage:";
        ASSERT_TRUE(run.waitForOutput(cue, 30s)) << run.soFar().out << run.soFar().err;
        std::this_thread::sleep_for(c.recording ? 700ms : 300ms);  // into the wait
        const auto signalled = Clock::now();
        run.signal(signo);
        const RunResult r = run.wait(30s);
        const auto took = Clock::now() - signalled;
        EXPECT_LT(took, kEndsWithin) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(r.status, 128 + signo) << r.err;
        if (c.recording && target == output) {
            const Recording rec = readRecording(output);
            ASSERT_TRUE(rec.opened);
            EXPECT_GT(rec.frames.size(), 0u);
            EXPECT_EQ(rec.headerFrames, static_cast<double>(rec.frames.size()));
        }
    }
}

// In the window ESC and the window's closing end a wait for an input as a signal does: the window's
// thread never waits on one, and the reader waiting on its source is broken off its wait.
TEST(WindowWaits, EscapeOrClosingTheWindowEndsAWaitForAnInput) {
    TempDir dir;
    const std::string in1 = dir.file("in1.avi");
    const std::string in2 = dir.file("in2.avi");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v", "20", "-c:v", "mjpeg", in1}), 0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=48x32:r=25", "-frames:v", "2000", "-c:v", "mjpeg", in2}), 0);
    const std::string fifo = dir.file("fifo.avi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the window closed" : "ESC");
        const std::string output = dir.file("out.avi");
        std::filesystem::remove(output);
        // The FIFO gives the first input's frames, then nothing more for half a minute.
        Program writer({"/bin/sh", "-c", "exec >\"$0\"; cat \"$1\"; exec sleep 30", fifo, in1}, Display::None);
        Program run({TANDEMREEL_BINARY, fifo, in2, output}, Display::Virtual);
        const std::string id = waitForWindow(run, 30s);
        ASSERT_FALSE(id.empty()) << run.soFar().out << run.soFar().err;
        // Every frame the FIFO gave is shown: the wait for the next is under way.
        std::string title;
        for (const auto until = Clock::now() + 30s; title.find("| 1: frame 19,") == std::string::npos && Clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            runTool({"xdotool", "getwindowname", id}, &title);
        }
        ASSERT_NE(title.find("| 1: frame 19,"), std::string::npos) << title;
        const auto asked = Clock::now();
        if (close) {
            requestWindowClose(id);
        } else {
            runTool({"xdotool", "key", "--window", id, "Escape"});
        }
        const RunResult r = run.wait(30s);
        EXPECT_LT(Clock::now() - asked, kEndsWithin);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Recording rec = readRecording(output);
        ASSERT_TRUE(rec.opened);
        EXPECT_EQ(rec.frames.size(), 20u);
        EXPECT_EQ(rec.headerFrames, 20.0);
        writer.signal(SIGTERM);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Everywhere, Waits,
    ::testing::Values(WaitCase{"fifo_without_writer", Wait::FifoWithoutWriter, false},
                      WaitCase{"fifo_that_stalls", Wait::FifoThatStalls, true},
                      WaitCase{"output_fifo_without_reader", Wait::OutputFifoWithoutReader, false},
                      WaitCase{"output_fifo_not_read", Wait::OutputFifoNotRead, true},
                      WaitCase{"output_terminal_not_read", Wait::OutputTerminalNotRead, true},
                      WaitCase{"server_stalls_opening", Wait::ServerThatStallsOpening, false},
                      WaitCase{"server_stalls_mid_run", Wait::ServerThatStallsMidRun, true},
                      WaitCase{"stream_sends_nothing", Wait::StreamThatSendsNothing, false}),
    [](const ::testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tandemreel::testing
