/* SPDX-License-Identifier: MIT */
// The steps of the driver's states, one for each state (sending.cpp,
// receiving.cpp); the driver's switch picks the step of the current state.
// Each returns 1 when it failed the transfer, else 0.
#pragma once

#include <cstdint>

#include "text_transfer/text_transfer.h"

namespace tln {

// Sending.
int32_t stepOpenForSending(TextTransfer& t);
int32_t stepReadPiece(TextTransfer& t);
int32_t stepWaitForPermission(TextTransfer& t);
int32_t stepSendChunk(TextTransfer& t);
int32_t stepPauseAfterChunk(TextTransfer& t);
int32_t stepEndSending(TextTransfer& t);

// Capturing.
int32_t stepStartCapture(TextTransfer& t);
int32_t stepCreateCaptureFile(TextTransfer& t);
int32_t stepWaitFirstChar(TextTransfer& t);
int32_t stepCaptureText(TextTransfer& t);
int32_t stepWriteCaptured(TextTransfer& t);
int32_t stepEndCapture(TextTransfer& t);

}  // namespace tln
