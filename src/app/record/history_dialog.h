#pragma once
// A modal list of every saved version of one company's marketing record, newest first:
// time of the change, status name and the first line of the note per row, and the whole
// note of the selected version below. Read only; closed with "关闭(&C)" or the close
// box, never by Enter or Esc. GUI thread only.
#include <QDialog>
#include <cstdint>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace zorvik {

class CustomerStore;

class HistoryDialog : public QDialog {
    Q_OBJECT
  public:
    // The versions of `recordNo` that `store` keeps, read once, as the dialog opens.
    HistoryDialog(CustomerStore& store, std::uint32_t recordNo, QWidget* parent = nullptr);

    QTreeWidget* versionList() const { return list_; }
    QPlainTextEdit* noteView() const { return note_; }
    QPushButton* closeButton() const { return close_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void showSelectedNote();

    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace zorvik
