#include "app/GaugeBar.h"

#include "frontend/FormConstants.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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
    // The frame is as many whole screen pixels thick on every side, at any scale: a line one
    // device-independent pixel wide would cover one screen pixel on one side and two on another at
    // 1.25. Its edges lie one frame apart, so each rounds the same way to the screen's pixels.
    const qreal dpr = devicePixelRatioF();
    const qreal border = std::max<qreal>(1.0, std::floor(dpr)) / dpr;
    const QRectF frame = rect();
    const QRectF inner = frame.adjusted(border, border, -border, -border);
    p.fillRect(frame, Qt::black);
    p.fillRect(inner, Qt::white);

    const qreal done = m_max > 0 ? qreal(std::clamp<std::int64_t>(m_progress, 0, m_max)) / qreal(m_max) : 0.0;
    const qreal barWidth = inner.width() * done;
    const QRectF bar(inner.left(), inner.top(), barWidth, inner.height());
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
