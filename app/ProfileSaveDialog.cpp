#include "ProfileSaveDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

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

}  // namespace

ProfileSaveDialog::ProfileSaveDialog(ProfileLoad* reader, FileDialogs& files,
                                     MessageBoxes& messages, QString port, QWidget* parent)
    : QDialog(parent), reader_(reader), files_(files), messages_(messages), port_(std::move(port)) {
    setObjectName(QStringLiteral("profileSaveDialog"));
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    reader_->setParent(this);

    status_ = new QLabel(kReading, this);
    status_->setObjectName(QStringLiteral("profileStatus"));
    status_->setWordWrap(true);
    table_ =
        readOnlyTable(QStringLiteral("profileTable"), kHeaders, int(reader_->rows().size()), this);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(kSave, QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("profileSave"));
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
    connect(this, &QDialog::rejected, reader_, &ProfileLoad::cancel);
    connect(reader_, &ProfileLoad::rowChanged, this, &ProfileSaveDialog::showRow);
    connect(reader_, &ProfileLoad::readDone, this, &ProfileSaveDialog::readDone);
    connect(reader_, &ProfileLoad::failed, this,
            [this](const QString& why) { status_->setText(kReadFailed.arg(why)); });
    reader_->start();
}

void ProfileSaveDialog::showRow(int index) {
    const ProfileLoad::Row& row = reader_->rows()[std::size_t(index)];
    table_->setItem(index, 0, new QTableWidgetItem(ItemTexts::itemText(*row.item)));
    table_->setItem(index, 1,
                    new QTableWidgetItem(row.module ? ItemTexts::valueText(*row.item, *row.module)
                                                    : QString()));
}

void ProfileSaveDialog::readDone() {
    const auto id = reader_->hardwareId();
    QString text =
        kRead.arg(reader_->station().value_or(0)).arg(id ? QString::number(*id) : QString());
    // A code the module has but no list names cannot be written as a value of the file.
    QStringList notKept;
    for (const ProfileLoad::Row& row : reader_->rows())
        if (row.module && !device::ModuleProfile::jsonValue(*row.item, *row.module))
            notKept << ItemTexts::itemText(*row.item);
    if (!notKept.isEmpty()) text += QLatin1Char('\n') + kNotKept.arg(notKept.join(", "));
    status_->setText(text);
    save_->setEnabled(true);
}

void ProfileSaveDialog::saveClicked() {
    const QString path = files_.saveFileName(this, kTitle, kSuggestedName, kFilter);
    if (path.isEmpty()) return;
    device::ModuleProfile profile = reader_->moduleProfile();
    profile.identity.time = QDateTime::currentDateTime()
                                .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                .toString(Qt::ISODate);
    profile.identity.port = port_;
    const QString failure = writeUtf8TextFile(path, QString::fromUtf8(profile.toJson()));
    if (!failure.isEmpty()) {
        messages_.show(kSaveFailed.arg(path, failure), kTitle, MessageBoxes::Icon::Information);
        return;
    }
    status_->setText(kSaved.arg(path));
}
