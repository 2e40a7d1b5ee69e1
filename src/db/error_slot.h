#pragma once
// The program-wide error slot: 0 until a step records a code (codes in startup_errors.h).
namespace zorvik {

// Stores `code`, replacing any earlier one.
void recordError(int code);
// Stores `code` only while no code is recorded (the "first wins" codes).
void recordErrorIfNone(int code);
int lastErrorCode();
// Clears the slot (resetProcessStateForTest; tests that run several start-ups in one
// process).
void resetErrorSlot();

}  // namespace zorvik
