/*
 * Loads the pictures built into the program from ":/icons/", makes the image list's background
 * colour transparent, and chooses between a picture and its "@2x" version for the screen's device
 * pixel ratio. resourcePath registers the resources before any lookup.
 */
#include "app/Pictures.h"

#include <QImage>
#include <QSizeF>
#include <QStringList>

#include <utility>

// Resources of a static library must be registered by name, outside any namespace.
static void initPictureResources()
{
    // A function-local static is set up once, so the resources are registered on the first call
    // only.
    static const bool done = [] {
        Q_INIT_RESOURCE(app);
        return true;
    }();
    (void)done;
}

namespace nqv {

namespace {

const QStringList kImageListFiles = {
    "imagelist-00-tick",
    "imagelist-01-cross",
    "imagelist-02-green-arrows",
    "imagelist-03-prohibition",
    "imagelist-04-arrow-exclamation",
    "imagelist-05-arrow-right",
    "imagelist-06-smiling-face",
    "imagelist-07-sad-face",
    "imagelist-08-no-entry",
    "imagelist-09-open-folder",
    "imagelist-10-hourglass",
    "imagelist-11-clock",
};

QString resourcePath(const QString& name)
{
    initPictureResources();
    return QStringLiteral(":/icons/%1.png").arg(name);
}

} // namespace

QPixmap keyedPixmap(const QString& path)
{
    // Converted to ARGB32 so that each pixel is one QRgb that can be compared and overwritten in
    // place; only exact matches of the opaque key colour become transparent.
    QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = kImageListBackground.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(image);
}

// The @2x picture of a name, marked as such, so that it takes the small picture's room.
QPixmap sharpPixmap(const QString& name)
{
    QPixmap p = keyedPixmap(resourcePath(name + "@2x"));
    p.setDevicePixelRatio(2.0);
    return p;
}

std::vector<QPixmap> loadImageList()
{
    std::vector<QPixmap> list;
    for (const QString& name : kImageListFiles)
        list.push_back(keyedPixmap(resourcePath(name)));
    return list;
}

std::vector<QPixmap> loadImageListSharp()
{
    std::vector<QPixmap> list;
    for (const QString& name : kImageListFiles)
        list.push_back(sharpPixmap(name));
    return list;
}

QPixmap pictureForScale(const QPixmap& small, const QPixmap& sharp, qreal devicePixelRatio)
{
    // A missing large picture falls back to the small one.
    if (devicePixelRatio <= 1.0 || sharp.isNull())
        return small;
    // A 16 x 16 picture at 1.5 wants 24 x 24: the 32 x 32 picture is reduced to that and marked
    // 1.5, so it still covers 16 x 16 in the window. At 2.0 the wanted size is 32 x 32 and the
    // large one is returned as it is.
    const QSize wanted = (QSizeF(small.size()) * devicePixelRatio).toSize();
    if (wanted == sharp.size())
        return sharp;
    QPixmap fitted = sharp.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(devicePixelRatio);
    return fitted;
}

QIcon iconForScale(const QPixmap& small, const QPixmap& sharp, qreal devicePixelRatio)
{
    return QIcon(pictureForScale(small, sharp, devicePixelRatio));
}

QIcon buttonGlyph(const QString& name, qreal devicePixelRatio)
{
    QIcon icon;
    // Each glyph is loaded twice, from "glyph-<name>" and "glyph-<name>-disabled".
    for (auto [suffix, mode] :
         {std::pair{QString(), QIcon::Normal}, std::pair{QStringLiteral("-disabled"), QIcon::Disabled}}) {
        const QString file = "glyph-" + name + suffix;
        icon.addPixmap(pictureForScale(keyedPixmap(resourcePath(file)), sharpPixmap(file), devicePixelRatio), mode);
    }
    return icon;
}

// Loaded without keying, so the icon's own pixels stay as they are.
QIcon applicationIcon() { return QIcon(QPixmap(resourcePath("app"))); }

} // namespace nqv
