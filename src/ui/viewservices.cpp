#include "ui/viewservices.h"

#include "platform/shell/help.h"
#include "platform/win/messagebox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QCursor>
#include <QMenu>

namespace {
const char* const kNoHelpFileText =
    "No help file is configured. Set KOVARIN_HELP_FILE to the help map file and start Kovarin again to show help.";
class HeldEnterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        return key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
    }
};

} // namespace

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void WinHelp(DWORD id, UINT command)
{
    HelpService& help = HelpService::instance();
    if (help.HtmlHelpContext(command == 1 ? id : 0) || help.HtmlHelpDefaultTopic())
        return;
    // Otherwise F1 would do nothing at all, every time.
    if (help.TakeNoHelpFileNotice())
        KvrMessageBox(QString::fromLatin1(kNoHelpFileText), MB_OK | MB_ICONINFORMATION);
}

void ShowPopupMenu(QMenu* menu, QPoint point)
{
    // The menu's entries are the frame's command actions, so a choice takes
    // the same route as the menu bar: active view first, then the frame.
    if (!menu)
        return;
    if (point == QPoint(-1, -1))
        point = QCursor::pos() + QPoint(5, 5);
    menu->exec(point);
}

void IgnoreHeldEnter(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(new HeldEnterFilter(widget));
}
