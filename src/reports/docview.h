#pragma once
// The report text of the Reports tab: one report as plain text, never
// read as markup, with copy, find and printing.

#include "platform/classlib/cmdrouter.h"

#include <QPlainTextEdit>
#include <QPointer>

class QDialog;
class QLineEdit;
class QCheckBox;
class QPagedPaintDevice;

namespace ReportViewCmd {
constexpr UINT ReportList = 32801;
constexpr UINT ReportView = 32802;
constexpr UINT FilePrint = 57607;
constexpr UINT EditCopy = 57634;
constexpr UINT EditFind = 57636;
constexpr UINT EditFindNext = 57637;
constexpr UINT EditSelectAll = 57642;
} // namespace ReportViewCmd

class CDocView : public QPlainTextEdit, public CCmdTarget {
    Q_OBJECT
public:
    explicit CDocView(QWidget* parent = nullptr);

    // The report list, for the popup menu's "Report List".
    void SetReportList(QWidget* list) { m_pReportList = list; }

    // Shows a report by its share path ("\\host\share\...") or a local
    // path; an empty path clears the view. The server may still be writing
    // the file: what is there is shown.
    bool ShowFile(const QString& path);
    // The report's text as the file holds it (UTF-16 with or without a
    // byte order mark, or UTF-8 with one).
    static QString DecodeReport(const QByteArray& bytes);

    // Prints the text on the device, laid out to its pages within the
    // report margins; the number of pages printed, 0 when it failed.
    int PrintReport(QPagedPaintDevice& device) const;
    void OnFilePrint();
    void OnFind();
    // Finds the last text looked for again, from the cursor on.
    bool OnFindNext();
    QDialog* FindDialog() const { return m_pFind; }

    // CCmdTarget
    bool OnCmdMsg(UINT id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QWidget> m_pReportList;
    QPointer<QDialog> m_pFind;
    QLineEdit* m_pFindText = nullptr;
    QCheckBox* m_pFindCase = nullptr;
    QString m_strFound;
    bool m_bFoundCase = false;
};
