#pragma once
// A progress bar that paints itself: the bar and its text in two colours,
// so the text over the bar stays readable. It keeps its own position and
// range and redraws only when the bar moves by at least a pixel.

#include "platform/com/com.h"

#include <QString>
#include <QWidget>

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // No repaint: the next SetPos shows the new range.
    void SetRange(int lower, int upper);
    // Each returns the previous position.
    int SetPos(int pos);
    int StepIt();
    int OffsetPos(int offset);
    int GetPos() const { return m_nPos; }
    void SetStep(int step) { m_nStepSize = step; }

    void SetShowText(BOOL show);
    // A non-empty text is shown instead of the percentage.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }
    // Copies at most count - 1 characters and a terminating null; returns
    // the number of characters copied. Nothing is written when count <= 0.
    int GetWindowText(wchar_t* buffer, int count) const;

    // What the bar shows: the text, else "%d%%" of the clamped position;
    // empty when the text is hidden or the range is empty.
    QString DisplayText() const;
    // The bar's width in pixels as last measured; -1 = not yet measured.
    int BarWidth() const { return m_nBarWidth; }
    // How many repaints the control has asked for.
    int RedrawCount() const { return m_nRedraws; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool hasRange() const { return m_nMin < m_nMax; }
    // 0..1 for the position clamped into the range; 0 for an empty range.
    double fraction() const;
    void redraw();

    int m_nPos = 0;
    int m_nStepSize = 1;
    int m_nMax = 100;
    int m_nMin = 0;
    QString m_strText;
    BOOL m_bShowText = TRUE_;
    int m_nBarWidth = -1;
    int m_nRedraws = 0;
};
