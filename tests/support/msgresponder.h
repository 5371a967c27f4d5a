#pragma once
// Scripted answers for the program's message boxes. Each expected box is
// matched by its exact text and answered; a box nobody expected fails the
// test with its text (and is answered with IDCANCEL/IDNO so the code goes on).

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class MsgResponder {
public:
    MsgResponder();
    ~MsgResponder();
    MsgResponder(const MsgResponder&) = delete;
    MsgResponder& operator=(const MsgResponder&) = delete;

    // Expect the next box to carry exactly this text.
    MsgResponder& expect(const QString& text, int answer = 1 /*IDOK*/);
    // Expect a box whose text starts with the prefix (for decoded server errors).
    MsgResponder& expectPrefix(const QString& prefix, int answer = 1);
    // Answer every box with this answer and only record it.
    void answerAll(int answer);

    // The boxes shown so far, in order.
    QStringList shown() const;
    // Their flags (buttons and icon), in the same order.
    QList<unsigned> shownFlags() const;
    // Called with each box before it is answered (on the GUI thread), e.g.
    // to note what else has happened by then.
    void setObserver(std::function<void(const QString& text, unsigned flags)> observer);
    QStringList unexpected() const;
    bool allSeen() const;
    // QVERIFY-friendly: empty when every expected box came and nothing else did.
    QString problems() const;

private:
    struct Expectation {
        QString text;
        bool prefix = false;
        int answer = 1;
    };
    int respond(const QString& text, unsigned flags);

    std::deque<Expectation> m_expected;
    QStringList m_shown;
    QList<unsigned> m_shownFlags;
    std::function<void(const QString&, unsigned)> m_observer;
    QStringList m_unexpected;
    int m_answerAll = 0;
};
