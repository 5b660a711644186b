#pragma once
// The progress bar of the two upload steps: a bar in the fore colour on white, in a thin black frame,
// with the percentage done written in the middle (black over the empty part, white over the bar).
#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace nqv {

class GaugeBar final : public QWidget {
    Q_OBJECT
public:
    explicit GaugeBar(QWidget* parent = nullptr);

    void setMaxValue(std::int64_t maximum);
    void setProgress(std::int64_t progress);
    std::int64_t maxValue() const { return m_max; }
    std::int64_t progress() const { return m_progress; }
    void setForeColor(const QColor& c);
    QColor foreColor() const { return m_fore; }

    // Whole percent done, rounded down; 0 while the maximum is 0.
    int percentDone() const;
    // What the bar shows, e.g. "42%".
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t m_max = 100;
    std::int64_t m_progress = 0;
    QColor m_fore = Qt::black;
};

} // namespace nqv
