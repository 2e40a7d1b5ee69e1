#pragma once
// Start-up loading: the database opens on a thread of its own while the search index, the
// user data and the advertisement thread load on the calling (user-interface) thread.
//
// Error codes recorded in the error slot (error_slot.h):
//   101 data folder file count differs      102 a data file is not in the name table
//   103 description file unreadable (first) 104 locator file unreadable or not of that total
//   105 page lock cannot be created         106 page buffers cannot be allocated
//   107 cat.dat unreadable                  108 10200.cki unreadable
//   109 10200.pki unreadable, or no memory for a category's entries
//   111 index loading failed, no own code (first)   112 user data failed, no own code (first)
//   114 no memory for the default user data (first) 119 marketing store cannot open (first)

#include <string>

namespace zorvik {

// Runs the start-up steps in order; 0 on success, -1 on failure (code recorded).
int runStartupLoaders();

// 1 while the database is still opening, 0 once open, -1 when opening failed, after
// showing "数据库已被破坏，请联系客服。\n\n错误号: %d ".
int checkDatabaseOpen();

// The two numbered messages, filled with lastErrorCode().
std::string startupFailureMessage();   // "程序初始化失败，请联系客服。\n\n错误号: %d "
std::string databaseFailureMessage();  // "数据库已被破坏，请联系客服。\n\n错误号: %d "

// Waits for the database-open thread to end (tests; the program polls checkDatabaseOpen).
void joinDatabaseOpenThread();

}  // namespace zorvik
