/*
 * A one-line label that keeps its full text and shows a shortened copy. fit() recomputes that copy
 * whenever the text, the size or the font changes.
 */
#include "app/FittedLabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

namespace nqv {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored across lets the layout make it narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedLabel::setLine(const StationFilesLine& line)
{
    m_line = line;
    m_isLine = true;
    m_whole = QString::fromStdString(line.text());
    // The tooltip is the path when there is one, otherwise the line itself.
    setToolTip(QString::fromStdString(line.path.empty() ? line.text() : line.path));
    fit();
}

void FittedLabel::setWholeText(const QString& text)
{
    m_isLine = false;
    m_whole = text;
    setToolTip(text);
    fit();
}

// Zero minimum width; only the height comes from QLabel.
QSize FittedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize FittedLabel::sizeHint() const
{
    // The full text's width plus margin and frame on both sides.
    return {int(std::ceil(QFontMetricsF(font(), this).horizontalAdvance(m_whole))) + 2 * margin() + 2 * frameWidth(),
            QLabel::sizeHint().height()};
}

void FittedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

void FittedLabel::fit()
{
    // Measured as drawn on this screen, to the fraction of a pixel.
    const QFontMetricsF fm(font(), this);
    const int width = contentsRect().width();
    if (m_isLine)
        setText(QString::fromStdString(m_line.fitted(width, [&fm](const std::string& s) {
            return int(std::ceil(fm.horizontalAdvance(QString::fromStdString(s))));
        })));
    else
        setText(fm.elidedText(m_whole, Qt::ElideRight, width));
}

} // namespace nqv
