/*
 * Runs a search for compressed streams on a worker thread and lists what it finds in a sortable
 * table, passing the offset of a chosen row to a callback. Start reads the fields into options,
 * makes a Run shared by the window and the worker, and launches the thread. The worker writes its
 * findings into the Run and posts a call to the UI thread, which joins the worker and shows the
 * result or the error. running_ is set for as long as a search is current and is touched on the UI
 * thread alone; a posted call whose Run is no longer running_ does nothing. The cells keep their
 * numbers in item data, so their texts can be rebuilt when the language changes.
 */
#include "ui/scan_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <thread>

#include "app/scan_command.h"
#include "app/user_interface.h"
#include "text/hex_text.h"
#include "ui/core_messages.h"
#include "ui/language.h"

namespace korvane::ui {

namespace {

// A cell shown as text, sorted by its number.
// The codec as the window names it, as "Сжатие" → "Формат сжатия" does.
const char* CodecCaption(Codec codec) {
    // Returns the untranslated source text, which the caller passes to Korvane::tr. Lz10 has no
    // case of its own and takes the default.
    switch (codec) {
        case Codec::Lz11: return QT_TRANSLATE_NOOP("Korvane", "LZ77 DS (0x11)");
        case Codec::Huff4: return QT_TRANSLATE_NOOP("Korvane", "Хаффман, 4 бита");
        case Codec::Huff8: return QT_TRANSLATE_NOOP("Korvane", "Хаффман, 8 бит");
        case Codec::Rle: return QT_TRANSLATE_NOOP("Korvane", "RLE");
        default: return QT_TRANSLATE_NOOP("Korvane", "LZ77");
    }
}

// Comparing numbers keeps the order right where text would not: as strings "100" comes before
// "20". The number sits in Qt::UserRole, where ChooseRow and ShowCellTexts also read it, so that
// role must not be reused for anything else.
class NumberItem : public QTableWidgetItem {
public:
    NumberItem(const QString& text, std::uint64_t number) : QTableWidgetItem(text) {
        setData(Qt::UserRole, QVariant::fromValue<qulonglong>(number));
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    bool operator<(const QTableWidgetItem& other) const override {
        return data(Qt::UserRole).toULongLong() < other.data(Qt::UserRole).toULongLong();
    }
};

QString Hex(std::uint32_t value) { return QString::fromStdString(HexNumber(value)); }

// The order must match the header texts given in the constructor; kColumns is the column count,
// not a column.
enum Column { kOffset, kSize, kPacked, kPointer, kCodec, kColumns };

// The scan's thread asks nothing and shows nothing; the main window has
// already said what reading the file has to say.
class QuietInterface : public UserInterface {
public:
    std::optional<std::filesystem::path> AskFileName(FileDialog) override { return std::nullopt; }
    void ShowMessage(const std::string&) override {}
    void Warn(const std::string&) override {}
    bool Confirm(const std::string&) override { return false; }
    void SetProgressMax(std::int32_t) override {}
    void ShowProgress() override {}
    void SetProgress(std::int32_t) override {}
    void HideProgress() override {}
    void EnableMenuItem(MenuItem) override {}
};

// The size cell's: by how many bytes the last reference runs past the size.
constexpr int kOverrunRole = Qt::UserRole + 1;
// The pointer cell's: how many words point at the stream.
constexpr int kPointerCountRole = Qt::UserRole + 2;

}  // namespace

// Shared by the window, the worker and the posted call, so it outlives a window closed in the
// middle of a search. The atomics are what both threads use while the search runs; result,
// pointers and error belong to the worker until it has been joined.
struct ScanWindow::Run {
    Workspace workspace;
    ScanOptions options;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{1};
    std::atomic<bool> stop{false};
    ScanResult result;
    std::vector<PointerTally> pointers;  // of result.streams, in their order
    std::string error;
    // Must be joined before the last reference to the Run goes, since destroying a joinable
    // std::thread ends the program.
    std::thread worker;
};

ScanWindow::ScanWindow(const Workspace& workspace, std::function<void(std::uint32_t)> chosen, QWidget* parent)
    : QWidget(parent, Qt::Window), workspace_(workspace), chosen_(std::move(chosen)) {
    setObjectName("FScan");
    SetCaption(this, QT_TRANSLATE_NOOP("Korvane", "Поиск LZ77-потоков"));

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QHBoxLayout;
    const auto addLabel = [this, fields](const char* source) {
        auto* label = new QLabel(this);
        SetCaption(label, source);
        fields->addWidget(label);
    };
    addLabel(QT_TRANSLATE_NOOP("Korvane", "Выравнивание:"));
    alignment_ = new QComboBox(this);
    alignment_->setObjectName("ScanAlignment");
    for (int a : {1, 2, 4}) alignment_->addItem(QString::number(a), a);
    // Index 2 is the last of 1, 2, 4, so the search starts out aligned to 4.
    alignment_->setCurrentIndex(2);
    fields->addWidget(alignment_);
    addLabel(QT_TRANSLATE_NOOP("Korvane", "Размер от:"));
    // Start reads both limits with HexToInt, so the default 20 means 32 bytes and 40000 means
    // 262144.
    minSize_ = new QLineEdit("20", this);
    minSize_->setObjectName("ScanMinSize");
    minSize_->setMaximumWidth(80);
    fields->addWidget(minSize_);
    addLabel(QT_TRANSLATE_NOOP("Korvane", "до:"));
    maxSize_ = new QLineEdit("40000", this);
    maxSize_->setObjectName("ScanMaxSize");
    maxSize_->setMaximumWidth(80);
    // Room for six digits beside the frame, whatever the style's margins.
    for (QLineEdit* field : {minSize_, maxSize_}) {
        QStyleOptionFrame frame;
        frame.initFrom(field);
        const QSize room = field->style()->sizeFromContents(
            QStyle::CT_LineEdit, &frame, QSize(field->fontMetrics().horizontalAdvance("FFFFFF") + 8, 0), field);
        // A room of 96 fixes the field at 96; 70 lets it grow from 70 to 80; 130 gives a minimum
        // of 120 and a maximum of 130. The larger of the two bounds is thus still the maximum.
        field->setMinimumWidth(std::min(room.width(), 120));
        field->setMaximumWidth(std::max(room.width(), 80));
    }
    fields->addWidget(maxSize_);
    all_ = new QCheckBox(this);
    SetCaption(all_, QT_TRANSLATE_NOOP("Korvane", "Все чистые потоки"));
    all_->setObjectName("ScanAll");
    SetToolTip(all_, QT_TRANSLATE_NOOP("Korvane", "Также потоки, которые не записал бы ни один упаковщик"));
    fields->addWidget(all_);
    addLabel(QT_TRANSLATE_NOOP("Korvane", "Формат:"));
    codecs_ = new QComboBox(this);
    codecs_->setObjectName("ScanCodecs");
    const struct {
        const char* caption;
        std::uint32_t bits;
    } codecChoices[] = {
        {QT_TRANSLATE_NOOP("Korvane", "LZ77"), CodecBit(Codec::Lz10)},
        {QT_TRANSLATE_NOOP("Korvane", "LZ77 DS (0x11)"), CodecBit(Codec::Lz11)},
        {QT_TRANSLATE_NOOP("Korvane", "Хаффман, 4 бита"), CodecBit(Codec::Huff4)},
        {QT_TRANSLATE_NOOP("Korvane", "Хаффман, 8 бит"), CodecBit(Codec::Huff8)},
        {QT_TRANSLATE_NOOP("Korvane", "RLE"), CodecBit(Codec::Rle)},
        {QT_TRANSLATE_NOOP("Korvane", "Все форматы"), CodecBit(Codec::Lz10) | CodecBit(Codec::Lz11) |
                                                          CodecBit(Codec::Huff4) | CodecBit(Codec::Huff8) |
                                                          CodecBit(Codec::Rle)},
    };
    for (const auto& choice : codecChoices) {
        // The bits go into Qt::UserRole, from where currentData() hands them to Start.
        codecs_->addItem(Korvane::tr(choice.caption), choice.bits);
        // The Russian source, for the texts in another language.
        codecs_->setItemData(codecs_->count() - 1, QString::fromUtf8(choice.caption), Qt::UserRole + 1);
    }
    fields->addWidget(codecs_);
    fields->addStretch();
    start_ = new QPushButton(Korvane::tr("Искать"), this);
    start_->setObjectName("ScanStart");
    fields->addWidget(start_);
    layout->addLayout(fields);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);

    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName("ScanTable");
    SetHeaderTexts(table_, {QT_TRANSLATE_NOOP("Korvane", "Адрес"), QT_TRANSLATE_NOOP("Korvane", "Размер"),
                            QT_TRANSLATE_NOOP("Korvane", "Сжато"), QT_TRANSLATE_NOOP("Korvane", "Указатель"),
                            QT_TRANSLATE_NOOP("Korvane", "Формат")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Set before sorting is enabled, because enabling it sorts at once by whatever the indicator
    // shows.
    table_->horizontalHeader()->setSortIndicator(kOffset, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    layout->addWidget(table_, 1);

    status_ = new QLabel(this);
    status_->setObjectName("ScanStatus");
    layout->addWidget(status_);

    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (!running_) return;
        const std::uint64_t total = std::max<std::uint64_t>(running_->total.load(), 1);
        // Scaled to the bar's range of 0 to 1000: 0x40000 done of 0x100000 gives 250.
        progress_->setValue(static_cast<int>(running_->done.load() * 1000 / total));
    });
    // One button serves both ways. After a stop request Running() stays true until the worker's
    // posted call arrives, so a second click asks to stop again and does not start a new search.
    connect(start_, &QPushButton::clicked, this, [this] { Running() ? Stop() : Start(); });
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { ChooseRow(row); });
    // Activating the row that is already current changes no cell, so currentCellChanged stays
    // silent; this connection lets the user choose it again.
    connect(table_, &QTableWidget::cellActivated, this, [this](int row, int) { ChooseRow(row); });
    resize(520, 480);
}

// Blocks until the worker notices the stop flag and ends. Its posted call may still be waiting
// then; it finds the QPointer null and returns.
ScanWindow::~ScanWindow() {
    if (running_) {
        running_->stop = true;
        if (running_->worker.joinable()) running_->worker.join();
    }
}

QString ScanWindow::StatusText() const { return status_->text(); }

void ScanWindow::Start() {
    if (running_) return;
    ScanOptions options;
    // The options are read and checked before anything is changed, so a bad field leaves the old
    // list in place and shows the error in the status line.
    try {
        options.alignment = static_cast<std::uint32_t>(alignment_->currentData().toInt());
        options.minSize = static_cast<std::uint32_t>(HexToInt(minSize_->text().trimmed().toStdString()));
        options.maxSize = static_cast<std::uint32_t>(HexToInt(maxSize_->text().trimmed().toStdString()));
        options.all = all_->isChecked();
        options.codecs = codecs_->currentData().toUInt();
        CheckScanOptions(options);
    } catch (const std::exception& e) {
        ShowError(WindowText(e.what()));
        return;
    }
    auto run = std::make_shared<Run>();
    // A workspace of its own that reads the file whole, so that the main
    // window may reload or write its file while the scan runs.
    run->workspace.RomFileName = workspace_.RomFileName;
    run->workspace.RomHold = RomHolding::Copy;
    run->options = options;
    running_ = run;
    table_->setRowCount(0);
    progress_->setValue(0);
    start_->setText(Korvane::tr("Остановить"));
    // Takes off the red that ShowError may have left.
    status_->setStyleSheet({});
    tally_.reset();
    status_->setText(Korvane::tr("Поиск…"));
    poll_->start();

    // The posted call may run after the window is gone, and a QPointer turns null when that
    // happens.
    QPointer<ScanWindow> self(this);
    // The worker may finish before this assignment does, but its posted call waits for the UI
    // thread's event loop, so run->worker is set by the time it is joined there.
    run->worker = std::thread([self, run] {
        ScanControl control;
        control.stop = &run->stop;
        control.progress = [&run](std::uint64_t done, std::uint64_t total) {
            run->total = total;
            run->done = done;
        };
        try {
            QuietInterface quiet;
            run->result = ScanCommand(run->workspace, run->options, quiet, control);
            // Takes the same stop flag, so stopping also cuts this pass short. Show copes with a
            // tally list shorter than the list of streams.
            run->pointers = TallyPointers(run->workspace.RomImage(), run->result.streams, &run->stop);
        } catch (const std::exception& e) {
            // An exception leaving the thread's function would end the program, so its text is
            // kept for the UI thread to show.
            run->error = e.what();
        }
        // Queued to qApp and not to the window, which may be destroyed meanwhile; widgets are
        // touched on the UI thread alone.
        QMetaObject::invokeMethod(
            qApp,
            [self, run] {
                // True after Clear, or after Clear and a new Start. Clear has joined this worker
                // already, and the newer search's state must be left alone.
                if (!self || self->running_ != run) return;
                run->worker.join();
                // Reset before the result is shown and Finished is emitted, so a slot connected to
                // Finished sees Running() false and may start another search.
                self->running_.reset();
                self->poll_->stop();
                self->start_->setText(Korvane::tr("Искать"));
                if (!run->error.empty())
                    self->ShowError(WindowText(run->error));
                else
                    self->Show(run->result, run->pointers);
                // Emitted after a failure or a stop as well as after a full search, but not for
                // one dropped by Clear.
                emit self->Finished();
            },
            Qt::QueuedConnection);
    });
}

// Waits for the worker on the UI thread, unlike Stop, which returns at once and lets the partial
// result be listed.
void ScanWindow::Clear() {
    if (running_) {
        running_->stop = true;
        if (running_->worker.joinable()) running_->worker.join();
        // Its result, already posted, finds itself no longer the current run.
        running_.reset();
        poll_->stop();
        start_->setText(Korvane::tr("Искать"));
    }
    table_->setRowCount(0);
    progress_->setValue(0);
    tally_.reset();
    status_->setStyleSheet({});
    status_->clear();
}

void ScanWindow::Stop() {
    if (running_) running_->stop = true;
}

void ScanWindow::Show(const ScanResult& result, const std::vector<PointerTally>& pointers) {
    // With sorting on, setting a cell of the sorted column could move its row, and the remaining
    // cells would land in another one.
    table_->setSortingEnabled(false);
    table_->setRowCount(static_cast<int>(result.streams.size()));
    int row = 0;
    for (const FoundStream& s : result.streams) {
        table_->setItem(row, kOffset, new NumberItem(Hex(s.offset), s.offset));
        auto* size = new NumberItem(Hex(s.size), s.size);
        size->setData(kOverrunRole, QVariant::fromValue<qulonglong>(s.overrun));
        table_->setItem(row, kSize, size);
        table_->setItem(row, kPacked, new NumberItem(Hex(s.packed), s.packed));
        // Sorted by where the first pointer is; a stream without one last.
        const PointerTally tally = static_cast<std::size_t>(row) < pointers.size() ? pointers[static_cast<std::size_t>(row)]
                                                                                    : PointerTally{};
        // The largest 64-bit number puts streams without a pointer last in ascending order. The
        // text is left empty here for ShowCellTexts to fill.
        auto* pointer = new NumberItem(QString(), tally.count == 0 ? ~0ull : tally.first);
        pointer->setData(kPointerCountRole, QVariant::fromValue<qulonglong>(tally.count));
        table_->setItem(row, kPointer, pointer);
        table_->setItem(row, kCodec, new NumberItem(QString(), static_cast<std::uint64_t>(s.codec)));
        ++row;
    }
    // Comes before the columns are resized, so that the widths fit the pointer and codec texts.
    ShowCellTexts();
    // Sorts at once by the column the header indicates, so the user's choice carries over from one
    // search to the next.
    table_->setSortingEnabled(true);
    table_->resizeColumnsToContents();
    // A stopped search leaves the bar where it stood.
    progress_->setValue(result.stopped ? progress_->value() : 1000);
    tally_ = Tally{result.streams.size(), result.stopped};
    ShowTally();
}

void ScanWindow::ShowCellTexts() {
    // Rows stay where they are while their texts change.
    const bool sorting = table_->isSortingEnabled();
    table_->setSortingEnabled(false);
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (QTableWidgetItem* size = table_->item(row, kSize)) {
            const qulonglong overrun = size->data(kOverrunRole).toULongLong();
            size->setToolTip(overrun == 0 ? QString()
                                          : Korvane::tr("Последняя ссылка выходит за размер на %n байт", nullptr,
                                                        static_cast<int>(overrun)));
        }
        if (QTableWidgetItem* pointer = table_->item(row, kPointer)) {
            const qulonglong count = pointer->data(kPointerCountRole).toULongLong();
            const QString first = Hex(static_cast<std::uint32_t>(pointer->data(Qt::UserRole).toULongLong()));
            // With a count of 3 the cell shows the first address and "и ещё 2". With a count of 0
            // the stored number is the sorting filler, so first is not used.
            pointer->setText(count == 0   ? QString()
                             : count == 1 ? first
                                          : Korvane::tr("%1 (и ещё %2)").arg(first).arg(count - 1));
        }
        if (QTableWidgetItem* codec = table_->item(row, kCodec))
            codec->setText(Korvane::tr(CodecCaption(static_cast<Codec>(codec->data(Qt::UserRole).toULongLong()))));
    }
    table_->setSortingEnabled(sorting);
}

// tally_ must hold a value; Show sets it just before the call and changeEvent checks it.
void ScanWindow::ShowTally() {
    status_->setText((tally_->stopped ? Korvane::tr("Поиск остановлен. ") : QString()) +
                     Korvane::tr("Найдено потоков: %1").arg(tally_->streams));
}

void ScanWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        start_->setText(Running() ? Korvane::tr("Остановить") : Korvane::tr("Искать"));
        // When no search runs and tally_ is empty, the line holds an error or nothing and is left
        // as it is.
        if (Running())
            status_->setText(Korvane::tr("Поиск…"));
        else if (tally_)
            ShowTally();
        ShowCellTexts();
        for (int i = 0; i < codecs_->count(); ++i)
            codecs_->setItemText(i, Korvane::tr(codecs_->itemData(i, Qt::UserRole + 1).toString().toUtf8().constData()));
    }
    QWidget::changeEvent(event);
}

void ScanWindow::ChooseRow(int row) {
    // The row is -1 when the table loses its current cell, as on clearing, and a row may exist
    // before its cells are set. The offset comes from the cell because sorting makes row numbers
    // differ from the order of the result.
    if (row < 0 || !table_->item(row, kOffset)) return;
    chosen_(static_cast<std::uint32_t>(table_->item(row, kOffset)->data(Qt::UserRole).toULongLong()));
}

void ScanWindow::ShowError(const QString& text) {
    // Without this a language change would replace the error with the count of an earlier search,
    // still in red.
    tally_.reset();
    status_->setStyleSheet("color: #b00020;");
    status_->setText(text);
}

}  // namespace korvane::ui
