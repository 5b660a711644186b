#include "app/GaugeBar.h"

#include "frontend/FormConstants.h"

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

int GaugeBar::percentDone() const { return nqv::percentDone(m_progress, m_max); }

QString GaugeBar::text() const { return QString::number(percentDone()) + QLatin1Char('%'); }

void GaugeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect();
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    p.fillRect(inner, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(frame.adjusted(0, 0, -1, -1));

    const int barWidth = filledWidth(m_progress, m_max, inner.width());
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
