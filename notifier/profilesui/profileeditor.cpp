#include "notifier/profilesui/profileeditor.h"

#include "gui/designlook.h"
#include "locale/gettext.h"
#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profiles/profilewatcher.h"

#include <QCheckBox>
#include <QCloseEvent>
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
#include <QSpinBox>
#include <QTime>
#include <QVBoxLayout>

namespace kwillwatch {

namespace {
// The kinds in the order of the kind box.
constexpr std::array Kinds = {ReadingKind::Title, ReadingKind::Text, ReadingKind::Count,
                              ReadingKind::Source};

const char *const ErrorStyle = "color: #b00020;";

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
} // namespace

ProfileEditor::ProfileEditor(ProfileStore *s, ProfileWatcher *w, QWidget *parent)
    : QWidget(parent, Qt::Window), store(s), watcher(w)
{
    setObjectName(QStringLiteral("frmProfileEditor"));
    setWindowTitle(_(QStringLiteral("Watch profile")));
    setFont(kw::DesignFont());
    createControls();
    inform = [this](const QString &text) {
        kw::CentredBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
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
    auto *top = new QVBoxLayout(this);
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
        r.box = new QGroupBox(_(QStringLiteral("Reading &%1")).arg(n), this);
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
        r.error->setObjectName(QStringLiteral("lblError") + n);
        r.error->setStyleSheet(QString::fromLatin1(ErrorStyle));
        r.error->setWordWrap(true);
        r.error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        r.error->hide();
        r.result = new QLabel(r.fields);
        r.result->setObjectName(QStringLiteral("lblResult") + n);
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
    lblFault->setStyleSheet(QString::fromLatin1(ErrorStyle));
    lblFault->setWordWrap(true);
    top->addWidget(lblFault);
    lblTest = new QLabel(this);
    lblTest->setObjectName(QStringLiteral("lblTest"));
    lblTest->setWordWrap(true);
    lblTest->hide();
    top->addWidget(lblTest);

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
    top->addLayout(buttons);
    top->addStretch(1);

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
    r.result->hide();
    if (index > 0)
        r.box->setChecked(true);
}

void ProfileEditor::setProfile(const WatchProfile &p, const QString &replaces)
{
    original = replaces;
    edtName->setText(p.name);
    edtAddress->setText(p.address);
    edtPages->setText(p.pages.join(u' '));
    edtSignIn->setText(p.signIn);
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
    lblTest->hide();
    validate();
}

WatchProfile ProfileEditor::profile() const
{
    WatchProfile p;
    p.name = edtName->text().trimmed();
    p.address = edtAddress->text().trimmed();
    p.pages = edtPages->text().split(u' ', Qt::SkipEmptyParts);
    p.signIn = edtSignIn->text().trimmed();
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
        p.readings << reading;
    }
    return p;
}

void ProfileEditor::validate()
{
    const WatchProfile p = profile();
    bool patternsCompile = true;
    for (int i = 0; i < int(rows.size()); ++i) {
        ReadingRow &r = rows[i];
        const bool pattern = r.kind->currentIndex() == 0 || r.kind->currentIndex() == 3;
        r.valueTemplate->setEnabled(pattern && (i == 0 || r.box->isChecked()));
        QString error;
        if (pattern && (i == 0 || r.box->isChecked()) && !r.expression->text().isEmpty()) {
            PatternError e;
            if (!PcrePattern::compile(r.expression->text(), &e)) {
                error = _(QStringLiteral("the pattern does not compile: %1 at offset %2"))
                            .arg(e.message)
                            .arg(e.offset);
                patternsCompile = false;
            }
        }
        markInvalid(r.expression, !error.isEmpty());
        r.error->setText(error);
        r.error->setVisible(!error.isEmpty());
    }

    QList<WatchProfile> all;
    if (store)
        all = store->profiles();
    all.removeIf([this](const WatchProfile &o) { return o.name == original; });
    const qsizetype own = all.size() + 1;
    all << p;
    QString message;
    if (const std::optional<ProfileFault> f = FindFault(all)) {
        if (f->profile != own)
            message = f->message(QStringLiteral("profiles.json"));
        else if (f->reading > 0)
            message = _(QStringLiteral("Reading %1: %2")).arg(f->reading).arg(f->what);
        else
            message = f->what;
    }
    currentFault = message;
    lblFault->setText(message);
    lblFault->setVisible(!message.isEmpty());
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
        edtName->setText(CapValue(pick.pageTitle, 60));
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
        const QString matches = _(QStringLiteral("%1 matching")).arg(s.count);
        if (counting)
            return QStringLiteral("%1 (%2)").arg(s.selector, matches);
        return _(QStringLiteral("%1 (%2): \"%3\"")).arg(s.selector, matches, s.value);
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
    // A label of the user's own stays; a default follows the kind.
    r.label = label.isEmpty() || label == defaults[0] || label == defaults[1]
                  ? defaults[counting ? 1 : 0]
                  : label;
    r.alert = counting ? AlertRule::Up : AlertRule::Changes;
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
    testRows.clear();
    for (int i = 0; i < int(rows.size()); ++i) {
        rows[i].result->hide();
        if (i == 0 || rows[i].box->isChecked())
            testRows << i;
    }
    lblTest->setText(_(QStringLiteral("Reading the page...")));
    lblTest->setStyleSheet({});
    lblTest->show();
    pendingTest = watcher->test(p);
    validate();
}

QString ProfileEditor::describe(const ReadResult &result, ReadingKind kind)
{
    switch (result.status) {
    case ReadResult::Value:
        if (kind == ReadingKind::Count)
            return _(QStringLiteral("Now: %1 matching")).arg(result.value);
        if (kind == ReadingKind::Text)
            return _(QStringLiteral("Now: \"%1\" (%2 matching)"))
                .arg(result.value)
                .arg(result.matches);
        return _(QStringLiteral("Now: \"%1\"")).arg(result.value);
    case ReadResult::NoValue:
        return kind == ReadingKind::Text || kind == ReadingKind::Count
                   ? _(QStringLiteral("Nothing matches now"))
                   : _(QStringLiteral("The pattern finds nothing now"));
    case ReadResult::TooCostly:
        return _(QStringLiteral("Rule too costly"));
    case ReadResult::Error:
        return plainError(result.error);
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
        lblTest->setText(failure);
        lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
    } else {
        for (qsizetype j = 0; j < testRows.size() && j < results.size(); ++j) {
            ReadingRow &r = rows[testRows[j]];
            const ReadResult &result = results[j];
            r.result->setText(
                describe(result, Kinds[qBound(0, r.kind->currentIndex(), int(Kinds.size()) - 1)]));
            r.result->setStyleSheet(
                result.status == ReadResult::Value ? QString() : QString::fromLatin1(ErrorStyle));
            r.result->show();
        }
        // A page that ended elsewhere is most often a sign-in page.
        if (!p.isOwnPage(finalUrl)) {
            lblTest->setText(_(QStringLiteral("The page ended at %1, outside the profile's "
                                              "pages: sign in with Open?"))
                                 .arg(finalUrl));
            lblTest->setStyleSheet(QString::fromLatin1(ErrorStyle));
        } else {
            lblTest->setText(_(QStringLiteral("Read at %1."))
                                 .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
            lblTest->setStyleSheet({});
        }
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
    for (WatchProfile &o : all) {
        if (!original.isEmpty() && o.name == original) {
            o = p;
            replaced = true;
        }
    }
    if (!replaced)
        all << p;
    QString error;
    if (!store->save(all, &error)) {
        inform(error);
        return false;
    }
    original = p.name;
    emit saved(p.name);
    close();
    return true;
}

void ProfileEditor::closeEvent(QCloseEvent *e)
{
    if (watcher && pendingTest)
        watcher->cancelTest(pendingTest);
    pendingTest = 0;
    QWidget::closeEvent(e);
}

} // namespace kwillwatch
