#pragma once
// A label that is a web link: blue and underlined, purple once it has been
// opened, with the hand cursor. A click opens a web or mail address in the
// desktop's handler; the label's own text is the address when none is set.

#include "platform/com/com.h"

#include <QColor>
#include <QLabel>
#include <QString>

class CUrlLink : public QLabel {
    Q_OBJECT
public:
    explicit CUrlLink(QWidget* parent = nullptr);
    explicit CUrlLink(const QString& text, QWidget* parent = nullptr);

    void SetUrl(const QString& url) { m_strUrl = url; }
    QString GetUrl() const { return m_strUrl; }
    BOOL IsVisited() const { return m_bVisited; }

    // Opens the address as a click does: TRUE marks the link visited,
    // FALSE beeps.
    BOOL OpenLink();

    static QColor LinkColour() { return QColor(0, 0, 255); }
    static QColor VisitedColour() { return QColor(128, 0, 128); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The failure signal; tests listen here.
    virtual void Beep();

private:
    void applyLook();

    QColor m_crLinkColour = LinkColour();
    QColor m_crVisitedColour = VisitedColour();
    BOOL m_bVisited = 0;
    QString m_strUrl;
};
