#include "ProfileLoadDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "CommissionLog.h"
#include "ItemTexts.h"
#include "MessageBoxes.h"
#include "ReadOnlyTable.h"

namespace {

const QString kTitle = QStringLiteral("载入模块配置");
const QStringList kHeaders = {QStringLiteral("项目"), QStringLiteral("模块的值"),
                              QStringLiteral("文件的值"), QStringLiteral("操作"),
                              QStringLiteral("读回结果")};
enum Column { ItemColumn, ModuleColumn, FileColumn, ActionColumn, ReadBackColumn };

const QString kReading = QStringLiteral("正在读取模块…");
const QString kReadFailed = QStringLiteral("读取模块失败: %1");
const QString kCompared = QStringLiteral("模块 (地址 %1, ID %2) 与文件 %3 比较如下。");
const QString kNothingToWrite = QStringLiteral("模块与文件相同, 无需写入。");
const QString kWriting = QStringLiteral("正在写入…");
const QString kWrite = QStringLiteral("写入");
const QString kSame = QStringLiteral("相同");
const QString kNotInFile = QStringLiteral("文件未含");
const QString kNotTried = QStringLiteral("未写入");
const QString kFailedRow = QStringLiteral("失败: %1");
const QString kReadBackWrong = QStringLiteral("%1 (失败: %2)");
const QString kAskLine = QStringLiteral(
    "将写入以下地址/通讯参数 (最后写入):\n%1\n写入后将重启模块, 面板改用新的地址和通讯参数"
    " (%2) 重新打开端口, 并在新设置下读回核对。\n是否写入?");
const QString kSettings = QStringLiteral("地址 %1, %2, 停止位 %3, 校验 %4");
const QString kLineChange = QStringLiteral("%1: %2 → %3");
const QString kDoneOk = QStringLiteral("写入完成, 全部读回一致。");
const QString kDonePartial = QStringLiteral("写入中断, 部分项目已写入: %1");
const QString kDoneFailed = QStringLiteral("写入失败, 未改动模块: %1");
const QString kRelinked = QStringLiteral("模块已重启, 端口已改用新设置 (%1), 在新设置下读回一致。");
const QString kNotRelinked = QStringLiteral("模块已重启, 但未能在新设置 (%1) 下核对。");
const QString kLineNote = QStringLiteral("已写入的地址/通讯参数在模块下次重启后生效。");
const QString kVerifiedThere = QStringLiteral("%1 (重启后读回)");
const QString kNotVerifiedThere = QStringLiteral("%1 (未在新设置下核对)");
const QString kLogFailed = QStringLiteral("调试记录无法写入: %1");
const QString kLogUnwritable = QStringLiteral("调试记录无法写入, 未写入模块: %1");

}  // namespace

ProfileLoadDialog::ProfileLoadDialog(ProfileLoad* load, MessageBoxes& messages, Context context,
                                     QWidget* parent)
    : QDialog(parent), load_(load), messages_(messages), context_(std::move(context)) {
    setObjectName(QStringLiteral("profileLoadDialog"));
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    load_->setParent(this);

    status_ = new QLabel(kReading, this);
    status_->setObjectName(QStringLiteral("profileStatus"));
    status_->setWordWrap(true);
    table_ =
        readOnlyTable(QStringLiteral("profileTable"), kHeaders, int(load_->rows().size()), this);
    auto* buttons = new QDialogButtonBox(this);
    write_ = buttons->addButton(kWrite, QDialogButtonBox::AcceptRole);
    write_->setObjectName(QStringLiteral("profileWrite"));
    write_->setEnabled(false);
    close_ = buttons->addButton(QDialogButtonBox::Close);
    close_->setObjectName(QStringLiteral("profileClose"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(560, 320);

    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    connect(write_, &QPushButton::clicked, this, &ProfileLoadDialog::writeClicked);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, load_, &ProfileLoad::cancel);
    connect(load_, &ProfileLoad::rowChanged, this, &ProfileLoadDialog::showRow);
    connect(load_, &ProfileLoad::readDone, this, &ProfileLoadDialog::readDone);
    connect(load_, &ProfileLoad::failed, this,
            [this](const QString& why) { status_->setText(kReadFailed.arg(why)); });
    connect(load_, &ProfileLoad::finished, this, &ProfileLoadDialog::finished);
    load_->start();
}

void ProfileLoadDialog::showRow(int index) {
    const ProfileLoad::Row& row = load_->rows()[std::size_t(index)];
    const device::Item& item = *row.item;
    const auto shown = [&item](const std::optional<std::uint16_t>& raw) {
        return raw ? ItemTexts::valueText(item, *raw) : QString();
    };
    table_->setItem(index, ItemColumn, new QTableWidgetItem(ItemTexts::itemText(item)));
    table_->setItem(index, ModuleColumn, new QTableWidgetItem(shown(row.module)));
    table_->setItem(index, FileColumn,
                    new QTableWidgetItem(row.file ? shown(row.file) : kNotInFile));
    QString action;
    if (load_->phase() != ProfileLoad::Phase::Reading && row.module)
        action = row.action == ProfileLoad::Action::Write  ? kWrite
                 : row.action == ProfileLoad::Action::Same ? kSame
                                                           : QString();
    table_->setItem(index, ActionColumn, new QTableWidgetItem(action));
    QString result;
    switch (row.outcome) {
        case ProfileLoad::Outcome::Pending:
            break;
        case ProfileLoad::Outcome::Written:
            result = shown(row.readBack);
            if (row.verifiedThere)
                result = kVerifiedThere.arg(result);
            else if (load_->restarted() && load_->phase() == ProfileLoad::Phase::Done)
                result = kNotVerifiedThere.arg(result);
            break;
        case ProfileLoad::Outcome::NotTried:
            result = kNotTried;
            break;
        case ProfileLoad::Outcome::Failed:
            result = row.readBack ? kReadBackWrong.arg(shown(row.readBack), row.error)
                                  : kFailedRow.arg(row.error);
            break;
    }
    table_->setItem(index, ReadBackColumn, new QTableWidgetItem(result));
}

void ProfileLoadDialog::readDone() {
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    const auto id = load_->hardwareId();
    QString text = kCompared.arg(load_->station().value_or(0))
                       .arg(id ? QString::number(*id) : QString())
                       .arg(context_.file);
    // Settings the port could not follow are refused before anything is asked or sent.
    const QString refusal = load_->writeRefusal();
    if (!refusal.isEmpty()) text += QLatin1Char('\n') + refusal;
    status_->setText(text);
    write_->setEnabled(load_->anythingToWrite() && refusal.isEmpty());
    // A module found to match is a load done too, and the log says so.
    if (!load_->anythingToWrite()) load_->write();
}

QString ProfileLoadDialog::relinkText() const {
    const auto to = load_->relinkTarget();
    if (!to) return {};
    return kSettings.arg(to->station)
        .arg(ItemTexts::valueText(device::item("baud"), to->baud),
             ItemTexts::valueText(device::item("stop"), to->stop),
             ItemTexts::valueText(device::item("parity"), to->parity));
}

void ProfileLoadDialog::writeClicked() {
    if (load_->phase() != ProfileLoad::Phase::Compared) return;
    const auto changes = load_->lineChanges();
    if (!changes.empty()) {
        QStringList lines;
        for (const ProfileLoad::Row* row : changes)
            lines << kLineChange.arg(ItemTexts::itemText(*row->item),
                                     ItemTexts::valueText(*row->item, *row->module),
                                     ItemTexts::valueText(*row->item, *row->file));
        if (!messages_.ask(kAskLine.arg(lines.join(QLatin1Char('\n')), relinkText()), kTitle))
            return;
    }
    // No change goes unrecorded: a log that cannot be written stops the load before it starts.
    if (const auto error = device::CommissionLog::checkWritable(context_.logPath)) {
        messages_.show(kLogUnwritable.arg(*error), kTitle, MessageBoxes::Icon::Information);
        return;
    }
    write_->setEnabled(false);
    close_->setEnabled(false);
    status_->setText(kWriting);
    load_->write();
}

void ProfileLoadDialog::reject() {
    if (load_->phase() == ProfileLoad::Phase::Writing) return;
    QDialog::reject();
}

void ProfileLoadDialog::finished(const QString& verdict) {
    // The rows a stop left untried change without a step of their own: show them as such.
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    close_->setEnabled(true);
    QString text;
    const QString error = load_->error();
    if (!load_->anythingToWrite())
        text = status_->text() + QLatin1Char('\n') + kNothingToWrite;
    else if (verdict == device::CommissionLog::kOk)
        text = kDoneOk;
    else if (verdict == device::CommissionLog::kPartial)
        text = kDonePartial.arg(error);
    else
        text = kDoneFailed.arg(error);
    const bool lineWritten = std::any_of(
        load_->rows().begin(), load_->rows().end(),
        [](const ProfileLoad::Row& row) { return row.echoed && row.item->lineSetting; });
    if (load_->verifiedThere())
        text += QLatin1Char('\n') + kRelinked.arg(relinkText());
    else if (load_->restarted())
        text += QLatin1Char('\n') + kNotRelinked.arg(relinkText());
    else if (lineWritten)
        text += QLatin1Char('\n') + kLineNote;
    // The rows that waited for the restart say whether they were read there.
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    status_->setText(text);
    const QString now = QDateTime::currentDateTime()
                            .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                            .toString(Qt::ISODate);
    if (const auto logError = device::CommissionLog::append(
            context_.logPath, load_->record(now, context_.file, context_.port)))
        messages_.show(kLogFailed.arg(*logError), kTitle, MessageBoxes::Icon::Information);
}
