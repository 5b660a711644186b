#include "app/GaugeBar.h"

#include <QPainter>

#include <algorithm>

namespace nqv {

GaugeBar::GaugeBar(QWidget* parent) : QWidget(parent) {}

void GaugeBar::setMaxValue(std::int64_t maximum)
{
    m_max = std::max<std::int64_t>(maximum, 0);
    update();
}

void GaugeBar::setProgress(std::int64_t progress)
{
    m_progress = progress;
    update();
}

void GaugeBar::setForeColor(const QColor& c)
{
    m_fore = c;
    update();
}

int GaugeBar::percentDone() const
{
    if (m_max <= 0)
        return 0;
    const std::int64_t p = std::clamp<std::int64_t>(m_progress, 0, m_max);
    // Multiply first in floating point: several megabytes times 100 stays exact in a double.
    return static_cast<int>(static_cast<double>(p) * 100.0 / static_cast<double>(m_max));
}

QString GaugeBar::text() const
{
    return QString::number(percentDone()) + QLatin1Char('%');
}

void GaugeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect();
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    p.fillRect(inner, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(frame.adjusted(0, 0, -1, -1));

    int barWidth = 0;
    if (m_max > 0) {
        const double fraction = static_cast<double>(std::clamp<std::int64_t>(m_progress, 0, m_max)) / m_max;
        barWidth = static_cast<int>(inner.width() * fraction);
    }
    const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    p.fillRect(bar, m_fore);

    p.setFont(font());
    p.save();
    p.setClipRect(inner.adjusted(barWidth, 0, 0, 0));
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text());
    p.restore();
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text());
}

} // namespace nqv
