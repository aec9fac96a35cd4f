#pragma once

#include <QObject>

class QComboBox;

// Keeps an editable list's selection true to its text: text that matches no entry (or none at
// all) leaves the list without a selection, and text that spells an entry selects it. A set
// button then sends what the user sees, never an entry picked earlier and typed over since.
class EditableListSelection : public QObject {
    Q_OBJECT
public:
    // Watches `list` for as long as it lives.
    static void attach(QComboBox* list);

private:
    explicit EditableListSelection(QComboBox* list);
    void follow(const QString& text);

    QComboBox* list_;
};
