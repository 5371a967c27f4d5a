#pragma once
// A window that records every registered message it receives, in order,
// with the text and status of the record a message carries. Stands in for
// the status dialogs in tests of the event sink and the worker.

#include "platform/win/win.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct RecordedMessage {
    QString kind;      // "text", "step", "rename", "failover", "end", "refresh", "last", "sg", "exited", "other"
    UINT message = 0;
    WPARAM w = 0;
    LPARAM l = 0;
    bool hasPayload = false; // anything came with the message
    bool hasRecord = false;  // what came is a notify record
    QString text;      // the record's text (null when it carried none)
    HRESULT status = S_OK;
};

class RecordingWindow : public QObject, public MessageWindow {
public:
    RecordingWindow();
    ~RecordingWindow() override;

    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l, MessagePayload* payload) override;
    bool event(QEvent* e) override;

    std::vector<RecordedMessage> messages;
    // Called for each message after it is recorded.
    std::function<void(const RecordedMessage&)> onMessage;

    // The kind registered for a message number ("other" for none).
    static QString KindOf(UINT msg);
    bool received(const QString& kind) const { return indexOf(kind) >= 0; }
    int indexOf(const QString& kind) const;
    int countOf(const QString& kind) const;
    // The w of the first message of a kind, all ones when none came.
    WPARAM valueOf(const QString& kind) const;
    // Texts of the text messages, in order.
    QStringList texts() const;
    // Step codes of the task-step messages, in order.
    std::vector<DWORD> steps() const;
    // Every message but texts and steps, as "end:1", "last:0", "sg:2", "exited".
    QStringList signals_() const;
};
