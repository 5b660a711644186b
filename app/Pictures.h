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
// A button glyph with its normal and disabled pictures ("open-folder", "exit-door").
QIcon buttonGlyph(const QString& name);
QIcon applicationIcon();

} // namespace nqv
