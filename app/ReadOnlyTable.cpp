/*
 * Builds a table whose cells the user cannot edit, while the caller can still fill them from code.
 */
#include "ReadOnlyTable.h"

#include <QHeaderView>
#include <QTableWidget>

QTableWidget* readOnlyTable(const QString& objectName, const QStringList& headers, int rows,
                            QWidget* parent) {
    auto* table = new QTableWidget(rows, int(headers.size()), parent);
    table->setObjectName(objectName);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column widths follow the contents, also when cells are filled later.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}
