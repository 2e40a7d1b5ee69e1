/*
 * Keeps one process-wide error code in an atomic, 0 meaning none, so threads can record without a
 * lock.
 */
#include "db/error_slot.h"

#include <atomic>

namespace zorvik {
namespace {
std::atomic<int> slot{0};
}

void recordError(int code) { slot.store(code); }
void recordErrorIfNone(int code) {
    int expected = 0;
    slot.compare_exchange_strong(expected, code);
}
int lastErrorCode() { return slot.load(); }
void resetErrorSlot() { slot.store(0); }

}  // namespace zorvik
