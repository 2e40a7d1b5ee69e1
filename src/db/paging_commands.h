#pragma once
// The paging band's commands: first, previous, next and last page, and the jump to a page
// number. Each moves the page engine and says what the window shows; the window only
// gathers the page box's number and shows the result.
//
// Rules: on the first page "已是第一页!" answers first and previous; on the last page
// "已是最后一页!" answers next and last; previous from page 2 shows the kept first page and
// next from the page before the last shows the kept last page, both without the wait
// cursor; a jump to a page outside 1 .. pageCount answers "输入的页号无效!". Messages and the
// wait cursor go to the message sink `ui` each command is handed (platform/ui_port.h).
//
// Threads: GUI thread, once the database has opened (the caller checks that first).
#include <memory>

#include "db/company_record.h"
#include "db/database_state.h"
#include "platform/ui_port.h"

namespace zorvik {

struct PageMove {
    // False when the command only showed its message: the window changes nothing.
    bool moved = false;
    // The records of the page to show (30 slots), or null when the page lock could not be
    // taken; the window fills its grid with them either way.
    const CompanyRecord* records = nullptr;
    // The number the page box shows afterwards.
    int pageNo = 0;
    // The wait cursor of a move that read pages, held until the caller drops the move (after
    // it has filled the grid); null for the shortcuts and the messages.
    std::unique_ptr<platform::WaitCursor> wait;
};

PageMove goToFirstPage(DatabaseState& db, platform::MessageSink& ui);
PageMove goToPreviousPage(DatabaseState& db, platform::MessageSink& ui);
PageMove goToNextPage(DatabaseState& db, platform::MessageSink& ui);
PageMove goToLastPage(DatabaseState& db, platform::MessageSink& ui);
// `pageNo` as the page box gave it.
PageMove jumpToPage(DatabaseState& db, int pageNo, platform::MessageSink& ui);

}  // namespace zorvik
