/*
 * Builds a fixed-size dialog whose controls sit at hand-set positions in dialog units, with no
 * layout. The constructor makes the same controls for both forms; the form decides only whether
 * the database values and Arial fonts are applied. The values are read from the database state
 * again on every show, so a box that is kept and reopened doesn't display old ones.
 */
#include "app/shell/about_box.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "app/shell/program_icon.h"
#include "db/database_state.h"
#include "platform/settings.h"

namespace zorvik {

AboutBox::AboutBox(const DatabaseState& db, Form form, QWidget* parent)
    : QDialog(parent), db_(db), form_(form) {
    setWindowTitle(qtLiteral("关于"));
    setModal(true);
    setFont(dialogFont());
    // Units are derived from font(), so setFont() has to come first; otherwise every size below
    // would follow the inherited font.
    const DialogUnits du(font());
    setFixedSize(du.x(282), du.y(200));

    const platform::Settings& s = platform::settings();
    auto text = [this, &du](const QString& caption, int x, int y, int w, int h) {
        auto* label = new QLabel(caption, this);
        label->setGeometry(du.rect(x, y, w, h));
        return label;
    };

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("programIcon"));
    icon->setGeometry(du.rect(7, 7, 20, 20));
    // Asks for the pixmap at the label's own size, which is why the geometry is set before it.
    icon->setPixmap(programIcon().pixmap(icon->size()));

    versionLabel_ = text(QStringLiteral("Zorvik(V2.2.1)"), 40, 9, 170, 11);
    text(toQt(s.makerLine), 42, 24, 95, 8);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.rect(228, 10, 40, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The frame first, so the controls drawn over it come later in the stacking order.
    auto* frame = new QGroupBox(qtLiteral("数据库信息："), this);
    frame->setGeometry(du.rect(38, 40, 230, 55));
    // lower() also puts the frame beneath the controls created before it.
    frame->lower();

    text(qtLiteral("名称:"), 66, 53, 24, 8);
    nameBox_ = new QLineEdit(this);
    nameBox_->setObjectName(QStringLiteral("nameBox"));
    nameBox_->setReadOnly(true);
    nameBox_->setGeometry(du.rect(99, 50, 100, 12));

    text(qtLiteral("公司总数:"), 52, 67, 38, 8);
    totalBox_ = new QLineEdit(this);
    totalBox_->setObjectName(QStringLiteral("totalBox"));
    totalBox_->setReadOnly(true);
    totalBox_->setGeometry(du.rect(99, 65, 95, 12));

    text(qtLiteral("提供商:"), 59, 81, 31, 8);
    providerLabel_ = text(QStringLiteral("Dunmere"), 99, 79, 156, 11);

    text(toQt(s.contactEmail), 50, 185, 93, 8);
    text(toQt(s.contactSite), 45, 172, 97, 8);
    text(toQt(s.contactIm), 163, 173, 61, 8);
    text(toQt(s.contactPhone), 160, 185, 77, 8);

    if (form_ == Form::withDatabaseInfo) {
        showDatabaseValues();
        versionLabel_->setFont(arialLogicalFont(16, 10, true));
        const QFont valueFont = arialLogicalFont(16, 8, false);
        nameBox_->setFont(valueFont);
        totalBox_->setFont(valueFont);
        providerLabel_->setFont(valueFont);
    }
}

void AboutBox::showDatabaseValues() {
    nameBox_->setText(toQt(db_.databaseName()));
    // The cast keeps the argument an int, as "%d" requires.
    totalBox_->setText(QString::asprintf("%d", static_cast<int>(db_.recordTotal())));
}

// Refreshes before the base class handles the event; the plain form skips this and its boxes stay
// empty.
void AboutBox::showEvent(QShowEvent* event) {
    if (form_ == Form::withDatabaseInfo) showDatabaseValues();
    QDialog::showEvent(event);
}

void openAboutBox(const DatabaseState& db, AboutBox::Form form, QWidget* parent) {
    // exec() blocks until the box closes, so the stack object and its reference to `db` need to
    // last only for this call.
    AboutBox box(db, form, parent);
    box.exec();
}

}  // namespace zorvik
