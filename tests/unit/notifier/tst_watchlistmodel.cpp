// The list's model: one row per watch, known by id; every change of the
// profiles or of a watch's state reaches the views row by row.
#include "notifier/profilesui/watchlistmodel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace kwillwatch;

namespace {

// The id tells profiles apart, the name is only shown. Fields not set here keep their defaults,
// among them enabled, which the box test expects to be on.
WatchProfile profile(const QString &id, const QString &name)
{
    WatchProfile p;
    p.id = id;
    p.name = name;
    p.address = QStringLiteral("https://a.invalid/") + id;
    return p;
}

// What the views heard, in order: "insert 1-2", "remove 3-3", "change 2",
// "layout", "reset".
class Heard : public QObject
{
public:
    // Listens to the signals sent after a change is complete, so the entries stand in the order in
    // which the model finished its steps. Create it after the first setProfiles, or the initial
    // fill is recorded too.
    explicit Heard(QAbstractItemModel *model)
    {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    said << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    said << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) {
                    // The entry names a single row, so a range over several rows is an error. On a
                    // mismatch QCOMPARE leaves the lambda and the entry is missing as well.
                    QCOMPARE(from.row(), to.row());
                    said << QStringLiteral("change %1").arg(from.row());
                });
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this] { said << QStringLiteral("layout"); });
        connect(model, &QAbstractItemModel::modelReset, this,
                [this] { said << QStringLiteral("reset"); });
    }
    // Hands over the entries and empties the list, so each check sees only what was said since the
    // previous call.
    QStringList take() { return std::exchange(said, {}); }

private:
    QStringList said;
};

} // namespace

class TestWatchListModel : public QObject
{
    Q_OBJECT
private slots:
    void profileChangesReachTheViewsRowByRow_data();
    void profileChangesReachTheViewsRowByRow();
    void stateChangesOneRowFromTheWatchCore();
    void boxAsksForTheChangeOfItsProfile();
};

// Each row holds the profiles that replace a, b and c, the signals expected from that one call,
// and the names shown afterwards. Signals count model rows: row 0 is the built-in stream, so
// profile i of the list sits in row i + 1.
void TestWatchListModel::profileChangesReachTheViewsRowByRow_data()
{
    QTest::addColumn<QList<WatchProfile>>("after");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<QStringList>("names"); // rows 1.. after the change

    const WatchProfile a = profile(QStringLiteral("a"), QStringLiteral("Inbox"));
    const WatchProfile b = profile(QStringLiteral("b"), QStringLiteral("Forum"));
    const WatchProfile c = profile(QStringLiteral("c"), QStringLiteral("Shop"));
    // Keeps the id of b but takes the name of a. Used with a left out: removing a moves b from row
    // 2 to row 1, so the rename is then heard as "change 1".
    WatchProfile renamed = b;
    renamed.name = QStringLiteral("Inbox");
    WatchProfile disabled = c;
    disabled.enabled = false;
    const WatchProfile d = profile(QStringLiteral("d"), QStringLiteral("Wiki"));
    const WatchProfile e = profile(QStringLiteral("e"), QStringLiteral("Feed"));

    // From Inbox (a), Forum (b), Shop (c).
    QTest::newRow("nothing changes")
        << QList{a, b, c} << QStringList{} << QStringList{"Inbox", "Forum", "Shop"};
    // a, b and c hold rows 1 to 3, so the new one lands in row 4.
    QTest::newRow("one added at the end") << QList{a, b, c, d} << QStringList{"insert 4-4"}
                                          << QStringList{"Inbox", "Forum", "Shop", "Wiki"};
    // Neighbours that are both new arrive in one step: a stays in row 1, d and e take rows 2 and
    // 3, and b moves on to row 4.
    QTest::newRow("two added between") << QList{a, d, e, b, c} << QStringList{"insert 2-3"}
                                       << QStringList{"Inbox", "Wiki", "Feed", "Forum", "Shop"};
    QTest::newRow("one removed") << QList{a, c} << QStringList{"remove 2-2"}
                                 << QStringList{"Inbox", "Shop"};
    // The stream's row 0 stays even without profiles, so this is a removal of rows 1 to 3 and not
    // a reset.
    QTest::newRow("all removed") << QList<WatchProfile>{} << QStringList{"remove 1-3"}
                                 << QStringList{};
    // A rename keeps the id: the same row, changed; even to a name another
    // profile had, which is no identity.
    QTest::newRow("renamed to a name just freed")
        << QList{renamed, c} << QStringList{"remove 1-1", "change 1"}
        << QStringList{"Inbox", "Shop"};
    QTest::newRow("switched off") << QList{a, b, disabled} << QStringList{"change 3"}
                                  << QStringList{"Inbox", "Forum", "Shop"};
    // No profile comes or goes, so the model reports only a new layout. Removing and inserting
    // rows instead would make the indexes held by the views invalid.
    QTest::newRow("in another order")
        << QList{c, a, b} << QStringList{"layout"} << QStringList{"Shop", "Inbox", "Forum"};
    // The steps build on each other: b leaves row 2 and a, c remain; these are put in the order c,
    // a; then d goes in between them at row 2. Each row number refers to the list left by the step
    // before.
    QTest::newRow("moved, removed and added")
        << QList{c, d, a} << QStringList{"remove 2-2", "layout", "insert 2-2"}
        << QStringList{"Shop", "Wiki", "Inbox"};
}

void TestWatchListModel::profileChangesReachTheViewsRowByRow()
{
    QFETCH(QList<WatchProfile>, after);
    QFETCH(QStringList, heard);
    QFETCH(QStringList, names);

    WatchListModel model;
    // The tester follows the model's signals and fails the test when they break the rules for item
    // models, for instance when a row count does not fit an insertion. It is attached before the
    // first fill, so that is checked too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setProfiles({profile(QStringLiteral("a"), QStringLiteral("Inbox")),
                       profile(QStringLiteral("b"), QStringLiteral("Forum")),
                       profile(QStringLiteral("c"), QStringLiteral("Shop"))});
    // The views keep what they hold by the watch it shows.
    QList<QPersistentModelIndex> held;
    // The ids are noted along with the indexes, row 0 included, to tell later which watch each
    // index has to point to.
    QStringList heldIds;
    for (int r = 0; r < model.rowCount(); ++r) {
        held << QPersistentModelIndex(model.index(r, WatchListModel::StatusColumn));
        heldIds << model.idAt(r);
    }

    // Listens from here on, so only the second setProfiles is heard.
    Heard views(&model);
    model.setProfiles(after);
    QCOMPARE(views.take(), heard);

    QCOMPARE(model.rowCount(), names.size() + 1);
    QCOMPARE(model.idAt(0), QStringLiteral("stream"));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Stream (built in)"));
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(model.index(i + 1, 0).data().toString(), names[i]);
        // Both directions have to agree: the row gives the id, and the id gives the same row back.
        QCOMPARE(model.idAt(i + 1), WatchIdOf(after[i]));
        QCOMPARE(model.rowOf(WatchIdOf(after[i])), i + 1);
        QCOMPARE(model.index(i + 1, 0).data(Qt::CheckStateRole).toInt(),
                 after[i].enabled ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 0; i < held.size(); ++i) {
        // An index may become invalid only if its watch is really gone. A surviving row that was
        // removed and inserted again would fail here, because its id would still have a row.
        if (!held[i].isValid()) {
            QCOMPARE(model.rowOf(heldIds[i]), -1);
            continue;
        }
        // With the order c, a, b the index held for c moves from row 3 to row 1 and still has to
        // lead to c, in the same column.
        QCOMPARE(model.idAt(held[i].row()), heldIds[i]);
        QCOMPARE(held[i].column(), int(WatchListModel::StatusColumn));
    }
}

// The hash plays the watch core: the test writes a state into it and then calls stateChanged with
// the id, as the model cannot notice the write by itself. The hash is declared before the model,
// so it outlives the model whose state source refers to it.
void TestWatchListModel::stateChangesOneRowFromTheWatchCore()
{
    QHash<QString, WatchState> states;
    WatchListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // An id without an entry gives a default WatchState, which the list shows as "Not checked yet"
    // with an empty time.
    model.setStateSource([&](const QString &id) { return states.value(id); });
    model.setProfiles({profile(QStringLiteral("a"), QStringLiteral("Inbox")),
                       profile(QStringLiteral("b"), QStringLiteral("Forum"))});
    QCOMPARE(model.statusText(1), QStringLiteral("Not checked yet"));
    QCOMPARE(model.index(1, WatchListModel::LastCheckColumn).data().toString(), QString());

    Heard views(&model);
    const QDateTime when = QDateTime::currentDateTime();
    states[QStringLiteral("b")] = {WatchStatus::Ok, when, {QStringLiteral("Unread: 3")}};
    model.stateChanged(QStringLiteral("b"));
    // b is the second profile and therefore row 2. One signal covers the status, the values and
    // the time together.
    QCOMPARE(views.take(), QStringList{"change 2"});
    QCOMPARE(model.index(2, WatchListModel::StatusColumn).data().toString(), QStringLiteral("OK"));
    QCOMPARE(model.index(2, WatchListModel::ValuesColumn).data().toString(),
             QStringLiteral("Unread: 3"));
    QVERIFY(!model.index(2, WatchListModel::LastCheckColumn).data().toString().isEmpty());
    // The first column's accessible text sums up the row for screen readers: name, status and
    // values, joined by commas.
    QCOMPARE(model.index(2, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Forum, OK, Unread: 3"));
    QCOMPARE(model.index(2, WatchListModel::OpenColumn).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Open Forum"));
    // Told again with nothing new: nothing to redraw.
    model.stateChanged(QStringLiteral("b"));
    QCOMPARE(views.take(), QStringList{});

    // A page read with a rule the browser refuses: the rule is at fault.
    states[QStringLiteral("a")] = {WatchStatus::Ok, when, {}, WatchState::RuleFault::Invalid};
    // The status is still Ok; in that case a fault of the rule takes over the status text.
    model.stateChanged(QStringLiteral("a"));
    QCOMPARE(model.statusText(1), QStringLiteral("Rule invalid"));
    states[QStringLiteral("a")].fault = WatchState::RuleFault::TooCostly;
    model.stateChanged(QStringLiteral("a"));
    QCOMPARE(model.statusText(1), QStringLiteral("Rule too costly"));
    // An episode says more than the rule.
    states[QStringLiteral("a")].status = WatchStatus::SignedOut;
    model.stateChanged(QStringLiteral("a"));
    // The fault is still TooCostly, but a status other than Ok goes first.
    QCOMPARE(model.statusText(1), QStringLiteral("Signed out"));
    // Nothing was taken since the first of these three calls, so all three changes of row 1 appear
    // together.
    QCOMPARE(views.take(), (QStringList{"change 1", "change 1", "change 1"}));

    // The stream's row: its own switch and interval.
    states[QStringLiteral("stream")] = {WatchStatus::CannotRead, when, {}, {}, true, 15};
    // The stream has no profile, so its check box and interval come from the last two fields of
    // the state, true and 15.
    model.stateChanged(QStringLiteral("stream"));
    QCOMPARE(views.take(), QStringList{"change 0"});
    QCOMPARE(model.statusText(0), QStringLiteral("Cannot read"));
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(0, WatchListModel::IntervalColumn).data().toString(),
             QStringLiteral("15 min"));

    // A renamed profile reads its state again; an unknown id changes nothing.
    WatchProfile renamed = profile(QStringLiteral("b"), QStringLiteral("Mail"));
    // No stateChanged follows this write. The new value shows up because setProfiles reads the
    // state again for the renamed profile, and name and value arrive in a single change.
    states[QStringLiteral("b")].values = {QStringLiteral("Unread: 4")};
    model.setProfiles({profile(QStringLiteral("a"), QStringLiteral("Inbox")), renamed});
    QCOMPARE(views.take(), QStringList{"change 2"});
    QCOMPARE(model.index(2, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Mail, OK, Unread: 4"));
    model.stateChanged(QStringLiteral("gone"));
    QCOMPARE(views.take(), QStringList{});
}

// A click on the box only asks: setData emits enabledChangeRequested with the id and the wanted
// value, while the model keeps its own data until setProfiles brings a changed profile.
void TestWatchListModel::boxAsksForTheChangeOfItsProfile()
{
    WatchListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setProfiles({profile(QStringLiteral("a"), QStringLiteral("Inbox"))});
    QSignalSpy asked(&model, &WatchListModel::enabledChangeRequested);
    // The stream's box shows a state but cannot be switched here: the flag is missing and setData
    // refuses the change.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable));
    QVERIFY(model.flags(model.index(1, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    // True means that the request was passed on, not that the value has changed.
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    // One request in all, so the refused attempt on the stream's row sent none.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0][0].toString(), QStringLiteral("a"));
    QCOMPARE(asked[0][1].toBool(), false);
    // Until the file says so, the box shows the profile as it is.
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

QTEST_GUILESS_MAIN(TestWatchListModel)
#include "tst_watchlistmodel.moc"
