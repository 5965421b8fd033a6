/*
 * Rethrows a held exception to sort it by type, since the pointer alone does not tell it.
 */
#include "common/no_memory.h"

#include <new>

#include <opencv2/core.hpp>

namespace tandemreel {

bool isNoMemory(const std::exception_ptr& thrown) {
    // Rethrowing a null pointer is undefined, so nothing thrown answers false here.
    if (!thrown) {
        return false;
    }
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const cv::Exception& failure) {
        return failure.code == cv::Error::StsNoMem;
    } catch (...) {
    }
    return false;
}

}  // namespace tandemreel
