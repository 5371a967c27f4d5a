#pragma once
// The event source of one simulated server object: its connection point
// for _IBrvoKovarEvents, and the sim's own event thread that calls the
// advised sinks, one event after another in the order they were fired.

#include "interfaces/ikvrserver.h"

#include <QString>

#include <memory>

class SimEventSource {
public:
    SimEventSource();
    ~SimEventSource(); // stops the event thread; undelivered events are dropped
    SimEventSource(const SimEventSource&) = delete;
    SimEventSource& operator=(const SimEventSource&) = delete;

    // The connection point container the server answers
    // IID_IConnectionPointContainer with (a new reference).
    HRESULT QueryContainer(void** out);

    // Queues one event for every sink advised at this moment. A null text
    // reaches the sink as a null QString.
    void fire(LONG code, const QString& text, HRESULT status = S_OK);
    // Waits until every event fired so far has been delivered: a server
    // call's events arrive before the call returns.
    void flush();

    int sinkCount() const;

    // The source behind a simulated server object or its container; null for
    // any other object. Valid while the object lives. For tests.
    static SimEventSource* Of(IUnknown* object);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
