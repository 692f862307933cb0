/*
 * Tests how a program finds its catalog and puts its texts into another language, from the
 * language code to finished forms. Most tests write a catalog into a temporary ProgramFolder and
 * build a TextDomain for that folder and a code. They then either ask the domain directly or
 * install it, so that _(), ngettext(), TranslateComponent() and the framework's own translate()
 * use it. The installed domain and the problem reporter are global to the process, and cleanup()
 * resets both after each test. Many catalogs chain "Refresh" to "Exit" to "Quitter", so a text
 * translated twice differs visibly from one translated once.
 */
#include "common/error.h"
#include "gui/application.h"
#include "gui/formtranslation.h"
#include "locale/appendcatalogs/catalogpacker.h"
#include "locale/catalogtable.h"
#include "locale/gettext.h"
#include "locale/language.h"
#include "locale/textdomain.h"
#include "mofixture.h"
#include "ui_designedform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <QtEndian>

#include <functional>

using namespace kw::locale;

namespace {

// These are paths relative to the program folder. They also serve as the names of catalogs packed
// into the executable, so one name identifies a catalog in both places.
const QString FrFr = QStringLiteral("locale/fr_FR/LC_MESSAGES/default.mo");
const QString Fr = QStringLiteral("locale/fr/LC_MESSAGES/default.mo");

// A program folder: an executable with the notifier catalog appended (when
// asked) and catalogs on disk beside it.
struct ProgramFolder
{
    // dir must stay declared before exe, because members are initialized in order of declaration
    // and exe takes its path from dir.
    QTemporaryDir dir;
    QString exe = dir.filePath(QStringLiteral("program"));

    // A failed check here returns from pack() only. The calling test is marked as failed but runs
    // on.
    void pack(const QList<PackedFile> &files)
    {
        QVERIFY(writeFile(exe, fakeExecutable()));
        // AppendCatalogs() reports by its return value, and an empty string means success.
        QCOMPARE(AppendCatalogs(exe, files), QString());
    }
    // Finds the table the way the packed file describes it: the marker text is searched for, and
    // the little-endian 64-bit number 36 bytes after the marker's start is passed to
    // CatalogTable::read(). Without a marker the result is an empty table, as for a program with
    // nothing appended.
    CatalogTable table() const
    {
        const QByteArray bytes = readFile(exe);
        const qsizetype at = bytes.indexOf(MarkerText());
        if (at < 0)
            return {};
        QFile file(exe);
        file.open(QIODevice::ReadOnly);
        return CatalogTable::read(file, qFromLittleEndian<qint64>(bytes.constData() + at + 36));
    }
    // Returns the full path, which tests need for comparing error messages. Names such as Fr
    // contain folders that do not exist yet, so this relies on writeFile() to create them.
    QString put(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
};

// "Disque" appears in no shipped translation of "Update" used here, so the answer alone tells
// whether the catalog on disk or the appended one was read.
QByteArray diskCatalog()
{
    return compilePo(poText("text/plain; charset=UTF-8", {{"Update", "Disque"}}));
}

// Answers the next modal message box with OK, keeping what it showed.
struct BoxAnswerer
{
    QStringList seen;
    void arm()
    {
        QTimer::singleShot(0, qApp, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The timer may fire before the box is up, so it is set again until there is one.
            // After one answer it is not set again, and a second box would stay open and stall the
            // test.
            if (!box)
                return arm();
            // Title and text are joined by a bar, so one string comparison covers both.
            seen.append(box->windowTitle() + u'|' + box->text());
            box->button(QMessageBox::Ok)->click();
        });
    }
};

// A property the form designer stores, and one it does not.
class Holder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList lines MEMBER lines)
    Q_PROPERTY(QString transient MEMBER transient STORED false)
    Q_PROPERTY(QString fixed READ fixedText)
public:
    using QObject::QObject;
    QStringList lines;
    QString transient;
    QString fixedText() const { return QStringLiteral("Exit"); }
};

// A form's collection: the widget that keeps the items, made in a parent,
// and the texts of its items read back in a fixed order.
struct Collection
{
    std::function<QWidget *(QWidget *parent)> make;
    std::function<QStringList(QWidget *)> texts;
};

} // namespace

// Lets a Collection travel through a test data column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Collection)

class TestTextDomain : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each row too, not just after each test function. The reporter is installed again
    // because withoutUtf8CharsetNoWindowLayer() removes it, and later tests expect a box.
    void cleanup()
    {
        InstallTextDomain(nullptr);
        kw::InstallLocalizationProblemBox();
    }
    // Runs once before the first test, which cleanup() has not yet prepared anything for.
    void initTestCase() { kw::InstallLocalizationProblemBox(); }
    void languageCode_data();
    void languageCode();
    void catalogNames_data();
    void catalogNames();
    void catalogChoice_data();
    void catalogChoice();
    void withoutUtf8Charset();
    void withoutUtf8CharsetNoWindowLayer();
    void brokenCatalogFailsEveryLookup();
    void translateComponent();
    void translateComponentItems_data();
    void translateComponentItems();
    void designerFormIsTranslatedOnce();
    void frameworkTexts();
    void pluralForms_data();
    void pluralForms();
    void contextOfFrameworkTexts();
};

void TestTextDomain::languageCode_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("code");

    // The rows with a LANG value pass this locale as well. If LANG were ignored they would give
    // en_US instead of the expected code.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("LANG with encoding") << "fr_FR.UTF-8" << english << "fr_FR";
    QTest::newRow("LANG language only") << "fr" << english << "fr";
    // The code ends at the first dot, not the last, so "de_DE.UTF-8.x" gives "de_DE".
    QTest::newRow("LANG with two dots") << "de_DE.UTF-8.x" << english << "de_DE";
    QTest::newRow("empty LANG: locale")
        << "" << QLocale(QLocale::French, QLocale::France) << "fr_FR";
    QTest::newRow("empty LANG: Belgium")
        << "" << QLocale(QLocale::French, QLocale::Belgium) << "fr_BE";
    QTest::newRow("empty LANG: no becomes nb")
        << "" << QLocale(QLocale::NorwegianBokmal, QLocale::Norway) << "nb_NO";
    // The code for Hawaiian is "haw". With three letters it gives an empty code, for which
    // CatalogNames() lists nothing.
    QTest::newRow("empty LANG: no two-letter language")
        << "" << QLocale(QLocale::Hawaiian, QLocale::UnitedStates) << "";
}

void TestTextDomain::languageCode()
{
    QFETCH(QString, lang);
    QFETCH(QLocale, locale);
    QFETCH(QString, code);
    QCOMPARE(LanguageCode(lang, locale), code);
}

void TestTextDomain::catalogNames_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("names");

    // The order is the order of preference: the catalog for the country comes before the one for
    // the language alone.
    QTest::newRow("full code, then language") << "fr_FR" << QStringList{FrFr, Fr};
    QTest::newRow("language only") << "fr" << QStringList{Fr};
    QTest::newRow("none") << "" << QStringList();
    // The code becomes a folder name below locale/, so a code with path separators yields no names
    // at all.
    QTest::newRow("separator") << "x/../../../etc" << QStringList();
}

void TestTextDomain::catalogNames()
{
    QFETCH(QString, code);
    QFETCH(QStringList, names);
    QCOMPARE(CatalogNames(code), names);
}

void TestTextDomain::catalogChoice_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("appended");
    QTest::addColumn<QStringList>("onDisk");
    QTest::addColumn<QString>("update");

    // The three possible answers identify the source: this text comes from the appended catalog,
    // "Disque" from disk, and an unchanged "Update" means that no catalog applied.
    const QString french = QStringLiteral("Mettre à jour");
    QTest::newRow("fr_FR: appended") << "fr_FR" << true << QStringList() << french;
    QTest::newRow("fr_FR: appended wins over disk")
        << "fr_FR" << true << QStringList{FrFr, Fr} << french;
    QTest::newRow("fr_FR: disk only") << "fr_FR" << false << QStringList{FrFr} << "Disque";
    // The program carries fr_FR only. A Belgian user is offered fr_BE and then fr, and the catalog
    // of another country is not borrowed.
    QTest::newRow("fr_BE: nothing for it") << "fr_BE" << true << QStringList() << "Update";
    QTest::newRow("fr_BE: language catalog on disk")
        << "fr_BE" << true << QStringList{Fr} << "Disque";
    // A plain language code does not widen to a country either, so the appended fr_FR stays
    // unused.
    QTest::newRow("fr: nothing for it") << "fr" << true << QStringList() << "Update";
    QTest::newRow("fr: catalog on disk") << "fr" << true << QStringList{Fr} << "Disque";
    // A French catalog on disk must not be picked up for a language it does not belong to.
    QTest::newRow("en_US") << "en_US" << true << QStringList{Fr} << "Update";
}

void TestTextDomain::catalogChoice()
{
    QFETCH(QString, code);
    QFETCH(bool, appended);
    QFETCH(QStringList, onDisk);
    QFETCH(QString, update);

    ProgramFolder folder;
    // The file to be packed lies under build/, outside locale/, so it cannot be found by accident
    // as a catalog on disk.
    const QString mo = folder.put(QStringLiteral("build/fr.mo"),
                                  compilePo(readFile(shippedPo(QStringLiteral("notifier")))));
    // The rows without an appended catalog still go through the packer, with an empty list.
    folder.pack(appended ? QList<PackedFile>{{FrFr, mo}} : QList<PackedFile>{});
    for (const QString &name : onDisk)
        folder.put(name, diskCatalog());

    TextDomain domain(folder.exe, folder.table(), code);
    QCOMPARE(domain.translate(QStringLiteral("Update")), update);
    // Keys are case-sensitive, and a text without an entry comes back unchanged.
    QCOMPARE(domain.translate(QStringLiteral("update")), QStringLiteral("update"));
    // In a .mo file the empty key belongs to the header entry. An empty text must therefore stay
    // empty instead of turning into the header's fields.
    QCOMPARE(domain.translate(QString()), QString());
}

void TestTextDomain::withoutUtf8Charset()
{
    ProgramFolder folder;
    // The code is fr_CA but only fr exists on disk, so the message has to name the requested code
    // together with the file that was really opened.
    const QString path =
        folder.put(Fr, compilePo(poText("text/plain; charset=ISO-8859-1", {{"Update", "Disque"}})));
    // The domain is built before the answerer is armed. The box must therefore come from the first
    // translate() and not from the constructor, where nothing would close it.
    TextDomain domain(folder.exe, {}, QStringLiteral("fr_CA"));
    BoxAnswerer answerer;
    answerer.arm();
    QCOMPARE(domain.translate(QStringLiteral("Update")), QStringLiteral("Update"));
    // The second lookup must stay silent. The answerer has finished by now, and seen may hold one
    // entry only.
    QCOMPARE(domain.translate(QStringLiteral("Update")), QStringLiteral("Update"));
    QCOMPARE(
        answerer.seen,
        QStringList{QStringLiteral("Localization problem|The translation for the language code "
                                   "fr_CA (in ") +
                    path +
                    QStringLiteral(") does not have charset=utf-8 in its Content-Type. "
                                   "Translations are turned off.")});
}

// A program without windows (the library alone) logs the problem instead.
void TestTextDomain::withoutUtf8CharsetNoWindowLayer()
{
    // Takes away the reporter that shows a box. cleanup() puts it back.
    SetProblemReporter(nullptr);
    ProgramFolder folder;
    const QString path =
        folder.put(Fr, compilePo(poText("text/plain; charset=ISO-8859-1", {{"Update", "Disque"}})));
    TextDomain domain(folder.exe, {}, QStringLiteral("fr_CA"));
    // The message has to be announced before it is logged, and the test fails if it never arrives.
    // One announcement covers one message.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Localization problem: The translation for the "
                                                   "language code fr_CA (in ") +
                                    path +
                                    QStringLiteral(") does not have charset=utf-8 in its "
                                                   "Content-Type. Translations are turned off.")));
    QCOMPARE(domain.translate(QStringLiteral("Update")), QStringLiteral("Update"));
    QCOMPARE(domain.translate(QStringLiteral("Update")), QStringLiteral("Update"));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestTextDomain::brokenCatalogFailsEveryLookup()
{
    ProgramFolder folder;
    QByteArray broken = diskCatalog();
    // A .mo header takes 28 bytes, which leaves 12. The header entry and "Update" need two tables
    // of 16 bytes each, so the file breaks off inside them.
    broken.truncate(40);
    const QString path = folder.put(Fr, broken);
    TextDomain domain(folder.exe, {}, QStringLiteral("fr"));
    // The second turn proves that the failure is not remembered as "no catalog", which would make
    // later lookups quietly return the English text. This differs from a wrong charset, which is
    // reported once and then turns translation off.
    for (int i = 0; i < 2; ++i) {
        try {
            domain.translate(QStringLiteral("Update"));
            QFAIL("a broken catalog gave a translation");
        } catch (const kw::Error &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("This file is not a valid GNU gettext mo file: ") + path);
        }
    }
}

void TestTextDomain::translateComponent()
{
    ProgramFolder folder;
    // "Refresh" -> "Exit" -> ...: a second pass over anything would show.
    folder.put(Fr, compilePo(poText("text/plain; charset=UTF-8",
                                    {{"&Exit", "&Quitter"},
                                     {"&Show Kwill", "&Afficher Kwill"},
                                     {"(minutes)", "(min)"},
                                     {"Check G+:", "Vérifier G+ :"},
                                     {"Exit", "Quitter"},
                                     {"Interval:", "Intervalle :"},
                                     {"Kwill", "Kouine"},
                                     {"Last updates:", "Dernières mises à jour :"},
                                     {"Refresh", "Exit"},
                                     {"Tray", "Plateau"}})));
    // The domain is handed over to the global slot, because TranslateComponent() takes no domain
    // argument.
    InstallTextDomain(
        std::make_unique<TextDomain>(folder.exe, CatalogTable(), QStringLiteral("fr")));

    QWidget form;
    // "Exit" is a key in the catalog, but an object name is an identifier that code may search
    // for, so it has to survive.
    form.setObjectName(QStringLiteral("Exit"));
    form.setWindowTitle(QStringLiteral("Kwill"));
    auto *chkRefresh = new QCheckBox(QStringLiteral("Check G+:"), &form);
    chkRefresh->setToolTip(QStringLiteral("Refresh"));
    auto *lblInterval = new QLabel(QStringLiteral("Interval:"), &form);
    auto *spedInterval = new QSpinBox(&form);
    spedInterval->setToolTip(QStringLiteral("(minutes)"));
    // The menu is a child of the form and its action a child of the menu, so both are reached by
    // going down the object tree.
    auto *pmTray = new QMenu(&form);
    QAction *miQuit = pmTray->addAction(QStringLiteral("&Exit"));
    auto *trycnNotify = new QSystemTrayIcon(&form);
    trycnNotify->setToolTip(QStringLiteral("Last updates:"));
    // This menu has no parent, so the only way to it from the form is the context menu of the tray
    // icon.
    QMenu detached; // a tray menu that the form does not own
    QAction *miShow = detached.addAction(QStringLiteral("&Show Kwill"));
    detached.setTitle(QStringLiteral("Tray"));
    trycnNotify->setContextMenu(&detached);
    auto *holder = new Holder(&form);
    // Each string of a list is looked up by itself. The empty one must not fetch the header entry,
    // and "exit" must not match "Exit".
    holder->lines = {QStringLiteral("Exit"), QString(), QStringLiteral("exit"),
                     QStringLiteral("Interval:")};
    // The text has a translation, so if it is unchanged afterwards the property was really
    // skipped.
    holder->transient = QStringLiteral("Exit");
    // The action is a child of the form and is also listed in the actions of two widgets.
    // Translating it on each meeting would turn "Refresh" into "Exit" and then into "Quitter".
    auto *shared = new QAction(QStringLiteral("Refresh"), &form);
    chkRefresh->addAction(shared);
    lblInterval->addAction(shared);

    TranslateComponent(&form);

    QCOMPARE(form.objectName(), QStringLiteral("Exit"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Kouine"));
    QCOMPARE(chkRefresh->text(), QStringLiteral("Vérifier G+ :"));
    QCOMPARE(chkRefresh->toolTip(), QStringLiteral("Exit")); // once, not twice
    QCOMPARE(lblInterval->text(), QStringLiteral("Intervalle :"));
    QCOMPARE(spedInterval->toolTip(), QStringLiteral("(min)"));
    QCOMPARE(miQuit->text(), QStringLiteral("&Quitter"));
    QCOMPARE(trycnNotify->toolTip(), QStringLiteral("Dernières mises à jour :"));
    QCOMPARE(miShow->text(), QStringLiteral("&Afficher Kwill"));
    QCOMPARE(detached.title(), QStringLiteral("Plateau"));
    QCOMPARE(holder->lines, QStringList({QStringLiteral("Quitter"), QString(),
                                         QStringLiteral("exit"), QStringLiteral("Intervalle :")}));
    QCOMPARE(holder->transient, QStringLiteral("Exit"));
    QCOMPARE(shared->text(), QStringLiteral("Exit")); // reached three ways, translated once
}

void TestTextDomain::translateComponentItems_data()
{
    // Every item starts as "Refresh", which the catalog turns into "Exit",
    // which it turns into "Quitter": an item reached twice would show.
    QTest::addColumn<Collection>("collection");
    QTest::addColumn<QStringList>("expected");
    const QString r = QStringLiteral("Refresh"), e = QStringLiteral("Exit");

    // An empty item sits between two texts and must stay empty. The last value read is the current
    // text, which follows item 0 because the first item added becomes the current one.
    QTest::newRow("combo box items")
        << Collection{[r](QWidget *parent) {
                          auto *box = new QComboBox(parent);
                          box->addItems({r, QString(), r});
                          box->setItemData(2, r, Qt::ToolTipRole);
                          box->setItemData(2, r, Qt::WhatsThisRole);
                          return box;
                      },
                      [](QWidget *w) {
                          auto *box = static_cast<QComboBox *>(w);
                          return QStringList{box->itemText(0),
                                             box->itemText(1),
                                             box->itemText(2),
                                             box->itemData(2, Qt::ToolTipRole).toString(),
                                             box->itemData(2, Qt::WhatsThisRole).toString(),
                                             box->currentText()};
                      }}
        << QStringList{e, QString(), e, e, e, e};
    // The line edit is a child widget with its own copy of the current text, and Qt updates it
    // when the current item changes. Translating the item to "Exit" and then the line edit's text
    // as well would give "Quitter".
    QTest::newRow("editable combo box")
        << Collection{[r](QWidget *parent) {
                          auto *box = new QComboBox(parent);
                          box->setEditable(true);
                          box->addItem(r);
                          return box;
                      },
                      [](QWidget *w) {
                          auto *box = static_cast<QComboBox *>(w);
                          return QStringList{box->itemText(0), box->currentText(),
                                             box->lineEdit()->text()};
                      }}
        << QStringList{e, e, e};
    // The texts are kept by the tab bar, which is itself a child widget of the tab widget, so they
    // can be reached by two routes. The lower-case "exit" has no entry and must stay.
    QTest::newRow("tab texts") << Collection{[r](QWidget *parent) {
                                                 auto *tabs = new QTabWidget(parent);
                                                 tabs->addTab(new QWidget, r);
                                                 tabs->addTab(new QWidget, QStringLiteral("exit"));
                                                 tabs->setTabToolTip(0, r);
                                                 tabs->setTabWhatsThis(1, r);
                                                 return tabs;
                                             },
                                             [](QWidget *w) {
                                                 auto *tabs = static_cast<QTabWidget *>(w);
                                                 return QStringList{
                                                     tabs->tabText(0), tabs->tabToolTip(0),
                                                     tabs->tabText(1), tabs->tabWhatsThis(1)};
                                             }}
                               << QStringList{e, e, QStringLiteral("exit"), e};
    // Qt shows the page titles on buttons that are children of the tool box. A title is thus both
    // an item text and a button's text, and may be translated through one of them only.
    QTest::newRow("tool box pages")
        << Collection{[r](QWidget *parent) {
                          auto *box = new QToolBox(parent);
                          box->addItem(new QWidget, r);
                          box->setItemToolTip(0, r);
                          return box;
                      },
                      [](QWidget *w) {
                          auto *box = static_cast<QToolBox *>(w);
                          return QStringList{box->itemText(0), box->itemToolTip(0)};
                      }}
        << QStringList{e, e};
    // The header item is not one of the top-level items and has to be visited separately. Texts
    // are spread over both columns and over a child item, so a pass over column 0 or the top level
    // alone would miss some.
    QTest::newRow("tree header and items, nested")
        << Collection{[r](QWidget *parent) {
                          auto *tree = new QTreeWidget(parent);
                          tree->setHeaderLabels({r, r});
                          tree->headerItem()->setToolTip(1, r);
                          auto *top = new QTreeWidgetItem(tree, {r, QString()});
                          auto *child = new QTreeWidgetItem(top, {QString(), r});
                          child->setStatusTip(0, r);
                          child->setWhatsThis(1, r);
                          return tree;
                      },
                      [](QWidget *w) {
                          auto *tree = static_cast<QTreeWidget *>(w);
                          QTreeWidgetItem *top = tree->topLevelItem(0);
                          QTreeWidgetItem *child = top->child(0);
                          return QStringList{tree->headerItem()->text(0),
                                             tree->headerItem()->text(1),
                                             tree->headerItem()->toolTip(1),
                                             top->text(0),
                                             child->text(1),
                                             child->statusTip(0),
                                             child->whatsThis(1)};
                      }}
        << QStringList{e, e, e, e, e, e, e};
    // Only cell (1, 1) gets an item. For the other three cells item() returns null, which the code
    // that visits the table has to tolerate.
    QTest::newRow("table headers and cells")
        << Collection{[r](QWidget *parent) {
                          auto *table = new QTableWidget(2, 2, parent);
                          table->setHorizontalHeaderLabels({r, r});
                          table->setVerticalHeaderLabels({r, QStringLiteral("exit")});
                          table->horizontalHeaderItem(0)->setToolTip(r);
                          table->setItem(1, 1, new QTableWidgetItem(r));
                          table->item(1, 1)->setWhatsThis(r);
                          return table;
                      },
                      [](QWidget *w) {
                          auto *table = static_cast<QTableWidget *>(w);
                          return QStringList{table->horizontalHeaderItem(0)->text(),
                                             table->horizontalHeaderItem(0)->toolTip(),
                                             table->horizontalHeaderItem(1)->text(),
                                             table->verticalHeaderItem(0)->text(),
                                             table->verticalHeaderItem(1)->text(),
                                             table->item(1, 1)->text(),
                                             table->item(1, 1)->whatsThis()};
                      }}
        << QStringList{e, e, e, e, QStringLiteral("exit"), e, e};
    // Tool tip and status tip are set on the second item only, so the first one also covers items
    // that have no tips.
    QTest::newRow("list widget items")
        << Collection{[r](QWidget *parent) {
                          auto *list = new QListWidget(parent);
                          list->addItems({r, r});
                          list->item(1)->setToolTip(r);
                          list->item(1)->setStatusTip(r);
                          return list;
                      },
                      [](QWidget *w) {
                          auto *list = static_cast<QListWidget *>(w);
                          return QStringList{list->item(0)->text(), list->item(1)->text(),
                                             list->item(1)->toolTip(), list->item(1)->statusTip()};
                      }}
        << QStringList{e, e, e, e};
}

void TestTextDomain::translateComponentItems()
{
    // What a form keeps in items rather than properties is translated too,
    // each text once, wherever in the form the widget is.
    QFETCH(Collection, collection);
    QFETCH(QStringList, expected);
    ProgramFolder folder;
    folder.put(Fr, compilePo(poText("text/plain; charset=UTF-8",
                                    {{"Exit", "Quitter"}, {"Refresh", "Exit"}})));
    InstallTextDomain(
        std::make_unique<TextDomain>(folder.exe, CatalogTable(), QStringLiteral("fr")));

    QWidget form;
    // The widget is put one level below the form, so looking at the form's direct children is not
    // enough.
    auto *page = new QWidget(&form);
    QWidget *items = collection.make(page);
    TranslateComponent(&form);
    QCOMPARE(collection.texts(items), expected);
}

void TestTextDomain::designerFormIsTranslatedOnce()
{
    // A form drawn in Designer, made while the catalog is open (as every
    // form after the program's first lookup): its texts, the items' too,
    // are translated once, not by the framework and then again.
    InitTranslation();
    ProgramFolder folder;
    folder.put(Fr, compilePo(poText("text/plain; charset=UTF-8",
                                    {{"Exit", "Quitter"}, {"Refresh", "Exit"}})));
    InstallTextDomain(
        std::make_unique<TextDomain>(folder.exe, CatalogTable(), QStringLiteral("fr")));
    // This lookup opens the catalog. Framework lookups do not open it, so without this line the
    // form would be set up with English texts and the test could not show a double translation.
    QCOMPARE(_(QStringLiteral("Refresh")), QStringLiteral("Exit"));

    QWidget form;
    Ui::DesignedForm ui;
    // The code generated for a form sends its texts through QCoreApplication::translate(). If that
    // already gave "Exit" for "Refresh", TranslateComponent() would go on to "Quitter".
    ui.setupUi(&form);
    TranslateComponent(&form);
    const QString e = QStringLiteral("Exit");
    QCOMPARE(form.windowTitle(), e);
    QCOMPARE(ui.lblCaption->text(), e);
    QCOMPARE(ui.cmbChoice->itemText(0), e);
    QCOMPARE(ui.tabPages->tabText(0), e);
    QCOMPARE(ui.tabPages->tabToolTip(0), e);
    QCOMPARE(ui.treItems->headerItem()->text(0), e);
    QCOMPARE(ui.treItems->topLevelItem(0)->text(0), e);
    QCOMPARE(ui.lstItems->item(0)->text(), e);
    QCOMPARE(ui.lstItems->item(0)->whatsThis(), e);
}

void TestTextDomain::frameworkTexts()
{
    InitTranslation();
    ProgramFolder folder;
    folder.put(Fr, compilePo(poText("text/plain; charset=UTF-8", {{"&Yes", "&Oui"}})));
    InstallTextDomain(
        std::make_unique<TextDomain>(folder.exe, CatalogTable(), QStringLiteral("fr")));

    // The framework does not open the catalog; the program's first lookup does.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    QCOMPARE(_(QStringLiteral("&Yes")), QStringLiteral("&Oui"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
    // The catalog is open but has no entry for this text, so the framework's own text must come
    // back.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&No"));
}

void TestTextDomain::pluralForms_data()
{
    QTest::addColumn<QByteArray>("rule"); // the header's Plural-Forms; empty: none
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QStringList>("expected");
    // The numbers are picked to separate the rules: 0 and 1 differ between French and English,
    // while 12, 22 and 101 matter to a rule based on the last digits.
    const QList<int> numbers{0, 1, 2, 5, 12, 22, 101};
    // n > 1 is false for 0 and 1, which selects form 0, "un". It is true for the rest, which
    // selects form 1.
    QTest::newRow("French: 0 and 1 singular")
        << QByteArray("nplurals=2; plural=(n > 1);") << numbers
        << QStringList{"un", "un", "plusieurs", "plusieurs", "plusieurs", "plusieurs", "plusieurs"};
    // Without a rule English applies, where only 1 is singular, so 0 takes "plusieurs" here.
    QTest::newRow("no rule: as English")
        << QByteArray() << numbers
        << QStringList{"plusieurs", "un",        "plusieurs", "plusieurs",
                       "plusieurs", "plusieurs", "plusieurs"};
    // 22 ends in 2 and 22 % 100 is at least 20, so it takes form 1. 12 also ends in 2, but 12 is
    // neither below 10 nor at least 20, so it takes form 2, as do 0, 5 and 101.
    QTest::newRow("three forms, by the last digits")
        << QByteArray("nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
                      "n%100>=20) ? 1 : 2);")
        << numbers << QStringList{"beaucoup", "un",        "plusieurs", "beaucoup",
                                  "beaucoup", "plusieurs", "beaucoup"};
    QTest::newRow("a rule that does not parse: as English")
        << QByteArray("nplurals=2; plural=(n > ;") << QList<int>{1, 3}
        << QStringList{"un", "plusieurs"};
    // The rule returns n itself. 0 and 1 select the two existing forms, while 7 asks for a form
    // that is not there and falls back to form 0, "un".
    QTest::newRow("a form beyond the translations: the first")
        << QByteArray("nplurals=2; plural=n;") << QList<int>{0, 1, 7}
        << QStringList{"un", "plusieurs", "un"};
}

void TestTextDomain::pluralForms()
{
    QFETCH(QByteArray, rule);
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, expected);
    // The source is put together by hand because it needs a Plural-Forms header and an entry with
    // plural forms.
    QByteArray po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    if (!rule.isEmpty())
        po += "\"Plural-Forms: " + rule + "\\n\"\n";
    const bool three = rule.startsWith("nplurals=3");
    // In a .mo file the key of such an entry is the singular, a zero byte and the plural, and its
    // forms are likewise separated by zero bytes. The singular alone must still find the entry and
    // give just the first form.
    po += "\nmsgid \"%1 item\"\nmsgid_plural \"%1 items\"\nmsgstr[0] \"un\"\nmsgstr[1] "
          "\"plusieurs\"\n";
    // The third form is added only for the row whose header declares three.
    if (three)
        po += "msgstr[2] \"beaucoup\"\n";
    ProgramFolder folder;
    const QByteArray mo = compilePo(po);
    QVERIFY(!mo.isEmpty());
    folder.put(Fr, mo);
    InstallTextDomain(
        std::make_unique<TextDomain>(folder.exe, CatalogTable(), QStringLiteral("fr")));
    QStringList got;
    // ngettext() picks the form but leaves %1 in place, so the results can be compared as plain
    // texts.
    for (int n : numbers)
        got << ngettext(QStringLiteral("%1 item"), QStringLiteral("%1 items"), n);
    QCOMPARE(got, expected);
    // The singular alone finds the entry's first form.
    QCOMPARE(_(QStringLiteral("%1 item")), QStringLiteral("un"));
    // A text the catalog lacks: the English form for the number.
    QCOMPARE(ngettext(QStringLiteral("%1 page"), QStringLiteral("%1 pages"), 1),
             QStringLiteral("%1 page"));
    // With no entry the choice follows English, where 0 takes the plural, even in the row with the
    // French rule that treats 0 as singular.
    QCOMPARE(ngettext(QStringLiteral("%1 page"), QStringLiteral("%1 pages"), 0),
             QStringLiteral("%1 pages"));
}

void TestTextDomain::contextOfFrameworkTexts()
{
    InitTranslation();
    ProgramFolder folder;
    // gettext stores a context entry under the key "context", the byte 4 and then the text. The
    // two "Back" entries therefore have different keys and can stand side by side.
    const QByteArray po = poText("text/plain; charset=UTF-8", {{"Back", "Retour"}}) +
                          "\nmsgctxt \"RenderViewContextMenuQt\"\nmsgid \"Back\"\nmsgstr "
                          "\"Précédent\"\n";
    folder.put(Fr, compilePo(po));
    InstallTextDomain(
        std::make_unique<TextDomain>(folder.exe, CatalogTable(), QStringLiteral("fr")));
    // The plain lookup must give the entry without a context. It also opens the catalog, which the
    // framework lookups below depend on.
    QCOMPARE(_(QStringLiteral("Back")), QStringLiteral("Retour"));
    // A framework text of that context takes its own entry, others the plain one.
    QCOMPARE(QCoreApplication::translate("RenderViewContextMenuQt", "Back"),
             QStringLiteral("Précédent"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Back"), QStringLiteral("Retour"));
}

// The tests create widgets, menus and message boxes, so they need the main function that sets up a
// full QApplication.
QTEST_MAIN(TestTextDomain)
#include "tst_textdomain.moc"
