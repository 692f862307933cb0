#pragma once

#include "notifier/history/historydata.h"
#include "notifier/history/historyplot.h"
#include "notifier/history/historysource.h"

#include <QChartView>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QDateTimeAxis;
class QValueAxis;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace kwillwatch {

class HistoryTableModel;
class TextChangesModel;

// The chart of a reading: tells where the pointer is, and lets the arrow
// keys walk from change to change.
class HistoryChartView : public QChartView
{
    Q_OBJECT
public:
    explicit HistoryChartView(QChart *chart, QWidget *parent = nullptr);

signals:
    void pointerMoved(const QPoint &position);
    void pointerLeft();
    // -1 and 1: the change before or after; -2 and 2: the first or the last.
    void stepRequested(int step);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The window "History" of one watch: each numeric reading as a step chart
// (a mark at each alert, the stretches the page was not read shaded), each
// text reading as its changes with the changed words marked, and every
// record as a table; over the last day, week, month, year or all the
// history; exported as CSV. A dialog without modality: Esc closes it.
class HistoryWindow : public QDialog
{
    Q_OBJECT
public:
    HistoryWindow(const HistorySource &source, const QString &watchId, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    QString watchId() const { return id; }

    HistoryRange range() const { return shown; }
    void setRange(HistoryRange range);
    int reading() const { return current; }
    void setReading(int reading);
    // What is shown now, as read.
    const WatchHistory &history() const { return data; }
    Stretch stretch() const { return span; }
    // The history read again, for the same range.
    void reload();

    // Writes the CSV of this watch (or of every watch) to path through the
    // source's writer; false with the message shown (none without a writer).
    bool exportTo(const QString &path, bool allWatches);
    // Tests see the messages instead of a box.
    void setInform(std::function<void(const QString &)> inform);

    QChart *chart() const { return chartView->chart(); }
    HistoryChartView *chartWidget() const { return chartView; }
    QTableView *table() const { return tblRecords; }
    QTableView *textChanges() const { return tblChanges; }
    QLabel *pointerLabel() const { return lblPointer; }

private:
    void draw();
    void drawChart();
    void showPointer(const QDateTime &when, const QPointF &at);
    void pointerMoved(const QPoint &position);
    void step(int step);
    void exportClicked();
    QString watchName() const;

    HistorySource source;
    QString id;
    HistoryRange shown = HistoryRange::Week;
    int current = 0;
    Stretch span;
    WatchHistory data;
    QDateTime firstCheck;
    QList<qint64> changeTimes; // of the reading drawn, for the arrow keys
    int cursor = -1;
    std::function<void(const QString &)> inform;

    QComboBox *cmbReading;
    QLabel *lblReading;
    QList<QPushButton *> rangeButtons; // by HistoryRange
    QStackedWidget *views;
    HistoryChartView *chartView;
    QDateTimeAxis *timeAxis;
    QValueAxis *valueAxis;
    QLabel *lblPointer;
    QTableView *tblChanges;
    TextChangesModel *changesModel;
    QTableView *tblRecords;
    HistoryTableModel *recordsModel;
    QPushButton *btnExport;
};

} // namespace kwillwatch
