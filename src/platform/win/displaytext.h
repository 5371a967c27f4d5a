#pragma once
// Text from a server, a file or the user as the program shows it.

#include <QString>

// Characters that would rearrange or cut what is shown around them are
// written out as "<U+202E>": NUL, the bidirectional embeddings and
// overrides (U+202A to U+202E) and isolates (U+2066 to U+2069). Anything
// else is returned as it is.
QString VisibleText(const QString& text);

// A tooltip string that shows exactly this text. Tooltips guess rich text
// from the text itself, so text that looks like markup is escaped into a
// paragraph that keeps its spaces and line breaks.
QString PlainToolTip(const QString& text);
