#pragma once
// Finding companies by what was said: those whose newest marketing note contains a text.
// Texts are GBK and a match starts on a character boundary of the note (so the two bytes
// of one character are never taken from the ends of two neighbours). Alone the search
// runs over the marketing journal (crm/marketing_store.h); with a team the customer store
// asks the server. User-interface thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/command_result.h"
#include "db/database_state.h"
#include "platform/ui_port.h"

namespace zorvik {

class CustomerStore;
class SearchProgress;

// True when the GBK text of `length` bytes at `text`, each byte XORed with `key` (0 for
// plain text), holds `needle` (plain GBK, not empty) starting on a character boundary.
bool gbkTextContains(const unsigned char* text, std::size_t length, const std::string& needle,
                     unsigned char key = 0);

// Installs the companies whose newest note holds `textGbk`, in database order, as the
// current result set of `db` (view mode 2, search result) and writes the fields of a search on
// `fields` (condition "'备注:<text>'", "搜索完成!"), the wait cursor on `ui`. Hands back the
// message to show, if any: "请输入要查找的文字！" for an empty text, "无相关搜索结果！" when none
// is found, "搜索失败！" when the store cannot answer; the set shown before then stays. The
// result's code is the count, 0, -1 (failure) or -2 (empty text). The notes are those of
// `store`; "搜索完成!" is reported through `searchProgress`.
CommandResult noteSearchCommand(DatabaseState& db, CustomerStore& store,
                                SearchProgress& searchProgress, const std::string& textGbk,
                                platform::MessageSink& ui, platform::WindowFields& fields);

}  // namespace zorvik
