/*
 * Loads a profile into the module in steps the user can follow: read and compare, confirm, write,
 * report and log. The phase member guards the steps. start() begins the reading, compared() shows
 * the differences, writeClicked() asks where needed, write() runs the load and finished() reports
 * it. Reading and writing run as procedures on the link, which hand their results to callbacks
 * here. The rows are what the table shows, and showRow() draws one of them from its current state.
 * After a lost line, lineBack() starts the round again.
 */
#include "ProfileLoadDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ArbiterLink.h"
#include "CodeLists.h"
#include "CommissionLog.h"
#include "ItemTexts.h"
#include "MessageBoxes.h"
#include "ReadOnlyTable.h"

namespace {

using procedure::LoadResult;
using procedure::ProfileRow;
using Kind = procedure::Answer::Kind;

const QString kTitle = QStringLiteral("载入模块配置");
const QStringList kHeaders = {QStringLiteral("项目"), QStringLiteral("模块的值"),
                              QStringLiteral("文件的值"), QStringLiteral("操作"),
                              QStringLiteral("读回结果")};
// Follows the order of kHeaders; the two have to be changed together.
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
// The echo proves the module took the write; only its read-back is missing.
const QString kWrittenUnread = QStringLiteral("已写入 %1, 未读回: %2");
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

// What came instead of an answer, and why a load stopped.
const QString kNoStation = QStringLiteral("地址无效");
const QString kPortClosed = QStringLiteral("端口未打开");
const QString kPortLost = QStringLiteral("端口已断开");
const QString kNoAnswer = QStringLiteral("模块无应答");
const QString kBadAnswer = QStringLiteral("应答无效");
const QString kStopped = QStringLiteral("已停止");
const QString kException = QStringLiteral("模块拒绝 (异常码 %1)");
const QString kEchoDiffers = QStringLiteral("应答与写入不符");
const QString kReadBackDiffers = QStringLiteral("读回值与写入值不符");
const QString kNoRequest = QStringLiteral("无法构成请求");
const QString kUnreachableRate =
    QStringLiteral("波特率 %1 是 PC 端串口无法设置的速率, 模块改用后将无法联系; 未写入");
const QString kServerRunsLine = QStringLiteral(
    "端口通往网络服务器, 串行线由服务器按其设置运行; 模块改用新的 %1 后将无法联系, "
    "请在串口上更改; 未写入");
const QString kRestartFailed = QStringLiteral("重启命令: %1");
const QString kNoPortThere = QStringLiteral("端口无法以新的通讯参数打开");
const QString kNotThere = QStringLiteral("重启后以新设置读回: %1");

QString nameOf(const device::Item& item) {
    // A string_view need not end in a null character, so the length goes along.
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

// Also used where a step ended without a recorded failure, which reads as no answer.
QString failureText(const std::optional<procedure::Failure>& failure) {
    if (!failure) return kNoAnswer;
    switch (failure->kind) {
        case Kind::Exception:
            // Two hex digits with a leading zero: code 2 reads 02 and code 11 reads 0b.
            return kException.arg(failure->exceptionCode, 2, 16, QLatin1Char('0'));
        case Kind::BadFrame:
            return kBadAnswer;
        case Kind::LineLost:
            // The reason tells a port that went away from one that was closed: any reason other
            // than kLostReason reads as closed.
            return failure->lostReason == ProfileLoadDialog::kLostReason ? kPortLost : kPortClosed;
        case Kind::Stopped:
            return kStopped;
        case Kind::NoReply:
        case Kind::Reply:
            break;
    }
    return kNoAnswer;
}

// Decides whether lineBack() may start over. A silent module, a bad frame or a stop does not count
// as a lost line.
bool endedByLineLoss(const std::optional<procedure::Failure>& failure) {
    return failure && failure->kind == Kind::LineLost;
}

QString refusalText(const procedure::LoadRefusal& refusal) {
    if (refusal.kind == procedure::LoadRefusal::Kind::ServerRunsLine) {
        // Names the settings at fault, joined by a slash.
        QStringList framing;
        for (const device::Item* item : refusal.framing) framing << nameOf(*item);
        return kServerRunsLine.arg(framing.join(QLatin1Char('/')));
    }
    // A code that the baud list does not know is shown as a question mark.
    const auto position = device::positionOfCode(device::CodeList::Baud, refusal.baudCode);
    const std::string_view rate =
        position ? device::nameOfPosition(device::CodeList::Baud, *position) : "?";
    return kUnreachableRate.arg(QLatin1String(rate.data(), qsizetype(rate.size())));
}

}  // namespace

ProfileLoadDialog::ProfileLoadDialog(ArbiterLink* link, device::ModuleProfile profile,
                                     MessageBoxes& messages, Context context, QWidget* parent)
    : QDialog(parent),
      link_(link),
      profile_(std::move(profile)),
      messages_(messages),
      context_(std::move(context)) {
    setObjectName(QStringLiteral("profileLoadDialog"));
    setWindowTitle(kTitle);
    // Closing deletes the dialog, so it has to be created with new, and a pointer kept elsewhere
    // goes stale.
    setAttribute(Qt::WA_DeleteOnClose);
    // The dialog owns the link from here on, and Qt deletes the link along with it.
    link_->setParent(this);

    status_ = new QLabel(kReading, this);
    status_->setObjectName(QStringLiteral("profileStatus"));
    status_->setWordWrap(true);
    // One row per settable item. start() fills the rows from the same list, because showRow() uses
    // a single index for both the table and the rows.
    table_ = readOnlyTable(QStringLiteral("profileTable"), kHeaders,
                           int(device::ModuleProfile::settableItems().size()), this);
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

    connect(write_, &QPushButton::clicked, this, &ProfileLoadDialog::writeClicked);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    // Closing while the module is being read ends that procedure. During a write this cannot fire,
    // since reject() returns early.
    connect(this, &QDialog::rejected, link_, &ArbiterLink::stop);
    // The running load asks for the port to be reopened with the new settings. The handler goes by
    // target_, which write() took from the comparison, and not by the signal's argument. The link
    // is told false when there is no target or the port could not follow.
    connect(link_, &ArbiterLink::relinkWanted, this, [this](const procedure::LineSettings&) {
        link_->relinked(target_ && context_.follow(*target_));
    });
    start();
}

// Begins a round, from the constructor or again from lineBack(), so everything left from an
// earlier round is cleared first.
void ProfileLoadDialog::start() {
    phase_ = Phase::Reading;
    result_.reset();
    lineLost_ = false;
    rows_.clear();
    // The file's values are known already and go into the table at once; the module's column stays
    // empty until compared().
    for (const device::Item* item : device::ModuleProfile::settableItems()) {
        ProfileRow row;
        row.item = item;
        row.file = profile_.value(*item);
        rows_.push_back(row);
    }
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    write_->setEnabled(false);
    // Without a valid address the round ends here. The line-loss mark stays off, so lineBack()
    // will not retry it.
    const auto station = context_.station();
    if (!station) {
        phase_ = Phase::Done;
        status_->setText(kReadFailed.arg(kNoStation));
        return;
    }
    status_->setText(kReading);
    link_->run<procedure::ProfileComparison>(
        procedure::compareModule(*link_, *station, profile_),
        [this](procedure::ProfileComparison& comparison) { compared(comparison); });
}

// Rebuilds all cells of one line from the row's state. The table owns its items and deletes the
// old ones when new ones are set, so no pointer to an item may be kept.
void ProfileLoadDialog::showRow(int index) {
    const ProfileRow& row = rows_[std::size_t(index)];
    const device::Item& item = *row.item;
    const auto shown = [&item](const std::optional<std::uint16_t>& raw) {
        return raw ? ItemTexts::valueText(item, *raw) : QString();
    };
    table_->setItem(index, ItemColumn, new QTableWidgetItem(ItemTexts::itemText(item)));
    table_->setItem(index, ModuleColumn, new QTableWidgetItem(shown(row.module)));
    table_->setItem(index, FileColumn,
                    new QTableWidgetItem(row.file ? shown(row.file) : kNotInFile));
    QString action;
    // The action means something only after the comparison; until then the row holds its default.
    // A row that is neither to be written nor the same leaves the cell empty.
    if (phase_ != Phase::Reading && row.module)
        action = row.action == ProfileRow::Action::Write  ? kWrite
                 : row.action == ProfileRow::Action::Same ? kSame
                                                          : QString();
    table_->setItem(index, ActionColumn, new QTableWidgetItem(action));
    QString result;
    // The result is empty until finished() has stored it, so this is false while the load runs.
    const bool restarted = result_ && result_->restarted;
    switch (row.outcome) {
        case ProfileRow::Outcome::Pending:
            break;
        case ProfileRow::Outcome::NotTried:
            result = kNotTried;
            break;
        case ProfileRow::Outcome::Written:
            // Starts from the value read back and adds how the check under the new settings went.
            // A row without such a check is marked as unchecked only when the module was restarted
            // and the load is over, so the note does not appear too early.
            result = shown(row.readBack);
            if (row.there == ProfileRow::There::Verified)
                result = kVerifiedThere.arg(result);
            else if (row.there == ProfileRow::There::Differs)
                result = kReadBackWrong.arg(result, kNotThere.arg(kReadBackDiffers));
            else if (row.there == ProfileRow::There::Failed)
                result = kReadBackWrong.arg(result, kNotThere.arg(failureText(row.failure)));
            else if (restarted && phase_ == Phase::Done)
                result = kNotVerifiedThere.arg(result);
            break;
        case ProfileRow::Outcome::WrittenUnread:
            // There is no read-back to show, so the file's value stands for what was written.
            result = kWrittenUnread.arg(shown(row.file), failureText(row.failure));
            break;
        case ProfileRow::Outcome::ReadBackDiffers:
            result = kReadBackWrong.arg(shown(row.readBack), kReadBackDiffers);
            break;
        case ProfileRow::Outcome::EchoDiffers:
            result = kFailedRow.arg(kEchoDiffers);
            break;
        case ProfileRow::Outcome::NotWritten:
            result = kFailedRow.arg(failureText(row.failure));
            break;
    }
    table_->setItem(index, ReadBackColumn, new QTableWidgetItem(result));
}

void ProfileLoadDialog::compared(procedure::ProfileComparison& comparison) {
    // A partial reading is not compared: the write button stays disabled. If the line was lost,
    // that is remembered for lineBack().
    if (!comparison.complete()) {
        phase_ = Phase::Done;
        lineLost_ = endedByLineLoss(comparison.reading.failure);
        status_->setText(kReadFailed.arg(failureText(comparison.reading.failure)));
        return;
    }
    // Kept because relinkText(), writeClicked(), write() and finished() all work from it later.
    comparison_ = comparison;
    rows_ = comparison_.rows;
    // Has to be set before the rows are drawn, as showRow() hides the action while the phase is
    // Reading.
    phase_ = Phase::Compared;
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    const auto id = comparison_.reading.hardwareId;
    // The path goes in last, so that a percent sign followed by a digit in a file name is not
    // taken for a place marker. A module without an ID leaves that place empty.
    QString text = kCompared.arg(comparison_.station)
                       .arg(id ? QString::number(*id) : QString())
                       .arg(QDir::toNativeSeparators(context_.file));
    // Settings the port could not follow are refused before anything is asked or sent.
    const auto refusal = procedure::loadRefusal(comparison_, link_->serverRunsLine());
    if (refusal) text += QLatin1Char('\n') + refusalText(*refusal);
    status_->setText(text);
    // After a refusal the comparison stays on show, but nothing can be written from it.
    write_->setEnabled(comparison_.anythingToWrite() && !refusal);
    // A module found to match is a load done too, and the log says so.
    if (!comparison_.anythingToWrite()) write();
}

// The settings the module will have after its restart, in words. Empty when the load changes no
// line setting, as there is no target then.
QString ProfileLoadDialog::relinkText() const {
    const auto to = procedure::lineTarget(comparison_);
    if (!to) return {};
    return kSettings.arg(to->station)
        .arg(ItemTexts::valueText(device::item("baud"), to->baud),
             ItemTexts::valueText(device::item("stop"), to->stop),
             ItemTexts::valueText(device::item("parity"), to->parity));
}

void ProfileLoadDialog::writeClicked() {
    // Writing is allowed only on a finished comparison, and once per comparison, because write()
    // changes the phase.
    if (phase_ != Phase::Compared) return;
    const auto changes = comparison_.lineChanges();
    // Only address and communication settings need a yes, since the port has to follow them. Other
    // values are written without a question.
    if (!changes.empty()) {
        QStringList lines;
        // Both values are read without a check, so a row counted as a line change must have the
        // module's value and the file's.
        for (const ProfileRow* row : changes)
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
    write();
}

// Reached from the button, or straight from compared() when nothing differs. In that case the
// procedure still runs, because its result is what finished() logs, and the status keeps the
// comparison text.
void ProfileLoadDialog::write() {
    // From here until finished() the dialog cannot be closed; reject() goes by this phase.
    phase_ = Phase::Writing;
    write_->setEnabled(false);
    close_->setEnabled(false);
    if (comparison_.anythingToWrite()) status_->setText(kWriting);
    // Set before the procedure starts, because the relink handler reads it while the load is
    // running.
    target_ = procedure::lineTarget(comparison_);
    procedure::LoadProgress progress;
    // Copies a changed row and redraws it at once, so that the table keeps up with the load.
    progress.rowChanged = [this](std::size_t index, const ProfileRow& row) {
        rows_[index] = row;
        showRow(int(index));
    };
    link_->run<LoadResult>(procedure::writeProfile(*link_, comparison_, progress),
                           [this](LoadResult& result) { finished(result); });
}

void ProfileLoadDialog::reject() {
    // Escape and the window's close button come through here too, not just the disabled button.
    // Letting them pass would emit the signal that stops the link and could leave the module half
    // written.
    if (phase_ == Phase::Writing) return;
    QDialog::reject();
}

// Says why the load stopped, for the status line and the log record. Needs result_, so finished()
// stores that first.
QString ProfileLoadDialog::stopText() const {
    using Stop = LoadResult::Stop;
    const LoadResult& result = *result_;
    // Taken before the kind of stop is known, so stoppedRow must be a valid index for every
    // result, even one that did not stop at a row.
    const ProfileRow& row = result.rows()[result.stoppedRow];
    switch (result.stop) {
        case Stop::None:
            // The empty text is also what the log record gets as its error when the load ran
            // through.
            return {};
        case Stop::Refused:
            return refusalText(*result.refusal);
        case Stop::NoRequest:
            return kNoRequest;
        case Stop::Restart:
            return kRestartFailed.arg(failureText(result.failure));
        case Stop::Relink:
            return kNoPortThere;
        case Stop::There:
            // The row tells whether another value came back or none. With no answer the text reads
            // 重启后以新设置读回: 模块无应答.
            return kNotThere.arg(row.there == ProfileRow::There::Differs
                                     ? kReadBackDiffers
                                     : failureText(row.failure));
        case Stop::Row:
            break;
    }
    // The load stopped at a single row, and its outcome gives the reason. Outcomes other than the
    // two mismatches are explained by the row's failure.
    switch (row.outcome) {
        case ProfileRow::Outcome::EchoDiffers:
            return kEchoDiffers;
        case ProfileRow::Outcome::ReadBackDiffers:
            return kReadBackDiffers;
        default:
            return failureText(row.failure);
    }
}

void ProfileLoadDialog::finished(LoadResult& result) {
    // Result and phase have to be in place before the rows are redrawn, because showRow() takes
    // the restart from one and the end of the load from the other.
    result_ = result;
    rows_ = result.rows();
    phase_ = Phase::Done;
    // The rows that waited for the restart say whether they were read there.
    for (int row = 0; row < table_->rowCount(); ++row) showRow(row);
    close_->setEnabled(true);
    const QString error = stopText();
    QString text;
    // write() left the comparison text standing in this case, so the note is added below it.
    if (!comparison_.anythingToWrite())
        text = status_->text() + QLatin1Char('\n') + kNothingToWrite;
    else if (result.verdict == LoadResult::Verdict::Ok)
        text = kDoneOk;
    else if (result.verdict == LoadResult::Verdict::Partial)
        text = kDonePartial.arg(error);
    else
        text = kDoneFailed.arg(error);
    // Looks for a line setting that the module has echoed. Without a restart such a setting is
    // stored but not yet in use, which the user has to be told.
    const bool lineWritten = std::any_of(rows_.begin(), rows_.end(), [](const ProfileRow& row) {
        return row.echoed() && row.item->lineSetting;
    });
    // At most one note is added: checked under the new settings, restarted but not checked there,
    // or written and waiting for a restart.
    if (result.verifiedThere)
        text += QLatin1Char('\n') + kRelinked.arg(relinkText());
    else if (result.restarted)
        text += QLatin1Char('\n') + kNotRelinked.arg(relinkText());
    else if (lineWritten)
        text += QLatin1Char('\n') + kLineNote;
    status_->setText(text);
    // The panel shows what the module now holds, so that its 设置 buttons do not undo the load.
    for (const ProfileRow& row : rows_)
        if (row.readBack) context_.showValue(*row.item, *row.readBack);
    // The loss may be recorded on a row or on the load as a whole, for example at the restart, so
    // both are looked at.
    lineLost_ = std::any_of(rows_.begin(), rows_.end(),
                            [](const ProfileRow& row) { return endedByLineLoss(row.failure); }) ||
                endedByLineLoss(result.failure);
    // A local time in ISO form carries no offset. With the fixed offset applied the record reads
    // like 14:00:00+08:00 and stays clear in another time zone.
    const QString now = QDateTime::currentDateTime()
                            .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                            .toString(Qt::ISODate);
    // The module has already been changed at this point, so a log that fails is reported but does
    // not alter the verdict. The box blocks and therefore comes after all other state is updated.
    if (const auto logError = device::CommissionLog::append(
            context_.logPath, result.record(now, context_.file, context_.port, error)))
        messages_.show(kLogFailed.arg(*logError), kTitle, MessageBoxes::Icon::Information);
}

void ProfileLoadDialog::lineBack() {
    // Starts over only if the last round ended through a lost line and no procedure is running.
    // The module is then read and compared afresh, and whatever still differs waits for another
    // press of the write button.
    if (!lineLost_ || phase_ != Phase::Done) return;
    start();
}
