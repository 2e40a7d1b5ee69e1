/*
 * Turns paging commands into DatabaseState moves: each checks the page number first, shows a
 * message and returns an empty PageMove when there is nowhere to go, and otherwise returns the
 * records with the new page number.
 */
#include "db/paging_commands.h"

#include "platform/gbk.h"

namespace zorvik {
namespace {

PageMove refused(const char* utf8, platform::MessageSink& ui) {
    ui.showMessage(platform::toGbk(utf8));
    return {};
}

// A move that reads pages: the wait cursor comes on before the move.
template <typename Move>
PageMove busyMove(Move move, platform::MessageSink& ui) {
    auto wait = std::make_unique<platform::WaitCursor>(ui);
    PageMove m;
    m.moved = true;
    m.records = move();
    // The cursor object travels with the result, so it can outlast the move itself.
    m.wait = std::move(wait);
    return m;
}

}  // namespace

PageMove goToFirstPage(DatabaseState& db, platform::MessageSink& ui) {
    if (db.currentPageNo() == 1) return refused("已是第一页!", ui);
    PageMove m = busyMove([&] { return db.goFirstPage(); }, ui);
    m.pageNo = 1;
    return m;
}

PageMove goToPreviousPage(DatabaseState& db, platform::MessageSink& ui) {
    if (db.currentPageNo() <= 1) return refused("已是第一页!", ui);
    // The first page is kept as a copy, so this goes to it without a wait cursor.
    if (db.currentPageNo() == 2) return {true, db.goFirstPage(), 1, nullptr};
    PageMove m = busyMove([&] { return db.goPreviousPage(); }, ui);
    m.pageNo = db.currentPageNo();
    return m;
}

PageMove goToNextPage(DatabaseState& db, platform::MessageSink& ui) {
    // An empty set has page number and page count both 0, so it is refused here too.
    if (db.pageCount() == db.currentPageNo()) return refused("已是最后一页!", ui);
    // With 5 pages, moving on from page 4 takes the kept copy of the last page, again without a
    // wait cursor.
    if (db.currentPageNo() == db.pageCount() - 1)
        return {true, db.goLastPage(), db.pageCount(), nullptr};
    PageMove m = busyMove([&] { return db.goNextPage(); }, ui);
    m.pageNo = db.currentPageNo();
    return m;
}

PageMove goToLastPage(DatabaseState& db, platform::MessageSink& ui) {
    if (db.pageCount() == db.currentPageNo()) return refused("已是最后一页!", ui);
    PageMove m = busyMove([&] { return db.goLastPage(); }, ui);
    m.pageNo = db.pageCount();
    return m;
}

PageMove jumpToPage(DatabaseState& db, int pageNo, platform::MessageSink& ui) {
    if (pageNo <= 0 || pageNo > db.pageCount()) return refused("输入的页号无效!", ui);
    PageMove m = busyMove([&] { return db.goToPage(pageNo); }, ui);
    m.pageNo = pageNo;
    return m;
}

}  // namespace zorvik
