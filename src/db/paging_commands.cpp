#include "db/paging_commands.h"

#include "platform/gbk.h"

namespace zorvik {
namespace {

PageMove refused(const char* utf8) {
    platform::messages().showMessage(platform::toGbk(utf8));
    return {};
}

// A move that reads pages: the wait cursor comes on before the move.
template <typename Move>
PageMove busyMove(Move move) {
    auto wait = std::make_unique<platform::WaitCursor>();
    PageMove m;
    m.moved = true;
    m.records = move();
    m.wait = std::move(wait);
    return m;
}

}  // namespace

PageMove goToFirstPage(DatabaseState& db) {
    if (db.currentPageNo() == 1) return refused("已是第一页!");
    PageMove m = busyMove([&] { return db.goFirstPage(); });
    m.pageNo = 1;
    return m;
}

PageMove goToPreviousPage(DatabaseState& db) {
    if (db.currentPageNo() <= 1) return refused("已是第一页!");
    if (db.currentPageNo() == 2) return {true, db.goFirstPage(), 1, nullptr};
    PageMove m = busyMove([&] { return db.goPreviousPage(); });
    m.pageNo = db.currentPageNo();
    return m;
}

PageMove goToNextPage(DatabaseState& db) {
    if (db.pageCount() == db.currentPageNo()) return refused("已是最后一页!");
    if (db.currentPageNo() == db.pageCount() - 1)
        return {true, db.goLastPage(), db.pageCount(), nullptr};
    PageMove m = busyMove([&] { return db.goNextPage(); });
    m.pageNo = db.currentPageNo();
    return m;
}

PageMove goToLastPage(DatabaseState& db) {
    if (db.pageCount() == db.currentPageNo()) return refused("已是最后一页!");
    PageMove m = busyMove([&] { return db.goLastPage(); });
    m.pageNo = db.pageCount();
    return m;
}

PageMove jumpToPage(DatabaseState& db, int pageNo) {
    if (pageNo <= 0 || pageNo > db.pageCount()) return refused("输入的页号无效!");
    PageMove m = busyMove([&] { return db.goToPage(pageNo); });
    m.pageNo = pageNo;
    return m;
}

}  // namespace zorvik
