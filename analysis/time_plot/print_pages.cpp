#include "analysis/time_plot/print_pages.h"

#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

void AskAndPrint(QWidget* parent, bool preview, QPrinter& printer, int pages,
                 const std::function<void(QPrinter&)>& paint)
{
    // The preview shows every page, also those a page set up in it adds.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    if (preview) {
        QPrintPreviewDialog dialog(&printer, parent);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&paint](QPrinter* target) { paint(*target); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, pages > 0);
    if (pages > 0) {
        dialog.setMinMax(1, pages);
        printer.setFromTo(1, pages);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // "All" prints every page, also when the page chosen in the dialog holds
    // more of them than the count offered.
    if (printer.printRange() != QPrinter::PageRange)
        printer.setPageRanges(QPageRanges());
    paint(printer);
}

bool IsPageChosen(const QPagedPaintDevice& device, int page)
{
    const QPageRanges ranges = device.pageRanges();
    return ranges.isEmpty() || ranges.contains(page);
}
