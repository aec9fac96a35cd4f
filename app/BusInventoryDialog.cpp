/*
 * Runs one listing of a bus at a time and shows it as it grows. A start gets a link, a plan and an
 * end callback from make_ and launches takeInventory on that link; the observer then drives the
 * status text, the progress bar and the table, while addRow also keeps each find in found_. When
 * the run ends, finished resets the buttons and records in cutShort_ why a list is incomplete, and
 * only then does the callback from make_ run. The CSV is built from found_ and cutShort_, not from
 * the table, so each start clears both.
 */
#include "BusInventoryDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ArbiterLink.h"
#include "FileDialogs.h"
#include "InventoryRules.h"
#include "ItemTable.h"
#include "ItemTexts.h"
#include "MessageBoxes.h"
#include "MonotonicClock.h"
#include "ReadOnlyTable.h"
#include "TextFile.h"

namespace {

using procedure::Answer;
using procedure::RangeEnd;

const QString kTitle = QStringLiteral("总线清单");
// 速率 is the rate the port ran at when the station answered; 波特率 the one the module holds.
const QStringList kHeaders = {QStringLiteral("速率"),   QStringLiteral("地址"),
                              QStringLiteral("ID"),     QStringLiteral("传感器类型"),
                              QStringLiteral("波特率"), QStringLiteral("停止位"),
                              QStringLiteral("校验"),   QStringLiteral("问题")};
// Item names for the four headings from 传感器类型 to 校验. addRow fills cells by position, so this order
// and kHeaders have to change together.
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
// What a station said instead of its values.
const QString kNoAnswer = QStringLiteral("模块无应答");
const QString kException = QStringLiteral("模块拒绝 (异常码 %1)");
const QString kBadAnswer = QStringLiteral("应答无效");
// Replies that are not whole frames from the station asked, read after read: two modules at
// one address answer together and garble each other.
const QString kPossibleConflict = QStringLiteral("连续 %1 次%2 (地址冲突?)");
// The station being asked, at a rate when the list goes through the rates, and the time left.
const QString kAsking = QStringLiteral("正在询问地址 %1");
const QString kAskingAtRate = QStringLiteral("正在询问地址 %1 (%2 bit/s)");
const QString kTimeLeft = QStringLiteral("，剩余约 %1 秒");
// How the list ended when it was cut short: in the dialog, in a message and in the CSV.
const QString kLineLostAt = QStringLiteral("询问地址 %1 时线路中断，清单不完整");
const QString kStoppedAt = QStringLiteral("询问地址 %1 时停止，清单不完整");
const QString kRateNotOpened = QStringLiteral("端口无法以 %1 bit/s 打开，清单不完整");
const QString kDone = QStringLiteral("完成，找到 %1 个模块");
// Modbus gives stations 1 to 247 to modules; 0 is the broadcast every module answers here.
constexpr int kFirstStation = 1;
constexpr int kLastStation = 247;
constexpr int kMsPerSecond = 1000;

// A rate of 0 gives an empty text, so the table and the CSV show a blank for it.
QString rateText(std::int32_t rate) {
    return rate != 0 ? QString::number(rate) : QString();
}

}  // namespace

BusInventoryDialog::BusInventoryDialog(MakeInventory make, FileDialogs& files,
                                       MessageBoxes& messages, const MonotonicClock& clock,
                                       QWidget* parent)
    : QDialog(parent), make_(std::move(make)), files_(files), messages_(messages), clock_(clock) {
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
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("inventoryStatus"));
    table_ = readOnlyTable(QStringLiteral("inventoryTable"), kHeaders, 0, this);

    auto* buttons = new QDialogButtonBox(this);
    start_ = buttons->addButton(kStart, QDialogButtonBox::ActionRole);
    start_->setObjectName(QStringLiteral("inventoryStart"));
    stop_ = buttons->addButton(kStop, QDialogButtonBox::ActionRole);
    stop_->setObjectName(QStringLiteral("inventoryStop"));
    stop_->setEnabled(false);
    save_ = buttons->addButton(kSave, QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("inventorySave"));
    // There is nothing to save before a run has ended: finished enables the button and the next
    // start disables it again.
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
    layout->addWidget(status_);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(680, 360);

    connect(start_, &QPushButton::clicked, this, &BusInventoryDialog::startClicked);
    connect(stop_, &QPushButton::clicked, this, &BusInventoryDialog::stop);
    connect(save_, &QPushButton::clicked, this, &BusInventoryDialog::saveClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Closing by the button, by Esc or by the window frame ends in rejected, so a run is told to
    // stop whichever way the user leaves.
    connect(this, &QDialog::rejected, this, &BusInventoryDialog::stop);
}

// The observer's lambdas hold this dialog. Left to the clean-up of child objects in the base
// class, the link would be deleted only after found_ and the other members are gone.
BusInventoryDialog::~BusInventoryDialog() {
    // The run reports to this dialog: it ends with it.
    delete link_;
}

// link_ is a QPointer and turns null when the link is deleted; a link whose run has ended can
// still be set, hence both tests.
bool BusInventoryDialog::running() const {
    return link_ && link_->isRunning();
}

// Only passes the request to the link. The buttons and the status text are changed in finished,
// when the run reports its end.
void BusInventoryDialog::stop() {
    if (running()) link_->stop();
}

void BusInventoryDialog::keyPressEvent(QKeyEvent* event) {
    // Esc stops a running list and keeps what it found on show; otherwise it closes.
    if (event->key() == Qt::Key_Escape && running()) {
        // The base class must not see this key: QDialog answers Esc with reject, which would close
        // the dialog and lose the list.
        stop();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BusInventoryDialog::startClicked() {
    if (running()) return;
    // The link of the previous run is still held here after its end. deleteLater leaves its
    // deletion to the event loop, and link_ is pointed at the new one below.
    if (link_) link_->deleteLater();
    const int first = first_->value();
    // A last address below the first is raised to it: 20 to 5 asks station 20 alone. The spin
    // boxes end at 247, so both values fit the 8 bits that make_ takes.
    const int last = std::max(first, last_->value());
    Run run = make_(std::uint8_t(first), std::uint8_t(last), rates_->currentData().toBool());
    link_ = run.link;
    link_->setParent(this);
    found_.clear();
    cutShort_.clear();
    table_->setRowCount(0);
    // A first total for the bar, used until the observer's progress brings its own. It counts one
    // pass over the range for each rate, but a single pass when serverRunsLine is true or the plan
    // has no rates. With 5 rates and stations 1 to 247 that is 5 * 247 = 1235 steps.
    const int rounds =
        run.link->serverRunsLine() || run.plan.rates.empty() ? 1 : int(run.plan.rates.size());
    total_ = rounds * (last - first + 1);
    done_ = 0;
    startedMs_ = clock_.nowMs();
    progress_->setRange(0, total_);
    progress_->setValue(0);
    start_->setEnabled(false);
    // asking reads this box during the run to choose its wording, so the choice must not change
    // until finished. The address boxes can stay enabled because their values were copied above.
    rates_->setEnabled(false);
    stop_->setEnabled(true);
    save_->setEnabled(false);

    procedure::InventoryObserver observer;
    observer.asking = [this](std::int32_t rate, std::uint8_t station) { asking(rate, station); };
    observer.progress = [this](int done, int total) {
        done_ = done;
        total_ = total;
        progress_->setRange(0, total);
        progress_->setValue(done);
    };
    observer.found = [this](const procedure::InventoryFound& found) { addRow(found); };
    // Taken out of run so that the closure below can own it: run is a local and is gone long
    // before an asynchronous run ends.
    auto ended = std::move(run.ended);
    link_->run<procedure::InventoryResult>(
        procedure::takeInventory(*link_, run.plan, std::move(observer)),
        [this, ended = std::move(ended)](procedure::InventoryResult& result) {
            // The dialog settles its own state first, so the callback finds running's buttons,
            // status and cutShort_ already up to date.
            finished(result);
            ended(result);
        });
}

// Names the rate only when all rates were chosen and the rate is not 0; otherwise the address
// alone is shown.
void BusInventoryDialog::asking(std::int32_t rate, std::uint8_t station) {
    QString text = rate != 0 && rates_->currentData().toBool()
                       ? kAskingAtRate.arg(station).arg(rate)
                       : kAsking.arg(station);
    // The time left, from the pace so far.
    if (done_ > 0) {
        // Needs at least one finished step, as done_ is the divisor. With 10 of 247 steps done in
        // 1050 ms, 1050 * 237 / 10 gives 24885 ms, and rounding up to whole seconds shows 25.
        const std::int64_t spentMs = clock_.nowMs() - startedMs_;
        const std::int64_t leftMs = spentMs * (total_ - done_) / done_;
        text += kTimeLeft.arg((leftMs + kMsPerSecond - 1) / kMsPerSecond);
    }
    status_->setText(text);
}

// A conflict is tested first and so hides any failure of the reading. An empty text means that the
// station answered without a problem.
QString BusInventoryDialog::problemText(const procedure::InventoryFound& found) const {
    if (found.conflict)
        return kPossibleConflict.arg(device::InventoryRules::kConflictTries).arg(kBadAnswer);
    const auto& failure = found.reading.failure;
    if (!failure) return {};
    switch (failure->kind) {
        case Answer::Kind::Exception:
            // Two hexadecimal digits, padded with a zero: code 10 becomes "0a" and then "0A".
            // toUpper runs over the whole text, but the Chinese characters have no case to change.
            return kException.arg(int(failure->exceptionCode), 2, 16, QLatin1Char('0')).toUpper();
        case Answer::Kind::BadFrame:
            return kBadAnswer;
        default:
            return kNoAnswer;
    }
}

// Keeps the find for csv and shows it at once. The calls to put follow the order of kHeaders, each
// moving one column on, so a value that was not read must still put an empty cell.
void BusInventoryDialog::addRow(const procedure::InventoryFound& found) {
    found_.push_back(found);
    const int row = table_->rowCount();
    table_->insertRow(row);
    int column = 0;
    const auto put = [&](const QString& text) {
        table_->setItem(row, column++, new QTableWidgetItem(text));
    };
    put(rateText(found.rate));
    put(QString::number(found.station));
    put(found.reading.hardwareId ? QString::number(*found.reading.hardwareId) : QString());
    for (const char* name : kItemColumns) {
        const device::Item& item = device::item(name);
        const auto raw = found.reading.value(item);
        put(raw ? ItemTexts::valueText(item, *raw) : QString());
    }
    put(problemText(found));
}

// Handles each end of a run, complete or not. Saving is enabled in every case, because a partial
// list is worth keeping and csv marks it as such.
void BusInventoryDialog::finished(const procedure::InventoryResult& result) {
    start_->setEnabled(true);
    rates_->setEnabled(true);
    stop_->setEnabled(false);
    save_->setEnabled(true);
    switch (result.end.why) {
        case RangeEnd::Why::Done:
            // Returns with cutShort_ still empty from the start, which is how csv knows that the
            // list is whole.
            status_->setText(kDone.arg(result.found.size()));
            return;
        case RangeEnd::Why::LineLost:
            cutShort_ = kLineLostAt.arg(result.end.station);
            break;
        case RangeEnd::Why::Stopped:
            cutShort_ = kStoppedAt.arg(result.end.station);
            break;
        case RangeEnd::Why::RateNotOpened:
            cutShort_ = kRateNotOpened.arg(result.end.rate);
            break;
    }
    status_->setText(cutShort_);
    // The user's own 关闭 or scan needs no telling; a line that went by itself does.
    if (result.end.why == RangeEnd::Why::LineLost && result.end.lostReason != kLineTaken)
        messages_.show(cutShort_, kTitle, MessageBoxes::Icon::Warning);
}

// Each row is the rate, the station, the ID, the listed settings and the problem text, and has to
// match the order of csvColumns, which supplies the header.
QString BusInventoryDialog::csv() const {
    const auto join = [](const QStringList& fields) { return fields.join(QLatin1Char(',')); };
    QStringList lines{join(device::InventoryRules::csvColumns())};
    for (const procedure::InventoryFound& found : found_) {
        QStringList fields{
            rateText(found.rate), QString::number(found.station),
            found.reading.hardwareId ? QString::number(*found.reading.hardwareId) : QString()};
        for (const std::string_view name : device::InventoryRules::kListedSettings) {
            const device::Item& item = device::item(name);
            const auto raw = found.reading.value(item);
            // The file gets the value in the form jsonValue gives it, while the table shows
            // ItemTexts' display text. A value that is missing or has no such form leaves an empty
            // field, so later columns keep their place.
            const auto json = raw ? device::ModuleProfile::jsonValue(item, *raw) : std::nullopt;
            fields << (json ? json->toVariant().toString() : QString());
        }
        fields << problemText(found);
        lines << join(fields);
    }
    // A list cut short says so where a reader of the table looks last: the note of a last row.
    if (!cutShort_.isEmpty()) {
        // One blank for each column but the last, so that the note falls in the column of the
        // problem texts: with 8 columns, 7 blanks and then the note.
        QStringList note(device::InventoryRules::csvColumns().size() - 1, QString());
        note << cutShort_;
        lines << join(note);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void BusInventoryDialog::saveClicked() {
    const QString path = files_.saveFileName(this, kTitle, kSuggestedName, kFilter);
    // An empty path means the user cancelled, so nothing is written and no message appears.
    if (path.isEmpty()) return;
    const QString failure = writeUtf8TextFile(path, csv());
    if (!failure.isEmpty())
        messages_.show(kSaveFailed.arg(QDir::toNativeSeparators(path), failure), kTitle,
                       MessageBoxes::Icon::Warning);
}
