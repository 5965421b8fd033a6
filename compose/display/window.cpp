#include "compose/display/window.h"

#include "compose/display/toolkit.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tandemreel {

namespace {

// The folder the program lies in, as the kernel knows it (links resolved).
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    const std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/'));
}

// The toolkit module, from beside the program (where it is built) or from the library folder
// it is installed in; said once where neither opens.
const ToolkitCalls* loadToolkit() {
    const std::string folder = programFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "The window toolkit could not be loaded: the program's folder is unknown.\n");
        return nullptr;
    }
    std::string failure;
    for (const std::string& path : {folder + "/" + kToolkitModule,
                                    folder + "/" TANDEMREEL_TOOLKIT_FOLDER "/" + kToolkitModule}) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            failure = why != nullptr ? why : path;
            continue;
        }
        using Entry = const ToolkitCalls* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, kToolkitEntry));
        if (entry != nullptr) {
            return entry();
        }
        failure = path + " is not the program's toolkit module";
        dlclose(module);
    }
    std::fprintf(stderr, "The window toolkit could not be loaded: %s.\n", failure.c_str());
    return nullptr;
}

std::atomic<const ToolkitCalls*> opened{nullptr};

const ToolkitCalls* openToolkit() {
    static const ToolkitCalls* const calls = loadToolkit();
    opened = calls;
    return calls;
}

// The window's calls come only once a display was found, and so the module loaded: none of
// them loads it (the run's end closes the window whether one was made or not).
const ToolkitCalls* toolkit() { return opened.load(); }

// Whether the platform the toolkit will use talks to a display server that is not named.
bool noDisplayServerNamed() {
    const char* server = displayServerVariable(toolkitPlatform());
    const char* named = server != nullptr ? std::getenv(server) : nullptr;
    return server != nullptr && (named == nullptr || *named == '\0');
}

}  // namespace

void answerToolkitTrial() {
    const char* asked = std::getenv(kToolkitTrialVariable);
    if (asked == nullptr || *asked == '\0') {
        return;
    }
    const ToolkitCalls* calls = openToolkit();
    if (calls == nullptr) {
        _exit(1);
    }
    calls->answerTrial();
}

bool displayAvailable() {
    if (noDisplayServerNamed()) {
        return false;
    }
    const ToolkitCalls* calls = openToolkit();
    return calls != nullptr && calls->displayAvailable();
}

bool openWindow(Window& window, cv::Size canvas) {
    const ToolkitCalls* calls = toolkit();
    return calls != nullptr && calls->openWindow(window, canvas);
}

cv::Size windowPictureSize(const Window& window) {
    const ToolkitCalls* calls = toolkit();
    return calls != nullptr ? calls->pictureSize(window) : window.canvas;
}

int showPicture(const cv::Mat& picture) {
    const ToolkitCalls* calls = toolkit();
    return calls != nullptr ? calls->showPicture(picture) : -1;
}

int pollWindow() {
    const ToolkitCalls* calls = toolkit();
    return calls != nullptr ? calls->pollKey() : -1;
}

int waitKeyUntil(std::chrono::steady_clock::time_point deadline) {
    const ToolkitCalls* calls = toolkit();
    if (calls == nullptr) {
        std::this_thread::sleep_until(deadline);
        return -1;
    }
    return calls->waitKeyUntil(deadline);
}

void showStatus(const std::string& status) {
    if (const ToolkitCalls* calls = toolkit()) {
        calls->showStatus(status);
    }
}

bool windowClosed() {
    const ToolkitCalls* calls = toolkit();
    return calls == nullptr || calls->windowClosed();
}

void closeWindow(Window& window) {
    if (const ToolkitCalls* calls = toolkit()) {
        calls->closeWindow(window);
    }
}

MouseFeed::MouseFeed(MouseEvent event, WheelTurn wheel)
    : feed_(toolkit() != nullptr ? toolkit()->feedMouse(std::move(event), std::move(wheel)) : nullptr) {}

MouseFeed::~MouseFeed() {
    if (feed_ != nullptr) {
        toolkit()->stopFeedingMouse(feed_);
    }
}

KeyFeed::KeyFeed(KeyPressed pressed)
    : tap_(toolkit() != nullptr ? toolkit()->tapKeys(std::move(pressed)) : nullptr) {}

KeyFeed::~KeyFeed() {
    if (tap_ != nullptr) {
        toolkit()->untapKeys(tap_);
    }
}

}  // namespace tandemreel
