#pragma once
// The report tree of the Reports tab: the folders of the connected
// server's report share and the reports in each. Every item keeps the real
// name it was listed under, so what is opened or deleted is the file shown.

#include "platform/classlib/cmdrouter.h"

#include <QTreeWidget>

class CDocView;
class CServerConnection;

namespace ReportCmd {
constexpr UINT Refresh = 32786;
constexpr UINT DeleteReport = 32788;
constexpr UINT DeleteAllReports = 32789;
constexpr UINT OpenWithNotepad = 32816;
constexpr UINT ReportList = 32801;
constexpr UINT ReportView = 32802;
} // namespace ReportCmd

class CDocTreeView : public QTreeWidget, public CCmdTarget {
    Q_OBJECT
public:
    enum ItemKind { RootKind = 0, FolderKind = 1, FileKind = 2 };
    // Item data: the kind, and the name in the share (folder or file name).
    static constexpr int KindRole = Qt::UserRole;
    static constexpr int NameRole = Qt::UserRole + 1;

    explicit CDocTreeView(CServerConnection* connection, QWidget* parent = nullptr);

    // The report text pane, for the popup menu's "Report View".
    void SetReportView(CDocView* view) { m_pReportView = view; }

    // Lists the report share's folders and their reports anew.
    void LoadTree();
    bool IsLoaded() const { return m_bLoaded; }
    QTreeWidgetItem* RootItem() const { return topLevelItem(0); }

    // The share path of a report item ("\\host\share\folder\name.txt");
    // false for the root and folders.
    bool GetReportFilePath(const QTreeWidgetItem* item, QString* path) const;
    // Deletes a report by its share path; says why when it cannot.
    bool DeleteReportFile(const QString& path);

    void OnDeleteReport();
    void OnDeleteAllReports();
    void OnOpenWithNotepad();

    // CCmdTarget
    bool OnCmdMsg(UINT id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;

Q_SIGNALS:
    // A report was chosen (its share path), or none is shown any more
    // (an empty path).
    void reportChosen(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onServerChanged();
    void onSelectionChanged();
    void forgetItems();
    bool removeItem(QTreeWidgetItem* item);
    QTreeWidgetItem* selectedFile() const;

    CServerConnection* m_pConnection;
    CDocView* m_pReportView = nullptr;
    bool m_bLoaded = false;
    // The report the text pane shows, by its share path.
    QString m_strShown;
};
