#pragma once
// The pictures carried inside the executable: the image list, the button glyphs and the
// application icon.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <vector>

namespace nqv {

// The image list's background colour (red 212, green 208, blue 200), shown transparent.
inline const QColor kImageListBackground{212, 208, 200};

// Loads a picture and makes every pixel of the background colour transparent.
QPixmap keyedPixmap(const QString& path);
// The twelve 16 x 16 icons in index order.
std::vector<QPixmap> loadImageList();
// The same icons drawn at 32 x 32 for scaled screens, each with a device pixel ratio of 2 (so that
// they too measure 16 x 16 in the window).
std::vector<QPixmap> loadImageListSharp();
// The picture to show for a screen of scale `devicePixelRatio`: the small one at 1, the large one
// at 2, and the large one smoothly reduced to the screen's pixels in between (or beyond).
QPixmap pictureForScale(const QPixmap& small, const QPixmap& sharp, qreal devicePixelRatio);
// An icon for a view that draws it itself (a table's cell), with the one picture for a screen of scale
// `devicePixelRatio` (pictureForScale): Qt's own choice among several would take the small one at 1.25
// and 1.5 and blow it up.
QIcon iconForScale(const QPixmap& small, const QPixmap& sharp, qreal devicePixelRatio);
// A button glyph ("open-folder", "exit-door") with its normal and disabled pictures, for a screen of
// scale `devicePixelRatio`.
QIcon buttonGlyph(const QString& name, qreal devicePixelRatio);
QIcon applicationIcon();

} // namespace nqv
