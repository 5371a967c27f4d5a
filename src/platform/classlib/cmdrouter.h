#pragma once
// Command ids routed the class library's way: the active view gets the
// first chance at a command, then the frame. Menu entries, toolbar buttons
// and accelerators are QActions that carry the id; before a menu shows (and
// on idle) each action is asked for its enabled and checked state.

#include "platform/com/com.h"

#include <QAction>
#include <QHash>
#include <QObject>

#include <functional>

using UINT = uint32_t;

struct CCmdUI {
    UINT id = 0;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checkable = true; checked = on; }
};

// Something that may handle commands: the frame and each view.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // True when the target handles the command (and has now run it).
    virtual bool OnCmdMsg(UINT id) { return false; }
    // True when the target knows the command; every handled command must
    // answer here, unknown commands are disabled.
    virtual bool OnUpdateCmdUI(CCmdUI& ui) { return false; }
};

class CCmdRouter : public QObject {
    Q_OBJECT
public:
    explicit CCmdRouter(QObject* parent = nullptr);

    // The routing order: the active view (may be null), then the frame.
    void setFrame(CCmdTarget* frame) { m_frame = frame; }
    void setActiveViewProvider(std::function<CCmdTarget*()> provider) { m_activeView = std::move(provider); }

    // Registers an action for a command id; triggering it routes the id.
    QAction* action(UINT id, const QString& text = {});
    QAction* find(UINT id) const { return m_actions.value(id); }

    // Routes a command; false when nobody handled it.
    bool route(UINT id);
    // Asks the targets for the state of every registered action. A command
    // that no target knows is disabled, as in the class library.
    void updateAll();
    void update(UINT id);

private:
    CCmdTarget* m_frame = nullptr;
    std::function<CCmdTarget*()> m_activeView;
    QHash<UINT, QAction*> m_actions;
};
