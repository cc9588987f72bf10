/*
 * Frees a frame's payload before the struct that points to it.
 */
#include "encoder/encoded_frame.h"

void FreeEncodedFrame(ZAV_ENCODED_FRAME* frame) {
    if (frame == nullptr) {
        return;
    }
    delete[] frame->lpData;
    delete frame;
}
