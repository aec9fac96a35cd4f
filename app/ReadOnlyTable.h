#pragma once

#include <QString>
#include <QStringList>

class QTableWidget;
class QWidget;

// A table the commissioning dialogs only show: no editing, no row numbers, each column as wide
// as its contents and the last one taking the rest.
QTableWidget* readOnlyTable(const QString& objectName, const QStringList& headers, int rows,
                            QWidget* parent);
