#pragma once
// Tests set up a connection's state as a connection would: a whole new
// state, accepted at once.

#include "connection/serverconnection.h"

template <class Change>
void EditState(CServerConnection& conn, Change change)
{
    CConnectionState state = conn.State();
    change(state);
    conn.Accept(std::move(state));
}
