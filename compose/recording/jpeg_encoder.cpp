#include "compose/recording/jpeg_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace tandemreel {

namespace {

// The table FFmpeg's Motion-JPEG encoder writes at a fixed quantizer of 2 (its intra matrix
// scaled, the DC's step 8), in the order the file stores it, zigzag: libjpeg at a quality with
// its own tables gives larger files at a lower PSNR.
constexpr unsigned kZigzagTable[64] = {
    8, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  7,  7,  7,  8,  8,  8,  7,
    7, 7, 6, 6, 7, 7, 8, 8, 8, 8, 9, 9, 9, 8, 8, 8, 8, 9, 9, 10, 10, 10, 12, 12, 11, 11, 14, 14, 14, 17, 17, 20};

// Where each zigzag position lies in the block's natural order, row by row.
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

/// The library's compressor, its error handler, and the bytes of the image being made.
struct JpegEncoder::State {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    std::jmp_buf failed{};
    jpeg_destination_mgr destination{};
    std::vector<unsigned char> bytes;  // grown as needed, kept for the next image
    Strip strip;                       // for images given a strip at a time
    bool noMemory = false;             // an image was given up for want of memory

    // The library's errors end the image, not the process; its messages are not printed. Its
    // own allocations failing is no memory, as the buffer's growing failing is.
    static void fail(j_common_ptr library) {
        State& self = *static_cast<State*>(library->client_data);
        self.noMemory = self.noMemory || library->err->msg_code == JERR_OUT_OF_MEMORY;
        std::longjmp(self.failed, 1);
    }
    static void quiet(j_common_ptr) {}

    static State& of(j_compress_ptr library) { return *static_cast<State*>(library->client_data); }
    static void start(j_compress_ptr library) {
        State& self = of(library);
        library->dest->next_output_byte = self.bytes.data();
        library->dest->free_in_buffer = self.bytes.size();
    }
    static boolean grow(j_compress_ptr library) {
        State& self = of(library);
        const size_t used = self.bytes.size();  // the library asks only when it is all used
        // Nothing thrown may cross the library's frames: the image is given up as its own errors
        // give it up.
        try {
            self.bytes.resize(used * 2);
        } catch (const std::bad_alloc&) {
            self.noMemory = true;
            library->err->error_exit(reinterpret_cast<j_common_ptr>(library));
        }
        library->dest->next_output_byte = self.bytes.data() + used;
        library->dest->free_in_buffer = self.bytes.size() - used;
        return TRUE;
    }
    static void finish(j_compress_ptr) {}
    size_t written() const { return bytes.size() - destination.free_in_buffer; }
};

JpegEncoder::JpegEncoder() = default;

bool JpegEncoder::ranOutOfMemory() const { return state_ && state_->noMemory; }

JpegEncoder::~JpegEncoder() {
    if (state_) {
        jpeg_destroy_compress(&state_->compress);
    }
}

std::string JpegEncoder::open(cv::Size size) {
    auto state = std::make_unique<State>();
    jpeg_compress_struct& compress = state->compress;
    compress.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = State::fail;
    state->errors.output_message = State::quiet;
    compress.client_data = state.get();
    if (setjmp(state->failed) != 0) {
        jpeg_destroy_compress(&compress);
        return "libjpeg-turbo's encoder did not start";
    }
    jpeg_create_compress(&compress);
    state->destination.init_destination = State::start;
    state->destination.empty_output_buffer = State::grow;
    state->destination.term_destination = State::finish;
    compress.dest = &state->destination;
    state->bytes.resize(64 << 10);

    compress.image_width = static_cast<JDIMENSION>(size.width);
    compress.image_height = static_cast<JDIMENSION>(size.height);
    compress.input_components = 3;
    compress.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&compress);
    jpeg_set_colorspace(&compress, JCS_YCbCr);
    // The planes as they are: no colour conversion, no downsampling.
    compress.raw_data_in = TRUE;
    compress.comp_info[0].h_samp_factor = 2;
    compress.comp_info[0].v_samp_factor = 2;
    for (int k = 1; k < 3; ++k) {
        compress.comp_info[k].h_samp_factor = 1;
        compress.comp_info[k].v_samp_factor = 1;
        compress.comp_info[k].quant_tbl_no = 0;
    }
    unsigned natural[64];
    for (int k = 0; k < 64; ++k) {
        natural[kZigzagToNatural[k]] = kZigzagTable[k];
    }
    jpeg_add_quant_table(&compress, 0, natural, 100, TRUE);
    compress.dct_method = JDCT_ISLOW;
    compress.optimize_coding = FALSE;
    size_ = size;
    state_ = std::move(state);
    return "";
}

PacketHandle JpegEncoder::encode(const std::function<void(int top, Strip& strip)>& fill) {
    State& state = *state_;
    Strip& strip = state.strip;
    if (strip.planes[0].empty()) {
        // Whole blocks wide, and more, so that the library's reads stay inside.
        const int luma = (size_.width + 15) / 16 * 16 + kReadsPast;
        strip.planes[0] = cv::Mat(16, luma, CV_8UC1);
        strip.planes[1] = cv::Mat(8, luma / 2, CV_8UC1);
        strip.planes[2] = cv::Mat(8, luma / 2, CV_8UC1);
    }
    JSAMPROW rows[3][16];
    for (int plane = 0; plane < 3; ++plane) {
        for (int k = 0; k < strip.planes[plane].rows; ++k) {
            rows[plane][k] = strip.planes[plane].ptr(k);
        }
    }
    return compress([&](int top, JSAMPARRAY (&planes)[3]) {
        fill(top, strip);
        for (int plane = 0; plane < 3; ++plane) {
            planes[plane] = rows[plane];
        }
    });
}

PacketHandle JpegEncoder::encode(const AVFrame& frame) {
    // Sixteen rows of luma and eight of each chroma plane at a time; rows past the last repeat it.
    JSAMPROW rows[3][16];
    const int lastRow[3] = {size_.height - 1, (size_.height + 1) / 2 - 1, (size_.height + 1) / 2 - 1};
    return compress([&](int top, JSAMPARRAY (&planes)[3]) {
        for (int plane = 0; plane < 3; ++plane) {
            const int count = plane == 0 ? 16 : 8;
            const int first = plane == 0 ? top : top / 2;
            for (int k = 0; k < count; ++k) {
                const int row = std::min(first + k, lastRow[plane]);
                rows[plane][k] = frame.data[plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[plane];
            }
            planes[plane] = rows[plane];
        }
    });
}

PacketHandle JpegEncoder::compress(const std::function<void(int top, JSAMPARRAY (&planes)[3])>& rowsAt) {
    State& state = *state_;
    jpeg_compress_struct& compress = state.compress;
    if (setjmp(state.failed) != 0) {
        jpeg_abort_compress(&compress);
        return nullptr;
    }
    jpeg_start_compress(&compress, TRUE);
    JSAMPARRAY planes[3] = {};
    while (compress.next_scanline < compress.image_height) {
        try {
            rowsAt(static_cast<int>(compress.next_scanline), planes);
        } catch (...) {
            jpeg_abort_compress(&compress);  // the compressor stays fit for the next image
            throw;
        }
        jpeg_write_raw_data(&compress, planes, 16);
    }
    jpeg_finish_compress(&compress);
    const size_t size = state.written();
    PacketHandle packet(av_packet_alloc());
    if (packet == nullptr || av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        state.noMemory = true;
        return nullptr;
    }
    std::memcpy(packet->data, state.bytes.data(), size);
    packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

}  // namespace tandemreel
