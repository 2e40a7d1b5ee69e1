#pragma once
// The progress report every search writes to the status line of the window fields it is
// handed: "搜索进度: N%" while it runs, rewritten only when the whole percentage changes,
// and "搜索完成!" at the end.
// The last percentage written is remembered for the life of the program (it starts at
// -1 and is not reset between searches). User-interface thread only.
#include "platform/ui_port.h"

namespace zorvik {

// total -1: writes "搜索完成!" and leaves the remembered percentage alone. Otherwise
// percent = done * 100 / total (truncating); when it differs from the remembered one it
// is remembered and "搜索进度: %d%%" is written. A total of 0 writes nothing. Texts go to
// `fields`' status line.
void reportSearchProgress(int done, int total, platform::WindowFields& fields);

int lastProgressPercent();

// How many texts the searches have written to the status line so far (any thread may ask).
int searchProgressWrites();

// Back to -1 (resetProcessStateForTest).
void resetSearchProgressForTest();

}  // namespace zorvik
