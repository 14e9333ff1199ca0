#pragma once
// Note names as musicians read them: middle C, note 60, is C4.

#include <QString>

namespace notegrid {

// "C-1" for 0, "C4" for 60, "G9" for 127; sharps as "#". Empty outside 0-127.
QString noteName(int note);

// "60 C4": the note number, then its name.
QString noteLabel(int note);

}  // namespace notegrid
