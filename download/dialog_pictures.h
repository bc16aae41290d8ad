#pragma once
// The pictures of the main dialog: the dialog's icon (a logger handing data
// down to a file) and the small bitmaps beside its rows, those of the four
// value tables being the value lists' own.
#include <QIcon>
#include <QPixmap>

namespace qeldownload {

// The bitmaps beside the rows, by their ids.
enum RowPicture { kPictureName = 138, kPictureTrack = 141, kPictureVehicle = 136, kPictureDriver = 140,
                  kPictureChampionship = 139, kPictureComment = 137 };

QPixmap DrawRowPicture(RowPicture picture, qreal devicePixelRatio = 1.0);
QIcon DrawDialogIcon();

}  // namespace qeldownload
