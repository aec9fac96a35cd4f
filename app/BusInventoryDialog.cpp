#include "BusInventoryDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "FileDialogs.h"
#include "ItemTable.h"
#include "ItemTexts.h"
#include "MessageBoxes.h"
#include "ReadOnlyTable.h"
#include "TextFile.h"

namespace {

const QString kTitle = QStringLiteral("总线清单");
// 速率 is the rate the port ran at when the station answered; 波特率 the one the module holds.
const QStringList kHeaders = {QStringLiteral("速率"),   QStringLiteral("地址"),
                              QStringLiteral("ID"),     QStringLiteral("传感器类型"),
                              QStringLiteral("波特率"), QStringLiteral("停止位"),
                              QStringLiteral("校验"),   QStringLiteral("问题")};
const char* const kItemColumns[] = {"sensor", "baud", "stop", "parity"};
const QString kFrom = QStringLiteral("地址从");
const QString kTo = QStringLiteral("到");
const QString kRates = QStringLiteral("速率");
const QString kCurrentRate = QStringLiteral("当前速率");
const QString kAllRates = QStringLiteral("所有速率");
const QString kStart = QStringLiteral("开始");
const QString kStop = QStringLiteral("停止");
const QString kSave = QStringLiteral("保存 CSV…");
const QString kSuggestedName = QStringLiteral("总线清单.csv");
const QString kFilter = QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)");
const QString kSaveFailed = QStringLiteral("无法保存总线清单到 %1:\n%2");
// Modbus gives stations 1 to 247 to modules; 0 is the broadcast every module answers here.
constexpr int kFirstStation = 1;
constexpr int kLastStation = 247;

}  // namespace

BusInventoryDialog::BusInventoryDialog(MakeInventory make, FileDialogs& files,
                                       MessageBoxes& messages, QWidget* parent)
    : QDialog(parent), make_(std::move(make)), files_(files), messages_(messages) {
    setObjectName(QStringLiteral("busInventoryDialog"));
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);

    first_ = new QSpinBox(this);
    first_->setObjectName(QStringLiteral("inventoryFirst"));
    first_->setRange(kFirstStation, kLastStation);
    last_ = new QSpinBox(this);
    last_->setObjectName(QStringLiteral("inventoryLast"));
    last_->setRange(kFirstStation, kLastStation);
    last_->setValue(kLastStation);
    rates_ = new QComboBox(this);
    rates_->setObjectName(QStringLiteral("inventoryRates"));
    rates_->addItem(kCurrentRate, false);
    rates_->addItem(kAllRates, true);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("inventoryProgress"));
    progress_->setValue(0);
    table_ = readOnlyTable(QStringLiteral("inventoryTable"), kHeaders, 0, this);

    auto* buttons = new QDialogButtonBox(this);
    start_ = buttons->addButton(kStart, QDialogButtonBox::ActionRole);
    start_->setObjectName(QStringLiteral("inventoryStart"));
    stop_ = buttons->addButton(kStop, QDialogButtonBox::ActionRole);
    stop_->setObjectName(QStringLiteral("inventoryStop"));
    stop_->setEnabled(false);
    save_ = buttons->addButton(kSave, QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("inventorySave"));
    save_->setEnabled(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("inventoryClose"));

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(kFrom, this));
    range->addWidget(first_);
    range->addWidget(new QLabel(kTo, this));
    range->addWidget(last_);
    range->addWidget(new QLabel(kRates, this));
    range->addWidget(rates_);
    range->addWidget(progress_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(680, 360);

    connect(start_, &QPushButton::clicked, this, &BusInventoryDialog::startClicked);
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (inventory_) inventory_->stop();
    });
    connect(save_, &QPushButton::clicked, this, &BusInventoryDialog::saveClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] {
        if (inventory_) inventory_->stop();
    });
}

void BusInventoryDialog::startClicked() {
    if (inventory_ && inventory_->running()) return;
    if (inventory_) inventory_->deleteLater();
    const int first = first_->value();
    const int last = std::max(first, last_->value());
    inventory_ = make_(std::uint8_t(first), std::uint8_t(last), rates_->currentData().toBool());
    inventory_->setParent(this);
    table_->setRowCount(0);
    progress_->setRange(0, inventory_->total());
    progress_->setValue(0);
    connect(inventory_, &BusInventory::progress, this, [this](int done, int total) {
        progress_->setRange(0, total);
        progress_->setValue(done);
    });
    connect(inventory_, &BusInventory::stationFound, this, &BusInventoryDialog::addRow);
    connect(inventory_, &BusInventory::finished, this, &BusInventoryDialog::finished);
    start_->setEnabled(false);
    rates_->setEnabled(false);
    stop_->setEnabled(true);
    save_->setEnabled(false);
    inventory_->start();
}

void BusInventoryDialog::addRow(int index) {
    const BusInventory::Found& found = inventory_->found()[std::size_t(index)];
    const int row = table_->rowCount();
    table_->insertRow(row);
    int column = 0;
    const auto put = [&](const QString& text) {
        table_->setItem(row, column++, new QTableWidgetItem(text));
    };
    put(found.rate != 0 ? QString::number(found.rate) : QString());
    put(QString::number(found.station));
    put(found.id ? QString::number(*found.id) : QString());
    for (const char* name : kItemColumns) {
        const device::Item& item = device::item(name);
        const auto raw = found.settings.value(item);
        put(raw ? ItemTexts::valueText(item, *raw) : QString());
    }
    put(found.problem);
}

void BusInventoryDialog::finished() {
    start_->setEnabled(true);
    rates_->setEnabled(true);
    stop_->setEnabled(false);
    save_->setEnabled(true);
}

void BusInventoryDialog::saveClicked() {
    if (!inventory_) return;
    const QString path = files_.saveFileName(this, kTitle, kSuggestedName, kFilter);
    if (path.isEmpty()) return;
    const QString failure = writeUtf8TextFile(path, inventory_->csv());
    if (!failure.isEmpty())
        messages_.show(kSaveFailed.arg(path, failure), kTitle, MessageBoxes::Icon::Information);
}
