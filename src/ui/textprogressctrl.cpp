/*
 * Maps a position within a range to a pixel width, and paints a bar and its text from it. StepIt
 * and OffsetPos go through SetPos, which asks for a repaint only if the width differs from the one
 * last measured. Painting works from the current position, range and size through fraction();
 * m_nBarWidth serves only to detect a change.
 */
#include "ui/textprogressctrl.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <limits>
#include <string>

namespace {
// Steps near the ends of int must not wrap around.
int SaturatedAdd(int a, int b)
{
    const qint64 sum = qint64(a) + qint64(b);
    return int(std::clamp<qint64>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {}

void CTextProgressCtrl::SetRange(int lower, int upper)
{
    m_nMin = lower;
    m_nMax = upper;
}

// Works in double so that a range spanning most of int cannot overflow the subtraction. The range
// test also prevents a division by zero. Position 50 in 0..200 gives 0.25.
double CTextProgressCtrl::fraction() const
{
    if (!hasRange())
        return 0.0;
    const double pos = std::clamp(double(m_nPos), double(m_nMin), double(m_nMax));
    return (pos - double(m_nMin)) / (double(m_nMax) - double(m_nMin));
}

int CTextProgressCtrl::SetPos(int pos)
{
    const int previous = m_nPos;
    // Stored unclamped, so later steps and offsets count from the real value even outside the
    // range; only fraction() clamps.
    m_nPos = pos;
    // At 200 pixels and a range of 0..1000, positions 10 and 12 both truncate to 2 pixels, so
    // moving between them repaints nothing.
    const int width = int(double(contentsRect().width()) * fraction());
    if (width != m_nBarWidth) {
        m_nBarWidth = width;
        redraw();
    }
    return previous;
}

int CTextProgressCtrl::StepIt() { return SetPos(SaturatedAdd(m_nPos, m_nStepSize)); }

int CTextProgressCtrl::OffsetPos(int offset) { return SetPos(SaturatedAdd(m_nPos, offset)); }

void CTextProgressCtrl::SetShowText(BOOL show)
{
    const BOOL value = show ? TRUE_ : 0;
    if (value == m_bShowText)
        return;
    m_bShowText = value;
    redraw();
}

void CTextProgressCtrl::SetWindowText(const QString& text)
{
    if (text == m_strText)
        return;
    m_strText = text;
    redraw();
}

int CTextProgressCtrl::GetWindowText(wchar_t* buffer, int count) const
{
    if (!buffer || count <= 0)
        return 0;
    const std::wstring text = m_strText.toStdWString();
    // One place is kept for the null; a count of 1 yields an empty string and returns 0.
    const int n = int(std::min<size_t>(text.size(), size_t(count - 1)));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

QString CTextProgressCtrl::DisplayText() const
{
    if (!m_bShowText || !hasRange())
        return QString();
    if (!m_strText.isEmpty())
        return m_strText;
    return QString::asprintf("%d%%", int(fraction() * 100.0));
}

QSize CTextProgressCtrl::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 6, fontMetrics().height() + 6);
}

void CTextProgressCtrl::redraw()
{
    ++m_nRedraws;
    update();
}

void CTextProgressCtrl::paintEvent(QPaintEvent*)
{
    if (!hasRange())
        return;
    const QRect client = contentsRect();
    const int split = client.left() + int(double(client.width()) * fraction());
    // QRect includes both corner points, hence split - 1: the two parts meet without overlapping,
    // and at fraction 0 the bar is empty.
    const QRect bar(QPoint(client.left(), client.top()), QPoint(split - 1, client.bottom()));
    const QRect rest(QPoint(split, client.top()), client.bottomRight());

    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(bar, pal.color(QPalette::Highlight));
    painter.fillRect(rest, pal.color(QPalette::Base));

    const QString text = DisplayText();
    if (text.isEmpty())
        return;
    // Drawn twice, each clipped to one part, so the text changes colour
    // where it crosses the end of the bar.
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    painter.setClipRect(bar);
    painter.setPen(pal.color(QPalette::Base));
    painter.drawText(client, flags, text);
    painter.setClipRect(rest);
    painter.setPen(pal.color(QPalette::Highlight));
    painter.drawText(client, flags, text);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The old width was measured against the old size, so it is discarded and the next SetPos
    // redraws.
    m_nBarWidth = -1;
}
