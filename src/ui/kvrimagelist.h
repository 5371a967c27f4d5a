#pragma once
// Image lists: numbered 16-pixel cells, as the program's trees and lists
// address their pictures. The pictures are drawn here rather than loaded,
// so they follow the screen's scale and the style's check boxes.

#include <QIcon>
#include <QPixmap>
#include <QVector>

class QWidget;

// The program's bitmaps by resource number.
namespace KvrBitmap {
// Tree items of the backup and restore views: 0 invalid group, 3..8 the six
// volume colours, 9 database, 10 group without LUN records, 11 group on
// several LUNs, 13 connected server, 23 root, 32 known server, 33 "All
// Servers". Other cells are empty.
constexpr int TreeItems = 156;
// The five state cells shared by the check-box trees and lists: 0 empty,
// 1 unchecked, 2 checked, 3 checked and dimmed, 4 unchecked and dimmed.
constexpr int StateImages = 134;
// The main toolbar's pictures: 0 print, 1 copy, 2 find.
constexpr int Toolbar = 128;
} // namespace KvrBitmap

// Cells of KvrBitmap::Toolbar.
namespace KvrToolbarCell {
constexpr int Print = 0;
constexpr int Copy = 1;
constexpr int Find = 2;
} // namespace KvrToolbarCell

class KvrImageList {
public:
    static constexpr int kCellSize = 16;

    KvrImageList() = default;
    // Fills the list from one of the KvrBitmap numbers; false for a number
    // the program has no bitmap for. The widget's style draws the check
    // boxes of the state cells (null: the application's style).
    bool Create(int bitmapId, const QWidget* styleSource = nullptr);

    int GetImageCount() const { return int(m_cells.size()); }
    // An empty pixmap for an index outside the list.
    QPixmap Cell(int index) const;
    QIcon Icon(int index) const;

private:
    QVector<QPixmap> m_cells;
};
