#pragma once

#include "common/canvas_layout.h"
#include "common/file_descriptor.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <sys/types.h>

namespace tandemreel {

class VideoReader;
class MjpegWriter;

/// Deleters defined beside the types they delete, so that the run state needs neither header.
struct VideoReaderDelete {
    void operator()(VideoReader* reader) const;
};
struct MjpegWriterDelete {
    void operator()(MjpegWriter* writer) const;
};
using VideoReaderHandle = std::unique_ptr<VideoReader, VideoReaderDelete>;
using MjpegWriterHandle = std::unique_ptr<MjpegWriter, MjpegWriterDelete>;

/// Identity of a file on disk, to tell whether two descriptors are open on the same file.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

/// The recording's file as the program keeps watch on it while the writer fills it.
struct RecordingFile {
    std::string path;
    FileDescriptor fd;          // ours: the writer writes into it, the check reads it back
    bool regular = false;       // space is kept ahead only of a regular file, and only it is checked
    long long reservedEnd = 0;  // the file is allocated up to here
    bool allocates = true;      // false where the file system cannot allocate ahead: free space is watched
    long frames = 0;            // frames handed to the writer
    bool incomplete = false;    // reported as incomplete (once)
};

/// The run's one record: every handle it owns is released by the teardown.
struct RunState {
    VideoReaderHandle capture1;  // the inputs, decoded by FFmpeg's libraries
    VideoReaderHandle capture2;
    std::string inputPaths[2];   // as the command line names them

    MjpegWriterHandle writer;  // the recording, or none
    RecordingFile recording;
    bool windowOpen = false;
    bool windowScaled = false;  // the window shows the canvas scaled down to fit the screen

    bool vertical = false;
    int sourceFps1 = 0;
    int sourceFps2 = 0;
    int outputFps = 0;
    int width1 = 0;
    int height1 = 0;
    int width2 = 0;
    int height2 = 0;
    CanvasLayout layout;    // the canvas's size and where each input goes on it
    cv::Size canvasStored;  // the canvas's storage: one larger where a side is odd, to be even
    cv::Mat canvas;         // made when first drawn on
    cv::Mat paddedCanvas;   // the canvas's storage when its size is odd

    bool failed = false;  // the run reported a failure: it exits with status 1
};

}  // namespace tandemreel
