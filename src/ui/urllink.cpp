#include "ui/urllink.h"

#include "platform/shell/shellexec.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QUrl>

CUrlLink::CUrlLink(QWidget* parent) : CUrlLink(QString(), parent) {}

CUrlLink::CUrlLink(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The text may be an address typed into a setting: never markup.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    applyLook();
}

void CUrlLink::applyLook()
{
    QFont f = font();
    if (!f.underline()) {
        f.setUnderline(true);
        setFont(f);
    }
    QPalette pal = palette();
    const QColor colour = m_bVisited ? m_crVisitedColour : m_crLinkColour;
    if (pal.color(QPalette::WindowText) != colour) {
        pal.setColor(QPalette::WindowText, colour);
        setPalette(pal);
    }
}

void CUrlLink::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A font or palette set from outside (a parent's, a style's) keeps the
    // link's look; applyLook changes nothing once the look is in place.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        applyLook();
}

BOOL CUrlLink::OpenLink()
{
    if (m_strUrl.isEmpty())
        m_strUrl = text();
    const QString address = m_strUrl.trimmed();
    const QUrl url = address.isEmpty() ? QUrl() : QUrl::fromUserInput(address);
    // A browser's addresses only: the desktop's handler would also start
    // programs for file or custom-scheme addresses.
    static const QStringList webSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                        QStringLiteral("mailto")};
    if (!webSchemes.contains(url.scheme(), Qt::CaseInsensitive) || !OpenUrl(url)) {
        Beep();
        return 0;
    }
    m_bVisited = TRUE_;
    applyLook();
    update();
    return TRUE_;
}

void CUrlLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OpenLink();
    QLabel::mousePressEvent(event);
}

void CUrlLink::Beep() { QApplication::beep(); }
