#pragma once
// How the analysis program prints its pages: the print dialog offers the
// pages 1 to N of what is printed, and only the pages the user chose reach
// the paper; the preview always shows every page.
#include <functional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Shows the preview of `printer`, or asks with the print dialog, which offers
// the pages 1 to `pages` when the count is known (0: not known, no range to
// choose). `paint` draws on the printer when the user prints or the preview
// asks for its pages. `previewPages`, when given, is how many pages the
// preview shows side by side (2, else 1) and receives the count the user
// left it at.
void AskAndPrint(QWidget* parent, bool preview, QPrinter& printer, int pages,
                 const std::function<void(QPrinter&)>& paint, int* previewPages = nullptr);

// Whether page `page` (from 1) is printed on `device`: every page unless a
// range of pages was chosen.
bool IsPageChosen(const QPagedPaintDevice& device, int page);
