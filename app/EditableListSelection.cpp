/*
 * Follows each change of an editable list's text and moves the selection to match it; the object
 * is a child of the list and is deleted with it.
 */
#include "EditableListSelection.h"

#include <QComboBox>
#include <QLineEdit>

void EditableListSelection::attach(QComboBox* list) {
    new EditableListSelection(list);
}

EditableListSelection::EditableListSelection(QComboBox* list) : QObject(list), list_(list) {
    connect(list, &QComboBox::editTextChanged, this, &EditableListSelection::follow);
}

void EditableListSelection::follow(const QString& text) {
    const int entry = list_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Also ends the nested call that setEditText causes below: by then both indexes are -1.
    if (entry == list_->currentIndex()) return;
    if (entry >= 0) {
        list_->setCurrentIndex(entry);
        return;
    }
    // Dropping the selection would also empty the text; the user's text and caret stay.
    QLineEdit* edit = list_->lineEdit();
    const int caret = edit ? edit->cursorPosition() : 0;
    list_->setCurrentIndex(-1);
    list_->setEditText(text);
    if (edit) edit->setCursorPosition(caret);
}
