#include "analysis/time_plot/print_pages.h"

#include <QAction>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

void AskAndPrint(QWidget* parent, bool preview, QPrinter& printer, int pages,
                 const std::function<void(QPrinter&)>& paint, int* previewPages)
{
    // The preview shows every page, also those a page set up in it adds.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    if (preview) {
        QPrintPreviewDialog dialog(&printer, parent);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&paint](QPrinter* target) { paint(*target); });
        // The dialog's own buttons for one page and for two pages side by
        // side, so that they show the mode the preview opens in.
        auto* onePage = dialog.findChild<QAction*>(QStringLiteral("singleModeAction"));
        auto* twoPages = dialog.findChild<QAction*>(QStringLiteral("facingModeAction"));
        if (previewPages && *previewPages == 2 && twoPages)
            twoPages->trigger();
        dialog.exec();
        // The overview of all pages is no page count: the kept one stays.
        if (previewPages && onePage && onePage->isChecked())
            *previewPages = 1;
        else if (previewPages && twoPages && twoPages->isChecked())
            *previewPages = 2;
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
