#pragma once
// Printing the result grid's current page.
//
// printGrid lays out every row and column of a grid on as many sheets as it takes: the
// columns are scaled together so that they fill the paper's width; each sheet carries the
// title centred in bold with a line under it, the grid's first row (its header) and the
// sheet's rows, and at its foot a line, "Page %d of %d" at the left and the date and time
// the job started (the system locale's long form) at the right, both bold.
//
// printCurrentPage is the menu command: it lets the user choose a printer (the print dialog,
// with page range, selection and print-to-file off), prints, and sets the working directory
// back to the database folder in every case, a cancelled dialog included (a dialog may
// change it).
//
// GUI thread only.
#include <QString>
#include <functional>
#include <string>

class QDateTime;
class QPrinter;
class QTableWidget;
class QWidget;

namespace zorvik {

class MainWindow;

// Prints all cells of `grid` (row 0 as the header of every sheet) to `printer`, which is
// set up already (printer, paper, output file). The document name becomes `title`.
// Returns 0, or -1 when painting on the printer cannot begin (nothing printed).
int printGrid(const QTableWidget& grid, QPrinter& printer, const QString& title);

// The date and time text of the sheets' foot: `when` in the system locale's long form.
QString printedDateText(const QDateTime& when);

// The step that lets the user choose the printer; returns true to print, false to cancel.
using PrinterChooser = std::function<bool(QPrinter& printer, QWidget* parent)>;

// The default chooser: the system's print dialog, modal over `parent`, with page range,
// selection, current page and print to file turned off.
bool runPrintDialog(QPrinter& printer, QWidget* parent);

// Replaces the chooser (tests print to a PDF file without the dialog); an empty function
// restores runPrintDialog.
void setPrinterChooser(PrinterChooser chooser);

// Prints `grid` under `window`'s title through the chooser, setting the working directory
// back to `databaseFolder` afterwards whatever happened (nothing when it is empty).
void printCurrentPage(QWidget& window, const QTableWidget& grid, const std::string& databaseFolder);
// The same for the main window, its result grid and its workspace's folder.
void printCurrentPage(MainWindow& window);

}  // namespace zorvik
