/*
 * Runs the dialog in which one watch profile is created or changed. setProfile() loads a profile
 * into the controls and profile() reads them back; edits lead to validate(), which picks one fault
 * to show, marks its field and decides which buttons work. applyPick() and usePick() turn an
 * element picked on the page into a reading. A test is asynchronous: test() keeps an id in
 * pendingTest, and tested() accepts only the answer that carries it. save() writes through the
 * store, and reject() compares the controls with asSaved to ask before changes are lost.
 */
#include "notifier/profilesui/profileeditor.h"

#include "gui/announce.h"
#include "gui/designlook.h"
#include "gui/formtranslation.h"
#include "locale/gettext.h"
#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profiles/titleguess.h"
#include "notifier/profilesui/profilesave.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watchcore/values.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "ui_profileeditor.h"
#include "ui_readingrow.h"

namespace kwillwatch {

namespace {
// The kinds in the order of the kind box.
constexpr std::array Kinds = {ReadingKind::Title, ReadingKind::Text, ReadingKind::Count,
                              ReadingKind::Source};

const char *const ErrorStyle = "color: #b00020;";

// What came from a page or a file is shown cut to these lengths, so that no
// value can stretch the window.
constexpr int ShownValue = 80;
constexpr int ShownSelector = 120;
constexpr int ShownAddress = 120;
constexpr int ShownMessage = 400;

// Replaces the widget's whole style sheet, and clears it when the fault is gone, so a widget
// passed here cannot keep a style sheet of its own.
void markInvalid(QWidget *w, bool invalid)
{
    w->setStyleSheet(invalid ? QString::fromLatin1(ErrorStyle) : QString());
}

// The browser's words for a refused selector, without the call that refused it:
// "'div[' is not a valid selector".
QString plainError(const QString &error)
{
    // The expression is anchored at the start, so quoted text later in the message stays. "Failed
    // to execute 'querySelector' on 'Document': 'div[' is not a valid selector." loses its front
    // here and its full stop below.
    static const QRegularExpression call(QStringLiteral("^Failed to execute '[^']*' on '[^']*': "));
    QString text = error;
    text.remove(call);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// A reading's box whose mnemonic goes to the reading's first field, and adds
// an unused reading first; a plain box would toggle its check or go back to
// whichever field of it had the focus last.
class ReadingBox : public QGroupBox
{
public:
    ReadingBox(const QString &title, QWidget *parent) : QGroupBox(title, parent) {}
    QWidget *first = nullptr;

protected:
    bool event(QEvent *e) override
    {
        // Qt delivers the mnemonic of the box's title as a Shortcut event. Checking the box comes
        // before the focus: the toggled signal shows the fields, and a hidden field could not take
        // the focus at once.
        if (e->type() == QEvent::Shortcut && first) {
            if (isCheckable() && !isChecked())
                setChecked(true);
            first->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return QGroupBox::event(e);
    }
};

// The limit as typed, with a decimal point or comma ("39.99", "39,99");
// not a number when it is none, which the file's check then names.
double LimitOf(const QString &typed)
{
    bool ok = false;
    const double limit = QString(typed.trimmed()).replace(u',', u'.').toDouble(&ok);
    return ok ? limit : std::nan("");
}

// The caption of a field as a message names it: "&Name:" -> "Name".
QString fieldName(const QString &caption)
{
    QString name = caption;
    // Removes an "&" that is not followed by another, so "Si&gn-in pages:" becomes "Sign-in
    // pages:" and a doubled "&&" leaves one real "&". The loop then takes off the colon and any
    // space before it, including the no-break space (0xa0) some translations put there.
    name.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    while (name.endsWith(u':') || name.endsWith(u' ') || name.endsWith(QChar(0xa0)))
        name.chop(1);
    return name;
}
} // namespace

ProfileEditor::ProfileEditor(ProfileStore *s, ProfileWatcher *w, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProfileEditorForm>()), store(s), watcher(w)
{
    setFont(kw::DesignFont());
    createControls();
    kw::KeepAltLettersOutOfFields(this);
    // These three are the default dialogs. They go through members so that setInform(),
    // setConfirm() and setAskToSave() can put other functions in their place.
    inform = [this](const QString &text) { kw::ShowWarning(this, text); };
    confirm = [this](const QString &question) {
        return kw::AskYesNo(this, question, QMessageBox::Yes);
    };
    askToSave = [this](const QString &question) { return kw::AskToSave(this, question); };
    countdown = new QTimer(this);
    countdown->setInterval(1000);
    connect(countdown, &QTimer::timeout, this, &ProfileEditor::showTimeLeft);
    if (watcher)
        connect(watcher, &ProfileWatcher::tested, this, &ProfileEditor::tested);
    // A new dialog starts as an empty profile with one reading. Loading it through setProfile()
    // also sets asSaved, so closing the dialog untouched asks nothing.
    WatchProfile blank;
    blank.readings = {Reading{}};
    setProfile(blank);
}

ProfileEditor::~ProfileEditor()
{
    // done() sets pendingTest to 0 after it cancels, so this acts only when the editor is
    // destroyed with a test still running.
    if (watcher && pendingTest)
        watcher->cancelTest(pendingTest);
}

void ProfileEditor::createControls()
{
    // The window's fields are in its form; the readings are one small form
    // each, in boxes made here.
    ui->setupUi(this);
    TranslateComponent(this);
    kw::MarkAsStatus(ui->lblFault, true);
    ui->lblFault->setStyleSheet(QString::fromLatin1(ErrorStyle));
    kw::MarkAsStatus(ui->lblTest);
    ui->lblTest->hide();
    ui->grpPick->hide();
    ui->spnInterval->setRange(WatchProfile::MinInterval, WatchProfile::MaxInterval);
    ui->spnWait->setRange(WatchProfile::MinWait, WatchProfile::MaxWait);

    QWidget *content = ui->fields;
    QList<QWidget *> tabs;
    for (int i = 0; i < int(rows.size()); ++i) {
        // A row keeps pointers to the controls of its own copy of the form. The form object itself
        // is a local that ends with the loop step, while the widgets live on as children of the
        // box.
        ReadingRow &r = rows[i];
        const QString n = QString::number(i + 1);
        auto *box = new ReadingBox(_(QStringLiteral("Reading &%1")).arg(n), content);
        r.box = box;
        r.box->setObjectName(QStringLiteral("grpReading") + n);
        r.box->setAccessibleName(_(QStringLiteral("Reading %1")).arg(n));
        // The first reading is always there; the others are added with their box.
        r.box->setCheckable(i > 0);
        auto *boxLayout = new QVBoxLayout(r.box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        r.fields = new QWidget(r.box);
        boxLayout->addWidget(r.fields);
        Ui::ReadingRowForm form;
        form.setupUi(r.fields);
        TranslateComponent(r.fields);
        r.label = form.edtLabel;
        r.kind = form.cmbKind;
        r.expression = form.edtExpression;
        r.valueTemplate = form.edtTemplate;
        r.alert = form.cmbAlert;
        r.quiet = form.edtQuiet;
        r.limit = form.edtLimit;
        r.text = form.edtText;
        r.absent = form.cmbAbsent;
        // The caption is listed with its field so that showConditionFields() shows and hides them
        // together.
        r.limitControls = {form.lblLimitCaption, form.edtLimit};
        r.textControls = {form.lblTextCaption, form.edtText};
        r.error = form.lblError;
        r.result = form.lblResult;
        box->first = r.label;
        // Four of each: the number tells them apart, by name and to a screen reader.
        for (QWidget *w : {static_cast<QWidget *>(r.label), static_cast<QWidget *>(r.kind),
                           static_cast<QWidget *>(r.expression),
                           static_cast<QWidget *>(r.valueTemplate), static_cast<QWidget *>(r.alert),
                           static_cast<QWidget *>(r.limit), static_cast<QWidget *>(r.absent),
                           static_cast<QWidget *>(r.text), static_cast<QWidget *>(r.quiet)}) {
            w->setObjectName(w->objectName() + n);
            w->setAccessibleName(_(QStringLiteral("Reading %1: %2")).arg(n, w->accessibleName()));
            tabs << w;
        }
        r.error->setObjectName(r.error->objectName() + n);
        r.result->setObjectName(r.result->objectName() + n);
        r.fields->setObjectName(QStringLiteral("readingFields") + n);
        kw::MarkAsStatus(r.error, true);
        r.error->setStyleSheet(QString::fromLatin1(ErrorStyle));
        r.error->hide();
        r.result->hide();
        ui->readingsLayout->addWidget(r.box);

        for (QLineEdit *e : {r.label, r.expression, r.valueTemplate, r.quiet, r.limit, r.text})
            connect(e, &QLineEdit::textChanged, this, &ProfileEditor::validate);
        // The lambda takes the index by value; the loop's variables are gone by the time the
        // signal comes. The fields are switched before validate() runs, so a fault is marked on a
        // field already in view.
        connect(r.alert, &QComboBox::currentIndexChanged, this, [this, i] {
            showConditionFields(i);
            validate();
        });
        // currentIndexChanged comes only on a change, so the condition the form starts with needs
        // this direct call.
        showConditionFields(i);
        connect(r.kind, &QComboBox::currentIndexChanged, this, &ProfileEditor::validate);
        connect(r.box, &QGroupBox::toggled, this, &ProfileEditor::validate);
        // An unused reading is its box's title only: the window stays short.
        connect(r.box, &QGroupBox::toggled, r.fields, &QWidget::setVisible);
    }
    // The readings come after the profile's fields and before the pick when
    // Tab goes round; the form's own order holds for the rest.
    QWidget *previous = ui->chkEnabled;
    // setTabOrder() links one pair at a time, so the chain is built from front to back: the
    // enabled box, then the fields of readings 1 to 4 as collected above. After the loop, previous
    // is the last field of the last reading, from which the anchor follows.
    for (QWidget *w : tabs) {
        setTabOrder(previous, w);
        previous = w;
    }
    // The fields never scroll sideways: the window is never narrower than they are.
    ui->scrFields->setMinimumWidth(ui->fields->minimumSizeHint().width() +
                                   ui->scrFields->verticalScrollBar()->sizeHint().width());
    setTabOrder(previous, ui->edtAnchor);
    setTabOrder(ui->edtAnchor, ui->rdoElement);

    // Moving from one radio button to another emits toggled twice, once for the button going off
    // and once for the one going on. Acting on the second alone fills the reading once.
    for (QRadioButton *radio : {ui->rdoElement, ui->rdoFirstOfKind, ui->rdoCount}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                usePick();
        });
    }
    for (QLineEdit *e : {ui->edtName, ui->edtAddress, ui->edtPages, ui->edtSignIn, ui->edtAnchor})
        connect(e, &QLineEdit::textChanged, this, &ProfileEditor::validate);
    connect(ui->spnInterval, &QSpinBox::valueChanged, this, &ProfileEditor::validate);
    connect(ui->spnWait, &QSpinBox::valueChanged, this, &ProfileEditor::validate);
    connect(ui->btnOpen, &QPushButton::clicked, this,
            [this] { emit openRequested(ui->edtAddress->text().trimmed()); });
    // The editor does not pick or open pages itself: it emits pickRequested() and openRequested(),
    // and a pick comes back through applyPick().
    connect(ui->btnPick, &QPushButton::clicked, this, &ProfileEditor::pickRequested);
    connect(ui->btnTest, &QPushButton::clicked, this, &ProfileEditor::test);
    connect(ui->btnSave, &QPushButton::clicked, this, &ProfileEditor::save);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void ProfileEditor::setInform(std::function<void(const QString &)> f)
{
    inform = std::move(f);
}

// save() calls this without testing it, so the function must not be empty. An answer of false to
// its rename question leaves the store as it was and the dialog open.
void ProfileEditor::setConfirm(std::function<bool(const QString &)> f)
{
    confirm = std::move(f);
}

// reject() acts on Save and Discard; any other button returned here keeps the dialog open. The
// function must not be empty.
void ProfileEditor::setAskToSave(std::function<QMessageBox::StandardButton(const QString &)> f)
{
    askToSave = std::move(f);
}

void ProfileEditor::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Fits the window on the first show only; a later show keeps the size and place the user gave
    // it.
    if (std::exchange(fitted, true))
        return;
    fitToScreen();
}

void ProfileEditor::fitToScreen()
{
    // As large as the fields want, within the screen: what does not fit
    // scrolls, and the buttons stay in view.
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The size of the title bar and borders, which resize() does not count. It is taken from the
    // room on the screen together with a margin of 16 pixels.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = area.size() - frame - QSize(16, 16);
    QSize wanted = sizeHint();
    if (QWidget *content = ui->scrFields->widget()) {
        // Swaps the height the scroll area has now for the height its content wants. With a hint
        // of 500, a viewport of 300 and content of 700, the wanted height is 900.
        wanted.setHeight(wanted.height() - ui->scrFields->viewport()->height() +
                         content->sizeHint().height());
        // Wide enough for the fields and the scroll bar beside them.
        wanted.setWidth(qMax(wanted.width(),
                             wanted.width() - ui->scrFields->width() + content->sizeHint().width() +
                                 ui->scrFields->verticalScrollBar()->sizeHint().width()));
    }
    // The room has the last word: a wanted height of 900 in a room of 800 gives 800. The minimum
    // size is cut to the room as well, so it cannot push the window past the screen.
    resize(wanted.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room)));
    QRect placed = geometry();
    placed.moveCenter(area.center());
    // move() places the corner of the frame, so holding it at the area's left and top edges keeps
    // the title bar within reach when the window is as large as the screen.
    move(placed.topLeft().x() < area.left() ? area.left() : placed.left(),
         placed.top() < area.top() ? area.top() : placed.top());
}

// Fills one row from a reading and drops the row's old test result. An index above 0 also ticks
// the box, which brings its fields into view. Setting the controls emits their change signals, so
// validate() can run on a half-filled row; the callers run it once more at the end.
void ProfileEditor::setReading(int index, const Reading &reading)
{
    ReadingRow &r = rows[index];
    r.label->setText(reading.label);
    r.kind->setCurrentIndex(
        int(std::find(Kinds.begin(), Kinds.end(), reading.kind) - Kinds.begin()));
    r.expression->setText(reading.expression);
    r.valueTemplate->setText(reading.valueTemplate);
    // The boxes list the conditions and the absent values in their order.
    r.alert->setCurrentIndex(static_cast<int>(reading.alert));
    // The limit is left blank for conditions that do not use it, or the default 0 would look like
    // a value someone chose. The shortest form that reads back as the same number is written, so
    // 39.99 shows as "39.99".
    r.limit->setText(reading.alert == AlertRule::Above || reading.alert == AlertRule::Below
                         ? QString::number(reading.limit, 'g', QLocale::FloatingPointShortest)
                         : QString());
    r.text->setText(reading.text);
    r.quiet->setText(reading.quiet.join(QStringLiteral(", ")));
    r.absent->setCurrentIndex(static_cast<int>(reading.absent));
    r.result->hide();
    if (index > 0)
        r.box->setChecked(true);
}

// Shows the limit for "above" and "below" and the text for "contains". Text in a hidden field
// stays there if the user changes the condition back, but profile() leaves it out meanwhile.
void ProfileEditor::showConditionFields(int index)
{
    ReadingRow &r = rows[index];
    const auto alert = static_cast<AlertRule>(r.alert->currentIndex());
    for (QWidget *w : r.limitControls)
        w->setVisible(alert == AlertRule::Above || alert == AlertRule::Below);
    for (QWidget *w : r.textControls)
        w->setVisible(alert == AlertRule::Contains);
}

// Loads p and remembers in replaces the stored name that save() is to overwrite; an empty one
// makes save() add a profile. The id is kept aside because no control shows it, and profile() puts
// it back.
void ProfileEditor::setProfile(const WatchProfile &p, const QString &replaces)
{
    original = replaces;
    profileId = p.id;
    // Whether Save adds a profile or changes one is always in view.
    setWindowTitle(replaces.isEmpty() ? _(QStringLiteral("New watch profile"))
                                      : _(QStringLiteral("Edit watch profile: %1")).arg(replaces));
    ui->edtName->setText(p.name);
    ui->edtAddress->setText(p.address);
    ui->edtPages->setText(p.pages.join(u' '));
    ui->edtSignIn->setText(p.signIn);
    ui->edtAnchor->setText(p.anchor);
    ui->spnInterval->setValue(p.interval);
    ui->spnWait->setValue(p.wait);
    ui->chkEnabled->setChecked(p.enabled);
    for (int i = 0; i < int(rows.size()); ++i) {
        // Rows beyond the profile's readings are reset to a blank reading, so nothing of a profile
        // loaded before remains in them.
        setReading(i, i < p.readings.size() ? p.readings[i] : Reading{});
        if (i > 0) {
            // setReading() has just ticked the box, so an unused row must be unticked after it.
            // The fields are set directly as well, because toggled is not emitted when the check
            // does not change.
            rows[i].box->setChecked(i < p.readings.size());
            rows[i].fields->setVisible(i < p.readings.size());
        }
    }
    // Forgets the row of the last pick, so the next pick looks for a free row in the profile now
    // loaded.
    pickSlot = -1;
    ui->grpPick->hide();
    kw::Announce(ui->lblTest, {});
    validate();
    // Taken from the controls and not from p: profile() trims text and drops values the condition
    // does not use, and such differences must not count as the user's changes.
    asSaved = profile();
}

// Builds a profile from the controls as they stand, valid or not; validate() does the judging.
// Pages are split at spaces with empty parts skipped, so extra spaces between prefixes do no harm.
WatchProfile ProfileEditor::profile() const
{
    WatchProfile p;
    p.name = ui->edtName->text().trimmed();
    p.id = profileId;
    p.address = ui->edtAddress->text().trimmed();
    p.pages = ui->edtPages->text().split(u' ', Qt::SkipEmptyParts);
    p.signIn = ui->edtSignIn->text().trimmed();
    p.anchor = ui->edtAnchor->text().trimmed();
    p.interval = ui->spnInterval->value();
    p.wait = ui->spnWait->value();
    p.enabled = ui->chkEnabled->isChecked();
    for (int i = 0; i < int(rows.size()); ++i) {
        const ReadingRow &r = rows[i];
        // Unused rows leave no gap in the list: with rows 1 and 3 in use, row 3 becomes the second
        // reading. A position in the list is therefore not a row number.
        if (i > 0 && !r.box->isChecked())
            continue;
        Reading reading;
        reading.label = r.label->text().trimmed();
        // A box without a selection has index -1, which qBound() turns into 0, the first kind.
        reading.kind = Kinds[qBound(0, r.kind->currentIndex(), int(Kinds.size()) - 1)];
        // A pattern is kept as typed: its spaces count.
        reading.expression =
            reading.isPattern() ? r.expression->text() : r.expression->text().trimmed();
        if (reading.isPattern())
            reading.valueTemplate = r.valueTemplate->text();
        // Contains is taken as the last condition: an index beyond it is cut back to it, so a
        // condition added after it needs a new bound here. The same goes for None among the absent
        // values below.
        reading.alert = static_cast<AlertRule>(
            qBound(0, r.alert->currentIndex(), static_cast<int>(AlertRule::Contains)));
        if (reading.alert == AlertRule::Above || reading.alert == AlertRule::Below)
            reading.limit = LimitOf(r.limit->text());
        if (reading.alert == AlertRule::Contains)
            reading.text = r.text->text();
        // "a, b,,c" gives the three values a, b and c: blanks around a value and empty parts are
        // dropped.
        for (const QString &q : r.quiet->text().split(u','))
            if (!q.trimmed().isEmpty())
                reading.quiet << q.trimmed();
        reading.absent = static_cast<AbsentValue>(
            qBound(0, r.absent->currentIndex(), static_cast<int>(AbsentValue::None)));
        p.readings << reading;
    }
    return p;
}

// Returns the first field that is missing or plainly wrong and puts the words for it in what;
// returns null and leaves what alone when there is none. It runs before FindFault() so that these
// common cases get a message in the terms of the screen. The numbers in its messages are row
// numbers, as in the boxes' titles.
QWidget *ProfileEditor::faultyField(QString *what) const
{
    // The fields a person fills in, in their order, each named as on screen.
    if (ui->edtName->text().trimmed().isEmpty()) {
        *what = _(QStringLiteral("Enter a name: it is the title of the profile's alerts."));
        return ui->edtName;
    }
    if (store) {
        const QString name = ui->edtName->text().trimmed();
        for (const WatchProfile &o : store->profiles()) {
            // The profile being edited is itself in the store under its original name, so that
            // name is no clash. Without a store there is nothing to compare with.
            if (o.name == name && o.name != original) {
                *what = _(QStringLiteral("Another watch profile is named %1: choose another "
                                         "name."))
                            .arg(name);
                return ui->edtName;
            }
        }
    }
    const QString address = ui->edtAddress->text().trimmed();
    if (address.isEmpty()) {
        *what = _(QStringLiteral("Enter the address of the page to watch."));
        return ui->edtAddress;
    }
    if (!IsWebAddress(address)) {
        *what = _(QStringLiteral("The address must begin with http:// or https://."));
        return ui->edtAddress;
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const ReadingRow &r = rows[i];
        if (i > 0 && !r.box->isChecked())
            continue;
        if (r.label->text().trimmed().isEmpty()) {
            *what = _(QStringLiteral("Reading %1: enter a label.")).arg(i + 1);
            return r.label;
        }
        // Trimmed for the test only. A pattern made of nothing but spaces counts as missing,
        // though profile() keeps a pattern's spaces.
        if (r.expression->text().trimmed().isEmpty()) {
            *what = _(QStringLiteral("Reading %1: enter an expression.")).arg(i + 1);
            return r.expression;
        }
    }
    return nullptr;
}

// One field at a time carries the fault's description. When the fault moves, the old field's
// description is emptied first; a null field just clears the last one.
void ProfileEditor::markField(QWidget *field, const QString &what)
{
    if (faultField && faultField != field)
        kw::DescribeFault(faultField, {});
    faultField = field;
    if (field)
        kw::DescribeFault(field, what);
}

// Checks in three stages and shows the first fault found: missing or plainly wrong fields, then
// the first pattern that does not compile, then the check of the whole list by FindFault(). The
// patterns are compiled first all the same, because their errors appear in their own rows and also
// decide whether Test works. The result stays in currentFault, where save() looks for it.
void ProfileEditor::validate()
{
    const WatchProfile p = profile();
    bool patternsCompile = true;
    QWidget *patternField = nullptr;
    QString patternFault;
    for (int i = 0; i < int(rows.size()); ++i) {
        ReadingRow &r = rows[i];
        // Positions 0 and 3 are Title and Source in Kinds, the two kinds that take a pattern. A
        // change to the order of Kinds must be made here too.
        const bool pattern = r.kind->currentIndex() == 0 || r.kind->currentIndex() == 3;
        r.valueTemplate->setEnabled(pattern && (i == 0 || r.box->isChecked()));
        QString error;
        // An empty expression is not compiled: faultyField() reports it as missing, and a pattern
        // error on top would say the same thing twice.
        if (pattern && (i == 0 || r.box->isChecked()) && !r.expression->text().isEmpty()) {
            PatternError e;
            if (!PcrePattern::compile(r.expression->text(), &e)) {
                error = e.text();
                patternsCompile = false;
                if (!patternField) {
                    patternField = r.expression;
                    patternFault = _(QStringLiteral("Reading %1: %2")).arg(i + 1).arg(error);
                }
            }
        }
        markInvalid(r.expression, !error.isEmpty());
        const QString shown = kw::Elided(error, ShownMessage);
        // Announces only when the text or its visibility changes. validate() runs on each
        // keystroke, and a screen reader would otherwise repeat the same error for every letter
        // typed.
        if (shown != r.error->text() || r.error->isVisible() != !shown.isEmpty())
            kw::Announce(r.error, shown);
    }

    QString message;
    QWidget *field = faultyField(&message);
    if (!field && patternField) {
        field = patternField;
        message = patternFault;
    }
    if (!field) {
        QList<WatchProfile> all;
        if (store)
            all = store->profiles();
        // The stored copy of the profile being edited makes way for the edited one, or the two
        // would be checked against each other.
        all.removeIf([this](const WatchProfile &o) { return o.name == original; });
        // FindFault() numbers profiles from 1 and the edited one is appended last. With three
        // stored and one of them being edited, two remain and own is 3.
        const qsizetype own = all.size() + 1;
        all << p;
        if (const std::optional<ProfileFault> f = FindFault(all)) {
            // The fault lies in another stored profile, so no field of this dialog is to blame.
            // The message alone is shown, and it holds Save back.
            if (f->profile != own) {
                message = f->message(QStringLiteral("profiles.json"));
            } else {
                // The file's keys become the names on screen.
                struct Key
                {
                    const char *key;
                    QWidget *field;
                    QString caption;
                };
                QList<Key> keys{{"name", ui->edtName, _(QStringLiteral("&Name:"))},
                                {"address", ui->edtAddress, _(QStringLiteral("&Address:"))},
                                {"pages", ui->edtPages, _(QStringLiteral("&Pages:"))},
                                {"signIn", ui->edtSignIn, _(QStringLiteral("Si&gn-in pages:"))},
                                {"interval", ui->spnInterval, _(QStringLiteral("Inter&val:"))},
                                {"wait", ui->spnWait, _(QStringLiteral("&Wait:"))},
                                {"anchor", ui->edtAnchor, _(QStringLiteral("Ancho&r:"))}};
                if (f->reading > 0 && f->reading <= int(rows.size())) {
                    const ReadingRow &r = rows[f->reading - 1];
                    keys = {{"label", r.label, _(QStringLiteral("Label:"))},
                            {"expression", r.expression, _(QStringLiteral("Expression:"))},
                            {"template", r.valueTemplate, _(QStringLiteral("Template:"))},
                            {"quiet", r.quiet, _(QStringLiteral("Quiet values:"))},
                            {"limit", r.limit, _(QStringLiteral("Limit:"))},
                            {"text", r.text, _(QStringLiteral("Text:"))}};
                    // The expression is the field to mark when the message names none of the keys.
                    field = r.expression;
                }
                QString what = f->what;
                for (const Key &k : keys) {
                    // The quotes are part of what is sought, so a key such as text is not found
                    // inside an ordinary word. "signIn" in quotes becomes "Sign-in pages" in
                    // quotes, and the first key found decides which field is marked.
                    const QString quoted = u'"' + QLatin1String(k.key) + u'"';
                    if (what.contains(quoted)) {
                        what.replace(quoted, u'"' + fieldName(k.caption) + u'"');
                        field = k.field;
                        break;
                    }
                }
                message = f->reading > 0
                              ? _(QStringLiteral("Reading %1: %2")).arg(f->reading).arg(what)
                              : what;
                if (!field)
                    field = ui->edtName;
            }
        }
    }
    // Kept in full, while the label shows it cut to ShownMessage.
    currentFault = message;
    const QString shown = kw::Elided(message, ShownMessage);
    if (shown != ui->lblFault->text() || ui->lblFault->isVisible() != !shown.isEmpty())
        kw::Announce(ui->lblFault, shown);
    markField(field, message);
    // An empty address is not coloured: a new profile would otherwise start out looking wrong
    // before anything is typed.
    markInvalid(ui->edtAddress, !p.address.isEmpty() && !IsWebAddress(p.address));
    ui->btnSave->setEnabled(message.isEmpty() && store);
    ui->btnOpen->setEnabled(IsWebAddress(p.address));
    // Testing asks for less than saving: a web address, patterns that compile, no test under way
    // and a watcher. A profile without a name can be tested.
    ui->btnTest->setEnabled(IsWebAddress(p.address) && patternsCompile && pendingTest == 0 &&
                            watcher);
}

// Takes over an element picked on the page. The address, name and anchor are filled only where
// they are empty, so a second pick does not overwrite what the user wrote.
void ProfileEditor::applyPick(const PickedElement &picked)
{
    pick = picked;
    if (ui->edtAddress->text().trimmed().isEmpty() && IsWebAddress(pick.pageUrl))
        ui->edtAddress->setText(pick.pageUrl);
    if (ui->edtName->text().trimmed().isEmpty())
        ui->edtName->setText(CapValue(GuessFromTitle(pick.pageTitle).name, 60));
    // The element's surroundings tell a page shown empty from one redesigned.
    if (ui->edtAnchor->text().trimmed().isEmpty())
        ui->edtAnchor->setText(pick.anchor);
    // The row is chosen once and kept until setProfile(), so picking again replaces the earlier
    // pick and does not use up another row. Reading 1 is taken if it has no expression, else the
    // first unticked row, else the last row.
    if (pickSlot < 0) {
        pickSlot = int(rows.size()) - 1;
        if (rows[0].expression->text().isEmpty()) {
            pickSlot = 0;
        } else {
            for (int i = 1; i < int(rows.size()); ++i) {
                if (!rows[i].box->isChecked()) {
                    pickSlot = i;
                    break;
                }
            }
        }
    }
    // Describes one choice beside its radio button: the selector with its number of matches and,
    // unless the choice is the count, the value found.
    const auto detail = [](const PickedSelector &s, bool counting) {
        const QString matches =
            ngettext(QStringLiteral("%1 matching"), QStringLiteral("%1 matching"), s.count)
                .arg(s.count);
        const QString selector = kw::Elided(s.selector, ShownSelector);
        if (counting)
            return QStringLiteral("%1 (%2)").arg(selector, matches);
        return _(QStringLiteral("%1 (%2): \"%3\""))
            .arg(selector, matches, kw::Elided(s.value, ShownValue));
    };
    ui->lblElement->setText(detail(pick.element, false));
    ui->lblFirstOfKind->setText(detail(pick.firstOfKind, false));
    ui->lblCount->setText(detail(pick.howMany(), true));
    ui->rdoElement->setAccessibleDescription(ui->lblElement->text());
    ui->rdoFirstOfKind->setAccessibleDescription(ui->lblFirstOfKind->text());
    ui->rdoCount->setAccessibleDescription(ui->lblCount->text());
    ui->rdoFirstOfKind->setEnabled(!pick.firstOfKind.selector.isEmpty());
    ui->rdoCount->setEnabled(!pick.howMany().selector.isEmpty());
    ui->grpPick->show();
    // setChecked() on a button that is already checked emits nothing, so a new pick with the first
    // choice still selected must be used directly.
    if (ui->rdoElement->isChecked())
        usePick();
    else
        ui->rdoElement->setChecked(true); // which uses it
}

void ProfileEditor::usePick()
{
    if (pickSlot < 0)
        return;
    // Starts from a blank reading, so the row's earlier template, quiet values, limit and text are
    // replaced by defaults too.
    Reading r;
    const QString defaults[] = {_(QStringLiteral("Value")), _(QStringLiteral("Count"))};
    const QString label = rows[pickSlot].label->text().trimmed();
    const bool counting = ui->rdoCount->isChecked();
    r.kind = counting ? ReadingKind::Count : ReadingKind::Text;
    r.expression = ui->rdoElement->isChecked() ? pick.element.selector
                   : counting                  ? pick.howMany().selector
                                               : pick.firstOfKind.selector;
    // A label of the user's own stays; a default is what the page calls the
    // element, or follows the kind.
    const bool ownLabel =
        !label.isEmpty() && label != defaults[0] && label != defaults[1] && label != lastPickLabel;
    lastPickLabel = !pick.label.isEmpty() ? pick.label : defaults[counting ? 1 : 0];
    r.label = ownLabel ? label : lastPickLabel;
    // A number (an unread badge, a count) alerts when it rises, and reads 0
    // when the page leaves it out.
    const QString value = ui->rdoElement->isChecked() ? pick.element.value : pick.firstOfKind.value;
    const bool number = counting || IsOneNumber(value);
    r.alert = number ? AlertRule::Up : AlertRule::Changes;
    r.absent = number ? AbsentValue::Zero : AbsentValue::Nothing;
    setReading(pickSlot, r);
    // setReading() emitted signals while the row was half filled; this run sees the finished row.
    validate();
}

// Starts a test of the controls as they stand, without saving them. Nothing happens while another
// test runs or when the address is no web address; an empty expression stops it, with the focus
// moved to that field.
void ProfileEditor::test()
{
    if (!watcher || pendingTest)
        return;
    const WatchProfile p = profile();
    if (!IsWebAddress(p.address))
        return;
    // Nothing to read with: say so where it is missing.
    for (int i = 0; i < int(rows.size()); ++i) {
        const ReadingRow &r = rows[i];
        if ((i == 0 || r.box->isChecked()) && r.expression->text().trimmed().isEmpty()) {
            ui->lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
            kw::Announce(ui->lblTest,
                         _(QStringLiteral("Reading %1: enter an expression to test.")).arg(i + 1));
            kw::DescribeFault(r.expression, ui->lblTest->text());
            r.expression->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Results come back by position among the readings in use. With rows 1 and 3 in use testRows
    // is {0, 2}, so the second result belongs to the third row. The list is fixed here, so ticking
    // a box during the test does not shift the results.
    testRows.clear();
    for (int i = 0; i < int(rows.size()); ++i) {
        rows[i].result->hide();
        if (i == 0 || rows[i].box->isChecked())
            testRows << i;
    }
    ui->lblTest->setStyleSheet({});
    kw::Announce(ui->lblTest, _(QStringLiteral("Reading the page...")));
    // tested() compares the answer's id with the one stored here, so an answer can be matched only
    // after this call has returned.
    pendingTest = watcher->test(p);
    countdown->start();
    // With pendingTest now set, this run disables the Test button; the one at the end of tested()
    // enables it again.
    validate();
}

void ProfileEditor::showTimeLeft()
{
    const qint64 left = watcher && pendingTest ? watcher->testTimeLeft(pendingTest) : -1;
    // The timer stops itself at the next tick once no test is pending.
    if (!pendingTest) {
        countdown->stop();
        return;
    }
    // Shown, not said again: a screen reader heard "Reading the page..."
    // once, and a second by second count would drown everything else.
    const QString reading = _(QStringLiteral("Reading the page..."));
    // A negative time means none is known, and the plain words stay. Otherwise milliseconds are
    // rounded up: 1500 shows as 2 s and 1 as 1 s, so 0 appears only when nothing is left.
    ui->lblTest->setText(
        left < 0 ? reading
                 : _(QStringLiteral("Reading the page... %1 s left")).arg((left + 999) / 1000));
}

// Puts one result into words for its row. The plural form follows the value itself for a count and
// the number of matches for a text. Long values and errors are cut, since they come from the page.
QString ProfileEditor::describe(const ReadResult &result, ReadingKind kind)
{
    switch (result.status) {
    case ReadResult::Value:
        if (kind == ReadingKind::Count)
            return ngettext(QStringLiteral("Now: %1 matching"), QStringLiteral("Now: %1 matching"),
                            result.value.toLongLong())
                .arg(result.value);
        if (kind == ReadingKind::Text)
            return ngettext(QStringLiteral("Now: \"%1\" (%2 matching)"),
                            QStringLiteral("Now: \"%1\" (%2 matching)"), result.matches)
                .arg(kw::Elided(result.value, ShownValue))
                .arg(result.matches);
        return _(QStringLiteral("Now: \"%1\"")).arg(kw::Elided(result.value, ShownValue));
    case ReadResult::NoValue:
        // NoValue is a finding and not a failure: the words tell a selector without a match from a
        // pattern without one.
        return kind == ReadingKind::Text || kind == ReadingKind::Count
                   ? _(QStringLiteral("Nothing matches now"))
                   : _(QStringLiteral("The pattern finds nothing now"));
    case ReadResult::TooCostly:
        return _(QStringLiteral("Rule too costly"));
    case ReadResult::Error:
        return kw::Elided(plainError(result.error), ShownMessage);
    }
    return {};
}

void ProfileEditor::tested(quint64 id, const QList<ReadResult> &results, const QString &finalUrl,
                           const QString &failure)
{
    // Drops the answer to any other test. After done() pendingTest is 0, so the late answer to a
    // cancelled test is dropped as well.
    if (id != pendingTest)
        return;
    pendingTest = 0;
    countdown->stop();
    const WatchProfile p = profile();
    // A failure concerns the whole test: only the status line tells of it, and the rows keep their
    // results hidden, as test() left them.
    if (!failure.isEmpty()) {
        ui->lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
        kw::Announce(ui->lblTest, kw::Elided(failure, ShownMessage));
    } else {
        QStringList said;
        // Stops at the shorter of the two lists, so an answer with fewer results than rows leaves
        // the remaining rows without one.
        for (qsizetype j = 0; j < testRows.size() && j < results.size(); ++j) {
            ReadingRow &r = rows[testRows[j]];
            const ReadResult &result = results[j];
            r.result->setText(
                describe(result, Kinds[qBound(0, r.kind->currentIndex(), int(Kinds.size()) - 1)]));
            r.result->setStyleSheet(
                result.status == ReadResult::Value ? QString() : QString::fromLatin1(ErrorStyle));
            r.result->setAccessibleName(r.result->text());
            r.result->show();
            said << _(QStringLiteral("%1: %2")).arg(r.label->text().trimmed(), r.result->text());
        }
        // A page that ended elsewhere is most often a sign-in page.
        // One announcement with every reading's result: a screen reader
        // hears the whole answer without looking for it.
        QString state;
        if (!p.isOwnPage(finalUrl)) {
            state = _(QStringLiteral("The page ended at %1, outside the profile's "
                                     "pages: sign in with Open?"))
                        .arg(kw::Elided(finalUrl, ShownAddress));
            ui->lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
        } else {
            state = _(QStringLiteral("Read at %1."))
                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
            ui->lblTest->setStyleSheet({});
        }
        kw::Announce(ui->lblTest, state);
        // The screen shows the state alone, as the results stand in their rows; the accessible
        // name joins both, for example the time of reading followed by "Unread: Now: "3"".
        ui->lblTest->setAccessibleName(
            said.isEmpty() ? state : state + u' ' + said.join(QStringLiteral(" ")));
    }
    validate();
}

QString ProfileEditor::resultText(int reading) const
{
    const ReadingRow &r = rows.at(reading);
    // isHidden() asks whether the label itself was hidden. isVisible() would be false for all
    // labels while the window is not shown, and the text would be lost.
    return r.result->isHidden() ? QString() : r.result->text();
}

QString ProfileEditor::testState() const
{
    return ui->lblTest->isHidden() ? QString() : ui->lblTest->text();
}

// Returns true once the profile is written and the dialog accepted. On a fault, a refused question
// or a failed write it returns false, and the dialog stays open with its contents.
bool ProfileEditor::save()
{
    // Run again so that currentFault fits the controls and the store as they are now; the store's
    // profiles may have changed since the last edit.
    validate();
    if (!currentFault.isEmpty() || !store)
        return false;
    const WatchProfile p = profile();
    QList<WatchProfile> all = store->profiles();
    bool replaced = false;
    // A new name for a stored profile takes its place only when the user
    // says so, both names in view.
    const bool stored = std::any_of(all.begin(), all.end(),
                                    [this](const WatchProfile &o) { return o.name == original; });
    if (!original.isEmpty() && stored && p.name != original &&
        !confirm(_(QStringLiteral("Save the watch profile \"%1\" as \"%2\"? \"%1\" will no "
                                  "longer be watched."))
                     .arg(original, p.name)))
        return false;
    // Works on a copy of the list, which reaches the store only through SaveOrKeepCopy(). The
    // edited profile keeps its place in the order; if the original is no longer stored, nothing is
    // replaced and the profile is appended below.
    for (WatchProfile &o : all) {
        if (!original.isEmpty() && o.name == original) {
            o = p;
            replaced = true;
        }
    }
    if (!replaced)
        all << p;
    if (!SaveOrKeepCopy(store, all, confirm, inform))
        return false;
    original = p.name;
    for (const WatchProfile &o : store->profiles()) {
        if (o.name == p.name)
            profileId = o.id; // a new profile's, given by the save
    }
    // Must follow the update of profileId: the id takes part in the comparison, so a profile that
    // has just been given one would otherwise count as changed.
    asSaved = profile();
    emit saved(p.name);
    accept();
    return true;
}

// QDialog comes here for Esc and for closing a visible window. It asks only when the dialog is in
// view, has a store and differs from asSaved.
void ProfileEditor::reject()
{
    const WatchProfile p = profile();
    if (isVisible() && store && p != asSaved) {
        const QString question =
            p.name.isEmpty()
                ? _(QStringLiteral("Save the new watch profile?"))
                : _(QStringLiteral("Save the changes to the watch profile \"%1\"?")).arg(p.name);
        switch (askToSave(question)) {
        case QMessageBox::Save:
            // Closes once written; a fault stays in view, its field marked.
            save();
            // Returns whether or not the save worked: a successful save() has already closed the
            // dialog through accept(), and a failed one must leave it open.
            return;
        case QMessageBox::Discard:
            break;
        // Any other answer, such as Cancel, goes back to editing.
        default:
            return;
        }
    }
    QDialog::reject();
}

void ProfileEditor::done(int result)
{
    // Closed by Esc, Close, the window's frame or a save.
    if (watcher && pendingTest)
        watcher->cancelTest(pendingTest);
    // Set to 0 so that a late answer is ignored by tested() and the destructor does not cancel the
    // same test a second time.
    pendingTest = 0;
    countdown->stop();
    QDialog::done(result);
}

} // namespace kwillwatch
