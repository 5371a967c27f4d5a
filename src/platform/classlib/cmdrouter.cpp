/*
 * Keeps one QAction per command id and sends its trigger to the active view, then to the frame if
 * the view does not handle it. State is asked for in the same order and copied from a CCmdUI to
 * the action. Until a frame or view provider is set, updates disable the actions.
 */
#include "platform/classlib/cmdrouter.h"

CCmdRouter::CCmdRouter(QObject* parent) : QObject(parent) {}

QAction* CCmdRouter::action(UINT id, const QString& text)
{
    if (QAction* existing = m_actions.value(id)) {
        if (!text.isEmpty())
            existing->setText(text);
        return existing;
    }
    auto* a = new QAction(text, this);
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] {
        // The state may have changed since the last updateAll, so it is asked for again before the
        // command may run.
        update(id);
        if (QAction* act = m_actions.value(id); act && act->isEnabled())
            route(id);
    });
    m_actions.insert(id, a);
    return a;
}

bool CCmdRouter::route(UINT id)
{
    if (m_activeView) {
        if (CCmdTarget* view = m_activeView(); view && view->OnCmdMsg(id))
            return true;
    }
    return m_frame && m_frame->OnCmdMsg(id);
}

void CCmdRouter::update(UINT id)
{
    QAction* a = m_actions.value(id);
    if (!a)
        return;
    CCmdUI ui;
    ui.id = id;
    bool known = false;
    if (m_activeView) {
        if (CCmdTarget* view = m_activeView())
            known = view->OnUpdateCmdUI(ui);
    }
    if (!known && m_frame)
        known = m_frame->OnUpdateCmdUI(ui);
    // A CCmdUI starts out enabled, so an unknown command has to be disabled explicitly.
    a->setEnabled(known ? ui.enabled : false);
    if (ui.checkable) {
        a->setCheckable(true);
        a->setChecked(ui.checked);
    }
}

void CCmdRouter::updateAll()
{
    for (auto it = m_actions.constBegin(); it != m_actions.constEnd(); ++it)
        update(it.key());
}
