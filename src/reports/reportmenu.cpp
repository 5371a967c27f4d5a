/*
 * Builds a popup menu from a list of entries, asks the target which commands are enabled, and
 * sends the chosen one back to it by id.
 */
#include "reports/reportmenu.h"

#include "ui/viewservices.h"

#include <QMenu>

void ShowReportMenu(QWidget* owner, CCmdTarget* target, std::initializer_list<ReportMenuEntry> entries, QPoint at)
{
    // The menu is a local that dies on return, so the choice has to be made before ShowPopupMenu
    // comes back.
    QMenu menu(owner);
    menu.setTitle(QStringLiteral("Kovarin Report"));
    for (const ReportMenuEntry& entry : entries) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(entry.text));
        CCmdUI ui;
        ui.id = entry.id;
        target->OnUpdateCmdUI(ui);
        action->setEnabled(ui.enabled);
        const UINT id = entry.id;
        QObject::connect(action, &QAction::triggered, owner, [target, id] { target->OnCmdMsg(id); });
    }
    ShowPopupMenu(&menu, at);
}
