// How long the plug-in waits for the runtime, in one place: every wait for an
// operation, and every loop that tries a call again (a busy device, a texture
// still being drawn), gives up after this long on the retry clock.
#ifndef ZAV_ENCODER_RETRY_BUDGET_H
#define ZAV_ENCODER_RETRY_BUDGET_H

#include <cstdint>

constexpr uint32_t kZavSyncWaitMs = 60000;
// Every loop that tries a call again gives up after as long as a wait may take.
constexpr uint32_t kZavRetryBudgetMs = kZavSyncWaitMs;

#endif
