#pragma once
// The backup wizard's pages: their template ids, by which they route to
// each other, and their list indexes, by which they read each other (the
// help topics are keyed by the index too).

#include "platform/win/win.h"

namespace BackWzTemplate {
constexpr UINT Welcome = 154;
constexpr UINT Selection = 157;
constexpr UINT Mode = 248;
constexpr UINT VerifyServer = 250;
constexpr UINT MgmtGroup = 245;
constexpr UINT Naming = 246;
constexpr UINT Delete = 159;
constexpr UINT Retain = 260;
constexpr UINT Truncated = 277;
constexpr UINT VerifyAfter = 211;
constexpr UINT Farlink = 259;
constexpr UINT RunCommand = 247;
constexpr UINT When = 160;
constexpr UINT Completing = 161;
} // namespace BackWzTemplate

namespace BackWzIndex {
constexpr int Welcome = 0;
constexpr int Selection = 1;
constexpr int Mode = 2;
constexpr int VerifyServer = 3;
constexpr int MgmtGroup = 4;
constexpr int Naming = 5;
constexpr int Delete = 6;
constexpr int Retain = 7;
constexpr int Truncated = 8;
constexpr int VerifyAfter = 9;
constexpr int Farlink = 10;
constexpr int RunCommand = 11;
constexpr int When = 12;
constexpr int Completing = 13;
constexpr int Count = 14;
} // namespace BackWzIndex
