/*
 * Turns a search's done and total counts into status line texts, skipping those that would repeat
 * the last percentage.
 */
#include "search/search_progress.h"

#include <cstdint>
#include <string>

#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {

void SearchProgress::report(int done, int total, platform::WindowFields& fields) {
    if (total == -1) {
        static const std::string finished = platform::toGbk("搜索完成!");
        writes_.fetch_add(1);
        fields.setText(platform::Field::statusLine, finished);
        return;
    }
    // Avoids dividing by zero below.
    if (total == 0) return;
    // 64-bit: done * 100 passes the int range for sets of more than 21 million records.
    const int percent = static_cast<int>(static_cast<std::int64_t>(done) * 100 / total);
    // With a total of 1000, done values 0 to 9 all truncate to 0%, so they cause at most one
    // write.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    static const std::string head = platform::toGbk("搜索进度: ");
    writes_.fetch_add(1);
    fields.setText(platform::Field::statusLine, head + std::to_string(percent) + "%");
}

}  // namespace zorvik
