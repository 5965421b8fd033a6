/*
 * Lets FFmpeg read, write and seek on a plain file descriptor, and counts the frames of a finished
 * recording through it. The three callbacks get the DescriptorIo back as their opaque pointer and
 * turn system errors into FFmpeg's negative codes. The count uses the read and seek callbacks
 * alone, and goes from the cheapest answer to the dearest: a stated frame count, then a duration,
 * then reading every packet.
 */
#include "compose/recording/descriptor_io.h"

#include "common/av_handles.h"
#include "common/custom_io.h"
#include "common/demuxer.h"
#include "common/output_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tandemreel {

int DescriptorIo::write(void* opaque, std::uint8_t* data, int size) {
    const long long written = writeWaiting(static_cast<DescriptorIo*>(opaque)->fd, data, static_cast<std::size_t>(size));
    return written < 0 ? AVERROR(static_cast<int>(-written)) : size;
}

int DescriptorIo::read(void* opaque, std::uint8_t* data, int size) {
    const ssize_t n = ::read(static_cast<DescriptorIo*>(opaque)->fd, data, static_cast<size_t>(size));
    // FFmpeg expects the end of the file as AVERROR_EOF, not as a read of 0 bytes.
    return n > 0 ? static_cast<int>(n) : n == 0 ? AVERROR_EOF : AVERROR(errno);
}

std::int64_t DescriptorIo::seek(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<DescriptorIo*>(opaque)->fd;
    // FFmpeg asks for the file's size through the same callback, and the offset must not move.
    // AVSEEK_FORCE may be set as well, and means nothing to lseek.
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
        struct stat info {};
        return fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}


long framesRecordedIn(int fd, int fps) {
    // From the start: the writer is done with the descriptor.
    DescriptorIo file{fd};
    CustomIo io(64 << 10, &file, &DescriptorIo::read, nullptr, &DescriptorIo::seek);
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return 0;
    }
    AVFormatContext* format = io.get() != nullptr ? avformat_alloc_context() : nullptr;
    if (format == nullptr) {
        return 0;
    }
    format->pb = io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Declared after file and io, so it is destroyed before the I/O it reads through.
    const Demuxer demuxer = openDemuxer(format, nullptr);
    if (demuxer.stage != Demuxer::Stage::Opened) {
        return 0;
    }
    const AVStream* stream = demuxer.format->streams[demuxer.stream];
    // A fragmented file's header states no duration; its fragments together do.
    const double seconds = statedSeconds(*demuxer.format, *stream);
    // FFmpeg leaves nb_frames at 0 where the count is not known.
    if (stream->nb_frames > 0) {
        return static_cast<long>(stream->nb_frames);
    }
    // At 25 fps, 0.96 s gives 24 + 1 = 25 frames, and 1.00 s gives 26.
    if (seconds > 0) {
        // Some containers time the last frame's start rather than its end.
        return static_cast<long>(seconds * fps + 0.5) + 1;
    }
    // A bare stream states nothing: count its frames.
    long frames = 0;
    const PacketHandle packet(av_packet_alloc());
    // An error ends the loop as the file's end does, so the frames read before it still count.
    while (packet != nullptr && av_read_frame(demuxer.format.get(), packet.get()) >= 0) {
        frames += packet->stream_index == demuxer.stream ? 1 : 0;
        av_packet_unref(packet.get());
    }
    return frames;
}

}  // namespace tandemreel
