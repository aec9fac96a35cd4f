/*
 * Reads a module's settable items into a table and, on request, writes them to a JSON profile. The
 * constructor lists the items without values and starts the read on the link. readDone then stores
 * the reading, repaints the rows and enables saving only if the reading is complete. saveClicked
 * builds the profile from that stored reading, so the file holds what the table shows and the
 * module is not asked again.
 */
#include "ProfileSaveDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ArbiterLink.h"
#include "FileDialogs.h"
#include "ItemTexts.h"
#include "MessageBoxes.h"
#include "ReadOnlyTable.h"
#include "TextFile.h"

namespace {

const QString kTitle = QStringLiteral("保存模块配置");
const QStringList kHeaders = {QStringLiteral("项目"), QStringLiteral("模块的值")};
const QString kReading = QStringLiteral("正在读取模块…");
const QString kReadFailed = QStringLiteral("读取模块失败: %1");
const QString kRead = QStringLiteral("已读取模块 (地址 %1, ID %2) 的配置。");
const QString kNotKept = QStringLiteral("未知代码的项目不会保存: %1");
const QString kSave = QStringLiteral("保存");
const QString kSuggestedName = QStringLiteral("模块配置.json");
const QString kFilter = QStringLiteral("模块配置 (*.json);;所有文件 (*)");
const QString kSaved = QStringLiteral("已保存到 %1");
const QString kSaveFailed = QStringLiteral("无法保存模块配置到 %1:\n%2");
const QString kNoStation = QStringLiteral("地址无效");
const QString kPortClosed = QStringLiteral("端口未打开");
const QString kNoAnswer = QStringLiteral("模块无应答");
const QString kBadAnswer = QStringLiteral("应答无效");
const QString kException = QStringLiteral("模块拒绝 (异常码 %1)");

// The exception code is shown as at least two hexadecimal digits padded with zeros, so 2 reads 02
// and 10 reads 0a. A kind without a case of its own is reported as no answer.
QString failureText(const procedure::Failure& failure) {
    using Kind = procedure::Answer::Kind;
    switch (failure.kind) {
        case Kind::Exception:
            return kException.arg(failure.exceptionCode, 2, 16, QLatin1Char('0'));
        case Kind::BadFrame:
            return kBadAnswer;
        case Kind::LineLost:
            return kPortClosed;
        default:
            return kNoAnswer;
    }
}

}  // namespace

ProfileSaveDialog::ProfileSaveDialog(ArbiterLink* link, std::optional<std::uint8_t> station,
                                     FileDialogs& files, MessageBoxes& messages, QString port,
                                     QWidget* parent)
    : QDialog(parent), link_(link), files_(files), messages_(messages), port_(std::move(port)) {
    setObjectName(QStringLiteral("profileSaveDialog"));
    setWindowTitle(kTitle);
    // The dialog is deleted when it closes, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    // As a child of the dialog, the link is destroyed with it.
    link_->setParent(this);
    // These items without values give the table its row count and its first contents. readDone
    // keeps that count, and showRow uses the row as index into the items, so a reading must hold
    // its items in this same order.
    for (const device::Item* item : device::ModuleProfile::settableItems())
        reading_.items.push_back({item, std::nullopt});

    status_ = new QLabel(kReading, this);
    status_->setObjectName(QStringLiteral("profileStatus"));
    status_->setWordWrap(true);
    table_ =
        readOnlyTable(QStringLiteral("profileTable"), kHeaders, int(reading_.items.size()), this);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(kSave, QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("profileSave"));
    // Stays disabled until readDone has a complete reading.
    save_->setEnabled(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("profileClose"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(420, 300);

    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    connect(save_, &QPushButton::clicked, this, &ProfileSaveDialog::saveClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Closing the window during a read also ends in rejected, so the link is stopped rather than
    // left running for a dialog that is going away.
    connect(this, &QDialog::rejected, link_, &ArbiterLink::stop);
    // Checked only after the widgets are built, because the reason is shown in the status label.
    // No read starts, so saving stays disabled.
    if (!station) {
        status_->setText(kReadFailed.arg(kNoStation));
        return;
    }
    station_ = *station;
    link_->run<procedure::ModuleReading>(
        procedure::readModule(*link_, station_),
        [this](procedure::ModuleReading& reading) { readDone(reading); });
}

void ProfileSaveDialog::showRow(int index) {
    const procedure::ModuleReading::Value& row = reading_.items[std::size_t(index)];
    // setItem deletes the item it replaces, so the same row can be filled again after the read.
    table_->setItem(index, 0, new QTableWidgetItem(ItemTexts::itemText(*row.item)));
    // An item that was not read gets an empty cell, which keeps it apart from a value of 0.
    table_->setItem(
        index, 1,
        new QTableWidgetItem(row.value ? ItemTexts::valueText(*row.item, *row.value) : QString()));
}

void ProfileSaveDialog::readDone(procedure::ModuleReading& reading) {
    // Stored before the loop, because showRow takes its values from reading_.
    reading_ = reading;
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    // Values read before the failure stay visible in the table, but cannot be saved. An incomplete
    // reading must carry a failure, since it is dereferenced here.
    if (!reading_.complete()) {
        status_->setText(kReadFailed.arg(failureText(*reading_.failure)));
        return;
    }
    const auto id = reading_.hardwareId;
    QString text = kRead.arg(station_).arg(id ? QString::number(*id) : QString());
    // A code the module has but no list names cannot be written as a value of the file.
    QStringList notKept;
    // Only an item that was read but has no JSON form is listed. The note does not block saving
    // the others.
    for (const procedure::ModuleReading::Value& row : reading_.items)
        if (row.value && !device::ModuleProfile::jsonValue(*row.item, *row.value))
            notKept << ItemTexts::itemText(*row.item);
    if (!notKept.isEmpty()) text += QLatin1Char('\n') + kNotKept.arg(notKept.join(", "));
    status_->setText(text);
    save_->setEnabled(true);
}

void ProfileSaveDialog::saveClicked() {
    const QString path = files_.saveFileName(this, kTitle, kSuggestedName, kFilter);
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    device::ModuleProfile profile = reading_.profile();
    // With a fixed UTC offset the ISO text ends in that offset, as in 08:30:00+08:00. A plain
    // local time would be written without it, and the moment would depend on the reader's time
    // zone.
    profile.identity.time = QDateTime::currentDateTime()
                                .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                .toString(Qt::ISODate);
    profile.identity.port = port_;
    const QString failure = writeUtf8TextFile(path, QString::fromUtf8(profile.toJson()));
    if (!failure.isEmpty()) {
        messages_.show(kSaveFailed.arg(QDir::toNativeSeparators(path), failure), kTitle,
                       MessageBoxes::Icon::Information);
        // The dialog stays open with its reading, so saving can be tried again with another path.
        return;
    }
    status_->setText(kSaved.arg(QDir::toNativeSeparators(path)));
}
