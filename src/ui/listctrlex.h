#pragma once
// A report-view list with a tooltip of its own per cell, and a header of
// push-button sections whose captions may break over two lines.

#include "platform/com/com.h"

#include <QHash>
#include <QHeaderView>
#include <QTreeWidget>

class CHeaderCtrlEx : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlEx(QWidget* parent = nullptr);

    bool m_bMultiLine = false;
    // The caption as drawn: broken at its "\n" when multi-line, else on one line.
    QString DisplayText(int section) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    // Keys are row * 100 + column, so a list has at most 100 columns.
    static constexpr int kMaxColumns = 100;
    // The longest tooltip text shown.
    static constexpr int kMaxToolTip = 80;

    explicit CListCtrlEx(QWidget* parent = nullptr);

    CHeaderCtrlEx* Header() const { return m_pHeader; }

    BOOL DeleteAllItems();
    void DeleteAllToolTips() { m_toolTips.clear(); }
    BOOL SetItemToolTipText(int row, int column, const QString& text);
    // The text shown for a cell: what the map holds for it, cut to 80 characters.
    QString ToolTipText(int row, int column) const;
    void SetMultiLineHeader(BOOL on);
    int ToolTipCount() const { return static_cast<int>(m_toolTips.size()); }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    CHeaderCtrlEx* m_pHeader;
    QHash<int, QString> m_toolTips;
};
