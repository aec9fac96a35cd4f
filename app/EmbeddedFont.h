#pragma once

#include <QString>

// The Song-style face built into the tool: AR PL UMing CN cut down to the characters of the
// interface's texts and renamed, so that the texts are drawable where no Chinese face is
// installed.

// Registers the face with the font database on the first call; its family, or an empty text
// when it could not be loaded.
QString embeddedSongFamily();

// Who made the face and under which licence, for the About box.
QString embeddedFontCredits();
