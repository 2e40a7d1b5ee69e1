#pragma once
// The launcher's first-start window, shown when the user folder holds no database: it
// offers to build the demo database (with a progress bar), to choose an existing database
// folder, whose config/ and data/ are then linked into the user folder, or to import a CSV
// file of companies (zorvik-build import, with a progress bar) into the user folder. It closes with
// accept() once the user folder holds a database; reject() when the user quits.
// GUI thread only.
#include <QDialog>
#include <functional>

#include "launcher/launcher_folder.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace zorvik {

class DemoDatabaseBuild;

class FirstStartWindow : public QDialog {
    Q_OBJECT
  public:
    // The number of companies offered for the demo database.
    static constexpr int kDefaultDemoRecords = 50000;

    explicit FirstStartWindow(const LauncherPaths& paths, QWidget* parent = nullptr);
    ~FirstStartWindow() override;

    // Replaces the folder dialog (tests): returns the chosen folder, empty when cancelled.
    void setFolderChooser(std::function<QString(QWidget*)> chooser) {
        chooser_ = std::move(chooser);
    }

    // Replaces the file dialog of the import (tests): the chosen CSV file, empty when cancelled.
    void setCsvChooser(std::function<QString(QWidget*)> chooser) {
        csvChooser_ = std::move(chooser);
    }

    // The three offers, as the buttons run them.
    void buildDemoDatabase();
    void chooseDatabaseFolder();
    void importCsvFile();

    QPushButton* buildButton() const { return buildButton_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* importButton() const { return importButton_; }
    QCheckBox* skipDuplicatesBox() const { return skipDuplicatesBox_; }
    QPushButton* quitButton() const { return quitButton_; }
    QSpinBox* recordsBox() const { return recordsBox_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* statusLabel() const { return statusLabel_; }

  protected:
    void reject() override;  // quits, stopping a running build first

  private:
    void setBusy(bool busy);
    void buildFinished(bool ok, const QString& message);
    void showProblem(const QString& message);

    LauncherPaths paths_;
    std::function<QString(QWidget*)> chooser_;
    std::function<QString(QWidget*)> csvChooser_;
    DemoDatabaseBuild* build_ = nullptr;
    QPushButton* buildButton_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QCheckBox* skipDuplicatesBox_ = nullptr;  // the import leaves out repeated companies
    bool importing_ = false;                  // the running job is an import
    QPushButton* quitButton_ = nullptr;
    QSpinBox* recordsBox_ = nullptr;
    QLabel* sizeLabel_ = nullptr;  // the disk space the demo database takes
    QProgressBar* progressBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

}  // namespace zorvik
