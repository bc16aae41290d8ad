#pragma once
// The node images of the test-database grids, drawn for this program:
// the selection tree's eight (fixed nodes, periods, championships, tracks,
// criteria), its five cell images, and the test and run grid's twenty-five
// (tests and runs, loaded or not, at 20, 21, 23 and 24).
#include <QPixmap>
#include <vector>

std::vector<QPixmap> SelectionTreeImages();
std::vector<QPixmap> SelectionCellImages();
std::vector<QPixmap> TestRunImages();
