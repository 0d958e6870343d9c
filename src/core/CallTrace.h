// The call-trace record of a running compiled function. The compiled game
// makes one at the top of every native function:
//
//     CallTraceScope trace("tql_Object_oKarte_Mouse_4");
//     trace.SetLine(3);   // before each statement
//
// The constructor pushes the node on g_CallTrace; the destructor restores the
// head to the node's previous link on every way out of the function (early
// returns included). Runtime error reports print the chain innermost first.
#pragma once
#include "core/Error.h"

class CallTraceScope {
public:
    explicit CallTraceScope(const char* name, int line = -1) { CallTrace_Push(&m_node, name, line); }
    ~CallTraceScope() { CallTrace_Pop(&m_node); }
    CallTraceScope(const CallTraceScope&) = delete;
    CallTraceScope& operator=(const CallTraceScope&) = delete;

    void SetLine(int line) { m_node.line = line; }
    int Line() const { return m_node.line; }
    CallTraceNode* Node() { return &m_node; }

private:
    CallTraceNode m_node;
};
