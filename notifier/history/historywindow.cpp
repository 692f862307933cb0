/*
 * Shows the history of one watch in a dialog: a chart for a numeric reading or a table of word
 * changes for a text one, with a table of all records below and an export to CSV. reload() reads
 * the shown range from the source into data, refills the reading list and the records, then calls
 * draw(), which picks the upper view. A new range goes through reload(); a new reading needs only
 * draw(), since data covers the readings together. Mouse and arrow keys arrive as signals of the
 * chart view and both end in showPointer(). changeTimes and cursor belong to the last drawing and
 * start afresh with the next.
 */
#include "notifier/history/historywindow.h"

#include "gui/designlook.h"
#include "locale/gettext.h"
#include "notifier/history/historytables.h"

#include <QAccessible>
#include <QAreaSeries>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace kwillwatch {

namespace {

// More changes than this in a stretch are thinned for drawing: a chart is
// rarely wider than this many pixels.
constexpr int MaxDrawnChanges = 2000;

const QColor LineColour(0x1f, 0x5f, 0xa8);
const QColor AlertColour(0xc0, 0x1c, 0x28);
// The fourth number is the alpha, out of 255, so the bands are see-through and the grid stays
// visible behind them.
const QColor UnreadableColour(0x70, 0x70, 0x70, 70);
const QColor SignedOutColour(0xe0, 0x8a, 0x00, 80);

// Day and Week have fixed formats, whatever dates they touch; the other ranges go by length. An
// All stretch of 5 days gets weekday and time, one of 40 days gets day and month, one of 400 days
// month and year. daysTo() counts changes of date, so 23:00 to 01:00 is already one day.
QString axisFormat(HistoryRange range, const Stretch &stretch)
{
    qint64 days = stretch.from.daysTo(stretch.to);
    switch (range) {
    case HistoryRange::Day:
        days = 1;
        break;
    case HistoryRange::Week:
        days = 7;
        break;
    default:
        break;
    }
    if (days <= 1)
        return QStringLiteral("HH:mm");
    if (days <= 7)
        return QStringLiteral("ddd HH:mm");
    if (days <= 62)
        return QStringLiteral("d MMM");
    return QStringLiteral("MMM yyyy");
}

// Stretches drawn as one area: the upper line rises to the top at each
// band's start and falls at its end, the lower one lies along the bottom.
QAreaSeries *bands(const QList<Band> &list, double bottom, double top, const Stretch &stretch,
                   const QString &name, const QColor &colour)
{
    auto *upper = new QLineSeries;
    QList<QPointF> points;
    points.reserve(list.size() * 4);
    // A band from 10 to 20 with bottom 0 and top 5 gives (10,0), (10,5), (20,5), (20,0). Between
    // two bands the upper line lies on the lower one, so nothing is filled there.
    for (const Band &b : list) {
        points << QPointF(b.from, bottom) << QPointF(b.from, top) << QPointF(b.to, top)
               << QPointF(b.to, bottom);
    }
    upper->replace(points);
    auto *lower = new QLineSeries;
    lower->append(stretch.from.toMSecsSinceEpoch(), bottom);
    lower->append(stretch.to.toMSecsSinceEpoch(), bottom);
    auto *area = new QAreaSeries(upper, lower);
    // An area series does not own its two lines. As its children they go when the chart deletes
    // the area; otherwise each redraw would leave them behind.
    upper->setParent(area);
    lower->setParent(area);
    area->setName(name);
    area->setPen(Qt::NoPen);
    area->setBrush(colour);
    return area;
}

// Twelve significant digits hide the rounding noise of binary fractions: 0.1 + 0.2 reads as 0.3,
// not 0.30000000000000004.
QString numberText(double value)
{
    return QLocale().toString(value, 'g', 12);
}

} // namespace

HistoryChartView::HistoryChartView(QChart *chart, QWidget *parent) : QChartView(chart, parent)
{
    // Without tracking, moves would be told only while a mouse button is held. The strong focus
    // policy lets both Tab and a click bring the arrow keys here.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
}

void HistoryChartView::mouseMoveEvent(QMouseEvent *event)
{
    // The position is in viewport coordinates, which HistoryWindow::pointerMoved() relies on when
    // it maps it to the scene.
    emit pointerMoved(event->position().toPoint());
    QChartView::mouseMoveEvent(event);
}

void HistoryChartView::leaveEvent(QEvent *event)
{
    emit pointerLeft();
    QChartView::leaveEvent(event);
}

// The number sent is a code read by HistoryWindow::step(): 1 or -1 for the next or previous
// change, 2 or -2 for the last or first. These four keys are not passed on, as the base class
// would use them to scroll; the others are, so that the dialog still gets keys such as Escape.
void HistoryChartView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        emit stepRequested(-1);
        return;
    case Qt::Key_Right:
        emit stepRequested(1);
        return;
    case Qt::Key_Home:
        emit stepRequested(-2);
        return;
    case Qt::Key_End:
        emit stepRequested(2);
        return;
    default:
        QChartView::keyPressEvent(event);
    }
}

// reload() comes last because it and draw() use the reading list, both models, the axes and the
// pointer label, which must exist by then.
HistoryWindow::HistoryWindow(const HistorySource &s, const QString &watchId, QWidget *parent)
    : QDialog(parent), source(s), id(watchId)
{
    setObjectName(QStringLiteral("frmHistory"));
    setFont(kw::DesignFont());
    setSizeGripEnabled(true);
    // open() does not wait, so exportTo() returns while the box is still on the screen, and the
    // box deletes itself when closed. Plain text keeps a path or an error with "<" in it from
    // being taken for markup.
    inform = [this](const QString &text) {
        auto *box =
            new kw::CentredBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };

    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    lblReading = new QLabel(_(QStringLiteral("&Reading:")), this);
    cmbReading = new QComboBox(this);
    cmbReading->setObjectName(QStringLiteral("cmbReading"));
    lblReading->setBuddy(cmbReading);
    bar->addWidget(lblReading);
    bar->addWidget(cmbReading);
    bar->addSpacing(12);
    auto *lblRange = new QLabel(_(QStringLiteral("Range:")), this);
    bar->addWidget(lblRange);
    // The order must follow the numeric values of HistoryRange, because rangeButtons is indexed by
    // int(range) both here and in setRange().
    const struct
    {
        HistoryRange range;
        const char *name;
        QString caption;
    } buttons[] = {{HistoryRange::Day, "btnDay", _(QStringLiteral("&Day"))},
                   {HistoryRange::Week, "btnWeek", _(QStringLiteral("&Week"))},
                   {HistoryRange::Month, "btnMonth", _(QStringLiteral("&Month"))},
                   {HistoryRange::Year, "btnYear", _(QStringLiteral("&Year"))},
                   {HistoryRange::All, "btnAll", _(QStringLiteral("&All"))}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(b.caption, this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed in
        // another widget could then click one.
        button->setAutoDefault(false);
        // Read with the word before it: "Range: Week".
        button->setAccessibleDescription(_(QStringLiteral("Range")));
        // Checked by hand, not as a group: buttons in a group are one stop
        // for Tab, and someone who does not know the arrow keys would reach
        // only the first.
        const HistoryRange range = b.range;
        // A click on the range already shown first switches its button off; setRange() then checks
        // it again and reads the history anew.
        connect(button, &QPushButton::clicked, this, [this, range] { setRange(range); });
        rangeButtons.append(button);
        bar->addWidget(button);
    }
    rangeButtons.at(int(shown))->setChecked(true);
    bar->addStretch();
    top->addLayout(bar);

    auto *split = new QSplitter(Qt::Vertical, this);
    views = new QStackedWidget(split);
    auto *chartObject = new QChart;
    chartObject->setAnimationOptions(QChart::NoAnimation);
    chartObject->setLocale(QLocale());
    chartObject->setLocalizeNumbers(true);
    chartObject->legend()->setAlignment(Qt::AlignBottom);
    timeAxis = new QDateTimeAxis;
    timeAxis->setTickCount(7);
    // The chart takes both axes over here and they are added only once. drawChart() changes their
    // range and attaches the new series to them.
    chartObject->addAxis(timeAxis, Qt::AlignBottom);
    valueAxis = new QValueAxis;
    chartObject->addAxis(valueAxis, Qt::AlignLeft);
    chartView = new HistoryChartView(chartObject, views);
    chartView->setObjectName(QStringLiteral("chvHistory"));
    chartView->setMinimumHeight(220);
    lblPointer = new QLabel(chartView->viewport());
    lblPointer->setObjectName(QStringLiteral("lblPointer"));
    lblPointer->setAutoFillBackground(true);
    lblPointer->setFrameShape(QFrame::Box);
    lblPointer->setMargin(3);
    // The label lies close to the pointer. If it took mouse events, the chart would lose the
    // pointer to it, and the label would hide and show in turn.
    lblPointer->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblPointer->hide();
    views->addWidget(chartView);

    changesModel = new TextChangesModel(this);
    tblChanges = new QTableView(views);
    tblChanges->setObjectName(QStringLiteral("tblChanges"));
    tblChanges->setModel(changesModel);
    tblChanges->setItemDelegate(new DiffDelegate(tblChanges));
    tblChanges->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab then leaves the table at once instead of walking through its cells, so a keyboard user
    // reaches the records and buttons below.
    tblChanges->setTabKeyNavigation(false);
    tblChanges->verticalHeader()->hide();
    tblChanges->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblChanges->horizontalHeader()->setStretchLastSection(true);
    tblChanges->horizontalHeader()->resizeSection(TextChangesModel::TimeColumn, 140);
    tblChanges->horizontalHeader()->resizeSection(TextChangesModel::OldColumn, 300);
    views->addWidget(tblChanges);

    auto *records = new QWidget(split);
    auto *recordsLayout = new QVBoxLayout(records);
    recordsLayout->setContentsMargins(0, 0, 0, 0);
    auto *lblRecords = new QLabel(_(QStringLiteral("&Table of records:")), records);
    recordsModel = new HistoryTableModel(this);
    tblRecords = new QTableView(records);
    tblRecords->setObjectName(QStringLiteral("tblRecords"));
    tblRecords->setModel(recordsModel);
    tblRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRecords->setTabKeyNavigation(false);
    tblRecords->setWordWrap(false);
    tblRecords->setAlternatingRowColors(true);
    tblRecords->setAccessibleName(_(QStringLiteral("Table of records")));
    tblRecords->verticalHeader()->hide();
    tblRecords->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblRecords->horizontalHeader()->setStretchLastSection(true);
    tblRecords->horizontalHeader()->resizeSection(HistoryTableModel::TimeColumn, 140);
    tblRecords->horizontalHeader()->resizeSection(HistoryTableModel::ReadingColumn, 120);
    tblRecords->horizontalHeader()->resizeSection(HistoryTableModel::ValueColumn, 220);
    lblRecords->setBuddy(tblRecords);
    recordsLayout->addWidget(lblRecords);
    recordsLayout->addWidget(tblRecords);
    split->addWidget(views);
    split->addWidget(records);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    top->addWidget(split, 1);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    btnExport = new QPushButton(_(QStringLiteral("&Export CSV...")), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setAutoDefault(false);
    // Only the store writes the CSV, so that every export reads alike.
    btnExport->setEnabled(bool(source.exportCsv));
    box->addButton(btnExport, QDialogButtonBox::ActionRole);
    box->button(QDialogButtonBox::Close)->setText(_(QStringLiteral("Close")));
    box->button(QDialogButtonBox::Close)->setAutoDefault(false);
    top->addWidget(box);

    // Each call places the second widget right after the first, so the chain has to be built from
    // front to back. Chart and changes table both stand in it; Tab passes over whichever the stack
    // hides.
    QWidget *previous = cmbReading;
    for (QPushButton *b : std::as_const(rangeButtons)) {
        setTabOrder(previous, b);
        previous = b;
    }
    setTabOrder(previous, chartView);
    setTabOrder(chartView, tblChanges);
    setTabOrder(tblChanges, tblRecords);
    setTabOrder(tblRecords, btnExport);
    setTabOrder(btnExport, box->button(QDialogButtonBox::Close));

    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnExport, &QPushButton::clicked, this, &HistoryWindow::exportClicked);
    // activated is sent only for the user's own choice. With currentIndexChanged, the clearing and
    // refilling in reload() would call setReading() halfway through.
    connect(cmbReading, &QComboBox::activated, this, &HistoryWindow::setReading);
    connect(chartView, &HistoryChartView::pointerMoved, this, &HistoryWindow::pointerMoved);
    connect(chartView, &HistoryChartView::pointerLeft, lblPointer, &QLabel::hide);
    connect(chartView, &HistoryChartView::stepRequested, this, &HistoryWindow::step);

    resize(880, 640);
    reload();
}

HistoryWindow::~HistoryWindow() = default;

// The function takes the place of the warning box. It must not be empty, since exportTo() calls it
// without a test.
void HistoryWindow::setInform(std::function<void(const QString &)> f)
{
    inform = std::move(f);
}

// Depends on data, so the name is right only after reload() has read it. It serves both the window
// title and the proposed name of the export.
QString HistoryWindow::watchName() const
{
    if (!data.watch.name.isEmpty())
        return data.watch.name;
    if (id == StreamHistoryId)
        return _(QStringLiteral("Stream (built in)"));
    return id;
}

void HistoryWindow::setRange(HistoryRange range)
{
    shown = range;
    for (qsizetype i = 0; i < rangeButtons.size(); ++i)
        rangeButtons.at(i)->setChecked(i == int(range));
    reload();
}

// The index must be one of the list's entries, as it is not clamped here. Setting the list's index
// does not come back to this method, which is connected to activated only.
void HistoryWindow::setReading(int reading)
{
    current = reading;
    if (cmbReading->currentIndex() != reading)
        cmbReading->setCurrentIndex(reading);
    draw();
}

void HistoryWindow::reload()
{
    const QDateTime now = QDateTime::currentDateTime();
    span = RangeStretch(shown, now, firstCheck);
    // An invalid source is never asked; an empty history takes its place and the chart says that
    // nothing was kept.
    data = source.isValid() ? source.read(id, span.from, span.to) : WatchHistory();
    // The first read may be made without knowing the first check, so All can need a second one
    // over the right stretch. The test against now keeps that stretch from being empty or
    // backwards, as after the clock was set back. firstCheck is kept for later calls.
    if (data.firstCheck.isValid()) {
        firstCheck = data.firstCheck;
        // All: from the first check, now that it is known.
        if (shown == HistoryRange::All && span.from != firstCheck && firstCheck < now) {
            span = RangeStretch(shown, now, firstCheck);
            data = source.read(id, span.from, span.to);
        }
    }
    setWindowTitle(_(QStringLiteral("History")) + QStringLiteral(" — ") + watchName());

    const QStringList labels = data.watch.labels;
    cmbReading->clear();
    for (int i = 0; i < labels.size(); ++i)
        cmbReading->addItem(labels.at(i).isEmpty() ? _(QStringLiteral("Reading %1")).arg(i + 1)
                                                   : labels.at(i));
    // A change in the number of labels may leave current past the end: 3 with two labels becomes
    // 1. With no labels the inner max() gives an upper bound of 0, as clamp() must not get one
    // below its lower bound.
    current = std::clamp(current, 0, std::max(0, int(labels.size()) - 1));
    cmbReading->setCurrentIndex(current);
    const bool several = labels.size() > 1;
    cmbReading->setVisible(several);
    lblReading->setVisible(several);

    recordsModel->setHistory(data);
    draw();
}

// A history without values goes to the chart whatever the reading, since only the chart has a
// title to say so. The key positions are cleared for both views, and with the changes table they
// stay empty, so step() does nothing.
void HistoryWindow::draw()
{
    lblPointer->hide();
    cursor = -1;
    changeTimes.clear();
    const bool numeric = IsNumericReading(data, current);
    const QString label = cmbReading->itemText(current);
    if (numeric || data.values.isEmpty()) {
        views->setCurrentWidget(chartView);
        drawChart();
        return;
    }
    changesModel->setHistory(data, current, span.from);
    tblChanges->setAccessibleName(label.isEmpty() ? _(QStringLiteral("Changes"))
                                                  : _(QStringLiteral("Changes of %1")).arg(label));
    views->setCurrentWidget(tblChanges);
}

void HistoryWindow::drawChart()
{
    QChart *c = chartView->chart();
    c->removeAllSeries(); // and deletes them; the axes stay
    QDateTimeAxis *x = timeAxis;
    QValueAxis *y = valueAxis;
    x->setFormat(axisFormat(shown, span));
    x->setRange(span.from, span.to);

    const ReadingPlot plot = PlotReading(data, current, span.from, span.to, MaxDrawnChanges);
    const QString label = cmbReading->itemText(current);
    // Leaves 8 % free above and below: 10 to 20 becomes 9.2 to 20.8. A flat line has no height to
    // take a share of, so 50 alone gets 45 to 55, and 0 alone gets a pad of 1.
    double pad = (plot.high - plot.low) * 0.08;
    if (pad == 0)
        pad = std::max(1.0, std::abs(plot.high) * 0.1);
    double bottom = plot.low - pad;
    // Values that are never negative should not get an axis that is: 1 to 101 has a pad of 8 and
    // would start at -7, so it starts at 0.
    if (plot.low >= 0 && bottom < 0)
        bottom = 0;
    y->setRange(bottom, plot.high + pad);
    // This widens the range to round figures. The limits are read back afterwards so that the
    // bands fill the full height of the plot.
    y->applyNiceNumbers();
    bottom = y->min();
    const double top = y->max();

    // The series must be in the chart before an axis can be attached to it. The order of these
    // calls is also the order of drawing: bands at the back, then lines, then alert marks on top.
    const auto attach = [c, x, y](QAbstractSeries *series) {
        c->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    if (!plot.unreadable.isEmpty()) {
        auto *area = bands(plot.unreadable, bottom, top, span, _(QStringLiteral("Could not read")),
                           UnreadableColour);
        area->setObjectName(QStringLiteral("unreadable"));
        attach(area);
    }
    if (!plot.signedOut.isEmpty()) {
        auto *area = bands(plot.signedOut, bottom, top, span, _(QStringLiteral("Signed out")),
                           SignedOutColour);
        area->setObjectName(QStringLiteral("signedOut"));
        attach(area);
    }
    // A line series joins all its points, so each run needs its own; a single one would draw a
    // line across the gaps.
    for (qsizetype i = 0; i < plot.runs.size(); ++i) {
        auto *line = new QLineSeries;
        line->setObjectName(QStringLiteral("values"));
        line->setName(label);
        line->setPen(QPen(LineColour, 2));
        line->replace(plot.runs[i]);
        attach(line);
        // One entry in the legend for the reading, however many runs it has.
        if (i > 0)
            for (QLegendMarker *m : c->legend()->markers(line))
                m->setVisible(false);
    }
    if (!plot.alerts.isEmpty()) {
        auto *marks = new QScatterSeries;
        marks->setObjectName(QStringLiteral("alerts"));
        marks->setName(_(QStringLiteral("Alerts")));
        marks->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        marks->setMarkerSize(10);
        marks->setColor(AlertColour);
        marks->setBorderColor(Qt::white);
        marks->replace(plot.alerts);
        attach(marks);
    }

    const qint64 from = span.from.toMSecsSinceEpoch(), to = span.to.toMSecsSinceEpoch();
    // Taken from data and not from the plot, so the arrow keys still reach changes that were
    // thinned out of the drawing. A value of another reading gets a time just before the stretch
    // and so fails the test below.
    for (const HistoryValue &v : data.values) {
        const qint64 at = v.reading == current ? v.when.toMSecsSinceEpoch() : from - 1;
        if (at >= from && at <= to)
            changeTimes.append(at);
    }

    const bool empty = plot.runs.isEmpty();
    c->setTitle(empty ? _(QStringLiteral("Nothing was kept in this range.")) : QString());
    chartView->setAccessibleName(label.isEmpty() ? _(QStringLiteral("Chart"))
                                                 : _(QStringLiteral("Chart of %1")).arg(label));
    QString summary;
    if (empty) {
        summary = _(QStringLiteral("Nothing was kept in this range."));
    } else {
        summary =
            _(QStringLiteral("From %1 to %2: lowest %3, highest %4."))
                .arg(HistoryTimeText(span.from), HistoryTimeText(span.to), numberText(plot.low),
                     numberText(plot.high)) +
            u' ' +
            ngettext(QStringLiteral("%1 change"), QStringLiteral("%1 changes"), plot.changes)
                .arg(plot.changes) +
            QStringLiteral(", ") +
            ngettext(QStringLiteral("%1 alert"), QStringLiteral("%1 alerts"), plot.alerts.size())
                .arg(plot.alerts.size()) +
            u'.';
        summary += u' ' + _(QStringLiteral("The arrow keys go from change to change."));
    }
    // Stands until step() replaces it with the change the keys have reached; the next drawing of
    // the chart brings the summary back.
    chartView->setAccessibleDescription(summary);
}

void HistoryWindow::showPointer(const QDateTime &when, const QPointF &at)
{
    const std::optional<HistoryValue> value = ValueAt(data, current, when);
    QString text = HistoryTimeText(when) + QStringLiteral(" — ") +
                   (value ? (value->number ? numberText(*value->number) : value->text)
                          : _(QStringLiteral("no value")));
    const qint64 ms = when.toMSecsSinceEpoch();
    // Both ends of a span count as inside it, and the first span that holds the time is the only
    // one named.
    for (const HistorySpan &s : data.troubles) {
        if (ms >= s.from.toMSecsSinceEpoch() && ms <= s.to.toMSecsSinceEpoch()) {
            text += u'\n' + (s.outcome == CheckOutcome::SignedOut
                                 ? _(QStringLiteral("Signed out"))
                                 : _(QStringLiteral("Could not read")));
            break;
        }
    }
    lblPointer->setText(text);
    lblPointer->adjustSize();
    // The label sits 14 pixels off the pointer and is pushed back at the right and lower edges. At
    // x 500 in a view 600 wide, a label 150 wide goes to 448 instead of 514. If it is larger than
    // the view, the 0 in move() wins and its beginning stays visible.
    QPoint p = at.toPoint() + QPoint(14, 14);
    const QSize room = chartView->viewport()->size();
    p.setX(std::min(p.x(), room.width() - lblPointer->width() - 2));
    p.setY(std::min(p.y(), room.height() - lblPointer->height() - 2));
    lblPointer->move(std::max(p.x(), 0), std::max(p.y(), 0));
    lblPointer->show();
    lblPointer->raise();
}

void HistoryWindow::pointerMoved(const QPoint &position)
{
    QChart *c = chartView->chart();
    const QList<QAbstractSeries *> series = c->series();
    const QPointF inChart = c->mapFromScene(chartView->mapToScene(position));
    // Without a series there is no scale to map by. Over the axes, title or legend the label is
    // hidden, as those places stand for no time.
    if (series.isEmpty() || !c->plotArea().contains(inChart)) {
        lblPointer->hide();
        return;
    }
    // Any series would do, since all are attached to the same two axes. Only x is used: the
    // milliseconds since the epoch, which a double holds exactly at this size.
    const QPointF value = c->mapToValue(inChart, series.constLast());
    showPointer(QDateTime::fromMSecsSinceEpoch(qint64(value.x())), position);
}

void HistoryWindow::step(int step)
{
    if (changeTimes.isEmpty())
        return;
    // cursor is -1 until a key is pressed, so Left, Right and Home all begin at the first change.
    // With five changes End gives 4, and Right from there stays at 4. The list is not empty here,
    // which the clamp needs.
    if (step == -2 || (step == -1 && cursor < 0))
        cursor = 0;
    else if (step == 2)
        cursor = int(changeTimes.size()) - 1;
    else
        cursor = std::clamp(cursor + step, 0, int(changeTimes.size()) - 1);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(changeTimes.at(cursor));
    QChart *c = chartView->chart();
    const std::optional<HistoryValue> value = ValueAt(data, current, when);
    // A value without a number is placed at height 0; this affects only where the label appears,
    // not its text.
    const double y = value && value->number ? *value->number : 0;
    const QList<QAbstractSeries *> series = c->series();
    const QPointF inChart =
        series.isEmpty()
            ? QPointF()
            : c->mapToPosition(QPointF(double(changeTimes.at(cursor)), y), series.constLast());
    // Goes the way of pointerMoved() backwards: from value to chart, scene and viewport, where
    // showPointer() expects its position.
    showPointer(when, chartView->mapFromScene(c->mapToScene(inChart)));
    // A screen reader reads where the keys have gone.
    chartView->setAccessibleDescription(lblPointer->text());
    QAccessibleEvent event(chartView, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

bool HistoryWindow::exportTo(const QString &path, bool allWatches)
{
    if (!source.exportCsv)
        return false; // the button is off
    // QSaveFile writes beside the target and replaces it only in commit(). After a failed export
    // commit() is not reached, so a file already at that path keeps its content.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly) ||
        !source.exportCsv(allWatches ? QString() : id, &file, &error) || !file.commit()) {
        // A failure to open or commit leaves error empty, and then the file's own message is used.
        // A message from the exporter goes first.
        if (error.isEmpty())
            error = file.errorString();
        inform(_(QStringLiteral("The history could not be written to %1: %2"))
                   .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    return true;
}

void HistoryWindow::exportClicked()
{
    auto *dialog = new QFileDialog(this, _(QStringLiteral("Export CSV")));
    dialog->setObjectName(QStringLiteral("dlgExportCsv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString one = _(QStringLiteral("This watch (*.csv)"));
    const QString all = _(QStringLiteral("All watches (*.csv)"));
    // The chosen filter tells one watch from all of them, and it is compared by its text, so the
    // two captions must differ in every translation.
    dialog->setNameFilters({one, all});
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    QString name = watchName();
    // Replaces characters that file names may not hold on some systems, "/" among them: "CPU/GPU:
    // load" becomes "CPU_GPU_ load".
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    dialog->selectFile(name + QStringLiteral(".csv"));
    // The dialog is opened without waiting, so this runs after exportClicked() has returned. That
    // is why the caption is captured by value.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, all](const QString &path) {
        exportTo(path, dialog->selectedNameFilter() == all);
    });
    dialog->open();
}

} // namespace kwillwatch
