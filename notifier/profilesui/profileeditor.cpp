#include "notifier/profilesui/profileeditor.h"

#include "gui/announce.h"
#include "gui/designlook.h"
#include "locale/gettext.h"
#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profilesui/profilesave.h"
#include "notifier/watch/profilewatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QShortcutEvent>
#include <QSpinBox>
#include <QTime>
#include <QVBoxLayout>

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

void markInvalid(QWidget *w, bool invalid)
{
    w->setStyleSheet(invalid ? QString::fromLatin1(ErrorStyle) : QString());
}

// The browser's words for a refused selector, without the call that refused it:
// "'div[' is not a valid selector".
QString plainError(const QString &error)
{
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
        if (e->type() == QEvent::Shortcut && first) {
            if (isCheckable() && !isChecked())
                setChecked(true);
            first->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return QGroupBox::event(e);
    }
};

// The caption of a field as a message names it: "&Name:" -> "Name".
QString fieldName(const QString &caption)
{
    QString name = caption;
    name.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    while (name.endsWith(u':') || name.endsWith(u' ') || name.endsWith(QChar(0xa0)))
        name.chop(1);
    return name;
}
} // namespace

QString ProfileEditor::nameFromTitle(const QString &title)
{
    // "(3) Inbox", "Inbox (12)", "(99+) Chat": the count changes, the name must not.
    static const QRegularExpression count(QStringLiteral("\\(\\d[\\d,.\\s]*\\+?\\)"));
    return QString(title).remove(count).simplified();
}

ProfileEditor::ProfileEditor(ProfileStore *s, ProfileWatcher *w, QWidget *parent)
    : QDialog(parent), store(s), watcher(w)
{
    setObjectName(QStringLiteral("frmProfileEditor"));
    setWindowTitle(_(QStringLiteral("New watch profile")));
    setFont(kw::DesignFont());
    setSizeGripEnabled(true);
    createControls();
    kw::KeepAltLettersOutOfFields(this);
    inform = [this](const QString &text) { kw::ShowWarning(this, text); };
    confirm = [this](const QString &question) {
        return kw::AskYesNo(this, question, QMessageBox::Yes);
    };
    if (watcher)
        connect(watcher, &ProfileWatcher::tested, this, &ProfileEditor::tested);
    WatchProfile blank;
    blank.readings = {Reading{}};
    setProfile(blank);
}

ProfileEditor::~ProfileEditor()
{
    if (watcher && pendingTest)
        watcher->cancelTest(pendingTest);
}

void ProfileEditor::createControls()
{
    // The fields scroll; the buttons below them stay on screen.
    auto *outer = new QVBoxLayout(this);
    scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("scrFields"));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroller);
    content->setObjectName(QStringLiteral("fields"));
    scroller->setWidget(content);
    outer->addWidget(scroller, 1);
    auto *top = new QVBoxLayout(content);
    top->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    top->addLayout(form);

    const auto named = [](QWidget *w, const char *object, const QString &accessible) {
        w->setObjectName(QString::fromLatin1(object));
        w->setAccessibleName(accessible);
    };
    const auto row = [&](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(field);
        form->addRow(label, field);
        return label;
    };

    edtName = new QLineEdit(this);
    named(edtName, "edtName", _(QStringLiteral("Name")));
    edtName->setToolTip(_(QStringLiteral("The title of the profile's alerts; unique")));
    row(_(QStringLiteral("&Name:")), edtName);

    edtAddress = new QLineEdit(this);
    named(edtAddress, "edtAddress", _(QStringLiteral("Address")));
    edtAddress->setPlaceholderText(QStringLiteral("https://"));
    btnOpen = new QPushButton(_(QStringLiteral("&Open")), this);
    named(btnOpen, "btnOpen", _(QStringLiteral("Open the address in the main window")));
    btnOpen->setToolTip(btnOpen->accessibleName());
    auto *addressRow = new QWidget(this);
    auto *addressLayout = new QHBoxLayout(addressRow);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->addWidget(edtAddress, 1);
    addressLayout->addWidget(btnOpen);
    auto *addressLabel = new QLabel(_(QStringLiteral("&Address:")), this);
    addressLabel->setBuddy(edtAddress);
    form->addRow(addressLabel, addressRow);

    edtPages = new QLineEdit(this);
    named(edtPages, "edtPages", _(QStringLiteral("Pages")));
    edtPages->setPlaceholderText(_(QStringLiteral("the address")));
    edtPages->setToolTip(_(
        QStringLiteral("Address prefixes that count as the profile's page, separated by spaces")));
    row(_(QStringLiteral("&Pages:")), edtPages);

    edtSignIn = new QLineEdit(this);
    named(edtSignIn, "edtSignIn", _(QStringLiteral("Sign-in pages")));
    edtSignIn->setToolTip(_(QStringLiteral("Address prefix of the site's sign-in pages")));
    row(_(QStringLiteral("Si&gn-in pages:")), edtSignIn);

    spnInterval = new QSpinBox(this);
    named(spnInterval, "spnInterval", _(QStringLiteral("Interval in minutes")));
    spnInterval->setRange(WatchProfile::MinInterval, WatchProfile::MaxInterval);
    spnInterval->setSuffix(_(QStringLiteral(" min")));
    spnWait = new QSpinBox(this);
    named(spnWait, "spnWait", _(QStringLiteral("Wait for late values, in seconds")));
    spnWait->setRange(WatchProfile::MinWait, WatchProfile::MaxWait);
    spnWait->setSuffix(_(QStringLiteral(" s")));
    chkEnabled = new QCheckBox(_(QStringLiteral("&Enabled")), this);
    named(chkEnabled, "chkEnabled", _(QStringLiteral("Enabled")));
    auto *timing = new QWidget(this);
    auto *timingLayout = new QHBoxLayout(timing);
    timingLayout->setContentsMargins(0, 0, 0, 0);
    timingLayout->addWidget(spnInterval);
    auto *waitLabel = new QLabel(_(QStringLiteral("&Wait:")), this);
    waitLabel->setBuddy(spnWait);
    timingLayout->addWidget(waitLabel);
    timingLayout->addWidget(spnWait);
    timingLayout->addStretch(1);
    timingLayout->addWidget(chkEnabled);
    auto *intervalLabel = new QLabel(_(QStringLiteral("Inter&val:")), this);
    intervalLabel->setBuddy(spnInterval);
    form->addRow(intervalLabel, timing);

    for (int i = 0; i < int(rows.size()); ++i) {
        ReadingRow &r = rows[i];
        const QString n = QString::number(i + 1);
        const auto rowName = [&](QWidget *w, const char *what, const QString &accessible) {
            w->setObjectName(QString::fromLatin1(what) + n);
            w->setAccessibleName(_(QStringLiteral("Reading %1: %2")).arg(n, accessible));
        };
        auto *box = new ReadingBox(_(QStringLiteral("Reading &%1")).arg(n), this);
        r.box = box;
        r.box->setObjectName(QStringLiteral("grpReading") + n);
        r.box->setAccessibleName(_(QStringLiteral("Reading %1")).arg(n));
        // The first reading is always there; the others are added with their box.
        r.box->setCheckable(i > 0);
        auto *boxLayout = new QVBoxLayout(r.box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        r.fields = new QWidget(r.box);
        boxLayout->addWidget(r.fields);
        auto *grid = new QGridLayout(r.fields);
        r.label = new QLineEdit(r.fields);
        rowName(r.label, "edtLabel", _(QStringLiteral("label")));
        box->first = r.label;
        r.kind = new QComboBox(r.fields);
        rowName(r.kind, "cmbKind", _(QStringLiteral("kind")));
        r.kind->addItems({_(QStringLiteral("Title: a pattern")),
                          _(QStringLiteral("Text of an element: a selector")),
                          _(QStringLiteral("Number of elements: a selector")),
                          _(QStringLiteral("Page source: a pattern"))});
        r.expression = new QLineEdit(r.fields);
        rowName(r.expression, "edtExpression", _(QStringLiteral("expression")));
        r.valueTemplate = new QLineEdit(r.fields);
        rowName(r.valueTemplate, "edtTemplate", _(QStringLiteral("template")));
        r.valueTemplate->setPlaceholderText(QStringLiteral("\\1"));
        r.valueTemplate->setToolTip(
            _(QStringLiteral("The value made from the match: \\1 to \\9 for its groups, \\0 for "
                             "the whole match")));
        // Created in the order Tab visits them.
        r.alert = new QComboBox(r.fields);
        rowName(r.alert, "cmbAlert", _(QStringLiteral("alert")));
        r.alert->addItems(
            {_(QStringLiteral("on any change")), _(QStringLiteral("when the number rises"))});
        r.quiet = new QLineEdit(r.fields);
        rowName(r.quiet, "edtQuiet", _(QStringLiteral("quiet values")));
        r.quiet->setToolTip(_(QStringLiteral("Values that never alert, separated by commas")));
        r.error = new QLabel(r.fields);
        kw::MarkAsStatus(r.error, true);
        r.error->setObjectName(QStringLiteral("lblError") + n);
        r.error->setTextFormat(Qt::PlainText);
        r.error->setStyleSheet(QString::fromLatin1(ErrorStyle));
        r.error->setWordWrap(true);
        r.error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        r.error->hide();
        r.result = new QLabel(r.fields);
        r.result->setObjectName(QStringLiteral("lblResult") + n);
        r.result->setTextFormat(Qt::PlainText);
        r.result->setWordWrap(true);
        r.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        r.result->hide();

        const auto caption = [&](const QString &text, QWidget *buddy) {
            auto *l = new QLabel(text, r.fields);
            l->setBuddy(buddy);
            return l;
        };
        grid->addWidget(caption(_(QStringLiteral("Label:")), r.label), 0, 0);
        grid->addWidget(r.label, 0, 1);
        grid->addWidget(caption(_(QStringLiteral("Kind:")), r.kind), 0, 2);
        grid->addWidget(r.kind, 0, 3);
        grid->addWidget(caption(_(QStringLiteral("Expression:")), r.expression), 1, 0);
        grid->addWidget(r.expression, 1, 1, 1, 3);
        grid->addWidget(caption(_(QStringLiteral("Template:")), r.valueTemplate), 2, 0);
        grid->addWidget(r.valueTemplate, 2, 1);
        grid->addWidget(caption(_(QStringLiteral("Alert:")), r.alert), 2, 2);
        grid->addWidget(r.alert, 2, 3);
        grid->addWidget(caption(_(QStringLiteral("Quiet values:")), r.quiet), 3, 0);
        grid->addWidget(r.quiet, 3, 1, 1, 3);
        grid->addWidget(r.error, 4, 0, 1, 4);
        grid->addWidget(r.result, 5, 0, 1, 4);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        top->addWidget(r.box);

        for (QLineEdit *e : {r.label, r.expression, r.valueTemplate, r.quiet})
            connect(e, &QLineEdit::textChanged, this, &ProfileEditor::validate);
        connect(r.kind, &QComboBox::currentIndexChanged, this, &ProfileEditor::validate);
        connect(r.box, &QGroupBox::toggled, this, &ProfileEditor::validate);
        // An unused reading is its box's title only: the window stays short.
        connect(r.box, &QGroupBox::toggled, r.fields, &QWidget::setVisible);
    }

    grpPick = new QGroupBox(_(QStringLiteral("Picked element")), this);
    grpPick->setObjectName(QStringLiteral("grpPick"));
    grpPick->setAccessibleName(grpPick->title());
    auto *pickGrid = new QGridLayout(grpPick);
    rdoElement = new QRadioButton(_(QStringLiteral("This ele&ment")), grpPick);
    named(rdoElement, "rdoElement", _(QStringLiteral("This element")));
    rdoFirstOfKind = new QRadioButton(_(QStringLiteral("The first of its &kind")), grpPick);
    named(rdoFirstOfKind, "rdoFirstOfKind", _(QStringLiteral("The first of its kind")));
    rdoCount = new QRadioButton(_(QStringLiteral("&How many of its kind")), grpPick);
    named(rdoCount, "rdoCount", _(QStringLiteral("How many of its kind")));
    lblElement = new QLabel(grpPick);
    lblElement->setObjectName(QStringLiteral("lblElement"));
    lblFirstOfKind = new QLabel(grpPick);
    lblFirstOfKind->setObjectName(QStringLiteral("lblFirstOfKind"));
    lblCount = new QLabel(grpPick);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    int line = 0;
    for (auto [radio, detail] :
         {std::pair{rdoElement, lblElement}, std::pair{rdoFirstOfKind, lblFirstOfKind},
          std::pair{rdoCount, lblCount}}) {
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pickGrid->addWidget(radio, line, 0);
        pickGrid->addWidget(detail, line, 1);
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                usePick();
        });
        ++line;
    }
    pickGrid->setColumnStretch(1, 1);
    grpPick->hide();
    top->addWidget(grpPick);

    lblFault = new QLabel(this);
    lblFault->setObjectName(QStringLiteral("lblFault"));
    lblFault->setTextFormat(Qt::PlainText);
    kw::MarkAsStatus(lblFault, true);
    lblFault->setStyleSheet(QString::fromLatin1(ErrorStyle));
    lblFault->setWordWrap(true);
    top->addWidget(lblFault);
    lblTest = new QLabel(this);
    lblTest->setObjectName(QStringLiteral("lblTest"));
    lblTest->setTextFormat(Qt::PlainText);
    kw::MarkAsStatus(lblTest);
    lblTest->setWordWrap(true);
    lblTest->hide();
    top->addWidget(lblTest);

    top->addStretch(1);

    auto *buttons = new QHBoxLayout;
    btnPick = new QPushButton(_(QStringLiteral("P&ick")), this);
    named(btnPick, "btnPick", _(QStringLiteral("Pick an element in the main window")));
    btnPick->setToolTip(btnPick->accessibleName());
    btnTest = new QPushButton(_(QStringLiteral("&Test")), this);
    named(btnTest, "btnTest", _(QStringLiteral("Test: read the page now")));
    btnTest->setToolTip(btnTest->accessibleName());
    btnSave = new QPushButton(_(QStringLiteral("&Save")), this);
    named(btnSave, "btnSave", _(QStringLiteral("Save")));
    btnSave->setDefault(true);
    btnClose = new QPushButton(_(QStringLiteral("&Close")), this);
    named(btnClose, "btnClose", _(QStringLiteral("Close")));
    buttons->addWidget(btnPick);
    buttons->addWidget(btnTest);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    outer->addLayout(buttons);
    // Enter in any field saves; the other buttons act only when pressed.
    for (QPushButton *b : {btnOpen, btnPick, btnTest, btnClose})
        b->setAutoDefault(false);

    for (QLineEdit *e : {edtName, edtAddress, edtPages, edtSignIn})
        connect(e, &QLineEdit::textChanged, this, &ProfileEditor::validate);
    connect(spnInterval, &QSpinBox::valueChanged, this, &ProfileEditor::validate);
    connect(spnWait, &QSpinBox::valueChanged, this, &ProfileEditor::validate);
    connect(btnOpen, &QPushButton::clicked, this,
            [this] { emit openRequested(edtAddress->text().trimmed()); });
    connect(btnPick, &QPushButton::clicked, this, &ProfileEditor::pickRequested);
    connect(btnTest, &QPushButton::clicked, this, &ProfileEditor::test);
    connect(btnSave, &QPushButton::clicked, this, &ProfileEditor::save);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void ProfileEditor::setInform(std::function<void(const QString &)> f)
{
    inform = std::move(f);
}

void ProfileEditor::setConfirm(std::function<bool(const QString &)> f)
{
    confirm = std::move(f);
}

void ProfileEditor::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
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
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = area.size() - frame - QSize(16, 16);
    QSize wanted = sizeHint();
    if (QWidget *content = scroller->widget())
        wanted.setHeight(wanted.height() - scroller->viewport()->height() +
                         content->sizeHint().height());
    resize(wanted.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room)));
    QRect placed = geometry();
    placed.moveCenter(area.center());
    move(placed.topLeft().x() < area.left() ? area.left() : placed.left(),
         placed.top() < area.top() ? area.top() : placed.top());
}

void ProfileEditor::setReading(int index, const Reading &reading)
{
    ReadingRow &r = rows[index];
    r.label->setText(reading.label);
    r.kind->setCurrentIndex(
        int(std::find(Kinds.begin(), Kinds.end(), reading.kind) - Kinds.begin()));
    r.expression->setText(reading.expression);
    r.valueTemplate->setText(reading.valueTemplate);
    r.alert->setCurrentIndex(reading.alert == AlertRule::Up ? 1 : 0);
    r.quiet->setText(reading.quiet.join(QStringLiteral(", ")));
    r.absent = reading.absent;
    r.result->hide();
    if (index > 0)
        r.box->setChecked(true);
}

void ProfileEditor::setProfile(const WatchProfile &p, const QString &replaces)
{
    original = replaces;
    profileId = p.id;
    // Whether Save adds a profile or changes one is always in view.
    setWindowTitle(replaces.isEmpty() ? _(QStringLiteral("New watch profile"))
                                      : _(QStringLiteral("Edit watch profile: %1")).arg(replaces));
    edtName->setText(p.name);
    edtAddress->setText(p.address);
    edtPages->setText(p.pages.join(u' '));
    edtSignIn->setText(p.signIn);
    anchor = p.anchor;
    spnInterval->setValue(p.interval);
    spnWait->setValue(p.wait);
    chkEnabled->setChecked(p.enabled);
    for (int i = 0; i < int(rows.size()); ++i) {
        setReading(i, i < p.readings.size() ? p.readings[i] : Reading{});
        if (i > 0) {
            rows[i].box->setChecked(i < p.readings.size());
            rows[i].fields->setVisible(i < p.readings.size());
        }
    }
    pickSlot = -1;
    grpPick->hide();
    kw::Announce(lblTest, {});
    validate();
}

WatchProfile ProfileEditor::profile() const
{
    WatchProfile p;
    p.name = edtName->text().trimmed();
    p.id = profileId;
    p.address = edtAddress->text().trimmed();
    p.pages = edtPages->text().split(u' ', Qt::SkipEmptyParts);
    p.signIn = edtSignIn->text().trimmed();
    p.anchor = anchor;
    p.interval = spnInterval->value();
    p.wait = spnWait->value();
    p.enabled = chkEnabled->isChecked();
    for (int i = 0; i < int(rows.size()); ++i) {
        const ReadingRow &r = rows[i];
        if (i > 0 && !r.box->isChecked())
            continue;
        Reading reading;
        reading.label = r.label->text().trimmed();
        reading.kind = Kinds[qBound(0, r.kind->currentIndex(), int(Kinds.size()) - 1)];
        // A pattern is kept as typed: its spaces count.
        reading.expression =
            reading.isPattern() ? r.expression->text() : r.expression->text().trimmed();
        if (reading.isPattern())
            reading.valueTemplate = r.valueTemplate->text();
        reading.alert = r.alert->currentIndex() == 1 ? AlertRule::Up : AlertRule::Changes;
        for (const QString &q : r.quiet->text().split(u','))
            if (!q.trimmed().isEmpty())
                reading.quiet << q.trimmed();
        reading.absent = r.absent;
        p.readings << reading;
    }
    return p;
}

QWidget *ProfileEditor::faultyField(QString *what) const
{
    // The fields a person fills in, in their order, each named as on screen.
    if (edtName->text().trimmed().isEmpty()) {
        *what = _(QStringLiteral("Enter a name: it is the title of the profile's alerts."));
        return edtName;
    }
    if (store) {
        const QString name = edtName->text().trimmed();
        for (const WatchProfile &o : store->profiles()) {
            if (o.name == name && o.name != original) {
                *what = _(QStringLiteral("Another watch profile is named %1: choose another "
                                         "name."))
                            .arg(name);
                return edtName;
            }
        }
    }
    const QString address = edtAddress->text().trimmed();
    if (address.isEmpty()) {
        *what = _(QStringLiteral("Enter the address of the page to watch."));
        return edtAddress;
    }
    if (!IsWebAddress(address)) {
        *what = _(QStringLiteral("The address must begin with http:// or https://."));
        return edtAddress;
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const ReadingRow &r = rows[i];
        if (i > 0 && !r.box->isChecked())
            continue;
        if (r.label->text().trimmed().isEmpty()) {
            *what = _(QStringLiteral("Reading %1: enter a label.")).arg(i + 1);
            return r.label;
        }
        if (r.expression->text().trimmed().isEmpty()) {
            *what = _(QStringLiteral("Reading %1: enter an expression.")).arg(i + 1);
            return r.expression;
        }
    }
    return nullptr;
}

void ProfileEditor::markField(QWidget *field, const QString &what)
{
    if (faultField && faultField != field)
        kw::DescribeFault(faultField, {});
    faultField = field;
    if (field)
        kw::DescribeFault(field, what);
}

void ProfileEditor::validate()
{
    const WatchProfile p = profile();
    bool patternsCompile = true;
    QWidget *patternField = nullptr;
    QString patternFault;
    for (int i = 0; i < int(rows.size()); ++i) {
        ReadingRow &r = rows[i];
        const bool pattern = r.kind->currentIndex() == 0 || r.kind->currentIndex() == 3;
        r.valueTemplate->setEnabled(pattern && (i == 0 || r.box->isChecked()));
        QString error;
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
        all.removeIf([this](const WatchProfile &o) { return o.name == original; });
        const qsizetype own = all.size() + 1;
        all << p;
        if (const std::optional<ProfileFault> f = FindFault(all)) {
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
                QList<Key> keys{{"name", edtName, _(QStringLiteral("&Name:"))},
                                {"address", edtAddress, _(QStringLiteral("&Address:"))},
                                {"pages", edtPages, _(QStringLiteral("&Pages:"))},
                                {"signIn", edtSignIn, _(QStringLiteral("Si&gn-in pages:"))},
                                {"interval", spnInterval, _(QStringLiteral("Inter&val:"))},
                                {"wait", spnWait, _(QStringLiteral("&Wait:"))}};
                if (f->reading > 0 && f->reading <= int(rows.size())) {
                    const ReadingRow &r = rows[f->reading - 1];
                    keys = {{"label", r.label, _(QStringLiteral("Label:"))},
                            {"expression", r.expression, _(QStringLiteral("Expression:"))},
                            {"template", r.valueTemplate, _(QStringLiteral("Template:"))},
                            {"quiet", r.quiet, _(QStringLiteral("Quiet values:"))}};
                    field = r.expression;
                }
                QString what = f->what;
                for (const Key &k : keys) {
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
                    field = edtName;
            }
        }
    }
    currentFault = message;
    const QString shown = kw::Elided(message, ShownMessage);
    if (shown != lblFault->text() || lblFault->isVisible() != !shown.isEmpty())
        kw::Announce(lblFault, shown);
    markField(field, message);
    markInvalid(edtAddress, !p.address.isEmpty() && !IsWebAddress(p.address));
    btnSave->setEnabled(message.isEmpty() && store);
    btnOpen->setEnabled(IsWebAddress(p.address));
    btnTest->setEnabled(IsWebAddress(p.address) && patternsCompile && pendingTest == 0 && watcher);
}

void ProfileEditor::applyPick(const PickedElement &picked)
{
    pick = picked;
    if (edtAddress->text().trimmed().isEmpty() && IsWebAddress(pick.pageUrl))
        edtAddress->setText(pick.pageUrl);
    if (edtName->text().trimmed().isEmpty())
        edtName->setText(CapValue(nameFromTitle(pick.pageTitle), 60));
    // The element's surroundings tell a page shown empty from one redesigned.
    if (anchor.isEmpty())
        anchor = pick.anchor;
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
    lblElement->setText(detail(pick.element, false));
    lblFirstOfKind->setText(detail(pick.firstOfKind, false));
    lblCount->setText(detail(pick.firstOfKind, true));
    rdoElement->setAccessibleDescription(lblElement->text());
    rdoFirstOfKind->setAccessibleDescription(lblFirstOfKind->text());
    rdoCount->setAccessibleDescription(lblCount->text());
    rdoFirstOfKind->setEnabled(!pick.firstOfKind.selector.isEmpty());
    rdoCount->setEnabled(!pick.firstOfKind.selector.isEmpty());
    grpPick->show();
    if (rdoElement->isChecked())
        usePick();
    else
        rdoElement->setChecked(true); // which uses it
}

void ProfileEditor::usePick()
{
    if (pickSlot < 0)
        return;
    Reading r;
    const QString defaults[] = {_(QStringLiteral("Value")), _(QStringLiteral("Count"))};
    const QString label = rows[pickSlot].label->text().trimmed();
    const bool counting = rdoCount->isChecked();
    r.kind = counting ? ReadingKind::Count : ReadingKind::Text;
    r.expression = rdoElement->isChecked() ? pick.element.selector : pick.firstOfKind.selector;
    // A label of the user's own stays; a default is what the page calls the
    // element, or follows the kind.
    const bool ownLabel =
        !label.isEmpty() && label != defaults[0] && label != defaults[1] && label != lastPickLabel;
    lastPickLabel = !pick.label.isEmpty() ? pick.label : defaults[counting ? 1 : 0];
    r.label = ownLabel ? label : lastPickLabel;
    // A number (an unread badge, a count) alerts when it rises, and reads 0
    // when the page leaves it out.
    const QString value = rdoElement->isChecked() ? pick.element.value : pick.firstOfKind.value;
    const bool number = counting || ReadNumber(value).has_value();
    r.alert = number ? AlertRule::Up : AlertRule::Changes;
    r.absent = number ? AbsentValue::Zero : AbsentValue::Nothing;
    setReading(pickSlot, r);
    validate();
}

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
            lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
            kw::Announce(lblTest,
                         _(QStringLiteral("Reading %1: enter an expression to test.")).arg(i + 1));
            kw::DescribeFault(r.expression, lblTest->text());
            r.expression->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    testRows.clear();
    for (int i = 0; i < int(rows.size()); ++i) {
        rows[i].result->hide();
        if (i == 0 || rows[i].box->isChecked())
            testRows << i;
    }
    lblTest->setStyleSheet({});
    kw::Announce(lblTest, _(QStringLiteral("Reading the page...")));
    pendingTest = watcher->test(p);
    validate();
}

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
    if (id != pendingTest)
        return;
    pendingTest = 0;
    const WatchProfile p = profile();
    if (!failure.isEmpty()) {
        lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
        kw::Announce(lblTest, kw::Elided(failure, ShownMessage));
    } else {
        QStringList said;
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
            lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
        } else {
            state = _(QStringLiteral("Read at %1."))
                        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
            lblTest->setStyleSheet({});
        }
        kw::Announce(lblTest, state);
        lblTest->setAccessibleName(said.isEmpty() ? state
                                                  : state + u' ' + said.join(QStringLiteral(" ")));
    }
    validate();
}

QString ProfileEditor::resultText(int reading) const
{
    const ReadingRow &r = rows.at(reading);
    return r.result->isHidden() ? QString() : r.result->text();
}

QString ProfileEditor::testState() const
{
    return lblTest->isHidden() ? QString() : lblTest->text();
}

bool ProfileEditor::save()
{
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
    emit saved(p.name);
    accept();
    return true;
}

void ProfileEditor::done(int result)
{
    // Closed by Esc, Close, the window's frame or a save.
    if (watcher && pendingTest)
        watcher->cancelTest(pendingTest);
    pendingTest = 0;
    QDialog::done(result);
}

} // namespace kwillwatch
