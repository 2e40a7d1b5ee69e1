#pragma once
// Keeps "待回访(&V) (N)" and the list of companies due true across midnight in UTC+8 while
// the window stays open: when the day turns, the entry is recounted, and when the grid shows
// the due list it is shown again for the new day (once no dialog is open over the window,
// so nothing moves under an open record dialog). The day is read from the platform clock,
// which tests may set. GUI thread only.
#include <QObject>
#include <cstdint>
#include <vector>

class QTimer;

namespace zorvik {

class CustomerPage;

class DueDayWatch : public QObject {
    Q_OBJECT
  public:
    // Watches for `page` (which owns the watch).
    explicit DueDayWatch(CustomerPage* page);

    // Milliseconds from `utcNow` to the next UTC+8 midnight (at least 1).
    static std::int64_t msecsToNextChinaDay(std::int64_t utcMsecsSinceEpoch);

  private:
    void schedule();
    void check();
    bool dueListShown();
    void rememberDueList();

    CustomerPage* page_;
    QTimer* timer_;
    std::int64_t day_;                     // the UTC+8 day the entry was counted for
    std::vector<std::uint32_t> dueShown_;  // the due list as last shown in the grid
    bool listPending_ = false;             // the list waits for a dialog to close
};

}  // namespace zorvik
