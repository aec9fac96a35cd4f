#pragma once

// Qt's own dialogs as the panel speaks and looks: their texts (the file dialogs' labels, the
// message boxes' buttons, the context menus) in Simplified Chinese, from the translation the
// tool carries inside itself so that they are Chinese on any machine, and drawn in the
// panel's Song face.
namespace QtChinese {

// Installs the translation and the dialogs' face into the running application once; later
// calls do nothing. False when the carried translation could not be read.
bool install();

}  // namespace QtChinese
