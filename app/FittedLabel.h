#pragma once
// A one-line label that never makes its window wider than the screen: its text is shortened to the
// width it is given (a file name in its middle, so that the size and the digest after it stay;
// other text at its end), and the whole text is in its tooltip.
#include "frontend/StationFiles.h"

#include <QLabel>
#include <QString>

namespace nqv {

class FittedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit FittedLabel(QWidget* parent = nullptr);

    // A files line of the station: the name gives way, the whole path in the tooltip.
    void setLine(const StationFilesLine& line);
    // Any other text, shortened at its end where it does not fit.
    void setWholeText(const QString& text);
    // What the label holds, before any shortening.
    QString wholeText() const { return m_whole; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    StationFilesLine m_line;
    bool m_isLine = false;
    QString m_whole;
};

} // namespace nqv
